/*
 * Runs the archive unpacker against archives built for each test in a scratch folder and compares
 * the resulting tree, the counts and the messages with what is expected. An archive goes through
 * judging its entries, staging them and placing them in the target, and a hook called after each
 * staged or placed entry lets tests interfere at an exact point. The rule throughout is whole or
 * not at all: one refused entry keeps the sound ones out too. Being stopped or running out of disk
 * space is different, as the job is then not done and a later unpack can finish it.
 */
#include "framework/ArchiveStaging.h"
#include "framework/ArchiveUnpacker.h"
#include "framework/Utf8Text.h"
#include "support/ArchiveJobs.h"
#include "support/ArchiveMaker.h"
#include "support/Fifos.h"
#include "support/PythonZip.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

namespace
{
using testsupport::ArchiveMaker;

// A refusal line reads "entry - reason". Matching up to and including the dash keeps "Presets"
// from being found in a line about "PresetsX/a.fx".
bool refusedContains (const ArchiveUnpacker::Report& report, const juce::String& entry)
{
    for (const auto& line : report.refused)
        if (line.startsWith (entry + " - "))
            return true;
    return false;
}

/** Every file and folder below `folder`, links not followed. */
juce::StringArray everythingBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    // Directory iteration gives no fixed order, so the paths are sorted, case-sensitively, to be
    // comparable with expectedFiles.
    paths.sort (false);
    return paths;
}

bool isValidText (const juce::String& text)
{
    // The length is counted in bytes, not characters, as the check works on the UTF-8 form.
    return Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
}

/** Entry names as hostile archives carry them (raw bytes), and where each lands when the
    archive is unpacked into an unrestricted folder: a path (UTF-8) or nowhere (refused). */
struct HostileName
{
    const char* what;
    // A std::string, as some names hold a NUL in the middle.
    std::string raw;
    // UTF-8, or nullptr where the name must be refused.
    const char* writtenAs;
};

/** The archive, the target and, when an entry is written, it and its folders. */
juce::StringArray expectedFiles (const char* writtenAs)
{
    juce::StringArray expected { "a.zip", "root" };
    // Cuts one component off per round until only the target is left: "Presets/a.fx" adds
    // "root/Presets/a.fx" and "root/Presets", then stops at "root". A refused name adds nothing,
    // so just the archive and the empty target are expected.
    if (writtenAs != nullptr)
        for (auto path = "root/" + juce::String::fromUTF8 (writtenAs); path != "root";
             path = path.upToLastOccurrenceOf ("/", false, false))
            expected.add (path);
    expected.sort (false);
    return expected;
}

std::vector<HostileName> hostileNames()
{
    const std::string replacement = "\xef\xbf\xbd";
    // Static because the table keeps a pointer into it through c_str(), which must outlive this
    // call. 252 letters and ".fx" make the 255 bytes the limit allows.
    static const std::string longestName = "Presets/" + std::string (252, 'n') + ".fx";
    return {
        // JUCE resolves a leading "~" to a home folder, and its parent check recursed forever:
        // names are never resolved by it, so a "~" is just a character of a name that fits.
        { "tilde and 300 letters", "~" + std::string (300, 'A'), nullptr },
        { "tilde as the home folder", "~/planted.fx", "~/planted.fx" },
        { "tilde as a user's home folder", "~root/planted.fx", "~root/planted.fx" },
        { "tilde below a folder", "Presets/~" + std::string (300, 'B'), nullptr },
        { "tilde starting a preset's name", "Presets/~Drift.fx", "Presets/~Drift.fx" },
        // The file system's limit for one name, and one byte more.
        { "a name of 255 bytes", longestName, longestName.c_str() },
        { "a name of 256 bytes", "Presets/" + std::string (253, 'n') + ".fx", nullptr },
        // Broken UTF-8: a lead byte at the end once made JUCE read past the name, one before a
        // separator swallowed it. Repaired, the name is plain text with U+FFFD in it.
        { "lone lead byte at the end", "Presets/a.fx\xc3", "Presets/a.fx\xef\xbf\xbd" },
        { "lead byte before a separator", "Presets\xe2/a.fx", "Presets\xef\xbf\xbd/a.fx" },
        { "lead byte hiding a climb", "Presets/x\xe2/../../../evil.fx", nullptr },
        { "NUL hiding a climb", std::string ("Presets/a.fx\0/../../../evil.fx", 31), nullptr },
        { "stray continuation bytes", "Presets/\x80\xbf.fx", "Presets/\xef\xbf\xbd\xef\xbf\xbd.fx" },
        { "empty component", "Presets//a.fx", nullptr },
        { "dot component", "Presets/./a.fx", nullptr },
        { "absolute", "/tmp/shardloom-absolute-evil.fx", nullptr },
        { "drive letter", "C:/evil.fx", nullptr },
        { "backslash climb", "Presets\\..\\..\\evil.fx", nullptr },
        { "longer than any real path", "Presets/" + std::string (1100, 'x'), nullptr },
    };
}
} // namespace

TEST (ArchiveUnpacker, UnpacksIntoTheTargetAndKeepsBothWhereANameIsTaken)
{
    // The pack folder is prepared so that the archive meets three situations: a name taken by
    // other bytes, a name taken by the same bytes, and a free name. "Old (2).fx" is taken as well,
    // which forces the search for a free number on to 3.
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    const auto pack = target.getChildFile ("Presets/Shardloom/Pack");
    pack.createDirectory();
    pack.getChildFile ("Old.fx").replaceWithText ("old");
    pack.getChildFile ("Old (2).fx").replaceWithText ("an earlier copy");
    pack.getChildFile ("Same.fx").replaceWithText ("same");

    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Pack/Old.fx", "new")
                             .add ("Presets/Shardloom/Pack/Same.fx", "same")
                             .add ("Presets/Shardloom/Pack/Fresh.fx", "fresh")
                             .add ("SampleBanks/", "")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto report = ArchiveUnpacker (target, {}).unpack (archive);
    EXPECT_TRUE (report.opened.wasOk());
    EXPECT_TRUE (report.refused.isEmpty()) << report.refused.joinIntoString ("\n");
    // Same.fx counts among the three although its bytes are already there and no second copy is
    // made. The folder entry "SampleBanks/" is not counted.
    EXPECT_EQ (report.filesWritten, 3);
    // A taken name never costs the user a file: the newcomer goes beside it under the next free
    // number, and the report tells which one it got.
    EXPECT_EQ (report.keptBeside, juce::StringArray { "Presets/Shardloom/Pack/Old.fx -> Old (3).fx" });
    EXPECT_EQ (pack.getChildFile ("Old.fx").loadFileAsString(), "old");
    EXPECT_EQ (pack.getChildFile ("Old (2).fx").loadFileAsString(), "an earlier copy");
    EXPECT_EQ (pack.getChildFile ("Old (3).fx").loadFileAsString(), "new");
    EXPECT_EQ (pack.getChildFile ("Fresh.fx").loadFileAsString(), "fresh");
    // Old, Old (2), Old (3), Same and Fresh.
    EXPECT_EQ (pack.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5); // no stray temporary files
    EXPECT_TRUE (target.getChildFile ("SampleBanks").isDirectory());
}

