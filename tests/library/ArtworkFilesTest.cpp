/*
 * Writes small encoded pictures and damaged or misnamed variants to disk, then checks what the
 * artwork code says of each: complete or not, fit for upload or not. The two fixture tests share
 * one scratch folder, which is removed after each of them. The last test turns pack names into
 * folders and judges file names; it works in the preset and data folders instead, so it makes and
 * deletes its own files there.
 */
#include "library/ArtworkFiles.h"
#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

namespace
{
// An empty name gives the artwork folder itself, which is how TearDown deletes everything at once.
juce::File scratch (const juce::String& name) { return userTestsFolder.getChildFile ("artwork").getChildFile (name); }

// The parent folder is made on each call because TearDown removes it between tests.
juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = scratch (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock encoded (juce::ImageFileFormat& format)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The block is taken by value, so the caller's bytes stay whole for other cases. bytesOff must not
// exceed the block's size, or the unsigned subtraction wraps round.
juce::MemoryBlock cut (juce::MemoryBlock block, size_t bytesOff)
{
    block.setSize (block.getSize() - bytesOff);
    return block;
}
} // namespace

struct ArtworkFiles_ : ::testing::Test
{
    void TearDown() override { scratch ({}).deleteRecursively(); }
};

TEST_F (ArtworkFiles_, CompletenessByTheRealEndOfThePicture)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto pngBytes = encoded (png);
    const auto jpegBytes = encoded (jpeg);

    struct Case { const char* name; juce::MemoryBlock bytes; bool complete; };
    // A PNG closes with a 12-byte IEND chunk, so losing 5 bytes breaks it; a JPEG closes with a
    // 2-byte marker, so losing 3 removes it entirely. A text file has no picture end to look for
    // and counts as complete.
    const Case cases[] = {
        { "whole.png", pngBytes, true },
        { "cut.png", cut (pngBytes, 5), false },              // no IEND at the end
        { "whole.jpg", jpegBytes, true },
        { "cut.jpeg", cut (jpegBytes, 3), false },            // no end marker
        { "png-named.jpg", pngBytes, true },                  // the signature decides
        { "notes.txt", juce::MemoryBlock ("hello", 5), true },
        { "tiny.png", juce::MemoryBlock ("abc", 3), false },
        { "empty.jpg", juce::MemoryBlock(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ArtworkFiles::isImageFileComplete (writeBytes (c.name, c.bytes)), c.complete) << c.name;
    EXPECT_FALSE (ArtworkFiles::isImageFileComplete (scratch ("missing.png")));
}

TEST_F (ArtworkFiles_, OnlyRealPicturesWithTheirOwnExtensionAreUploaded)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    struct Case { const char* name; juce::MemoryBlock bytes; bool accepted; };
    // The last extension counts, in either case, and it has to agree with the content: PNG bytes
    // pass as cover.png but not as cover.jpg.
    const Case cases[] = {
        { "cover.png", encoded (png), true },
        { "COVER.JPG", encoded (jpeg), true },
        { "cover.jpeg", encoded (jpeg), true },
        { "cover.png.exe", encoded (png), false },
        { "script.png", juce::MemoryBlock ("#!/bin/sh\nrm -rf /\n", 19), false },
        { "cover.jpg", encoded (png), false },                 // content and name disagree
        { "cut.png", cut (encoded (png), 5), false },
        { "xpng", encoded (png), false },                       // ends in "png" without the dot
    };
    for (const auto& c : cases)
        EXPECT_EQ (ArtworkFiles::isUploadableArtwork (writeBytes (c.name, c.bytes)), c.accepted) << c.name;
}

TEST (ArtworkFiles, APackNameFindsOnlyItsOwnFolderInsideTheDataFolders)
{
    const auto pack = userPresetsFolder.getChildFile ("Plugin/Starter");
    pack.createDirectory();
    // This folder really exists, so a name leading to it has to be refused for where it leads, not
    // because nothing is there.
    const auto outside = userDataFolder.getParentDirectory().getChildFile ("outside-art");
    outside.createDirectory();
    // By its path the link lies inside the plugin's folder; only resolving it shows that it leads
    // out.
    outside.createSymbolicLink (userPresetsFolder.getChildFile ("Plugin/Linked"), true);

    EXPECT_EQ (ArtworkFiles::packArtworkFolder ("Starter", "Plugin", false), pack);
    for (const auto& [name, plugin] : { std::pair<const char*, const char*> { "../../../outside-art", "Plugin" },
                                        { "outside-art", "../../.." }, { "..", "Plugin" }, { "/tmp", "Plugin" },
                                        { "Starter/..", "Plugin" }, { "Linked", "Plugin" }, { "", "Plugin" } })
        EXPECT_EQ (ArtworkFiles::packArtworkFolder (name, plugin, false), juce::File()) << name << " / " << plugin;
    EXPECT_EQ (ArtworkFiles::packArtworkFolder ("../../outside-art", "", true), juce::File());

    // This test creates nothing under /x, so the name alone has to decide.
    for (const auto* picture : { "a.png", "b.JPG", "c.jpeg" })
        EXPECT_TRUE (ArtworkFiles::hasPictureName (juce::File ("/x/" + juce::String (picture)))) << picture;
    for (const auto* other : { "loop.wav", "preset.fx", "png", "a.png.wav" })
        EXPECT_FALSE (ArtworkFiles::hasPictureName (juce::File ("/x/" + juce::String (other)))) << other;

    userPresetsFolder.getChildFile ("Plugin").deleteRecursively();
    outside.deleteRecursively();
}
