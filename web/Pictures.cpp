#include "web/Pictures.h"

#include "framework/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<juce::MemoryBlock> readPlainFile (const juce::File& file, std::size_t maxBytes)
{
    // Opened without blocking, and checked on the open descriptor, so that a FIFO put in a
    // file's place between a look and the read cannot hold the reader.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = juce::ScopeGuard { [fd] { ::close (fd); } };

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0 || (std::size_t) info.st_size > maxBytes)
        return std::nullopt;

    juce::MemoryBlock bytes ((size_t) info.st_size);
    std::size_t done = 0;
    while (done < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the file shrank meanwhile: what was read is all there is
        done += (std::size_t) n;
    }
    bytes.setSize (done);
    return bytes;
}

juce::Image toImage (const PictureDecoder::Picture& picture)
{
    if (! picture.isValid() || picture.rgba.size() != (std::size_t) picture.width * (std::size_t) picture.height * 4)
        return {};

    bool opaque = true;
    for (std::size_t i = 3; i < picture.rgba.size() && opaque; i += 4)
        opaque = picture.rgba[i] == 0xff;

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
    const auto stamp = SafeFiles::stampOf (file);
    {
        auto& known = refused();
        const std::lock_guard<std::mutex> lock (known.mutex);
        if (auto it = known.files.find (path); it != known.files.end() && it->second == stamp)
            return {};
    }

    juce::Image image;
    if (const auto bytes = readPlainFile (file, limits().maxFileBytes))
        image = decode (bytes->getData(), bytes->getSize());

    auto& known = refused();
    const std::lock_guard<std::mutex> lock (known.mutex);
    if (image.isValid())
        known.files.erase (path);
    else
    {
        if (known.files.size() >= maxRememberedRefusals)
            known.files.clear();
        known.files[path] = stamp;
    }
    return image;
}
} // namespace Pictures
