/*
 * Exercises PackInstaller on real files: a temporary folder gets a data root and a zip, the pack
 * is installed, and the disk is compared with a snapshot taken just before. The first tests cover
 * which archives are refused, how taken names are handled and what staging leaves behind. The
 * later ones interfere during an install, through the whenEachEntry hook, which reports the step
 * and the entry's index, or through a full or read-only disk. An outcome may be a success, a
 * refusal that is taken back, or a stop that keeps the pack waiting for another run. Snapshots are
 * only meaningful once the archive and any links are in place, since they record those too.
 */
#include "framework/Utf8Text.h"
#include "library/PackInstaller.h"
#include "support/ArchiveJobs.h"
#include "support/ArchiveMaker.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using testsupport::ArchiveMaker;

namespace
{
// Maps paths below a folder to what they hold: file text for a file, "<dir>" for a folder. Two
// snapshots that compare equal mean nothing was added, removed or rewritten between them.
const auto snapshot = testsupport::contentsBelow;

// One way an archive can be hostile. It carries a function rather than a path, because some cases
// need thousands of entries or a real link on disk.
struct Hostile
{
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits, as gtest requires.
    const char* name;
    // Runs after the harmless entry has been added and before the archive is written. The scratch
    // folder is for cases that need something on disk; SymbolicLink is the one that uses it.
    std::function<void (ArchiveMaker&, const juce::File& scratch)> add;
};

std::vector<Hostile> hostileArchives()
{
    // Covers the cases where the path alone is the offence. The lambda keeps the bare pointer,
    // which stays valid because the paths passed to it are string literals.
    const auto entry = [] (const char* path) { return [path] (ArchiveMaker& m, const juce::File&) { m.add (path, "evil"); }; };
    return {
        { "ZipSlip", entry ("../evil.fx") },
        { "ZipSlipInsideContent", entry ("Presets/../../evil.fx") },
        { "BackslashSlip", entry ("Presets\\..\\..\\evil.fx") },
        { "AbsolutePath", entry ("/tmp/shardloom-absolute-evil.fx") },
        { "SettingsFile", entry ("Settings/user") },
        { "LibraryFile", entry ("Library/Samples") },
        { "CrashLog", entry ("crashLog") },
        { "OutsideContentFolders", entry ("Updates/setup.fx") },
        { "ProgramFile", entry ("Presets/Shardloom/run.sh") },
        { "StagingFolder", entry (".staging/pack/Presets/x.fx") },
        // A few hundred kilobytes that would write gigabytes, and more entries than any pack.
        { "ZipBomb", [] (ArchiveMaker& m, const juce::File&) { m.addZeros ("Presets/Shardloom/Starter/Bomb.fx", 20 << 20); } },
        { "EntryFlood", [] (ArchiveMaker& m, const juce::File&)
          {
              // The bound is inclusive, so this adds 10,001 entries, F0 to F10000, each harmless
              // by its own name and size.
              for (int i = 0; i <= 10000; ++i)
                  m.add ("Presets/Shardloom/Starter/F" + juce::String (i) + ".fx", "x");
          } },
        // 100 entries 498 folders deep once made 49,904 folders from 212 KB.
        { "DeepFolders", [] (ArchiveMaker& m, const juce::File&)
          {
              // Only the file name changes, so the 100 entries share one chain of folders: Presets
              // and 497 levels of "d" make the 498.
              for (int i = 0; i < 100; ++i)
                  m.add ("Presets/" + juce::String::repeatedString ("d/", 497) + juce::String (i) + ".fx", "x");
          } },
        { "FolderFlood", [] (ArchiveMaker& m, const juce::File&)
          {
              // The names are ordinary and shallow. Another test here installs 1,000 entries into
              // a single folder, so what sets this archive apart is a new folder for each entry.
              for (int i = 0; i < 1000; ++i)
                  m.add ("Presets/Shardloom/F" + juce::String (i) + "/a.fx", "x");
          } },
        { "SymbolicLink", [] (ArchiveMaker& m, const juce::File& scratch)
          {
              // The link is made in the scratch folder, not in the root, and before the snapshot
              // is taken, so it counts as part of the state that must not change.
              const auto link = scratch.getChildFile ("link");
              scratch.getChildFile ("outside").createSymbolicLink (link, true);
              m.addLink (link, "Presets/link");
          } },
    };
}
} // namespace

// Holds no state of its own: the parameter supplies the hostile entries and the test body builds
// the folders afresh for each case.
class HostileArchive : public ::testing::TestWithParam<Hostile> {};

// Runs once for each hostile archive and expects a refusal from both check and install, with the
// disk as it was.
TEST_P (HostileArchive, IsRefusedWholeAndWritesNothing)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    // The files that SettingsFile, LibraryFile and CrashLog aim at exist beforehand with known
    // contents, so overwriting one shows in the snapshot just as creating one would.
    root.getChildFile ("Settings").createDirectory();
    root.getChildFile ("Settings/user").replaceWithText ("account");
    root.getChildFile ("Library/Samples").create();
    root.getChildFile ("crashLog").replaceWithText ("report");
    scratch.get().getChildFile ("outside").createDirectory();

    ArchiveMaker maker;
    // A valid entry goes in first. If the installer wrote entries as it judged them, Fine.fx would
    // already be on disk when the hostile one was met.
    maker.add ("Presets/Shardloom/Starter/Fine.fx", "fine");
    GetParam().add (maker, scratch.get());
    const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));
    // Taken of the whole scratch folder, not just the root, so that a file escaping through "../"
    // is noticed. It has to follow writeTo, or the archive itself would count as a change.
    const auto before = snapshot (scratch.get());

    const PackInstaller installer (root);
    // check runs before install and after the snapshot, so the comparison below also proves that
    // checking alone writes nothing.
    EXPECT_TRUE (installer.check (archive).failed());
    const auto result = installer.install (archive);

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (snapshot (scratch.get()), before) << result.getErrorMessage();
    // This path lies outside the scratch folder, where the snapshot cannot see it, so it needs a
    // check of its own.
    EXPECT_FALSE (juce::File ("/tmp/shardloom-absolute-evil.fx").exists());
}

