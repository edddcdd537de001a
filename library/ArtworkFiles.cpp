/*
 * Tells whether a picture file is whole by looking only at its first four bytes and its last few,
 * and finds the folder that holds a pack's pictures. The leading bytes, with the extension as
 * fallback, choose which ending to look for. An upload passes through the name, kind and ending
 * checks in that order, and only then is the whole picture decoded.
 */
#include "library/ArtworkFiles.h"

#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "web/Pictures.h"
#include "web/ServicePolicy.h"

namespace
{
// The block shrinks to the bytes actually read, so callers must check its size; a failed seek or
// read gives an empty one.
juce::MemoryBlock readRange (juce::InputStream& in, juce::int64 from, int count)
{
    juce::MemoryBlock block;
    if (from < 0 || ! in.setPosition (from))
        return block;
    block.setSize ((size_t) count);
    block.setSize ((size_t) juce::jmax (0, in.read (block.getData(), count)));
    return block;
}

bool startsWith (const juce::MemoryBlock& block, std::initializer_list<unsigned char> bytes)
{
    if (block.getSize() < bytes.size())
        return false;
    size_t i = 0;
    for (const auto b : bytes)
        if ((unsigned char) block[i++] != b)
            return false;
    return true;
}

enum class Kind { png, jpeg, other };

// A signature outranks the name: "a.png" starting with ff d8 ff is a jpeg. The extension decides
// only when neither signature matches.
Kind kindOf (const juce::MemoryBlock& head, const juce::File& file)
{
    const bool pngSignature = startsWith (head, { 0x89, 'P', 'N', 'G' });
    const bool jpegSignature = startsWith (head, { 0xff, 0xd8, 0xff });
    const auto extension = file.getFileExtension().toLowerCase();
    if (pngSignature || (! jpegSignature && extension == ".png"))
        return Kind::png;
    if (jpegSignature || extension == ".jpg" || extension == ".jpeg")
        return Kind::jpeg;
    return Kind::other;
}
} // namespace

namespace ArtworkFiles
{
bool isImageFileComplete (const juce::File& file)
{
    const auto stream = SafeFiles::openPlainFile (file);
    if (stream == nullptr || stream->getTotalLength() < 4)
        return false;
    auto& in = *stream;
    const auto size = in.getTotalLength();

    switch (kindOf (readRange (in, 0, 4), file))
    {
        case Kind::png:
        {
            if (size < 12)
                return false;
            // A PNG's last chunk is 12 bytes: length, type, checksum. In a 100-byte file the tail
            // starts at 88 and the type is at 92 to 95, hence the offset of 4.
            const auto tail = readRange (in, size - 12, 12);
            return tail.getSize() < 12 || juce::String::fromUTF8 (static_cast<const char*> (tail.getData()) + 4, 4) == "IEND";
        }
        case Kind::jpeg:
        {
            const auto tail = readRange (in, size - 2, 2);
            return tail.getSize() < 2 || startsWith (tail, { 0xff, 0xd9 });
        }
        case Kind::other:
            break;
    }
    return true;
}

juce::Image loadImage (const juce::File& file)
{
    return Pictures::load (file);
}

bool isUploadableArtwork (const juce::File& file)
{
    return loadUploadableArtwork (file).isValid();
}

juce::Image loadUploadableArtwork (const juce::File& file)
{
    if (! hasPictureName (file))
        return {};
    const auto extension = file.getFileExtension().toLowerCase();

    const auto in = SafeFiles::openPlainFile (file);
    if (in == nullptr)
        return {};
    const auto kind = kindOf (readRange (*in, 0, 4), file);
    // The name check above leaves only JPEG extensions once ".png" is ruled out. A PNG renamed to
    // ".jpg" stops here, before any decoding.
    const bool contentMatchesName = extension == ".png" ? kind == Kind::png : kind == Kind::jpeg;
    return contentMatchesName && isImageFileComplete (file) ? loadImage (file) : juce::Image();
}

bool hasPictureName (const juce::File& file)
{
    return imageFileExtensions.contains (file.getFileExtension().toLowerCase());
}

juce::File packArtworkFolder (const juce::String& packName, const juce::String& pluginName, bool isClipPack)
{
    const auto inside = [] (const juce::File& root, const juce::StringArray& names)
    {
        // The names are checked before the disk is touched; the resolved location is compared
        // afterwards, since a link can lead elsewhere although the path looks right.
        const auto folder = ServicePolicy::childInside (root, names);
        return folder != juce::File() && folder.isDirectory() && SafeFiles::resolvesInside (root, folder) ? folder : juce::File();
    };

    if (isClipPack)
        return inside (userDataFolder.getChildFile ("Samples"), { packName });
    for (const auto& root : { sharedPresetsFolder, userPresetsFolder })
        if (const auto folder = inside (root, { pluginName, packName }); folder != juce::File())
            return folder;
    return {};
}
} // namespace ArtworkFiles