TEST (ArchiveUnpacker, OnlyTheAllowedSubFoldersAreFilled)
{
    // One entry outside them refuses the archive whole, its sound entries too; an archive of
    // sound entries alone is unpacked.
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    // The first five entries each miss the allowed folders in their own way: outside them, a
    // longer name with the same beginning, a different case, or the folder's own name used for a
    // file. The last two are sound.
    const auto mixed = ArchiveMaker()
                           .add ("crashLog", "planted report")
                           .add ("Settings/Shardloom.settings", "x")
                           .add ("Presets", "a file where a folder goes")
                           .add ("PresetsX/a.fx", "x")
                           .add ("presets/a.fx", "x")
                           .add ("Presets/Shardloom/Pack/a.fx", "ok")
                           .add ("Samples/kick.wav", "ok")
                           .writeTo (scratch.get().getChildFile ("mixed.zip"));
    const auto sound = ArchiveMaker()
                           .add ("Presets/Shardloom/Pack/a.fx", "ok")
                           .add ("Samples/kick.wav", "ok")
                           .writeTo (scratch.get().getChildFile ("sound.zip"));

    ArchiveUnpacker unpacker (target, {});
    // Names are matched as whole first components and case-sensitively, so neither "PresetsX" nor
    // "presets" passes for "Presets".
    unpacker.onlyInto ({ "Presets", "Samples" });
    const auto refused = unpacker.unpack (mixed);
    EXPECT_TRUE (refused.opened.failed());
    for (auto entry : { "crashLog", "Settings/Shardloom.settings", "Presets", "PresetsX/a.fx", "presets/a.fx" })
        EXPECT_TRUE (refusedContains (refused, entry)) << entry;
    EXPECT_EQ (refused.refused.size(), 5) << refused.refused.joinIntoString ("\n");
    EXPECT_EQ (refused.filesWritten, 0);
    // The target did not exist before, and a refused archive must not even create it.
    EXPECT_FALSE (target.exists());

    // The same unpacker takes the next archive, so a refusal leaves no state behind in it.
    const auto unpacked = unpacker.unpack (sound);
    EXPECT_TRUE (unpacked.opened.wasOk()) << unpacked.opened.getErrorMessage();
    EXPECT_EQ (unpacked.filesWritten, 2);
    EXPECT_TRUE (target.getChildFile ("Presets/Shardloom/Pack/a.fx").existsAsFile());
    EXPECT_TRUE (target.getChildFile ("Samples/kick.wav").existsAsFile());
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
    // The call is made on the link's destination: this creates Presets/escape, pointing at the
    // outside folder.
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

    // A protected folder covers what lies below it, whether it exists yet or not: Settings/user is
    // there already, Settings/Shardloom.settings is not, and both are refused. The protected xml
    // file does not exist either.
    const ArchiveUnpacker unpacker (target, { settings, target.getChildFile ("Library"),
                                              target.getChildFile ("plugins_nonNative.xml") });
    const auto report = unpacker.unpack (archive);

    for (auto entry : { "../evil.txt", "a/../../evil2.txt", "/tmp/absolute-evil.txt", "..\\backslash-evil.txt",
                        "Presets/escape/through-link.txt", "Settings/user", "Settings/Shardloom.settings",
                        "Library/Presets", "plugins_nonNative.xml", "Presets/link" })
        EXPECT_TRUE (refusedContains (report, entry)) << entry << "\n" << report.refused.joinIntoString ("\n");

    // Refused whole: the sound entry is not written either, and the message names the first
    // five refused entries with their reasons and counts the rest.
    EXPECT_TRUE (report.opened.failed());
    // Entries are named in archive order, so the climb added first leads the message.
    EXPECT_TRUE (report.opened.getErrorMessage().startsWith ("Refused evil.zip: ../evil.txt - leaves the target folder; "))
        << report.opened.getErrorMessage();
    // Ten of the eleven entries are refused. Five are spelled out, which leaves 5 for the count.
    EXPECT_TRUE (report.opened.getErrorMessage().endsWith ("; and 5 more entries refused")) << report.opened.getErrorMessage();
    EXPECT_EQ (report.filesWritten, 0);
    EXPECT_FALSE (target.getChildFile ("Presets/ok.fx").exists());
    EXPECT_FALSE (scratch.get().getChildFile ("evil.txt").exists());
    EXPECT_FALSE (scratch.get().getChildFile ("evil2.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/absolute-evil.txt").exists());
    // Neither the link already in the target nor the one stored in the archive let anything
    // through.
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
    // The entry reader gives such a text file a sound status and no entries. The unpacker must
    // turn that into a failure, or a broken download would look like an archive that was simply
    // empty.
    EXPECT_TRUE (report.opened.failed());
    EXPECT_EQ (report.filesWritten, 0);
    EXPECT_FALSE (target.exists());
}

TEST (ArchiveUnpacker, WhatIsNotAPlainFileIsNeitherOpenedAsAnArchiveNorTakenForACopy)
{
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    testsupport::Fifo archive (scratch.get().getChildFile ("stream.zip"));
    // An empty entry is the telling case: a FIFO shows a size of 0 too, so comparing sizes alone
    // would take it for a copy that is already there and drop the entry.
    testsupport::Fifo taken (target.getChildFile ("Presets/Empty.fx"));  // an empty entry's name
    ASSERT_TRUE (archive.wasMade() && taken.wasMade());
    // 256 MB are on offer, so a reader that treats the FIFO as a file would go on reading for
    // long. How much was really taken is checked at the end.
    archive.feed ((juce::int64) 256 << 20);
    const auto real = ArchiveMaker().add ("Presets/Empty.fx", "").writeTo (scratch.get().getChildFile ("real.zip"));

    // Opening or reading a FIFO can block without end. The watchdog then releases the readers, so
    // the test fails instead of hanging.
    const testsupport::Watchdog watchdog (5000, [&] { archive.releaseReaders(); taken.releaseReaders(); });
    const auto refused = ArchiveUnpacker (target, {}).unpack (archive.get());
    EXPECT_TRUE (refused.opened.failed());
    EXPECT_EQ (refused.filesWritten, 0);

    const auto unpacked = ArchiveUnpacker (target, {}).unpack (real);
    EXPECT_TRUE (unpacked.opened.wasOk()) << unpacked.opened.getErrorMessage();
    // The FIFO holds the name, so the entry goes beside it like any other newcomer.
    EXPECT_EQ (unpacked.keptBeside, juce::StringArray { "Presets/Empty.fx -> Empty (2).fx" });
    EXPECT_FALSE (watchdog.hasFired()) << "a FIFO held the unpacker";
    // At most 1 MB of the 256 may have been taken from the FIFO.
    EXPECT_LE (archive.bytesFed(), 1 << 20);
}