// The generator names the cases after the struct's name field, so a failure reads as ".../ZipSlip"
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P (PackInstaller, HostileArchive, ::testing::ValuesIn (hostileArchives()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PackInstaller, InstallsThroughStagingAndKeepsBothWhereANameIsTaken)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    // This file and the two that follow are in place before the pack arrives. Two will differ from
    // the pack's entry of that name and kick.wav will match it, which are the two ways a taken
    // name can turn out.
    const auto preset = root.getChildFile ("Presets/Shardloom/Starter/Deep Cut.fx");
    preset.create();
    preset.replaceWithText ("old");

    const auto own = root.getChildFile ("Presets/Shardloom/User/Mine.fx");
    own.create();
    own.replaceWithText ("the user's own");
    const auto sample = root.getChildFile ("Samples/Starter/kick.wav");
    sample.create();
    sample.replaceWithText ("RIFF");

    // Mixes the kinds of entry an install has to handle: a bare folder entry, two taken names with
    // other bytes, one taken name with the same bytes, a new file, and a text file beside the
    // presets.
    const auto archive = ArchiveMaker()
                             .add ("Presets/", "")
                             .add ("Presets/Shardloom/Starter/Deep Cut.fx", "new")
                             .add ("Presets/Shardloom/User/Mine.fx", "from the pack")
                             .add ("Samples/Starter/kick.wav", "RIFF")
                             .add ("Samples/Starter/snare.wav", "RIFF2")
                             .add ("Presets/Shardloom/Starter/readme.txt", "hello")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto result = PackInstaller (root).install (archive);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // Nothing is replaced: a different file of a taken name goes beside it, the same bytes once.
    EXPECT_EQ (preset.loadFileAsString(), "old");
    // The number goes before the extension and starts at 2, the existing file counting as the
    // first.
    EXPECT_EQ (preset.getSiblingFile ("Deep Cut (2).fx").loadFileAsString(), "new");
    EXPECT_EQ (own.loadFileAsString(), "the user's own");
    EXPECT_EQ (root.getChildFile ("Presets/Shardloom/User/Mine (2).fx").loadFileAsString(), "from the pack");
    EXPECT_EQ (sample.loadFileAsString(), "RIFF");
    // kick.wav held the same four bytes as the pack's entry, so no numbered copy may appear.
    EXPECT_FALSE (sample.getSiblingFile ("kick (2).wav").exists());
    EXPECT_EQ (sample.getSiblingFile ("snare.wav").loadFileAsString(), "RIFF2");
    // Success has to clear the staging folder but leave the user's archive where it was.
    EXPECT_FALSE (PackInstaller (root).stagingRoot().exists());
    EXPECT_TRUE (archive.existsAsFile());
}

// Neither archive offers anything to install: one starts with the letters of a zip signature but
// has no directory, the other is a zip without entries.
TEST (PackInstaller, BrokenAndEmptyArchivesAreRefused)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    const auto broken = scratch.get().getChildFile ("broken.zip");
    broken.replaceWithText ("PK but nothing after it");
    const auto empty = ArchiveMaker().writeTo (scratch.get().getChildFile ("empty.zip"));

    EXPECT_TRUE (PackInstaller (root).install (broken).failed());
    EXPECT_TRUE (PackInstaller (root).install (empty).failed());
    // The test never creates the root, so its absence shows that a refusal comes before any folder
    // is made, staging included.
    EXPECT_FALSE (root.exists());
}

// Builds the names byte by byte, since a string class could repair or reject broken text before it
// reached the archive. Each case pairs a valid entry with one bad name and expects the whole
// archive to be refused.
TEST (PackInstaller, EntryNamesOfBrokenTextOrHomeFoldersRefuseTheArchive)
{
    // raw is a std::string because one of the names contains a NUL, which would end a plain C
    // string early.
    struct Case { const char* what; std::string raw; };
    // In UTF-8 the byte c3 announces one more byte and e2 two more. A decoder that trusts e2 in
    // "x\xe2/../../evil.fx" would swallow the "/" and the "." after it and so miss the first
    // climb. The NUL case is given its length, because otherwise the string would stop at
    // "Presets/a.fx" and look harmless. The names with a "~" are also longer than the 255 bytes a
    // Linux file name may have.
    const Case cases[] {
        { "tilde and 300 letters", "~" + std::string (300, 'A') },
        { "tilde inside a content folder", "Presets/~" + std::string (300, 'A') + ".fx" },
        { "lone lead byte at the end", "Presets/Shardloom/Starter/a.fx\xc3" },
        { "lone lead byte and nothing else", "\xc3" },
        { "lead byte before a separator", "Presets\xe2/Shardloom/a.fx" },
        { "lead byte hiding a climb", "Presets/x\xe2/../../evil.fx" },
        { "NUL hiding a climb", std::string ("Presets/a.fx\0/../../evil.fx", 28) },
    };
    for (const auto& c : cases)
    {
        // Names the case in any failure below, as the cases share one test.
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        const auto root = scratch.get().getChildFile ("root");
        root.getChildFile ("Settings/user").create();
        const auto archive = testsupport::RawZip()
                                 .add ("Presets/Shardloom/Starter/Fine.fx", "fine")
                                 .add (c.raw, "evil")
                                 .writeTo (scratch.get().getChildFile ("pack.zip"));
        const auto before = snapshot (scratch.get());

        const PackInstaller installer (root);
        // Checked apart from install, so that a bad name is known to be caught by the inspection
        // and not merely by a failed write.
        const auto checked = installer.check (archive);
        EXPECT_TRUE (checked.failed());
        const auto result = installer.install (archive);
        EXPECT_TRUE (result.failed());
        const auto message = result.getErrorMessage();
        // A refusal may want to quote the offending name, and its broken bytes must not reach the
        // message. The length is measured on the raw text, so the bytes themselves are validated.
        EXPECT_TRUE (Utf8Text::isValid (message.toRawUTF8(), std::strlen (message.toRawUTF8())));
        EXPECT_EQ (snapshot (scratch.get()), before) << message;
    }
}

