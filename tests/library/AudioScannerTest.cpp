/*
 * Puts audio files into the downloads folder, or into a folder added later, starts the library and
 * checks which entries the scan made. Samples are read from the live tree of the sample product,
 * tracks from the library file after the library has stopped. The fixture supplies the library and
 * the helpers that write audio.
 */
#include "LibraryTestFixture.h"

#include "library/AudioScanner.h"

namespace
{
juce::File downloadsFolder() { return userDataFolder.getChildFile ("Samples").getChildFile ("Downloads"); }
} // namespace

// The limit belongs to the tracks: 60.0 seconds makes a track, 59.9 a sample. Every other file put
// in the folder must yield no entry, which the two counts of one prove.
TEST_F (LibraryTest, ScanSortsAudioFilesIntoSamplesAndTracksAtSixtySeconds)
{
    testsupport::ScopedTempFolder outside;
    const auto folder = downloadsFolder().getChildFile ("Ann");
    const auto track = writeAudio (folder.getChildFile ("long take.wav"), 60.0);
    const auto sample = writeAudio (folder.getChildFile ("kick.flac"), 59.9);
    // The next files are the ones to pass over: a name ending in _p, the maker's own content
    // folder, a file that is no real audio, and a text file.
    writeAudio (folder.getChildFile ("loop_p.wav"), 1.0);
    writeAudio (folder.getChildFile (AudioScanner::makerContentFolderName).getChildFile ("factory.wav"), 1.0);
    folder.getChildFile ("broken.wav").replaceWithText ("RIFF but not really");
    folder.getChildFile ("notes.txt").replaceWithText ("no audio");
    const auto elsewhere = writeAudio (outside.get().getChildFile ("linked.wav"), 1.0);
    // The linked audio is valid and short, so it would show up as a second sample if the scan
    // followed links to folders or files.
    outside.get().createSymbolicLink (folder.getChildFile ("linked folder"), true);
    elsewhere.createSymbolicLink (folder.getChildFile ("linked file.wav"), true);

    auto& manager = startLibrary();
    const auto samples = manager.getPresetsTree ("Quillmere");
    ASSERT_EQ (samples.getNumChildren(), 1) << samples.toXmlString();
    const auto entry = samples.getChild (0);
    EXPECT_EQ (entry.getType().toString(), "Sample");
    EXPECT_EQ (entry["path"].toString(), sample.getFullPathName());
    EXPECT_EQ (entry["title"].toString(), "kick");
    EXPECT_EQ (entry["artist"].toString(), "Ann");
    EXPECT_NEAR ((double) entry["duration"], 59.9, 1.0e-6);

    stopLibrary();
    const auto tracks = readLibraryFile ("Tracks");
    ASSERT_EQ (tracks.getNumChildren(), 1) << tracks.toXmlString();
    EXPECT_EQ (tracks.getChild (0)["path"].toString(), track.getFullPathName());
    EXPECT_EQ (tracks.getChild (0)["name"].toString(), "long take");
    EXPECT_DOUBLE_EQ ((double) tracks.getChild (0)["length"], 60.0);
}

TEST_F (LibraryTest, ANewRunUpdatesKnownFilesInPlace)
{
    writeAudio (downloadsFolder().getChildFile ("snare.wav"), 0.5);
    startLibrary();
    stopLibrary();

    // The same path now holds a shorter sound. The entry has to be found again by the second run,
    // since a fresh one would raise the count to 2.
    writeAudio (downloadsFolder().getChildFile ("snare.wav"), 0.25);
    auto& manager = startLibrary();
    const auto samples = manager.getPresetsTree ("Quillmere");
    ASSERT_EQ (samples.getNumChildren(), 1) << samples.toXmlString();
    EXPECT_EQ (samples.getChild (0)["title"].toString(), "snare");
}

TEST_F (LibraryTest, AFolderAddedLaterIsScannedToo)
{
    testsupport::ScopedTempFolder extra;
    writeAudio (extra.get().getChildFile ("hat.wav"), 0.1);
    auto& manager = startLibrary();
    // The folder lies outside the downloads folder, so its sample can only come from this extra
    // scan, which has to finish before the tree is read.
    manager.startAudioScanner (extra.get());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! manager.isScanningAudio(); }));
    EXPECT_TRUE (manager.getPresetsTree ("Quillmere").getChildWithProperty ("title", "hat").isValid());
}