TEST (ArchiveUnpacker, ArchivesBeyondTheLimitsAreRefusedWholeAndWriteNothing)
{
    // Small limits keep the archives tiny. The expansion ratio counts only for entries above
    // expansionAppliesAbove, so that a short text which compresses well is not refused for it.
    ArchiveUnpacker::Limits small;
    small.maxEntries = 3;
    small.maxTotalBytes = 1000;
    small.maxEntryBytes = 700;
    small.maxExpansion = 4;
    small.expansionAppliesAbove = 500;

    struct Case { const char* name; std::function<void (ArchiveMaker&)> add; bool refused; };
    // The numbers sit just past the limits: 4 entries against 3, 1001 bytes against 1000, 701
    // against 700. In the last case each file's 600 bytes stay under the 700 for one entry, but
    // together they make 1200.
    const Case cases[] {
        { "within the limits", [] (ArchiveMaker& m) { m.add ("a.fx", "a").add ("b.fx", "b").add ("c.fx", "c"); }, false },
        { "one entry too many", [] (ArchiveMaker& m) { for (auto* n : { "a.fx", "b.fx", "c.fx", "d.fx" }) m.add (n, "x"); }, true },
        { "too many bytes", [] (ArchiveMaker& m) { m.add ("a.txt", juce::String::repeatedString ("x", 1001)); }, true },
        { "one entry too large", [] (ArchiveMaker& m) { m.add ("a.txt", juce::String::repeatedString ("x", 701)); }, true },
        { "expands too far", [] (ArchiveMaker& m) { m.addZeros ("a.wav", 990); }, true },
        { "too many bytes over entries", [] (ArchiveMaker& m)
          { m.add ("a.txt", juce::String::repeatedString ("x", 600)).add ("b.txt", juce::String::repeatedString ("y", 600)); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::ScopedTempFolder scratch;
        const auto target = scratch.get().getChildFile ("root");
        target.createDirectory();
        // This file makes the accepted case meet a taken name, and gives the refused ones
        // something of the user's that must survive.
        target.getChildFile ("a.fx").replaceWithText ("the user's");

        ArchiveMaker maker;
        c.add (maker);
        const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));
        const ArchiveUnpacker unpacker (target, {}, small);

        // check() has to reach the verdict of unpack() beforehand, and must write nothing, as the
        // child count after the unpack would show.
        EXPECT_EQ (unpacker.check (archive).opened.failed(), c.refused);
        const auto report = unpacker.unpack (archive);
        EXPECT_EQ (report.opened.failed(), c.refused) << report.opened.getErrorMessage();
        if (c.refused)
        {
            EXPECT_EQ (report.filesWritten, 0);
            EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
            EXPECT_EQ (target.getChildFile ("a.fx").loadFileAsString(), "the user's");
        }
    }
}

TEST (ArchiveUnpacker, AnEntryThatUnpacksToMoreThanItDeclaresIsRefused)
{
    testsupport::ScopedTempFolder scratch;
    const auto target = scratch.get().getChildFile ("root");
    target.createDirectory();
    target.getChildFile ("a.txt").replaceWithText ("the user's");
    // The archive is changed as bytes in memory, since a proper zip writer would not declare a
    // false size.
    auto bytes = ArchiveMaker().add ("a.txt", juce::String::repeatedString ("x", 5000)).toBytes();

    // Declare 10 bytes, in the local header (offset 22) and the central directory (offset 24).
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // The bound of 28 covers the furthest field read: 4 bytes at offset 24 of a directory record.
    for (size_t i = 0; i + 28 <= bytes.getSize(); ++i)
    {
        const auto signature = juce::ByteOrder::littleEndianInt (data + i);
        const size_t sizeField = signature == 0x04034b50 ? 22 : signature == 0x02014b50 ? 24 : 0;
        // The signature alone could turn up by chance in compressed data, so the field must also
        // hold the true 5000 before it is overwritten. The new value is little-endian: 10, 0, 0,
        // 0.
        if (sizeField != 0 && juce::ByteOrder::littleEndianInt (data + i + sizeField) == 5000)
            for (size_t b = 0; b < 4; ++b)
                data[i + sizeField + b] = b == 0 ? 10 : 0;
    }
    const auto archive = scratch.get().getChildFile ("lying.zip");
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto report = ArchiveUnpacker (target, {}).unpack (archive);
    // The declared size is not believed: more than 10 bytes come out, and the entry is refused
    // rather than cut off at 10.
    EXPECT_EQ (report.filesWritten, 0);
    EXPECT_EQ (target.getChildFile ("a.txt").loadFileAsString(), "the user's");
}

TEST (ArchiveUnpacker, HostileNamesAreJudgedFromTheirRepairedTextAndNeverLeaveTheTarget)
{
    for (const auto& c : hostileNames())
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        const auto target = scratch.get().getChildFile ("root");
        target.createDirectory();
        const auto archive = testsupport::RawZip().add (c.raw, "content").writeTo (scratch.get().getChildFile ("a.zip"));

        const ArchiveUnpacker unpacker (target, {});
        // check() runs first, on an untouched target, so its refusals can be compared line by line
        // with those of unpack().
        const auto checked = unpacker.check (archive);
        const auto report = unpacker.unpack (archive);
        EXPECT_EQ (report.opened.failed(), c.writtenAs == nullptr) << report.opened.getErrorMessage();
        EXPECT_EQ (checked.opened.failed(), c.writtenAs == nullptr) << checked.opened.getErrorMessage();
        EXPECT_EQ (checked.refused, report.refused);
        // Refusal lines quote the entry's name and are shown to people, so they must be valid
        // UTF-8 even where the raw name was not.
        for (const auto& line : report.refused)
            EXPECT_TRUE (isValidText (line));

        // The whole scratch folder is compared, not just the target, so that an escape shows. The
        // three climbs after "Presets/x" lead through Presets and the target to scratch itself,
        // where evil.fx would lie beside "root". Staging leftovers would show up here as well.
        EXPECT_EQ (everythingBelow (scratch.get()), expectedFiles (c.writtenAs));

        if (c.writtenAs == nullptr)
        {
            EXPECT_EQ (report.filesWritten, 0);
            // Each archive holds one entry, so there is one reason and not a second one for the
            // same name.
            EXPECT_EQ (report.refused.size(), 1);
        }
        else
        {
            EXPECT_EQ (report.filesWritten, 1);
            EXPECT_TRUE (report.refused.isEmpty()) << report.refused.joinIntoString ("\n");
            // Joined by hand: juce::File would read a leading "~" as a home folder.
            EXPECT_EQ (juce::File (target.getFullPathName() + "/" + juce::String::fromUTF8 (c.writtenAs)).loadFileAsString(), "content");
        }
    }
}

TEST (ArchiveUnpacker, PathRuleJudgesTextWithoutResolvingIt)
{
    testsupport::ScopedTempFolder scratch;
    const auto folder = scratch.get().getChildFile ("installer");
    folder.createDirectory();

    for (const auto& c : hostileNames())
    {
        SCOPED_TRACE (c.what);
        // The rule is given repaired text, as when an archive is read. The table can therefore be
        // shared with the test above, and both must agree on each name.
        const auto path = Utf8Text::fromBytes (c.raw.data(), c.raw.size());
        // An empty answer means the path is accepted.
        EXPECT_EQ (ArchiveUnpacker::whyPathRefused (folder, path).isEmpty(), c.writtenAs != nullptr);
    }
    EXPECT_TRUE (ArchiveUnpacker::whyPathRefused (folder, "Presets/Shardloom/Pack/a.fx").isEmpty());
    // A "~" inside or at the end of a component has no special meaning either.
    EXPECT_TRUE (ArchiveUnpacker::whyPathRefused (folder, "Presets/a~b/c~.fx").isEmpty());
}