// Guards the test above against passing for the wrong reason: if RawZip wrote zips that could not
// be read at all, the hostile names would be refused without being looked at.
TEST (PackInstaller, ARealPackOfRawNamesInstalls)
{
    // The same writer as the hostile cases, with names a pack really carries (UTF-8 included).
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    const auto archive = testsupport::RawZip()
                             .add ("Presets/", "")
                             .add ("Presets/Shardloom/Starter/Caf\xc3\xa9 Glitch.fx", "preset")
                             .add ("Samples/Starter/kick.wav", "RIFF")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto result = PackInstaller (root).install (archive);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // fromUTF8 is needed because juce::String's plain constructor takes its bytes as ASCII, and
    // the two bytes of the accented letter would not become one character.
    EXPECT_EQ (root.getChildFile (juce::String::fromUTF8 ("Presets/Shardloom/Starter/Caf\xc3\xa9 Glitch.fx")).loadFileAsString(), "preset");
    EXPECT_EQ (root.getChildFile ("Samples/Starter/kick.wav").loadFileAsString(), "RIFF");
}

// Separates links the user may have set up from links that lead astray. The root itself and a
// content folder directly in it may be links; a link deeper down on an entry's way refuses the
// pack.
TEST (PackInstaller, InstallsIntoADataFolderMovedThroughLinksButNotThroughALinkBelowIt)
{
    testsupport::ScopedTempFolder scratch;
    const auto realData = scratch.get().getChildFile ("disk1/data");
    const auto realPresets = scratch.get().getChildFile ("disk2/Presets");
    const auto outside = scratch.get().getChildFile ("outside");
    for (const auto& folder : { realData, realPresets, outside })
        ASSERT_TRUE (folder.createDirectory());
    // The layout is data -> disk1/data, and in that folder Presets -> disk2/Presets. A preset
    // therefore passes two links on its way and a sample one.
    const auto root = scratch.get().getChildFile ("data");
    ASSERT_TRUE (realData.createSymbolicLink (root, true));
    ASSERT_TRUE (realPresets.createSymbolicLink (realData.getChildFile ("Presets"), true));

    const auto pack = ArchiveMaker()
                          .add ("Presets/Shardloom/Starter/Deep Cut.fx", "preset")
                          .add ("Samples/Starter/kick.wav", "RIFF")
                          .writeTo (scratch.get().getChildFile ("pack.zip"));
    const auto installed = PackInstaller (root).install (pack);
    ASSERT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    // Read through the real folders rather than through the root, to prove the files landed at the
    // far end of the links and did not replace them.
    EXPECT_EQ (realPresets.getChildFile ("Shardloom/Starter/Deep Cut.fx").loadFileAsString(), "preset");
    EXPECT_EQ (realData.getChildFile ("Samples/Starter/kick.wav").loadFileAsString(), "RIFF");
    EXPECT_FALSE (PackInstaller (root).stagingRoot().exists());

    // A link inside the moved folders still refuses the archive whole.
    ASSERT_TRUE (outside.createSymbolicLink (realPresets.getChildFile ("Shardloom/Escape"), true));
    // Other.fx is acceptable and comes first, so its absence afterwards shows that the link was
    // found before anything was placed.
    const auto hostile = ArchiveMaker()
                             .add ("Presets/Shardloom/Starter/Other.fx", "fine")
                             .add ("Presets/Shardloom/Escape/evil.fx", "evil")
                             .writeTo (scratch.get().getChildFile ("hostile.zip"));
    const auto before = snapshot (scratch.get());
    const auto refused = PackInstaller (root).install (hostile);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("symbolic link")) << refused.getErrorMessage();
    EXPECT_EQ (snapshot (scratch.get()), before);
    // Asked of the folder directly, so the result does not depend on whether a snapshot looks
    // through links.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Also covers two entries of one name within a single pack, which are treated like a name already
