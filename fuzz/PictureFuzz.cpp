// Feeds arbitrary bytes to the picture decoder: it must return (a picture within the limits or
// nothing) without crashing, leaking or reading out of bounds.
#include "web/PictureDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    PictureDecoder::Limits limits;
    limits.maxSide = 1024;  // smaller than the product's, so one input stays quick
    limits.maxPixels = 1024 * 1024;
    const auto picture = PictureDecoder::decode (data, size, limits);
    if (picture.isValid())
    {
        if (picture.width > limits.maxSide || picture.height > limits.maxSide
            || picture.rgba.size() != (std::size_t) picture.width * (std::size_t) picture.height * 4)
            std::abort();
    }
    return 0;
}