TEST (ArchiveUnpacker, ADataFolderMovedThroughLinksTakesArchivesButNoLinkBelowIt)
{
    // The user moved the data folder and its presets to other disks and left links behind;
    // links below those folders still keep entries from leaving.
    testsupport::ScopedTempFolder scratch;
    // The layout: data links to disk1/data, its Presets links to disk2/Presets, escape in there
    // links outside, and Samples links to the protected Settings. The first two links must be
    // followed, the other two must not be written through.
    const auto realData = scratch.get().getChildFile ("disk1/data");
    const auto realPresets = scratch.get().getChildFile ("disk2/Presets");
    const auto outside = scratch.get().getChildFile ("outside");
    for (const auto& folder : { realData, realPresets, outside, realData.getChildFile ("Settings") })
        ASSERT_TRUE (folder.createDirectory());
    realData.getChildFile ("Settings/user").replaceWithText ("account");

    const auto data = scratch.get().getChildFile ("data");
    ASSERT_TRUE (realData.createSymbolicLink (data, true));
    ASSERT_TRUE (realPresets.createSymbolicLink (realData.getChildFile ("Presets"), true));
    ASSERT_TRUE (outside.createSymbolicLink (realPresets.getChildFile ("escape"), true));
    // A content folder that leads onto a protected place opens nothing there either.
    ASSERT_TRUE (realData.getChildFile ("Settings").createSymbolicLink (realData.getChildFile ("Samples"), true));

    const auto sound = [] (ArchiveMaker& maker) -> ArchiveMaker&
    {
        // Returns the maker it was given, so more entries can be chained on. That is why the
        // makers are named variables that outlive the chain.
        return maker.add ("Presets/Shardloom/Pack/Fine.fx", "fine").add ("Downloads/clip.wav", "RIFF");
    };
    ArchiveMaker hostileMaker, soundMaker;
    const auto hostile = sound (hostileMaker)
                             .add ("Presets/escape/evil.fx", "evil")
                             .add ("Samples/user", "overwritten")
                             .writeTo (scratch.get().getChildFile ("hostile.zip"));

    // The protected folder is named through the data link, while Samples reaches it by another
    // path. The two can only be recognised as one place once links are resolved.
    ArchiveUnpacker unpacker (data, { data.getChildFile ("Settings") });
    unpacker.onlyInto ({ "Presets", "Samples", "Downloads" });
    const auto checked = unpacker.check (hostile);
    const auto refused = unpacker.unpack (hostile);
    EXPECT_EQ (checked.refused, refused.refused);
    EXPECT_EQ (refused.filesWritten, 0);
    EXPECT_TRUE (refusedContains (refused, "Presets/escape/evil.fx")) << refused.refused.joinIntoString ("\n");
    EXPECT_TRUE (refusedContains (refused, "Samples/user")) << refused.refused.joinIntoString ("\n");
    // Exactly two: the sound entries below Presets and Downloads are not blamed for the links on
    // their own way.
    EXPECT_EQ (refused.refused.size(), 2) << refused.refused.joinIntoString ("\n");
    EXPECT_FALSE (realPresets.getChildFile ("Shardloom").exists());

    const auto report = unpacker.unpack (sound (soundMaker).writeTo (scratch.get().getChildFile ("sound.zip")));
    EXPECT_TRUE (report.opened.wasOk()) << report.opened.getErrorMessage();
    EXPECT_EQ (report.filesWritten, 2);

    // The files arrive at the real places behind the links.
    EXPECT_EQ (realPresets.getChildFile ("Shardloom/Pack/Fine.fx").loadFileAsString(), "fine");
    EXPECT_EQ (realData.getChildFile ("Downloads/clip.wav").loadFileAsString(), "RIFF");
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (realData.getChildFile ("Settings/user").loadFileAsString(), "account");
    // The links are the user's: they are left as they are.
    EXPECT_TRUE (data.isSymbolicLink());
    EXPECT_TRUE (realData.getChildFile ("Presets").isSymbolicLink());
}

//==============================================================================
namespace
{
using testsupport::contentsBelow;

/** A data root as the start-up unpacker finds it: the user's own presets, one of them with the
    bytes an archive brings too. */
juce::File dataRootIn (const juce::File& scratch)
{
    const auto root = scratch.getChildFile ("root");
    const auto pack = root.getChildFile ("Presets/Shardloom/Pack");
    // Creates the parent folders as well, root included.
    pack.createDirectory();
    pack.getChildFile ("Mine.fx").replaceWithText ("the user's");
    pack.getChildFile ("Same.fx").replaceWithText ("same");
    return root;
}

ArchiveUnpacker startUpRules (const juce::File& root)
{
    // The rules shared by the tests below: Presets and Samples may be filled, and Settings is
    // protected.
    ArchiveUnpacker unpacker (root, { root.getChildFile ("Settings") });
    unpacker.onlyInto ({ "Presets", "Samples" });
    return unpacker;
}

bool anyEmptyFileBelow (const juce::File& folder)
{
    // Finds files that were created but never filled, the trace of a placement broken off in the
    // middle.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFileSize() == 0)
            return true;
    return false;
}
} // namespace