// taken on disk: the first gets the name, the second a number.
TEST (PackInstaller, NamesNearTheFileSystemsLimitAndNamesStartingWithATildeInstall)
{
    // Temporary names stay short, numbered copies are cut to fit, and a "~" is a character.
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    const juce::String folder = "Presets/Shardloom/Pack/";
    // 252 letters and the three characters of ".fx" make 255, the longest name common Linux file
    // systems accept. Any suffix added without cutting would fail.
    const auto longest = juce::String::repeatedString ("n", 252) + ".fx";  // 255 bytes
    const auto pack = ArchiveMaker()
                          .add (folder + longest, "one")
                          .add (folder + longest, "two")
                          .add (folder + "~Drift.fx", "drift")
                          .add (folder + "~Drift.fx", "drift again")
                          .add ("Presets/Shardloom/~root/x.fx", "in a folder")
                          .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto installed = PackInstaller (root).install (pack);
    ASSERT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    const auto packFolder = root.getChildFile (folder);
    // Joins the path as text because juce::File::getChildFile takes a name starting with "~" for
    // an absolute path and would look in a home folder instead.
    const auto inPack = [&packFolder] (const juce::String& name) { return juce::File (packFolder.getFullPathName() + "/" + name); };
    EXPECT_EQ (inPack (longest).loadFileAsString(), "one");
    // The copy has to fit the same 255 bytes: 248 letters, 4 for " (2)" and 3 for ".fx". It is the
    // stem that loses four letters, while number and extension stay whole.
    EXPECT_EQ (inPack (juce::String::repeatedString ("n", 248) + " (2).fx").loadFileAsString(), "two");
    EXPECT_EQ (inPack ("~Drift.fx").loadFileAsString(), "drift");
    EXPECT_EQ (inPack ("~Drift (2).fx").loadFileAsString(), "drift again");
    EXPECT_EQ (juce::File (root.getFullPathName() + "/Presets/Shardloom/~root/x.fx").loadFileAsString(), "in a folder");
    // The four are the long name, "~Drift.fx" and a numbered copy of each. "~root" lies beside
    // this folder, not in it.
    EXPECT_EQ (packFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);  // nothing left beside them
    EXPECT_FALSE (PackInstaller (root).stagingRoot().exists());
}

TEST (PackInstaller, ManyEntriesOfOneNameCostAboutWhatAsManyNamesDo)
{
    // Placing the n-th copy of a name must not try the n names before it: 1,000 entries of one
    // name once took about 40 s of the installer's processor time, 2,000 nearly three minutes
    // (1,000 different names take 1.5 s, most of it the file system's). A generous bound, in
    // the installer's own thread time (this thread's), for a loaded machine.
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    constexpr int entries = 1000;
    ArchiveMaker maker;
    // The text differs in each entry, so none can be dropped as the same bytes and all 1,000 need
    // a name of their own.
    for (int i = 0; i < entries; ++i)
        maker.add ("Presets/Shardloom/Pack/Same.fx", "take " + juce::String (i));
    const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));

    // Only the difference counts, so the time spent building the archive is left out. This works
    // because install does its work on the calling thread.
    const auto before = testsupport::threadBusyMs();
    const auto installed = PackInstaller (root).install (archive);
    const auto busyMs = testsupport::threadBusyMs() - before;
    ASSERT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    std::printf ("%d entries of one name installed in %.0f ms of the installer's thread\n", entries, busyMs);
    EXPECT_LT (busyMs, 15000.0);

    const auto pack = root.getChildFile ("Presets/Shardloom/Pack");
    // The count rules out lost and merged entries. The two names below check the numbering: entry
    // 0 keeps the plain name and entry 999, the thousandth, gets (1000).
    EXPECT_EQ (pack.getNumberOfChildFiles (juce::File::findFiles), entries);
    EXPECT_EQ (pack.getChildFile ("Same.fx").loadFileAsString(), "take 0");
    EXPECT_EQ (pack.getChildFile ("Same (1000).fx").loadFileAsString(), "take 999");
}

// tidyStaging decides by the name of a staging folder. "pack-<process id>-" belongs to a process
// and is kept while that process runs; one with no id, or with the id of a process that is gone,
// is removed. Waiting archives are kept either way.
TEST (PackInstaller, WhatAnInstallCutShortLeftIsTidiedAndARunningOneIsLeftAlone)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("root");
    const PackInstaller installer (root);
    // Makes a staging folder as an interrupted install would leave it, with a file deep inside, so
    // that tidying has to remove a filled tree. It returns the top folder, whose existence the
    // test then checks.
    const auto staged = [&installer] (const juce::String& name)
    {
        const auto folder = installer.stagingRoot().getChildFile (name);
        folder.getChildFile ("Presets/Shardloom/Pack/a.fx").create();
        return folder;
    };
    const auto ofAnEarlierVersion = staged ("pack");
    const auto ofAnEndedProcess = staged ("pack-999999999-");  // above any process id Linux gives
    // Uses the test's own process id, the one id certain to be running at this moment.
    const auto ofThisProcess = staged ("pack-" + juce::String ((int) ::getpid()) + "-");
    const auto waiting = installer.waitingFolder().getChildFile ("pack.zip");
    ASSERT_TRUE (waiting.create());

    installer.tidyStaging();
    EXPECT_FALSE (ofAnEarlierVersion.exists());
    EXPECT_FALSE (ofAnEndedProcess.exists());
    EXPECT_TRUE (ofThisProcess.getChildFile ("Presets/Shardloom/Pack/a.fx").existsAsFile());
    EXPECT_TRUE (waiting.existsAsFile());

    // With the live folder and the waiting archives gone, nothing is left to protect, so a second
    // tidy has to remove the staging root itself.
    ofThisProcess.deleteRecursively();
    installer.waitingFolder().deleteRecursively();
    installer.tidyStaging();
    EXPECT_FALSE (installer.stagingRoot().exists());
}

