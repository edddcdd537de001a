#include "framework/FilePlacer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::File written (const juce::File& file, const juce::String& content)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (content);
    return file;
}
} // namespace

TEST (FilePlacer, PlacingTheNthCopyOfANameCostsWhatTheFirstDid)
{
    // Counted in questions to the file system, not in time: the old way tried every earlier
    // name for each file, about n * n / 2 of them for n files of one name.
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("placed/Same.fx");
    written (target, "already there");
    written (target.getSiblingFile ("Same (2).fx"), "an earlier copy");

    FilePlacer placer;
    constexpr int files = 1000;
    for (int i = 0; i < files; ++i)
    {
        // Every size and content twice over, so sizes meet and digests are read.
        const auto source = written (scratch.get().getChildFile ("incoming/" + juce::String (i)), "take " + juce::String (i % (files / 2)));
        const auto placed = placer.place (source, target);
        ASSERT_NE (placed, juce::File());
        EXPECT_FALSE (source.exists());
    }
    EXPECT_LT (placer.fileSystemCalls(), (juce::int64) files * 8);

    // Each content once, after the two that were there: the second of each pair was found
    // to be the same bytes and not written again.
    const auto folder = target.getParentDirectory();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2 + files / 2);
    EXPECT_EQ (target.loadFileAsString(), "already there");
    EXPECT_EQ (folder.getChildFile ("Same (2).fx").loadFileAsString(), "an earlier copy");
    EXPECT_EQ (folder.getChildFile ("Same (3).fx").loadFileAsString(), "take 0");
    EXPECT_EQ (folder.getChildFile ("Same (502).fx").loadFileAsString(), "take 499");
}

TEST (FilePlacer, ANameTakenMeanwhileIsNeverReplaced)
{
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("placed/Name.wav");
    FilePlacer placer;
    EXPECT_EQ (placer.place (written (scratch.get().getChildFile ("a"), "a"), target), target);
    // Another program takes the next free name behind the placer's back.
    written (target.getSiblingFile ("Name (2).wav"), "someone else's");
    EXPECT_EQ (placer.place (written (scratch.get().getChildFile ("b"), "b"), target), target.getSiblingFile ("Name (3).wav"));
    EXPECT_EQ (target.getSiblingFile ("Name (2).wav").loadFileAsString(), "someone else's");
    EXPECT_EQ (placer.move (written (scratch.get().getChildFile ("c"), "a"), target), target.getSiblingFile ("Name (4).wav"));
}

TEST (FilePlacer, NumberedNamesFitTheFileSystemAndStayInTheirFolder)
{
    const juce::File folder ("/data/Presets");
    const auto longest = folder.getChildFile (juce::String::repeatedString ("n", 252) + ".fx");
    const auto second = FilePlacer::numbered (longest, 2);
    EXPECT_EQ (second.getParentDirectory(), folder);
    EXPECT_EQ ((int) second.getFileName().getNumBytesAsUTF8(), 255);
    EXPECT_TRUE (second.getFileName().endsWith (" (2).fx"));
    EXPECT_EQ (FilePlacer::numbered (longest, 1), longest);

    // A name starting with "~" is a name, not a home folder.
    const auto tilde = juce::File (folder.getFullPathName() + "/~root");
    EXPECT_EQ (FilePlacer::numbered (tilde, 2).getFullPathName(), "/data/Presets/~root (2)");
}
