#pragma once

#include <juce_graphics/juce_graphics.h>

#include "web/PictureDecoder.h"

/*  Every picture that comes from outside the program (the service, the data folders, a file
    the user picks) is read and decoded here, never by JUCE's own image readers: the decoder
    survives damaged files and refuses pictures over its limits before it takes any memory.
    Anything that is not a PNG or a JPEG is refused. Safe on any thread. */
namespace Pictures
{
/** The limits every outside picture is held to: at most 4096 pixels either way and 16 MB of file. */
const PictureDecoder::Limits& limits();

/** The decoded picture as an image (RGB when it is opaque, else ARGB); invalid when refused. */
juce::Image toImage (const PictureDecoder::Picture& picture);
juce::Image decode (const void* data, std::size_t size);

/** Reads and decodes a picture file, read only when it is a plain file within the size cap
    (SafeFiles::readPlainFile: a FIFO never holds the reader). A file that failed once is not decoded again until it
    changes (SafeFiles::Stamp: its size, modification time or identity), so a broken file
    shown on every repaint costs nothing after the first try. A read cut short because its
    thread was asked to exit is no failure of the file: it is read again at the next call. */
juce::Image load (const juce::File& file);
} // namespace Pictures