//==============================================================================
namespace
{
/** A data root with the user's own files, and a folder outside it. */
juce::File packRootIn (const juce::File& scratch)
{
    const auto root = scratch.getChildFile ("root");
    root.getChildFile ("Settings").createDirectory();
    root.getChildFile ("Settings/user").replaceWithText ("account");
    const auto pack = root.getChildFile ("Presets/Shardloom/Starter");
    pack.createDirectory();
    // Some packs below carry an entry of this name with the same text. Such an entry must neither
    // add a numbered copy nor cause this file to be deleted when an install is taken back.
    pack.getChildFile ("Mine.fx").replaceWithText ("the user's");
    // Serves as the target of links planted by the tests, which then check that it stays empty.
    scratch.getChildFile ("outside").createDirectory();
    return root;
}

/** Writes a pack of `count` presets "P0".."Pn" (holding "preset 0"...) in one folder. */
juce::File writePresets (const juce::String& packFolder, int count, const juce::File& archive)
{
    // Indexes run from 0 to count - 1, so a count of 5 gives P0 to P4. The entries are added in
    // that order, which lets a test choose a file by the index its hook receives.
    ArchiveMaker maker;
    for (int i = 0; i < count; ++i)
        maker.add ("Presets/Shardloom/" + packFolder + "/P" + juce::String (i) + ".fx", "preset " + juce::String (i));
    return maker.writeTo (archive);
}

/** Where a downloaded pack lands. */
juce::File downloaded (const juce::File& root)
{
    // Makes the folder but not the file; the caller writes the archive there. Tests that expect a
    // pack to be kept for later use this place.
    const auto archive = root.getChildFile ("Downloads/pack.zip");
    archive.getParentDirectory().createDirectory();
    return archive;
}
} // namespace

TEST (PackInstaller, ADamagedEntryRefusesThePackAndNothingOfItIsInstalled)
{
    // A pack whose directory holds other than its end record declares too.
    for (const auto& damaged : testsupport::archivesRefusedWhole())
    {
        // Each archive brings its own label, the bytes to write and, in why, the words the refusal
        // must contain, so a refusal for some other reason does not pass.
        SCOPED_TRACE (damaged.what);
        testsupport::ScopedTempFolder scratch;
        const auto root = packRootIn (scratch.get());
        const auto archive = damaged.writeTo (scratch.get().getChildFile ("pack.zip"));
        const auto before = snapshot (scratch.get());

        const auto installed = PackInstaller (root).install (archive);
        EXPECT_TRUE (installed.failed());
        // A damaged pack would fail again at the next start, so it must not be put among the
        // waiting ones.
        EXPECT_FALSE (installed.keptForLater);
        EXPECT_TRUE (installed.getErrorMessage().contains (damaged.why)) << installed.getErrorMessage();
        EXPECT_EQ (snapshot (scratch.get()), before);
    }
}

TEST (PackInstaller, APackTruncatedWhileItInstallsLeavesNoEmptyOrPartialPresets)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    ArchiveMaker maker;
    // Noise hardly compresses, so the 40 entries take up nearly equal shares of the archive, and a
    // different seed for each keeps their contents apart.
    for (int i = 0; i < 40; ++i)
        maker.addNoise ("Presets/Shardloom/Starter/P" + juce::String (i) + ".fx", 4096, i + 1);
    const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));
    // Covers the root alone, because the archive beside it is about to be changed by the test
    // itself.
    const auto before = snapshot (root);

    PackInstaller installer (root);
    installer.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        // Index 14 is the fifteenth entry. Half of the archive reaches to about the twentieth of
        // 40, so the cut falls on entries still to be read and the install fails with some files
        // staged. An ASSERT here leaves only the hook, not the test.
        if (step == ArchiveUnpacker::Step::staged && index == 14)
            ASSERT_EQ (::truncate (archive.getFullPathName().toRawUTF8(), (off_t) archive.getSize() / 2), 0);
    });
    const auto installed = installer.install (archive);
    EXPECT_TRUE (installed.failed());
    EXPECT_TRUE (installed.getErrorMessage().contains ("is damaged")) << installed.getErrorMessage();
    EXPECT_EQ (snapshot (root), before);
}

TEST (PackInstaller, APackFolderSwappedForALinkWhileItInstallsPutsNothingOutside)
{
    // The pack's second folder, already there, becomes a link to a folder outside the data
    // folder once the first file is in place: nothing goes through it, and the install is
    // taken back whole.
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    const auto outside = scratch.get().getChildFile ("outside");
    const auto second = root.getChildFile ("Presets/Shardloom/Second");
    // create makes the folder along with an empty file. That file shows later whether the user's
    // folder survived, and its emptiness is why "" is expected for it.
    second.getChildFile ("Theirs.fx").create();
    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/First/a.fx", "a")
                             .add ("Presets/Shardloom/Second/b.fx", "b")
                             .add ("Presets/Shardloom/Second/c.fx", "c")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));
    const auto before = snapshot (root);

    PackInstaller installer (root);
    installer.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        // Index 0 is First/a.fx, so the swap comes after the archive has passed its checks and
        // before b.fx is placed. The link must therefore be noticed at the moment of placing.
        if (step == ArchiveUnpacker::Step::placed && index == 0)
        {
            ASSERT_TRUE (second.moveFileTo (second.getSiblingFile ("Second moved")));
            ASSERT_TRUE (outside.createSymbolicLink (second, true));
        }
    });
    const auto installed = installer.install (archive);

    EXPECT_TRUE (installed.failed());
    EXPECT_TRUE (installed.getErrorMessage().contains ("symbolic link")) << installed.getErrorMessage();
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The first folder and its file are taken back; the user's folder stays where they put it.
    auto after = snapshot (root);
    // The default "missing" tells an absent file from an empty one, since the file's own content
    // is the empty string.
    EXPECT_EQ (after.getValue ("Presets/Shardloom/Second moved/Theirs.fx", "missing"), "");
    EXPECT_FALSE (root.getChildFile ("Presets/Shardloom/First").exists());
    // Before, the folder and its file made two paths. Now the moved folder, its file and the link
    // make three, hence one more.
    EXPECT_EQ (after.size(), before.size() + 1);  // "Second moved" and the link instead of "Second"
}