TEST (ArchiveUnpacker, Zip64ArchivesAndArchivesOfTooManyEntriesAreRefusedForWhatTheyAre)
{
    // The reader takes the plain zip fields only: an archive that needs the zip64 ones is
    // refused as such, and one of more entries than the limit as too many, whatever its form
    // (more than 65,535 entries need the zip64 end record). A zip64 field that only an entry's
    // local header carries (Python writes one for any entry opened with force_zip64) changes
    // nothing the reader uses: such an archive is unpacked.
    const juce::String zip64 = "it uses the zip64 format, which is not supported";
    const auto rawZip = [] (int count, bool endRecord, bool sizes)
    {
        // Captures by value, because the returned function is called from the table long after
        // count and the flags have gone out of scope.
        return [=] (const juce::File& file)
        {
            testsupport::RawZip zip;
            for (int i = 0; i < count; ++i)
                zip.add ("Presets/Shardloom/Pack/P" + std::to_string (i) + ".fx", "x");
            zip.zip64EndRecord = endRecord;
            zip.zip64Sizes = sizes;
            zip.writeTo (file);
            return true;
        };
    };
    // The body is Python code run with the open archive as z. The result tells whether the archive
    // could be written, and the loop asserts it.
    const auto python = [] (const char* body) { return [=] (const juce::File& file) { return testsupport::writeWithPythonZipfile (file, body); }; };

    struct Case { const char* what; std::function<bool (const juce::File&)> write; juce::String why; };
    // The count is checked before the format: 100,000 entries with a zip64 end record are refused
    // as too many, while three with the same record are refused as zip64. 10,001 is one past the
    // default limit.
    const Case cases[] {
        { "a zip64 end record", rawZip (3, true, false), zip64 },
        { "sizes in zip64 extra fields", rawZip (3, false, true), zip64 },
        { "both", rawZip (3, true, true), zip64 },
        { "10,001 entries, plain", rawZip (10001, false, false), "too many entries (10001, at most 10000)" },
        { "100,000 entries, zip64", rawZip (100000, true, false), "too many entries (100000, at most 10000)" },
        { "Python: 100,000 entries", python ("for i in range(100000): z.writestr(f'Presets/Shardloom/Pack/P{i}.fx', 'x')"),
          "too many entries (100000, at most 10000)" },
        { "Python: force_zip64 on each entry", python ("for i in range(3):\n    with z.open(f'Presets/Shardloom/Pack/P{i}.fx', 'w', force_zip64=True) as f: f.write(b'x')"),
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        const auto archive = scratch.get().getChildFile ("pack.zip");
        ASSERT_TRUE (c.write (archive));
        const auto before = contentsBelow (root);

        const auto report = startUpRules (root).unpack (archive);
        if (c.why.isEmpty())
        {
            EXPECT_TRUE (report.opened.wasOk()) << report.opened.getErrorMessage();
            EXPECT_EQ (report.filesWritten, 3);
            EXPECT_EQ (root.getChildFile ("Presets/Shardloom/Pack/P2.fx").loadFileAsString(), "x");
            continue;
        }
        EXPECT_EQ (report.opened.getErrorMessage(), "Refused pack.zip: " + c.why);
        // A refusal is final. "Not done" is kept for a stopped unpack or a full disk, where trying
        // again can succeed.
        EXPECT_FALSE (report.isNotDone());
        EXPECT_EQ (report.filesWritten, 0);
        EXPECT_EQ (contentsBelow (root), before);
    }
}

TEST (ArchiveUnpacker, ADamagedArchiveIsRefusedWholeAndNothingOfItIsPlaced)
{
    // Sound entries before and after the damaged one are not placed either, nor those of an
    // archive whose directory holds other than its end record declares: the archive is
    // installed whole, or not at all.
    for (const auto& damaged : testsupport::archivesRefusedWhole())
    {
        SCOPED_TRACE (damaged.what);
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        const auto archive = damaged.writeTo (scratch.get().getChildFile ("pack.zip"));
        // Taken from the scratch folder, archive included, so the comparison also proves that the
        // archive itself is left alone and no staging folder stays behind.
        const auto before = contentsBelow (scratch.get());

        const auto report = startUpRules (root).unpack (archive);
        EXPECT_TRUE (report.opened.failed());
        EXPECT_TRUE (report.opened.getErrorMessage().contains (damaged.why)) << report.opened.getErrorMessage();
        // The entry is empty where the fault lies with the archive as a whole and there is no
        // single name to look for.
        if (damaged.damagedEntry.isNotEmpty())
            EXPECT_TRUE (refusedContains (report, damaged.damagedEntry)) << report.refused.joinIntoString ("\n");
        EXPECT_FALSE (report.isNotDone());
        EXPECT_EQ (report.filesWritten, 0);
        EXPECT_EQ (contentsBelow (scratch.get()), before);
    }
}

TEST (ArchiveUnpacker, AnEntryCutShortSaysByHowMuch)
{
    testsupport::ScopedTempFolder scratch;
    // 525 bytes are stored for an entry that declares 1050, exactly half, so both numbers in the
    // message can be told apart.
    const auto archive = testsupport::RawZip()
                             .addDamaged ("Presets/Short.fx", std::string (525, 's'), 1050, false)
                             .writeTo (scratch.get().getChildFile ("pack.zip"));
    const auto report = ArchiveUnpacker (scratch.get().getChildFile ("root"), {}).unpack (archive);
    EXPECT_EQ (report.refused, juce::StringArray { "Presets/Short.fx - damaged: cut short: 525 of the 1050 bytes it declares" });
}

TEST (ArchiveUnpacker, AnArchiveTruncatedWhileItIsUnpackedLeavesNothingHalfWritten)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = dataRootIn (scratch.get());
    ArchiveMaker maker;
    // Noise hardly compresses, which keeps the thirty entries about equally long in the archive.
    // Where a cut at a third of the length falls can then be foretold.
    for (int i = 0; i < 30; ++i)
        maker.addNoise ("Presets/Shardloom/Pack/P" + juce::String (i) + ".fx", 2048, i + 1);
    const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));
    const auto before = contentsBelow (root);

    // Cut to a third of its length while the tenth entry is being unpacked (a download
    // rewritten, a disk gone): the entries after it read short, or as nothing at all.
    auto unpacker = startUpRules (root);
    unpacker.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        // Index 9 is the tenth entry. By now the directory has been read and P0 to P9 are staged,
        // and a third of the archive covers little more than those ten. P10 is therefore the first
        // to read short, and the one named in the message.
        if (step == ArchiveUnpacker::Step::staged && index == 9)
            ASSERT_EQ (::truncate (archive.getFullPathName().toRawUTF8(), (off_t) archive.getSize() / 3), 0);
    });
    const auto report = unpacker.unpack (archive);
    EXPECT_TRUE (report.opened.failed());
    EXPECT_TRUE (report.opened.getErrorMessage().contains ("P10.fx is damaged")) << report.opened.getErrorMessage();
    EXPECT_EQ (report.filesWritten, 0);
    // Ten entries had been staged soundly, yet none was placed: placing starts only once staging
    // has succeeded for the whole archive.
    EXPECT_EQ (contentsBelow (root), before);
    EXPECT_FALSE (anyEmptyFileBelow (root));
}

