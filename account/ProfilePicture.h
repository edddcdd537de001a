#pragma once

#include <juce_graphics/juce_graphics.h>

/*  The signed-in user's profile picture: a chosen file becomes an 80 x 80 JPEG in the
    "Settings" folder ("Profile Image.jpeg"), which is what gets uploaded. */
namespace ProfilePicture
{
juce::File localFile();

/** The picture in the file cropped to its centred square and scaled to 80 x 80; invalid
    when the file is not a picture that decodes (whatever its name says). */
juce::Image prepare (const juce::File& chosen);

/** Writes the picture over the local file through a temporary file, so the old picture
    stays until the new one is complete. False (and nothing changed) for an invalid picture
    or a failed write. */
bool store (const juce::Image& picture);
} // namespace ProfilePicture