// Mine.fx is entry 0 and matches the user's file, New.fx is entry 1 and kick.wav entry 2. The stop
// after entry 1 leaves a pack that is partly installed, which has to be reported as stopped and
// kept, not as taken back.
TEST (PackInstaller, AStoppedInstallIsNotDoneAndItsPackWaitsForTheNextStart)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Starter/Mine.fx", "the user's")
                             .add ("Presets/Shardloom/Starter/New.fx", "new")
                             .add ("Samples/Starter/kick.wav", "RIFF")
                             .writeTo (downloaded (root));
    const auto before = snapshot (root.getChildFile ("Presets"));

    // As the program closes: its thread is asked to exit half-way through placing.
    PackInstaller::Outcome installed;
    // Declared before the hook because the hook refers to it. It is filled in before the thread is
    // run, and the hook runs only inside install on that thread.
    std::unique_ptr<testsupport::JobThread> job;
    PackInstaller installer (root);
    installer.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        if (step == ArchiveUnpacker::Step::placed && index == 1)
            job->signalThreadShouldExit();
    });
    job = std::make_unique<testsupport::JobThread> ([&] { installed = installer.install (archive); });
    ASSERT_TRUE (job->runToTheEnd());

    EXPECT_TRUE (installed.stopped);
    EXPECT_TRUE (installed.keptForLater);
    // Nothing is undone: what was placed stays, the rest comes at the next start.
    auto placedSoFar = before;
    // Keys are relative to Presets, the folder the snapshot was taken of. New.fx is the sole
    // addition, as Mine.fx was already there with the same bytes.
    placedSoFar.set ("Shardloom/Starter/New.fx", "new");
    EXPECT_EQ (snapshot (root.getChildFile ("Presets")), placedSoFar);
    EXPECT_FALSE (root.getChildFile ("Samples").exists());
    // The pack has left the download folder and is listed as waiting under its old file name.
    EXPECT_FALSE (archive.exists());
    ASSERT_EQ (installer.waitingArchives().size(), 1);
    EXPECT_EQ (installer.waitingArchives()[0].getFileName(), "pack.zip");

    // The next start installs it, and nothing of it is left waiting.
    const PackInstaller nextStart (root);
    // Follows the order of a program start: tidy first, then look for waiting packs. Tidying must
    // not sweep away the archive that the next call has to find.
    nextStart.tidyStaging();
    const auto waiting = nextStart.waitingArchives();
    ASSERT_EQ (waiting.size(), 1);
    const auto again = nextStart.install (waiting[0]);
    ASSERT_TRUE (again.wasOk()) << again.getErrorMessage();
    EXPECT_EQ (root.getChildFile ("Presets/Shardloom/Starter/New.fx").loadFileAsString(), "new");
    EXPECT_EQ (root.getChildFile ("Samples/Starter/kick.wav").loadFileAsString(), "RIFF");
    // The pack has now been installed twice over, in part and then whole, and the user's matching
    // file has still not been doubled.
    EXPECT_FALSE (root.getChildFile ("Presets/Shardloom/Starter/Mine (2).fx").exists());
    EXPECT_FALSE (nextStart.stagingRoot().exists());
}

TEST (PackInstaller, OnAFullDiskThePackWaitsForTheNextStart)
{
    // gtest skips tests whose name starts with DISABLED_ in a normal run, so the body below is
    // reached by this full name. Renaming that test means changing the string as well.
    SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK ("PackInstaller.DISABLED_OnATinyDiskFilledUp", 1024);
}