TEST (ArchiveUnpacker, FolderDepthAndCountAreBoundedBeforeAnythingIsWritten)
{
    // Presets counts as the first folder: deep (3, "a.fx") gives "Presets/d/d/a.fx". With an empty
    // name the path ends in a slash and is a folder entry.
    const auto deep = [] (int folders, const juce::String& name)
    {
        juce::String path;
        for (int i = 0; i < folders; ++i)
            path << (i == 0 ? "Presets/" : "d/");
        return path + name;
    };
    const auto manyFolders = [] (int count)
    {
        // Captures count by value, since the function outlives this call. Each entry brings one
        // new folder below Presets.
        return [count] (ArchiveMaker& m)
        {
            for (int i = 0; i < count; ++i)
                m.add ("Presets/F" + juce::String (i) + "/a.fx", "x");
        };
    };
    ArchiveUnpacker::Limits small;
    small.maxFolders = 6;
    small.maxFolderDepth = 4;

    // Each archive also holds "Presets/Shardloom/Pack/Fine.fx": three folders, three deep.
    struct Case { const char* what; std::function<void (ArchiveMaker&)> add; ArchiveUnpacker::Limits limits; bool refused; };
    // Folders add up over the entries, each counted once: Fine.fx brings Presets, Shardloom and
    // Pack, so manyFolders (3) makes 6, the limit, and manyFolders (4) makes 7. Those three exist
    // in the root already and count all the same. In the deepest accepted case, deep (4) shares
    // Presets and adds three, which is 6 again.
    const Case cases[] {
        // 212 KB of these once made 49,904 folders.
        { "100 entries 498 folders deep", [&] (ArchiveMaker& m) { for (int i = 0; i < 100; ++i) m.add (deep (498, juce::String (i) + ".fx"), "x"); }, {}, true },
        { "1,001 folders", manyFolders (998), {}, true },
        { "one entry 33 folders deep", [&] (ArchiveMaker& m) { m.add (deep (33, "a.fx"), "x"); }, {}, true },
        { "at the depth limit", [&] (ArchiveMaker& m) { m.add (deep (4, "a.fx"), "x"); }, small, false },
        { "one folder deeper", [&] (ArchiveMaker& m) { m.add (deep (5, "a.fx"), "x"); }, small, true },
        { "a folder entry one folder deeper", [&] (ArchiveMaker& m) { m.add (deep (5, ""), ""); }, small, true },
        { "at the folder limit", manyFolders (3), small, false },
        { "one folder more", manyFolders (4), small, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        ArchiveMaker maker;
        maker.add ("Presets/Shardloom/Pack/Fine.fx", "fine");
        c.add (maker);
        const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));
        const auto before = contentsBelow (root);

        ArchiveUnpacker unpacker (root, {}, c.limits);
        unpacker.onlyInto ({ "Presets" });
        const auto checked = unpacker.check (archive);
        const auto report = unpacker.unpack (archive);
        EXPECT_EQ (checked.opened.failed(), c.refused) << checked.opened.getErrorMessage();
        EXPECT_EQ (report.opened.failed(), c.refused) << report.opened.getErrorMessage();
        if (c.refused)
        {
            // The message must speak of folders, so that a refusal for another reason does not
            // pass.
            EXPECT_TRUE (report.opened.getErrorMessage().contains ("folders")) << report.opened.getErrorMessage();
            EXPECT_EQ (contentsBelow (root), before);
        }
        else
        {
            // The accepted archives hold files only, so each entry is a file written.
            EXPECT_EQ (report.filesWritten, report.entries);
        }
    }
}

TEST (ArchiveUnpacker, AFolderSwappedForALinkWhileAnArchiveIsPlacedLeadsNowhereOutside)
{
    // The user's pack folder is renamed and a link to a folder outside put in its place after
    // the first entry went into it: nothing goes through the link, and the archive is refused.
    testsupport::ScopedTempFolder scratch;
    const auto root = dataRootIn (scratch.get());
    const auto outside = scratch.get().getChildFile ("outside");
    outside.createDirectory();
    const auto pack = root.getChildFile ("Presets/Shardloom/Pack");
    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Pack/a.fx", "a")
                             .add ("Presets/Shardloom/Pack/b.fx", "b")
                             .add ("Presets/Shardloom/Other/c.fx", "c")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    auto unpacker = startUpRules (root);
    unpacker.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
    {
        // The swap happens after a.fx was placed and before b.fx is, so a check made at the start
        // would still hold the folder for a plain one. The way has to be looked at again for each
        // entry.
        if (step == ArchiveUnpacker::Step::placed && index == 0)
        {
            ASSERT_TRUE (pack.moveFileTo (pack.getSiblingFile ("Pack moved")));
            ASSERT_TRUE (outside.createSymbolicLink (pack, true));
        }
    });
    // Placing stops at b.fx, the second entry, whose folder is now a link.
    const auto report = unpacker.unpack (archive);

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The file that went along with the renamed folder stays there, as the take-back does not
    // reach it under its new place.
    EXPECT_EQ (pack.getSiblingFile ("Pack moved/a.fx").loadFileAsString(), "a");  // placed before the swap
    EXPECT_TRUE (report.opened.failed());
    EXPECT_TRUE (report.opened.getErrorMessage().contains ("symbolic link")) << report.opened.getErrorMessage();
    EXPECT_FALSE (root.getChildFile ("Presets/Shardloom/Other").exists());  // taken back
}

namespace
{
/** "55 files and 1 folder", as a take-back's message counts. */
juce::String filesAndFoldersText (int files, int folders)
{
    // A count of zero is left out together with its "and": 0 files and 52 folders read "52
    // folders". Both zero give an empty text.
    juce::StringArray parts;
    if (files > 0)
        parts.add (juce::String (files) + (files == 1 ? " file" : " files"));
    if (folders > 0)
        parts.add (juce::String (folders) + (folders == 1 ? " folder" : " folders"));
    return parts.joinIntoString (" and ");
}
} // namespace

TEST (ArchiveUnpacker, ATakeBackCountsWhatWentWithASwappedFolder)
{
    // An archive fills a new folder "Fresh" with files or empty folders, and one more file
    // and folder beside it; once they are placed, the user renames "Fresh" and puts a link in
    // its place, so the last entry cannot be placed and the archive is taken back. What went
    // with the renamed folder cannot be taken back: the message counts it as it is found
    // there, and the file and folder beside it as taken back.
    struct Case { int files; int folders; };
    // The sizes run from a few dozen to a little over 500, for files and for folders, as the count
    // in the message must be exact however much went with the folder.
    for (const auto c : { Case { 55, 0 }, Case { 504, 0 }, Case { 0, 51 }, Case { 0, 503 } })
    {
        SCOPED_TRACE (juce::String (c.files) + " files, " + juce::String (c.folders) + " folders");
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        const auto outside = scratch.get().getChildFile ("outside");
        outside.createDirectory();
        const auto fresh = root.getChildFile ("Presets/Shardloom/Fresh");
        const auto moved = fresh.getSiblingFile ("Fresh moved");

        ArchiveMaker maker;
        maker.add ("Presets/Shardloom/Other/o.fx", "o");
        for (int i = 0; i < c.files; ++i)
            maker.add ("Presets/Shardloom/Fresh/F" + juce::String (i) + ".fx", "f" + juce::String (i));
        for (int i = 0; i < c.folders; ++i)
            maker.add ("Presets/Shardloom/Fresh/D" + juce::String (i) + "/", "");
        maker.add ("Presets/Shardloom/Fresh/Last.fx", "last");
        const auto archive = maker.writeTo (scratch.get().getChildFile ("pack.zip"));

        auto unpacker = startUpRules (root);
        unpacker.whenEachEntry ([&] (ArchiveUnpacker::Step step, int index)
        {
            // Other/o.fx is entry 0, so the entries in Fresh are 1 to files + folders and this is
            // the last of them. With 55 files the hook fires at 55, and Last.fx, entry 56, is the
            // one that meets the link.
            if (step == ArchiveUnpacker::Step::placed && index == c.files + c.folders)
            {
                ASSERT_TRUE (fresh.moveFileTo (moved));
                ASSERT_TRUE (outside.createSymbolicLink (fresh, true));
            }
        });
        const auto report = unpacker.unpack (archive);
        const auto message = report.opened.getErrorMessage();

        // Counted from what the renamed folder holds, and the folder itself.
        const int movedFiles = moved.getNumberOfChildFiles (juce::File::findFiles);
        // One more for the renamed folder itself, which the archive had created too.
        const int movedFolders = moved.getNumberOfChildFiles (juce::File::findDirectories) + 1;
        // Asserted first, as the expected texts below are built from these counts. It also shows
        // that the take-back removed nothing from the renamed folder.
        ASSERT_EQ (movedFiles, c.files);
        ASSERT_EQ (movedFolders, c.folders + 1);
        EXPECT_FALSE (root.getChildFile ("Presets/Shardloom/Other").exists());
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        EXPECT_TRUE (report.opened.failed());
        EXPECT_FALSE (message.contains ("nothing of it was unpacked")) << message;
        // The added ones are o.fx and its folder Other. For 55 files: of the 56 files and 2
        // folders placed, 1 and 1 were taken back, and 55 files and 1 folder went with Fresh.
        // Presets and Shardloom existed before and are not counted.
        EXPECT_TRUE (message.contains ("; of the " + filesAndFoldersText (movedFiles + 1, movedFolders + 1)
                                       + " it had placed, 1 file and 1 folder were taken back; "))
            << message;
        EXPECT_TRUE (message.endsWith ("; " + filesAndFoldersText (movedFiles, movedFolders) + " went with "
                                       + fresh.getFullPathName() + ", which was moved, removed or replaced while it was "
                                       "unpacked, and could not be taken back"))
            << message;
    }
}

