#include "library/ArtworkFiles.h"

#include "web/Pictures.h"

namespace
{
juce::MemoryBlock readRange (juce::FileInputStream& in, juce::int64 from, int count)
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
    const auto size = file.getSize();
    if (! file.existsAsFile() || size < 4)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    switch (kindOf (readRange (in, 0, 4), file))
    {
        case Kind::png:
        {
            if (size < 12)
                return false;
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
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto kind = kindOf (readRange (in, 0, 4), file);
    const bool contentMatchesName = extension == ".png" ? kind == Kind::png : kind == Kind::jpeg;
    return contentMatchesName && isImageFileComplete (file) && loadImage (file).isValid();
}
} // namespace ArtworkFiles
