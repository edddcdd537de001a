#include "framework/ArchiveUnpacker.h"
#include "support/ArchiveMaker.h"
#include "support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using testsupport::ArchiveMaker;

bool refusedContains (const ArchiveUnpacker::Report& report, const juce::String& entry)
{
    for (const auto& line : report.refused)
        if (line.startsWith (entry + " - "))
            return true;
    return false;
}
} // namespace

TEST (ArchiveUnpacker, UnpacksIntoTheTargetAndReplacesExistingFiles)
{
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    target.getChildFile ("Presets/Shardloom/Pack/Old.fx").create();
    target.getChildFile ("Presets/Shardloom/Pack/Old.fx").replaceWithText ("old");

    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Pack/Old.fx", "new")
                             .add ("Presets/Shardloom/Pack/Fresh.fx", "fresh")
                             .add ("SampleBanks/", "")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto report = ArchiveUnpacker (target, {}).unpack (archive);
    EXPECT_TRUE (report.opened.wasOk());
    EXPECT_TRUE (report.refused.isEmpty()) << report.refused.joinIntoString ("\n");
    EXPECT_EQ (report.filesWritten, 2);
    EXPECT_EQ (target.getChildFile ("Presets/Shardloom/Pack/Old.fx").loadFileAsString(), "new");
    EXPECT_EQ (target.getChildFile ("Presets/Shardloom/Pack/Fresh.fx").loadFileAsString(), "fresh");
    EXPECT_TRUE (target.getChildFile ("SampleBanks").isDirectory());
}

TEST (ArchiveUnpacker, RefusesEscapingLinkedAndProtectedEntries)
{
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    const auto outside = scratch.get().getChildFile ("outside");
    outside.createDirectory();
    const auto settings = target.getChildFile ("Settings");
    settings.createDirectory();
    settings.getChildFile ("user").replaceWithText ("account");
    target.getChildFile ("Library").createDirectory();

    // An existing link inside the target that points out of it.
    target.getChildFile ("Presets").createDirectory();
    outside.createSymbolicLink (target.getChildFile ("Presets/escape"), true);
    // A link stored in the archive itself.
    const auto storedLink = scratch.get().getChildFile ("link");
    outside.createSymbolicLink (storedLink, true);

    const auto archive = ArchiveMaker()
                             .add ("../evil.txt", "x")
                             .add ("a/../../evil2.txt", "x")
                             .add ("/tmp/absolute-evil.txt", "x")
                             .add ("..\\backslash-evil.txt", "x")
                             .add ("Presets/escape/through-link.txt", "x")
                             .add ("Settings/user", "overwritten")
                             .add ("Settings/Shardloom.settings", "x")
                             .add ("Library/Presets", "x")
                             .add ("plugins_nonNative.xml", "x")
                             .addLink (storedLink, "Presets/link")
                             .add ("Presets/ok.fx", "ok")
                             .writeTo (scratch.get().getChildFile ("evil.zip"));

    const ArchiveUnpacker unpacker (target, { settings, target.getChildFile ("Library"),
                                              target.getChildFile ("plugins_nonNative.xml") });
    const auto report = unpacker.unpack (archive);

    for (auto entry : { "../evil.txt", "a/../../evil2.txt", "/tmp/absolute-evil.txt", "..\\backslash-evil.txt",
                        "Presets/escape/through-link.txt", "Settings/user", "Settings/Shardloom.settings",
                        "Library/Presets", "plugins_nonNative.xml", "Presets/link" })
        EXPECT_TRUE (refusedContains (report, entry)) << entry << "\n" << report.refused.joinIntoString ("\n");

    EXPECT_EQ (report.filesWritten, 1);
    EXPECT_TRUE (target.getChildFile ("Presets/ok.fx").existsAsFile());
    EXPECT_FALSE (scratch.get().getChildFile ("evil.txt").exists());
    EXPECT_FALSE (scratch.get().getChildFile ("evil2.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/absolute-evil.txt").exists());
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (settings.getChildFile ("user").loadFileAsString(), "account");
    EXPECT_FALSE (settings.getChildFile ("Shardloom.settings").exists());
    EXPECT_FALSE (target.getChildFile ("Presets/link").exists());
}

TEST (ArchiveUnpacker, BrokenArchiveIsReportedAndWritesNothing)
{
    testsupport::ScopedTempFolder scratch;
    const auto archive = scratch.get().getChildFile ("broken.zip");
    archive.replaceWithText ("this is not a zip archive at all");
    const auto target = scratch.get().getChildFile ("root");

    const auto report = ArchiveUnpacker (target, {}).unpack (archive);
    EXPECT_TRUE (report.opened.failed());
    EXPECT_EQ (report.filesWritten, 0);
    EXPECT_FALSE (target.exists());
}