namespace
{
/** What a job's progress watcher heard: "staged 0", "placed 2"... */
struct Heard
{
    void operator() (ArchiveUnpacker::Step step, int index)
    {
        // The steps may be told on another thread than the one that reads them afterwards, so both
        // sides take the lock.
        const juce::ScopedLock sl (lock);
        steps.add ((step == ArchiveUnpacker::Step::staged ? "staged " : "placed ") + juce::String (index));
    }
    juce::StringArray taken()
    {
        const juce::ScopedLock sl (lock);
        // The copy is made while the lock is still held, so the caller gets a list of its own.
        return steps;
    }
    juce::CriticalSection lock;
    juce::StringArray steps;
};

/** Unpacks the archive on a job thread that is asked to exit once the unpacker tells of that
    step of that entry. */
ArchiveUnpacker::Report unpackStoppedAt (ArchiveUnpacker& unpacker, const juce::File& archive, ArchiveUnpacker::Step step,
                                         int index)
{
    ArchiveUnpacker::Report report;
    // Declared ahead of the hook, which needs the job, while the job in turn runs the unpack that
    // calls the hook. The pointer is filled before runToTheEnd().
    std::unique_ptr<testsupport::JobThread> job;
    // The hook refers to this call's local variables and stays set in the unpacker. An unpacker
    // that was passed in here must not run again without a new hook, so the tests go on with a
    // fresh one.
    unpacker.whenEachEntry ([&] (ArchiveUnpacker::Step heard, int heardIndex)
    {
        if (heard == step && heardIndex == index)
            job->signalThreadShouldExit();
    });
    job = std::make_unique<testsupport::JobThread> ([&] { report = unpacker.unpack (archive); });
    EXPECT_TRUE (job->runToTheEnd());
    // The job thread writes the report, so it is read only after the job has run to its end.
    return report;
}

/** What lies below the folder, the staging folder left out. */
juce::StringPairArray contentsOutsideStaging (const juce::File& root)
{
    auto contents = contentsBelow (root);
    // Walks a copy of the keys, as removing changes the array. The slash in the prefix keeps a
    // name that merely starts with ".staging" in the result.
    for (const auto& key : juce::StringArray (contents.getAllKeys()))
        if (key == ".staging" || key.startsWith (".staging/"))
            contents.remove (juce::StringRef (key));
    return contents;
}
} // namespace

TEST (ArchiveUnpacker, AStoppedUnpackUndoesNothingAndTheNextOneGoesOnWhereItStopped)
{
    // Stopped while an entry is staged or placed: what was placed stays (the user's files, the
    // same bytes included, too), and the next unpack of the archive stages and places only what
    // is left, each file once. The result is what an unpack never stopped gives.
    struct Case
    {
        ArchiveUnpacker::Step step;
        int index;
        bool newFilePlaced;               // New.fx (entry 0) was in place when it stopped
        juce::StringArray heardNextTime;  // what the next unpack does
    };
    // The entries are New 0, Same 1 and x 2. An entry counts as done once its step was told:
    // stopped at "staged 0", the next run starts with "staged 1". After "placed 1" just "placed 2"
    // is left, and the tree has gained nothing but New.fx, since Same.fx was there with the same
    // bytes.
    const Case cases[] {
        { ArchiveUnpacker::Step::staged, 0, false, { "staged 1", "staged 2", "placed 0", "placed 1", "placed 2" } },
        { ArchiveUnpacker::Step::staged, 2, false, { "placed 0", "placed 1", "placed 2" } },
        { ArchiveUnpacker::Step::placed, 0, true, { "placed 1", "placed 2" } },
        { ArchiveUnpacker::Step::placed, 1, true, { "placed 2" } },
    };
    const auto makeArchive = [] (const juce::File& file)
    {
        return ArchiveMaker()
            .add ("Presets/Shardloom/Pack/New.fx", "new")
            .add ("Presets/Shardloom/Pack/Same.fx", "same")
            .add ("Presets/Shardloom/Fresh/Deep/x.fx", "fresh")
            .writeTo (file);
    };

    // The reference: the same archive unpacked at one go.
    testsupport::ScopedTempFolder referenceScratch;
    // The unpack has to run before the tree is read, as the result of every resumed case is held
    // against it.
    const auto referenceRoot = dataRootIn (referenceScratch.get());
    ASSERT_TRUE (startUpRules (referenceRoot).unpack (makeArchive (referenceScratch.get().getChildFile ("pack.zip"))).opened.wasOk());
    const auto unpackedAtOneGo = contentsBelow (referenceRoot);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.step == ArchiveUnpacker::Step::staged ? "staged " : "placed ") + juce::String (c.index));
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        const auto archive = makeArchive (scratch.get().getChildFile ("pack.zip"));
        // Maps each path to its content, so one added pair describes the tree after a stop in the
        // placing phase.
        auto expected = contentsBelow (root);
        if (c.newFilePlaced)
            expected.set ("Presets/Shardloom/Pack/New.fx", "new");

        auto unpacker = startUpRules (root);
        const auto report = unpackStoppedAt (unpacker, archive, c.step, c.index);
        EXPECT_TRUE (report.stopped);
        // This is what tells the caller to keep the archive and try again, unlike a refusal.
        EXPECT_TRUE (report.isNotDone());
        EXPECT_TRUE (report.opened.getErrorMessage().startsWith ("Stopped unpacking pack.zip")) << report.opened.getErrorMessage();
        EXPECT_EQ (contentsOutsideStaging (root), expected);
        EXPECT_TRUE (ArchiveStaging::rootIn (root).isDirectory());  // the job, for the next run
        EXPECT_TRUE (archive.existsAsFile());

        Heard heard;
        // A new unpacker with the same rules, as after a restart: whatever it knows of the first
        // run comes from the staging folder on disk.
        auto nextRun = startUpRules (root);
        nextRun.whenEachEntry (std::ref (heard));
        const auto again = nextRun.unpack (archive);
        EXPECT_TRUE (again.opened.wasOk()) << again.opened.getErrorMessage();
        // The exact steps are compared, so staging or placing an entry a second time fails here
        // even if the files end up right.
        EXPECT_EQ (heard.taken(), c.heardNextTime);
        EXPECT_EQ (contentsBelow (root), unpackedAtOneGo);
    }
}

