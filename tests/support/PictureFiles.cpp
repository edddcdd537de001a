/*
 * Makes large and damaged PNG files for tests and swaps a file's content while its size and
 * whole-second time stay the same. The damaged picture is derived from the large one, which is
 * encoded once and kept. The swap works in three steps: check the old file, put the new bytes in
 * place, then set the times and confirm the result.
 */
#include "PictureFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport
{
const juce::MemoryBlock& maximalPng()
{
    static const juce::MemoryBlock bytes = []
    {
        juce::Image image (juce::Image::RGB, 4096, 4096, true);
        {
            // The inner scope ends the drawing context before the image is encoded.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::darkorange, 0, 0, juce::Colours::steelblue, 4096, 4096, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            // Concentric rings, each 32 pixels narrower than the last: from 2048 across at i = 0
            // down to 32 at i = 63.
            for (int i = 0; i < 64; ++i)
                g.drawEllipse (juce::Rectangle<float> (2048.0f, 2048.0f).withCentre ({ 2048.0f, 2048.0f }).reduced ((float) i * 16.0f), 3.0f);
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }();
    return bytes;
}

juce::MemoryBlock corruptPng()
{
    // This copies the block, so the shared picture stays intact.
    auto bytes = maximalPng();
    auto* data = static_cast<char*> (bytes.getData());
    const auto middle = bytes.getSize() / 2;
    // Overwrites up to 4096 bytes from the middle, stopping 16 short of the end to spare the
    // closing chunk, which takes 12.
    for (size_t i = 0; i < 4096 && middle + i < bytes.getSize() - 16; ++i)
        data[middle + i] = (char) (i * 37 + 11);
    return bytes;
}

juce::File writePicture (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
bool replaceWithinTheSameSecond (const juce::File& file, const juce::MemoryBlock& bytes, Replacement how)
{
    struct stat before;
    // A missing file or another size is refused before anything is written.
    if (::stat (file.getFullPathName().toRawUTF8(), &before) != 0 || (size_t) before.st_size != bytes.getSize())
        return false;

    if (how == Replacement::movedOver)
    {
        // A sibling lies in the same folder, so the move can be a plain rename that brings its own
        // inode.
        const auto other = file.getSiblingFile (file.getFileName() + ".new");
        if (! writePicture (other, bytes).moveFileTo (file))
            return false;
    }
    else
    {
        // The stream opens an existing file at its end without emptying it, hence the move to 0.
        // It closes with this block, before the times are set, as a later write would change them
        // again.
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.setPosition (0) || ! out.write (bytes.getData(), bytes.getSize()))
            return false;
    }

    auto modified = before.st_mtim;
    // The remainder keeps the fraction in range: 999999999 becomes 0 and the seconds stay put.
    if (how == Replacement::writtenInPlace)
        modified.tv_nsec = (modified.tv_nsec + 1) % 1000000000;
    const timespec times[2] = { before.st_atim, modified };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0
        && file.getSize() == before.st_size
        && file.getLastModificationTime().toMilliseconds() == (juce::int64) before.st_mtim.tv_sec * 1000;
}
} // namespace testsupport
