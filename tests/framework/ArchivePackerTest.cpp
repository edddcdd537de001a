#include "framework/ArchivePacker.h"
#include "framework/ArchiveUnpacker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (ArchivePacker, PacksOnlyFilesInsideTheFolderAndUnpacksToTheSameTree)
{
    testsupport::ScopedTempFolder root;
    const auto source = root.get().getChildFile ("Lofi");
    const auto secret = root.get().getChildFile ("secret.txt");
    secret.replaceWithText ("not for the archive");
    source.getChildFile ("Presets/Deep Cut.fx").create();
    source.getChildFile ("Presets/Deep Cut.fx").replaceWithText ("<Preset/>");
    source.getChildFile ("Downloads/clip.wav").create();
    source.getChildFile ("Downloads/clip.wav").replaceWithText ("RIFF");
    ASSERT_EQ (::symlink (secret.getFullPathName().toRawUTF8(), source.getChildFile ("link.txt").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (root.get().getFullPathName().toRawUTF8(), source.getChildFile ("up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::mkfifo (source.getChildFile ("Presets/Stream.fx").getFullPathName().toRawUTF8(), 0600), 0);  // would hold the packer

    const auto archive = root.get().getChildFile ("Lofi.zip");
    archive.replaceWithText ("an older archive");
    const auto report = ArchivePacker::pack (source, archive);
    ASSERT_TRUE (report.written.wasOk()) << report.written.getErrorMessage();
    EXPECT_EQ (report.filesPacked, 2);
    // The linked file and the FIFO; the linked folder is not walked.
    EXPECT_EQ (report.skipped.size(), 2) << report.skipped.joinIntoString ("; ");

    juce::ZipFile zip (archive);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Downloads/clip.wav,Presets/Deep Cut.fx");

    const auto unpacked = root.get().getChildFile ("unpacked");
    const auto unpackReport = ArchiveUnpacker (unpacked, {}).unpack (archive);
    EXPECT_EQ (unpackReport.filesWritten, 2);
    EXPECT_EQ (unpacked.getChildFile ("Presets/Deep Cut.fx").loadFileAsString(), "<Preset/>");

    // An archive inside the folder it packs is refused, and the older archive is kept.
    EXPECT_TRUE (ArchivePacker::pack (source, source.getChildFile ("self.zip")).written.failed());
    EXPECT_FALSE (source.getChildFile ("self.zip").exists());
}

TEST (ArchivePacker, PackingAskedToStopEndsThereAndKeepsTheOlderArchive)
{
    // A folder with a large file and many small ones: a stop is seen between the folder's
    // entries and inside a file being compressed; the packing then writes nothing, leaves no
    // temporary file and keeps the older archive.
    testsupport::ScopedTempFolder root;
    const auto source = root.get().getChildFile ("Pack");
    juce::MemoryBlock noise (4 * 1024 * 1024);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    source.getChildFile ("Downloads/clip.wav").create();
    source.getChildFile ("Downloads/clip.wav").replaceWithData (noise.getData(), noise.getSize());
    for (int i = 0; i < 50; ++i)
    {
        const auto preset = source.getChildFile ("Presets/P" + juce::String (i) + ".fx");
        preset.create();
        preset.replaceWithText ("<Preset n=\"" + juce::String (i) + "\"/>");
    }
    const auto archive = root.get().getChildFile ("Pack.zip");

    int questions = 0;
    archive.replaceWithText ("an older archive");
    ASSERT_TRUE (ArchivePacker::pack (source, archive, 9, [&] { return ++questions < 0; }).written.wasOk());
    ASSERT_GT (questions, 1024 + 51);  // every 4 KB of the large file, and each entry

    for (const int stopAt : { 1, 30, questions / 2, questions - 1 })
    {
        archive.replaceWithText ("an older archive");
        int asked = 0;
        const auto report = ArchivePacker::pack (source, archive, 9, [&] { return ++asked >= stopAt; });
        EXPECT_TRUE (report.stopped) << stopAt;
        EXPECT_TRUE (report.written.failed()) << stopAt;
        EXPECT_EQ (asked, stopAt) << stopAt;
        EXPECT_EQ (archive.loadFileAsString(), "an older archive") << stopAt;
        EXPECT_EQ (root.get().findChildFiles (juce::File::findFiles, false).size(), 1) << stopAt;  // no temporary file left
    }
}
