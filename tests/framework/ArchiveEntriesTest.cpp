/*
 * Checks how a zip's directory is read into a list of entries: names, sizes, a stream per index,
 * and a status that tells why a list was refused. Sound archives are compared entry by entry with
 * juce::ZipFile, which serves as the reference. Raw archives with broken names, wrong counts or
 * zip64 fields cover what that reference would misread or let pass. A refused archive shows no
 * entries at all, so callers look at the status first and at the size second.
 */
#include "framework/ArchiveEntries.h"
#include "support/ArchiveJobs.h"
#include "support/ArchiveMaker.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"
#include <gtest/gtest.h>

TEST (ArchiveEntries, NamesAreReadAsZipFileReadsThemWhereTheTextIsSound)
{
    // The four entries differ in kind on purpose: a folder without content, a name beyond ASCII, a
    // large run of zeros and a short text.
    testsupport::ScopedTempFolder scratch;
    const auto archive = testsupport::ArchiveMaker()
                             .add ("Presets/", "")
                             .add ("Presets/Shardloom/Caf\u00e9 Glitch.fx", "preset")
                             .addZeros ("Samples/silence.wav", 100000)
                             .add ("readme.txt", "hello")
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    ArchiveEntries entries (archive);
    const juce::ZipFile zip (archive);
    // These are assertions, not expectations, because the loop below indexes both lists. The fixed
    // 4 keeps two equally empty lists from passing as agreement.
    ASSERT_TRUE (entries.status().wasOk()) << entries.status().getErrorMessage();
    ASSERT_EQ (entries.size(), zip.getNumEntries());
    ASSERT_EQ (entries.size(), 4);
    for (int i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].name, zip.getEntry (i)->filename);
        EXPECT_EQ (entries[i].uncompressedSize, zip.getEntry (i)->uncompressedSize);
        // The folder entry must give a stream as well: it reads 0 bytes, which is the size it
        // declares, as silence.wav reads 100000.
        const auto stream = entries.openStream (i);
        ASSERT_NE (stream, nullptr);
        juce::MemoryBlock content;
        EXPECT_EQ ((juce::int64) stream->readIntoMemoryBlock (content), entries[i].uncompressedSize);
    }
}