TEST (PackInstaller, DISABLED_OnATinyDiskFilledUp)
{
    ASSERT_TRUE (testsupport::isOnATinyDisk());
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    // Written before the disk is filled, so that the install is what runs out of space and not the
    // making of the archive.
    const auto archive = ArchiveMaker()
                             .addNoise ("Samples/Starter/a.wav", 200 << 10, 1)
                             .addNoise ("Samples/Starter/b.wav", 200 << 10, 2)
                             .writeTo (downloaded (root));
    const PackInstaller installer (root);
    {
        // Holds the free space until the end of this block. Leaving the block gives it back, which
        // is what lets the last install succeed.
        testsupport::DiskFiller filler (scratch.get().getChildFile ("filler"));
        const auto installed = installer.install (archive);
        EXPECT_TRUE (installed.failed());
        // A full disk is a passing condition, so the pack is kept although the install failed.
        // stopped stays false, since nobody asked the thread to exit.
        EXPECT_TRUE (installed.keptForLater);
        EXPECT_FALSE (installed.stopped);
        EXPECT_TRUE (installed.getErrorMessage().contains ("No space left on device")) << installed.getErrorMessage();
        EXPECT_FALSE (root.getChildFile ("Samples").exists());
        EXPECT_EQ (installer.waitingArchives().size(), 1);

        // Tried again on a disk still full (the next start), it waits again.
        ASSERT_EQ (installer.waitingArchives().size(), 1);
        // Installs from the waiting folder itself. A failed retry must put the pack back among the
        // waiting ones exactly once, neither losing nor doubling it.
        const auto retried = installer.install (installer.waitingArchives()[0]);
        EXPECT_TRUE (retried.keptForLater);
        EXPECT_TRUE (retried.getErrorMessage().contains ("kept to be installed at the next start")) << retried.getErrorMessage();
        EXPECT_FALSE (root.getChildFile ("Samples").exists());
        EXPECT_EQ (installer.waitingArchives().size(), 1);
    }
    // The list is read again after the retry, in case the waiting archive's path has changed.
    const auto waiting = installer.waitingArchives();
    ASSERT_EQ (waiting.size(), 1);
    const auto installed = installer.install (waiting[0]);
    EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    EXPECT_EQ (root.getChildFile ("Samples/Starter").getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (PackInstaller, AWaitingPackWhoseRetryIsStoppedWaitsOnUntilItIsInstalled)
{
    // A host that closes the program again during the retry at the next start: each stop keeps
    // the pack waiting, and the install that runs to its end installs it whole, each file once.
    struct Stop { ArchiveUnpacker::Step step; int index; };
    struct Case { Stop first, retry; };
    // One case stops both runs while staging, the other both while placing. The retry goes further
    // than the first run, to index 3 after 1 and to 2 after 0, so the second stop falls on new
    // work.
    for (const auto& c : { Case { { ArchiveUnpacker::Step::staged, 1 }, { ArchiveUnpacker::Step::staged, 3 } },
                           Case { { ArchiveUnpacker::Step::placed, 0 }, { ArchiveUnpacker::Step::placed, 2 } } })
    {
        SCOPED_TRACE (c.retry.step == ArchiveUnpacker::Step::staged ? "stopped staging" : "stopped placing");
        testsupport::ScopedTempFolder scratch;
        const auto root = packRootIn (scratch.get());
        const auto archive = writePresets ("Pack", 5, downloaded (root));
        const PackInstaller installer (root);

        // Runs one install on its own thread and asks that thread to exit at the given point. The
        // thread has ended before this returns, so the locals that the hook and the job refer to
        // are still alive while they are used.
        const auto installStoppedAt = [&installer] (const juce::File& pack, Stop stop)
        {
            PackInstaller::Outcome outcome;
            std::unique_ptr<testsupport::JobThread> job;
            // A copy gets the hook, so the shared installer has none and its last install can run
            // to the end.
            PackInstaller stopping = installer;
            stopping.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
            {
                if (step == stop.step && index == stop.index)
                    job->signalThreadShouldExit();
            });
            job = std::make_unique<testsupport::JobThread> ([&] { outcome = stopping.install (pack); });
            // EXPECT, because gtest's ASSERT can only be used in functions that return void and
            // this lambda returns the outcome.
            EXPECT_TRUE (job->runToTheEnd());
            return outcome;
        };

        const auto first = installStoppedAt (archive, c.first);
        ASSERT_TRUE (first.stopped);
        ASSERT_EQ (installer.waitingArchives().size(), 1);

        const auto retry = installStoppedAt (installer.waitingArchives()[0], c.retry);
        EXPECT_TRUE (retry.stopped);
        EXPECT_TRUE (retry.keptForLater);
        EXPECT_TRUE (retry.getErrorMessage().contains ("kept to be installed at the next start")) << retry.getErrorMessage();
        // Also protects the [0] just below: with an empty list the test has to end here.
        ASSERT_EQ (installer.waitingArchives().size(), 1) << "the waiting pack was thrown away";

        const auto last = installer.install (installer.waitingArchives()[0]);
        ASSERT_TRUE (last.wasOk()) << last.getErrorMessage();
        const auto pack = root.getChildFile ("Presets/Shardloom/Pack");
        // Five files mean that P0 to P2, placed before the second stop in the placing case, were
        // recognised later and got no numbered copies.
        EXPECT_EQ (pack.getNumberOfChildFiles (juce::File::findFiles), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (pack.getChildFile ("P" + juce::String (i) + ".fx").loadFileAsString(), "preset " + juce::String (i));
        EXPECT_TRUE (installer.waitingArchives().isEmpty());
        EXPECT_FALSE (installer.stagingRoot().exists());
    }
}

// Links two runs: the second, made by a new installer that is given only the root, must still know
// what the first one placed. Mine.fx matched the user's file from the start, so it does not count
// as placed and must not be removed.
TEST (PackInstaller, APackRefusedWhenItsInstallIsTakenUpAgainTakesBackWhatTheEarlierRunPlaced)
{
    // Stopped half-way, then refused at the next start (a link now lies on an entry's way): the
    // files the first run placed go too, and the user's own stay.
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    const auto outside = scratch.get().getChildFile ("outside");
    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Starter/Mine.fx", "the user's")
                             .add ("Presets/Shardloom/Fresh/A.fx", "a")
                             .add ("Presets/Shardloom/Fresh/B.fx", "b")
                             .add ("Presets/Shardloom/Later/C.fx", "c")
                             .writeTo (downloaded (root));
    const auto before = snapshot (root.getChildFile ("Presets"));

    PackInstaller::Outcome stopped;
    std::unique_ptr<testsupport::JobThread> job;
    PackInstaller installer (root);
    installer.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        // Index 2 is Fresh/B.fx, so the first run ends with A.fx and B.fx in place and C.fx still
        // to come.
        if (step == ArchiveUnpacker::Step::placed && index == 2)
            job->signalThreadShouldExit();
    });
    job = std::make_unique<testsupport::JobThread> ([&] { stopped = installer.install (archive); });
    ASSERT_TRUE (job->runToTheEnd());
    ASSERT_TRUE (stopped.stopped);
    ASSERT_TRUE (root.getChildFile ("Presets/Shardloom/Fresh/B.fx").existsAsFile());
    ASSERT_EQ (installer.waitingArchives().size(), 1);
    // What the first run placed, as the folder shows it: the next start's message counts it.
    int placedFiles = 0, placedFolders = 0;
    const auto placed = snapshot (root.getChildFile ("Presets"));
    // Counts the paths that were not there before the install, keeping folders and files apart by
    // the "<dir>" marker.
    for (const auto& path : placed.getAllKeys())
        if (! before.containsKey (path))
            ++(placed[path] == "<dir>" ? placedFolders : placedFiles);
    // Without a placed file, the expectation about taking files back would prove nothing.
    ASSERT_GT (placedFiles, 0);

    // Entry 3, Later/C.fx, now has to pass through this link, so the resumed install meets a
    // refusal that the first run had no cause for.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("Presets/Shardloom/Later"), true));
    const auto nextStart = PackInstaller (root).install (installer.waitingArchives()[0]);
    EXPECT_TRUE (nextStart.failed());
    // Unlike a stop, a refusal is final: the pack no longer waits and what it had placed is
    // removed.
    EXPECT_FALSE (nextStart.keptForLater);
    EXPECT_TRUE (nextStart.getErrorMessage().contains ("symbolic link")) << nextStart.getErrorMessage();
    // Builds the message's wording, with an "s" unless the count is 1. Two files and one folder
    // would read "2 files and 1 folder".
    const auto counted = [] (int count, const char* what) { return juce::String (count) + " " + what + (count == 1 ? "" : "s"); };
    EXPECT_TRUE (nextStart.getErrorMessage().endsWith ("; the " + counted (placedFiles, "file") + " and "
                                                       + counted (placedFolders, "folder") + " it had placed were taken back"))
        << nextStart.getErrorMessage();
    auto after = snapshot (root.getChildFile ("Presets"));
    // The link was planted by the test, not by the pack, so it is taken out before comparing with
    // the state before both runs.
    after.remove (juce::StringRef ("Shardloom/Later"));
    EXPECT_EQ (after, before);
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (installer.waitingArchives().isEmpty());
    EXPECT_FALSE (installer.stagingRoot().exists());
}

