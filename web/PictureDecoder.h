#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/*  Decodes PNG and JPEG pictures that come from outside (the service, the data folders, a
    user's file) into plain RGBA, with libpng and libjpeg called directly so that every
    decoder error returns here instead of crashing the process.

    The picture's size is read from its header and checked against the limits before any
    pixel memory is taken, so a small file that declares a huge picture costs nothing.
    Any other format, a damaged or truncated file, or a picture over the limits gives an
    empty result. Safe on any thread; it keeps no state. */
namespace PictureDecoder
{
enum class Format { png, jpeg, other };

struct Limits
{
    int maxSide = 4096;                          // pixels, either way
    std::int64_t maxPixels = 4096 * 4096;        // width x height
    std::size_t maxFileBytes = 16 * 1024 * 1024; // the encoded picture
};

/** A decoded picture: `rgba` holds width x height pixels, 4 bytes each (straight alpha). */
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    bool isValid() const { return width > 0 && height > 0; }
};

/** The format by the file's signature (its first bytes), never by its name. */
Format formatOf (const void* data, std::size_t size);

Picture decode (const void* data, std::size_t size, const Limits& limits = {});
} // namespace PictureDecoder