TEST (ArchiveEntries, BrokenNamesAreRepairedFromTheirRawBytes)
{
    // The raw name is a std::string because two cases hold a NUL, at which a plain C string would
    // end. Those two pass their length: "a.fx", the NUL and "/../b" make 10 bytes.
    struct Case { const char* what; std::string raw; const char* repaired; };
    // Each byte that cannot be decoded becomes one U+FFFD (ef bf bd), and the bytes around it
    // stay. So c0 af, an overlong form of "/", gives two of them and no separator, while the real
    // "/../" after a NUL stays visible to whoever judges the path. The literals are split before
    // "b" because b is a hex digit and would be read into the escape.
    const Case cases[] {
        { "lone lead byte at the end", "a.fx\xc3", "a.fx\xef\xbf\xbd" },
        { "lead byte before a separator", "a\xe2/b.fx", "a\xef\xbf\xbd/b.fx" },
        { "NUL inside the name", std::string ("a.fx\0/../b", 10), "a.fx\xef\xbf\xbd/../b" },
        { "NUL first", std::string ("\0b", 2), "\xef\xbf\xbd" "b" },
        { "overlong form of a separator", "a\xc0\xaf" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        // The second, sound entry shows that a broken name does not shift where the next entry is
        // read.
        const auto archive = testsupport::RawZip().add (c.raw, "x").add ("fine.fx", "y").writeTo (scratch.get().getChildFile ("a.zip"));
        ArchiveEntries entries (archive);
        ASSERT_TRUE (entries.status().wasOk()) << entries.status().getErrorMessage();
        ASSERT_EQ (entries.size(), 2);
        EXPECT_EQ (entries[0].name, juce::String::fromUTF8 (c.repaired));
        EXPECT_EQ (entries[1].name, "fine.fx");
        // The stream is asked for by index, so content stays reachable although the repaired name
        // differs from the bytes stored in the archive.
        const auto stream = entries.openStream (0);
        ASSERT_NE (stream, nullptr);
        EXPECT_EQ (stream->readEntireStreamAsString(), "x");
    }
}

TEST (ArchiveEntries, MissingAndForeignFilesHaveNoEntries)
{
    testsupport::ScopedTempFolder scratch;
    // A file that cannot be read is a failure, whereas readable bytes that are no zip give a sound
    // status and 0 entries, as below. A caller that wants an archive has to check both.
    EXPECT_TRUE (ArchiveEntries (scratch.get().getChildFile ("missing.zip")).status().failed());

    const auto text = scratch.get().getChildFile ("text.zip");
    text.replaceWithText ("not an archive");
    ArchiveEntries entries (text);
    EXPECT_TRUE (entries.status().wasOk());
    EXPECT_EQ (entries.size(), 0);
}

TEST (ArchiveEntries, ADirectoryHoldingOtherThanTheEntriesItsEndRecordDeclaresIsRefused)
{
    for (const auto& miscounted : testsupport::miscountedArchives())
    {
        SCOPED_TRACE (miscounted.what);
        testsupport::ScopedTempFolder scratch;
        const auto archive = miscounted.writeTo (scratch.get().getChildFile ("a.zip"));
        // ZipFile lists a part of it without a word.
        EXPECT_EQ (juce::ZipFile (archive).getNumEntries(), std::min (miscounted.declared, miscounted.present));

        ArchiveEntries entries (archive);
        // Both the failure and its kind are checked. No partial list is offered: with 2 entries
        // declared and 3 present, ZipFile would show 2, and here the size is 0.
        EXPECT_TRUE (entries.status().failed());
        EXPECT_TRUE (entries.directoryDisagreesWithEndRecord());
        EXPECT_EQ (entries.size(), 0);
    }
}

TEST (ArchiveEntries, Zip64FormsAreRefusedAsSuchAndTooManyEntriesBeforeAnything)
{
    // An empty reason means the archive is accepted. The two flags set the zip64 forms apart,
    // since an archive can carry either one without the other.
    struct Case { const char* what; int entries; bool endRecord; bool sizes; int maxEntries; juce::String why; };
    // The third case has both zip64 forms and 20 entries against a limit of 10, and must be
    // refused for the count: that check comes first. The last two cases fix the limit as
    // inclusive, 10 passing and 11 not.
    const Case cases[] {
        { "a zip64 end record", 3, true, false, 10, "it uses the zip64 format, which is not supported" },
        { "sizes in zip64 extra fields", 3, false, true, 10, "it uses the zip64 format, which is not supported" },
        { "too many, zip64", 20, true, true, 10, "too many entries (20, at most 10)" },
        { "too many, plain", 11, false, false, 10, "too many entries (11, at most 10)" },
        { "as many as allowed", 10, false, false, 10, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempFolder scratch;
        testsupport::RawZip zip;
        for (int i = 0; i < c.entries; ++i)
            zip.add ("P" + std::to_string (i) + ".fx", "x");
        zip.zip64EndRecord = c.endRecord;
        zip.zip64Sizes = c.sizes;
        const auto archive = zip.writeTo (scratch.get().getChildFile ("a.zip"));

        const ArchiveEntries entries (archive, c.maxEntries);
        if (c.why.isEmpty())
        {
            EXPECT_TRUE (entries.status().wasOk()) << entries.status().getErrorMessage();
            EXPECT_EQ (entries.size(), c.entries);
            continue;
        }
        EXPECT_EQ (entries.status().getErrorMessage(), "Refused a.zip: " + c.why);
        // The expected flags are derived from the reason's text, so a refused case must raise
        // exactly the one that fits it: 20 zip64 entries report too many and not zip64.
        EXPECT_EQ (entries.usesZip64(), c.why.contains ("zip64"));
        EXPECT_EQ (entries.hasTooManyEntries(), c.why.startsWith ("too many"));
        EXPECT_FALSE (entries.directoryDisagreesWithEndRecord());
        EXPECT_EQ (entries.size(), 0);
    }
}