TEST (ArchiveUnpacker, PresetsRenamedBeforeAStopArePlacedOnceWhenTheUnpackGoesOn)
{
    // Two presets of the user's preset name "Mine" come in (one storing the name, one known by
    // its file name) and are renamed; wherever the unpack is stopped, the next one ends with
    // what an unpack never stopped gives: each preset once, under the same new name.
    const auto makeArchive = [] (const juce::File& file)
    {
        return ArchiveMaker()
            .add ("Presets/Shardloom/Pack/MINE.fx", "<Preset name=\"Mine\"><asset/><Shardloom/></Preset>")
            .add ("Presets/Shardloom/Pack/Other.fx", "<Preset name=\"Other\"><asset/><Shardloom/></Preset>")
            .add ("Presets/Shardloom/Pack/mine.fx", "known by its file name")
            .writeTo (file);
    };
    const auto rules = [] (const juce::File& root)
    {
        // Preset names are kept apart across the Presets folder on top of the start-up rules. The
        // resumed run needs the same rules, or it could choose other names than the first.
        auto unpacker = startUpRules (root);
        unpacker.keepPresetNamesApart ("Presets", {});
        return unpacker;
    };

    testsupport::ScopedTempFolder referenceScratch;
    const auto referenceRoot = dataRootIn (referenceScratch.get());
    const auto atOneGo = rules (referenceRoot).unpack (makeArchive (referenceScratch.get().getChildFile ("pack.zip")));
    ASSERT_TRUE (atOneGo.opened.wasOk()) << atOneGo.opened.getErrorMessage();
    // MINE.fx stores the name "Mine" and mine.fx is known by its file name. Both clash with the
    // user's Mine.fx, as case does not count. Other.fx is free and keeps its name.
    EXPECT_EQ (atOneGo.renamed.size(), 2) << atOneGo.renamed.joinIntoString ("\n");
    const auto unpackedAtOneGo = contentsBelow (referenceRoot);
    EXPECT_EQ (unpackedAtOneGo["Presets/Shardloom/Pack/Mine.fx"], "the user's");
    // The new name goes into the preset as well as onto the file, so the XML is written anew, with
    // a header and line breaks the archive's text did not have. The third file is no XML and keeps
    // its bytes, so only its file name changes, to the next free number.
    EXPECT_EQ (unpackedAtOneGo["Presets/Shardloom/Pack/Mine (2).fx"],
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset name=\"Mine (2)\">\r\n  <asset/>\r\n  <Shardloom/>\r\n</Preset>\r\n");
    EXPECT_EQ (unpackedAtOneGo["Presets/Shardloom/Pack/mine (3).fx"], "known by its file name");

    // Stops early and late in staging, then after the first and second placement. Names chosen
    // before the stop must be kept: if the second run chose again, it would find "Mine (2)" taken
    // by its own file and place the preset twice.
    for (const auto& [step, index] : { std::pair { ArchiveUnpacker::Step::staged, 0 }, { ArchiveUnpacker::Step::staged, 2 },
                                       { ArchiveUnpacker::Step::placed, 0 }, { ArchiveUnpacker::Step::placed, 1 } })
    {
        SCOPED_TRACE ((step == ArchiveUnpacker::Step::staged ? "staged " : "placed ") + juce::String (index));
        testsupport::ScopedTempFolder scratch;
        const auto root = dataRootIn (scratch.get());
        const auto archive = makeArchive (scratch.get().getChildFile ("pack.zip"));

        auto unpacker = rules (root);
        EXPECT_TRUE (unpackStoppedAt (unpacker, archive, step, index).stopped);

        const auto again = rules (root).unpack (archive);
        EXPECT_TRUE (again.opened.wasOk()) << again.opened.getErrorMessage();
        EXPECT_EQ (contentsBelow (root), unpackedAtOneGo);
    }
}

TEST (ArchiveUnpacker, OnAFullDiskNothingIsPlacedTheSpaceIsGivenBackAndTheReportSaysSo)
{
    // Runs the test below on a small disk made for it. The DISABLED_ prefix keeps that test out of
    // an ordinary run, where filling up the disk would hit the real one.
    SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK ("ArchiveUnpacker.DISABLED_OnATinyDiskFilledUp", 1024);
}

TEST (ArchiveUnpacker, DISABLED_OnATinyDiskFilledUp)
{
    // Guards against running the disabled test by hand on an ordinary disk, which the filler would
    // then fill.
    ASSERT_TRUE (testsupport::isOnATinyDisk());
    testsupport::ScopedTempFolder scratch;
    const auto root = dataRootIn (scratch.get());
    // Noise does not shrink when compressed, so the two files really need their 200 KB each when
    // they are staged.
    const auto archive = ArchiveMaker()
                             .addNoise ("Presets/Shardloom/Pack/a.wav", 200 << 10, 1)
                             .addNoise ("Presets/Shardloom/Pack/b.wav", 200 << 10, 2)
                             .writeTo (scratch.get().getChildFile ("pack.zip"));
    const auto before = contentsBelow (root);
    const auto unpacker = startUpRules (root);
    {
        // Lives in this inner block so that the space is free again for the second unpack after
        // it.
        testsupport::DiskFiller filler (scratch.get().getChildFile ("filler"));
        const auto report = unpacker.unpack (archive);
        // A full disk is reported apart from a stop, but both leave the job not done.
        EXPECT_TRUE (report.noSpace);
        EXPECT_TRUE (report.isNotDone());
        EXPECT_FALSE (report.stopped);
        EXPECT_TRUE (report.opened.getErrorMessage().contains ("No space left on device")) << report.opened.getErrorMessage();
        EXPECT_EQ (report.filesWritten, 0);
        // The staging folder is left out because it may stay for the next run, while the staged
        // files in it must be gone, as checked below.
        EXPECT_EQ (contentsOutsideStaging (root), before);
        // What was staged before the disk filled up is given back to it.
        for (const auto& entry : juce::RangedDirectoryIterator (ArchiveStaging::rootIn (root), true, "entry-*"))
            ADD_FAILURE() << entry.getFile().getFullPathName();
    }
    // The same archive and the same unpacker succeed once there is room, so the failed try left
    // nothing in the way. The staging folder goes with the finished job.
    const auto report = unpacker.unpack (archive);
    EXPECT_TRUE (report.opened.wasOk()) << report.opened.getErrorMessage();
    EXPECT_EQ (report.filesWritten, 2);
    EXPECT_FALSE (ArchiveStaging::rootIn (root).exists());
}
