/*
 * Reads picture files, turns their bytes into juce::Image, and remembers files that gave no image.
 * load looks the file up among the refusals, reads it, passes the bytes through decode and
 * toImage, then records the outcome. The refusals are shared by the whole process; their mutex is
 * held for the lookup and the update but not while reading and decoding, so a slow file does not
 * hold up other threads.
 */
#include "web/Pictures.h"

#include "framework/SafeFiles.h"

#include <map>
#include <mutex>

namespace
{
/** Files that did not decode, with the stamp they had then. */
struct Refused
{
    std::mutex mutex;
    std::map<juce::String, SafeFiles::Stamp> files;
};

Refused& refused()
{
    static Refused instance;
    return instance;
}

constexpr std::size_t maxRememberedRefusals = 256;
} // namespace

namespace Pictures
{
const PictureDecoder::Limits& limits()
{
    static const PictureDecoder::Limits outsideLimits {};
    return outsideLimits;
}

juce::Image toImage (const PictureDecoder::Picture& picture)
{
    // The loops below trust the dimensions, so the buffer must match them exactly.
    if (! picture.isValid() || picture.rgba.size() != (std::size_t) picture.width * (std::size_t) picture.height * 4)
        return {};

    bool opaque = true;
    for (std::size_t i = 3; i < picture.rgba.size() && opaque; i += 4)
        opaque = picture.rgba[i] == 0xff;

    // The pixels start uncleared, as the loop writes each of them.
    juce::Image image (opaque ? juce::Image::RGB : juce::Image::ARGB, picture.width, picture.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto* source = picture.rgba.data();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x, source += 4)
        {
            const auto colour = juce::Colour (source[0], source[1], source[2], source[3]);
            pixels.setPixelColour (x, y, colour);  // premultiplies where the format needs it
        }
    return image;
}

juce::Image decode (const void* data, std::size_t size)
{
    return toImage (PictureDecoder::decode (data, size, limits()));
}

juce::Image load (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Taken before the read: if the file changes meanwhile, the older stamp is recorded and no
    // longer matches, so the next call tries again.
    const auto stamp = SafeFiles::stampOf (file);
    {
        auto& known = refused();
        const std::lock_guard<std::mutex> lock (known.mutex);
        if (auto it = known.files.find (path); it != known.files.end() && it->second == stamp)
            return {};
    }

    juce::MemoryBlock bytes;
    const auto read = SafeFiles::readPlainFile (file, limits().maxFileBytes, bytes);
    if (read.wasStopped())
        return {};  // cut short by its thread's exit: says nothing about the file, read again next time

    juce::Image image;
    if (read.wasOk())
        image = decode (bytes.getData(), bytes.getSize());

    auto& known = refused();
    const std::lock_guard<std::mutex> lock (known.mutex);
    if (image.isValid())
        known.files.erase (path);
    else
    {
        // Forgetting everything at 256 entries keeps the map bounded; the cost is one more try for
        // each forgotten file.
        if (known.files.size() >= maxRememberedRefusals)
            known.files.clear();
        known.files[path] = stamp;
    }
    return image;
}
} // namespace Pictures