TEST (PackInstaller, AnInstallThatCannotBeTakenBackSaysWhatRemains)
{
    // As with the full disk above, this reaches a disabled test by its full name, so the string
    // and that name must stay the same.
    SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK ("PackInstaller.DISABLED_APackFolderMadeReadOnlyWhileItInstalls", 2048);
}

TEST (PackInstaller, DISABLED_APackFolderMadeReadOnlyWhileItInstalls)
{
    // The test's own mount namespace lets it make a folder read-only even for the super-user.
    ASSERT_TRUE (testsupport::isOnATinyDisk());
    testsupport::ScopedTempFolder scratch;
    const auto root = packRootIn (scratch.get());
    // P0 to P4 all go into one new folder, the one that is locked part of the way through.
    const auto archive = writePresets ("Locked", 5, scratch.get().getChildFile ("pack.zip"));
    const auto locked = root.getChildFile ("Presets/Shardloom/Locked");
    // Kept in a variable of its own so that the c_str pointers given to mount and umount2 stay
    // valid.
    const auto lockedPath = locked.getFullPathName().toStdString();

    PackInstaller installer (root);
    installer.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        if (step == ArchiveUnpacker::Step::placed && index == 2)
        {
            // Locking takes two calls. The first binds the folder onto itself and so makes it a
            // mount point; the second makes that mount read-only, because Linux ignores the
            // read-only flag on the binding call itself. Both come after P2 is placed, so P3
            // cannot be written and P0 to P2 cannot be deleted.
            ASSERT_EQ (::mount (lockedPath.c_str(), lockedPath.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror (errno);
            ASSERT_EQ (::mount (nullptr, lockedPath.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << std::strerror (errno);
        }
    });
    const auto installed = installer.install (archive);
    // Counted right after the install. The mount is then released before the temporary folder is
    // cleaned up, as a read-only folder could not be emptied.
    const int remaining = locked.getNumberOfChildFiles (juce::File::findFiles);
    ::umount2 (lockedPath.c_str(), MNT_DETACH);

    EXPECT_TRUE (installed.failed());
    EXPECT_FALSE (installed.keptForLater);
    // P0, P1 and P2 were placed before the lock, one for each index from 0 to 2.
    EXPECT_EQ (remaining, 3);
    const auto message = installed.getErrorMessage();
    // The message has to be honest about a failed undo: no claim that nothing was unpacked, but
    // the number of files left, the system's reason and the folder they are in.
    EXPECT_FALSE (message.contains ("nothing of it was unpacked")) << message;
    EXPECT_TRUE (message.contains ("3 files of it could not be taken back (Read-only file system) and remain in "
                                   + locked.getFullPathName())) << message;
}
