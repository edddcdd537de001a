/*
 * Puts the file helpers through ordinary, damaged and hostile surroundings. Names from outside are
 * turned into single path segments, files are replaced in one step, and value trees are read and
 * written within limits. Much of the set-up uses real system objects (FIFOs, sockets, links, a
 * lowered file size limit), so the checks depend on POSIX behaviour. Failures are expected as
 * results with a message, and beside the result the tests look at what is left on disk and in the
 * output argument.
 */
#include "framework/SafeFiles.h"
#include "framework/TreeReader.h"
#include "support/Fifos.h"
#include "support/SocketFile.h"
#include "support/StoppingThread.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using testsupport::serialise;

// Holds the kinds of value a settings tree may carry, for the round trip: numbers, booleans, text
// beyond ASCII, binary data, nested arrays and children two levels deep.
juce::ValueTree treeWithEveryKindOfValue()
{
    juce::ValueTree tree ("settings");
    tree.setProperty ("int", 42, nullptr);
    // Two to the power 40 does not fit 32 bits, so a writer that narrowed it to int would be
    // noticed.
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("yes", true, nullptr);
    tree.setProperty ("no", false, nullptr);
    tree.setProperty ("text", "Grüße", nullptr);
    tree.setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    juce::Array<juce::var> nested { 1, "two", juce::Array<juce::var> { 3.0, false } };
    tree.setProperty ("array", nested, nullptr);
    juce::ValueTree child ("child");
    child.setProperty ("name", "inner", nullptr);
    child.appendChild (juce::ValueTree ("grandchild"), nullptr);
    tree.appendChild (child, nullptr);
    return tree;
}

int permissionsOf (const juce::File& file)
{
    // Zeroed so that a failed stat gives permissions 0, which none of the checks accept.
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

// Counts what lies directly in the folder, so a temporary file left by a write shows as one too
// many.
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); // hidden ones too
}

/** Files this process writes may grow to at most `bytes` while it lives: a write past that
    fails with EFBIG (its signal ignored meanwhile), as one on a full disk fails with ENOSPC. */
struct ScopedFileSizeLimit
{
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
    // process. Both settings apply to the whole process, so an instance should live only around
    // the write under test.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &earlier);
        earlierHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limit = earlier;
        // Only the soft limit changes. The hard one stays, since a process without privileges
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    // Restores in reverse: the limit goes first, so no write can meet the low limit with the old
    // handler back in place.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &earlier);
        std::signal (SIGXFSZ, earlierHandler);
    }
    rlimit earlier {};
    void (*earlierHandler) (int) = nullptr;
};
} // namespace

// Separators are dropped, then dots, spaces and tildes at the start go: "../../etc/passwd" becomes
// "....etcpasswd" and then "etcpasswd". A tilde inside a name stays. A name made only of such
// characters gives an empty segment, which a caller has to expect.
TEST (SafeFiles, StoredNamesBecomeOneLegalSegment)
{
    struct Case { const char* stored; const char* legal; };
    for (auto c : { Case { "Shardloom", "Shardloom" }, Case { "My Pack", "My Pack" },
                    Case { "../../etc/passwd", "etcpasswd" }, Case { "..", "" }, Case { ".", "" },
                    Case { "a/b\\c", "abc" }, Case { "  .hidden ", "hidden" }, Case { "name.", "name" },
                    Case { "/", "" }, Case { "", "" },
                    // A leading "~" would name a home folder to juce::File's path functions.
                    Case { "~root", "root" }, Case { "~", "" }, Case { ".~/x", "x" }, Case { "a~b", "a~b" } })
        EXPECT_EQ (SafeFiles::legalFileNameSegment (c.stored), juce::String (c.legal)) << c.stored;
}

// The limit counts UTF-8 bytes, not characters. With an extension, the stem pays for the cut: "ab
// cd.fx" has 8 bytes and may have 6, so 3 are left beside ".fx"; the stem becomes "ab " and loses
// its trailing space, giving "ab.fx".
TEST (SafeFiles, NamesAreCutToALegalByteLengthOnACharacterBoundary)
{
    struct Case { const char* name; int maxBytes; const char* cut; };
    for (auto c : { Case { "abc", 3, "abc" }, Case { "abcd", 3, "abc" },
                    Case { "a\xc3\xa9", 2, "a" },                           // never half of a two-byte character
                    Case { "\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac" }, // nor of a three-byte one
                    Case { "abcd.fx", 6, "abc.fx" },                        // the extension stays
                    Case { "Mr. Smith", 5, "Mr. S" },                       // no room to keep a long "extension"
                    Case { "ab cd.fx", 6, "ab.fx" } })
        EXPECT_EQ (SafeFiles::cutToByteLength (juce::String::fromUTF8 (c.name), c.maxBytes), juce::String::fromUTF8 (c.cut)) << c.name;

    // 128 three-byte characters: more than a file name may hold, cut to whole characters.
    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 128);
    const auto legal = SafeFiles::legalFileNameSegment (longName);
    EXPECT_LE ((int) legal.getNumBytesAsUTF8(), SafeFiles::maxNameBytes);
    // The name takes 384 bytes, 3 for each character, so whole division gives the number of
    // characters that fit.
    EXPECT_EQ (legal.length(), SafeFiles::maxNameBytes / 3);
    EXPECT_TRUE (longName.startsWith (legal));
}

// Unlike legalFileNameSegment(), this mapping can be undone. A character that may not stand is
// written as "#" and its hex code: "AC/DC" becomes "AC#2FDC". A dot is coded only at the start, so
// "x#2E" is no code and stays, while "#2E" needs its "#" coded as "#23". In "##23" only the second
// "#" begins a code, hence "##2323".
TEST (SafeFiles, EachNameHasASegmentOfItsOwnThatStandsForIt)
{
    struct Case { const char* name; const char* segment; };
    for (auto c : { Case { "Drift", "Drift" }, Case { "~Drift", "~Drift" }, Case { ".Drift", "#2EDrift" },
                    Case { "Drift.", "Drift." }, Case { " Drift", " Drift" }, Case { "Drift ", "Drift " },
                    Case { "AC/DC", "AC#2FDC" }, Case { "a\\b", "a#5Cb" }, Case { "..", "#2E." }, Case { ".", "#2E" },
                    Case { "~", "~" }, Case { "a.b", "a.b" }, Case { "Mix: Loud?", "Mix: Loud?" },
                    // a "#" is written as a code only where it would read as one
                    Case { "Bass #1", "Bass #1" }, Case { "#2F", "#232F" }, Case { "#2f", "#232f" }, Case { "#2E", "#232E" },
                    Case { "x#2E", "x#2E" }, Case { "x#5C", "x#235C" }, Case { "##23", "##2323" }, Case { "#41", "#41" },
                    Case { "Caf\xc3\xa9 \xe9\x9f\xb3", "Caf\xc3\xa9 \xe9\x9f\xb3" }, Case { "", "" } })
    {
        const auto name = juce::String::fromUTF8 (c.name);
        const auto segment = SafeFiles::fileNameSegmentFor (name);
        EXPECT_EQ (segment, juce::String::fromUTF8 (c.segment)) << c.name;
        EXPECT_EQ (SafeFiles::nameOfFileNameSegment (segment), name) << c.name;
        // Coding alone is not cutting: these segments still hold the full name.
        EXPECT_FALSE (SafeFiles::isCutFileNameSegment (segment)) << c.name;
    }
}

TEST (SafeFiles, NoTwoNamesShareASegmentAndNamesThatStoodAsThemselvesStillDo)
{
    // Random names from the characters that matter: each segment is one plain, visible file
    // name that gives its name back (so no two names share one), and a name the older rule
    // kept as it was keeps its file.
    const juce::String alphabet = juce::String::fromUTF8 ("#/\\.~ 2Ee5Ccf_a\xc3\xa9");
    // A fixed seed, so a failing name comes up again on the next run.
    juce::Random random (20240);
    int keptAsBefore = 0;
    for (int i = 0; i < 20000; ++i)
    {
        juce::String name;
        // Lengths run from 0 to 7, so the empty name is covered as well.
        for (int n = random.nextInt (8); --n >= 0;)
            name << juce::String::charToString (alphabet[random.nextInt (alphabet.length())]);
        const auto segment = SafeFiles::fileNameSegmentFor (name);

        ASSERT_EQ (SafeFiles::nameOfFileNameSegment (segment), name) << name;
        ASSERT_EQ (segment.isEmpty(), name.isEmpty()) << name;
        if (name.isEmpty())
            continue;
        ASSERT_FALSE (segment.containsAnyOf ("/\\")) << name;
        ASSERT_FALSE (segment.startsWithChar ('.')) << name;
        // A name that the lossy rule leaves unchanged must get itself as its segment, or the file
        // already stored under it would no longer be found.
        if (SafeFiles::legalFileNameSegment (name) == name)
        {
            ASSERT_EQ (segment, name);
            ++keptAsBefore;
        }
    }
    // Makes sure the branch above was really taken often enough to mean something.
    EXPECT_GT (keptAsBefore, 100);
}

TEST (SafeFiles, ALongNameIsCutToTheByteLimitAndStillKeptApart)
{
    // Two names that differ only after their first 250 bytes, and one of many-byte characters.
    const auto common = juce::String::repeatedString ("a", 250);
    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 128);
    juce::StringArray segments;
    for (const auto& name : { common + "x", common + "y", common + "X", wide, juce::String::repeatedString ("b", 200) })
    {
        const auto segment = SafeFiles::fileNameSegmentFor (name);
        EXPECT_LE ((int) segment.getNumBytesAsUTF8() + 3, 255) << "room for the extension";
        // The extra byte is the terminating zero. A cut through the middle of a character would
        // make the text invalid.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (segment.toRawUTF8(), (int) segment.getNumBytesAsUTF8() + 1));
        EXPECT_EQ (SafeFiles::isCutFileNameSegment (segment), name.getNumBytesAsUTF8() > (size_t) SafeFiles::maxNameBytes);
        segments.add (segment);
    }
    EXPECT_NE (segments[0], segments[1]);
    // Whatever keeps cut names apart must ignore case, as x and X are to end in the same file.
    EXPECT_TRUE (segments[0].equalsIgnoreCase (segments[2])) << "names that differ in case only are one name";
    EXPECT_TRUE (segments[0].startsWith (juce::String::repeatedString ("a", 180)));
    // 60 characters of 3 bytes are the same 180 bytes that the check before asks of the plain
    // letters.
    EXPECT_TRUE (segments[3].startsWith (juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 60)));
    EXPECT_EQ (segments[4], juce::String::repeatedString ("b", 200)); // at the limit it stands
}

// File::getChildFile() takes a leading tilde for an absolute path and resolves dots and
// separators. childOf() uses the name literally and answers with an empty File for a name that is
// not one plain segment, so callers must check for that.
TEST (SafeFiles, AChildIsPlacedByItsNameAsItStands)
{
    testsupport::ScopedTempFolder folder;
    const auto child = SafeFiles::childOf (folder.get(), "~Drift.fx");
    EXPECT_EQ (child.getParentDirectory(), folder.get());
    EXPECT_EQ (child.getFileName(), "~Drift.fx");
    for (const auto* refused : { "", ".", "..", "a/b" })
        EXPECT_EQ (SafeFiles::childOf (folder.get(), refused), juce::File()) << refused;
    EXPECT_EQ (SafeFiles::childOf (juce::File(), "a"), juce::File());
}

TEST (SafeFiles, AtomicWriteReplacesTheFileAndLeavesNoTemporary)
{
    testsupport::ScopedTempFolder folder;
    // The "sub" folder does not exist yet; the write has to create it.
    const auto target = folder.get().getChildFile ("sub/target.settings");

    ASSERT_TRUE (SafeFiles::writeFileAtomically (target, "first", 5).wasOk());
    ASSERT_TRUE (SafeFiles::writeFileAtomically (target, "second", 6).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "second");
    // A single entry after two writes shows that the temporary file was renamed or removed.
    EXPECT_EQ (filesIn (target.getParentDirectory()), 1);
    EXPECT_EQ (permissionsOf (target) & 0600, 0600);

    // The target already exists with wider permissions, so this checks that ownerOnly applies to a
    // replacement too.
    ASSERT_TRUE (SafeFiles::writeFileAtomically (target, "secret", 6, SafeFiles::Access::ownerOnly).wasOk());
    EXPECT_EQ (permissionsOf (target), 0600);

    // A folder in the way is reported and left alone.
    const auto folderInTheWay = folder.get().getChildFile ("taken");
    // create() makes the missing parent as well, which turns "taken" into a folder with something
    // in it.
    folderInTheWay.getChildFile ("keep").create();
    EXPECT_TRUE (SafeFiles::writeFileAtomically (folderInTheWay, "x", 1).failed());
    EXPECT_TRUE (folderInTheWay.getChildFile ("keep").existsAsFile());
}

TEST (SafeFiles, OnlyAFolderIsInTheWayOfAWrite)
{
    // What else stands in a file's place holds nothing to keep: a socket (which JUCE's own
    // File::isDirectory takes for a folder) or a FIFO is replaced like a plain file.
    testsupport::ScopedTempFolder folder;
    const auto socket = folder.get().getChildFile ("listening.state");
    ASSERT_TRUE (testsupport::makeSocketFile (socket));
    const testsupport::Fifo fifo (folder.get().getChildFile ("piped.state"));
    ASSERT_TRUE (fifo.wasMade());
    for (const auto& target : { socket, fifo.get() })
    {
        SCOPED_TRACE (target.getFileName().toStdString());
        const auto written = SafeFiles::writeFileAtomically (target, "sound", 5);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        // The text alone would not prove the replacement; the thing at this path must have become
        // a plain file.
        EXPECT_TRUE (SafeFiles::isPlainFile (target));
        EXPECT_EQ (target.loadFileAsString(), "sound");
    }

    const auto taken = folder.get().getChildFile ("taken");
    ASSERT_TRUE (taken.createDirectory());
    EXPECT_TRUE (SafeFiles::writeFileAtomically (taken, "x", 1).getErrorMessage().startsWith ("A folder is in the way"));
}

TEST (SafeFiles, AFailedReadOrWriteSaysWhy)
{
    // Each message names what failed, the file and the system's reason for it (a full disk, a
    // missing permission: here what the machine's root user can meet too).
    testsupport::ScopedTempFolder folder;
    const auto loop = folder.get().getChildFile ("loop");
    // A link that points to itself fails with ELOOP when opened, whoever runs the test.
    ASSERT_EQ (::symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
    // 300 bytes are more than the 255 that common file systems allow for one name.
    const auto tooLong = folder.get().getChildFile (juce::String::repeatedString ("n", 300));
    const auto large = folder.get().getChildFile ("large");
    // Sixteen times the 4096 bytes allowed below, so the write breaks off partway with data
    // already on disk.
    const juce::MemoryBlock bytes (65536, true);

    struct Case { const char* what; std::function<juce::Result()> attempt; const char* failed; juce::File file; int error; };
    const Case cases[] {
        { "reading a missing file", [&] { juce::MemoryBlock m; return SafeFiles::readPlainFile (folder.get().getChildFile ("missing"), 100, m); },
          "Cannot open", folder.get().getChildFile ("missing"), ENOENT },
        { "reading a link to itself", [&] { juce::MemoryBlock m; return SafeFiles::readPlainFile (loop, 100, m); },
          "Cannot open", loop, ELOOP },
        { "writing a name longer than a file system takes", [&] { return SafeFiles::writeFileAtomically (tooLong, "x", 1); },
          "Cannot replace", tooLong, ENAMETOOLONG },
        { "writing more than may be written", [&]
          {
              // Lives only inside the attempt, so the limit is lifted before the result is
              // examined.
              const ScopedFileSizeLimit limit (4096);
              return SafeFiles::writeFileAtomically (large, bytes.getData(), bytes.getSize());
          },
          "Cannot write", large, EFBIG },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto message = c.attempt().getErrorMessage();
        EXPECT_TRUE (message.startsWith (c.failed)) << message;
        EXPECT_TRUE (message.contains (c.file.getFullPathName())) << message;
        EXPECT_TRUE (message.contains (std::strerror (c.error))) << message;
    }
    // The one entry is the link made above; neither the overlong name nor the broken-off write may
    // add another. The socket comes later so as not to upset this count.
    EXPECT_EQ (filesIn (folder.get()), 1) << "a failed write left a file behind";

    // A socket cannot even be opened; the reader says what it is.
    const auto socket = folder.get().getChildFile ("listening");
    ASSERT_TRUE (testsupport::makeSocketFile (socket));
    juce::MemoryBlock content;
    EXPECT_TRUE (SafeFiles::readPlainFile (socket, 100, content).getErrorMessage().startsWith ("Not a plain file (a socket)"));
    testsupport::removeSocketFile (socket);
}

TEST (SafeFiles, ValueTreeFilesRoundTripEveryKindOfValue)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("tree");
    const auto tree = treeWithEveryKindOfValue();

    ASSERT_TRUE (SafeFiles::writeValueTreeFile (file, tree, {}).wasOk());
    juce::ValueTree read;
    ASSERT_TRUE (SafeFiles::readValueTreeFile (file, read, {}).wasOk());
    // Compares types, properties and children by content, as the tree read is a different object
    // from the one written.
    EXPECT_TRUE (read.isEquivalentTo (tree));
}

TEST (SafeFiles, MissingAndEmptyFilesAreNotErrors)
{
    testsupport::ScopedTempFolder folder;
    // Starts out valid, so the checks show that a read with nothing to give clears what the caller
    // passed in.
    juce::ValueTree read ("stale");
    EXPECT_TRUE (SafeFiles::readValueTreeFile (folder.get().getChildFile ("missing"), read, {}).wasOk());
    EXPECT_FALSE (read.isValid());

    const auto empty = folder.get().getChildFile ("empty");
    empty.create();
    EXPECT_TRUE (SafeFiles::readValueTreeFile (empty, read, {}).wasOk());
    EXPECT_FALSE (read.isValid());

    EXPECT_TRUE (SafeFiles::readValueTreeFile (folder.get(), read, {}).failed()); // a folder
}

TEST (SafeFiles, ACorruptFileIsAnErrorAndReadsAsNothing)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("corrupt.settings");
    // "t\0", no properties, then a child count of 0x7fffffff that the file cannot hold
    const juce::uint8 hugeChildren[] { 't', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    file.replaceWithData (hugeChildren, sizeof (hugeChildren));
    juce::ValueTree read;
    // The claimed count must be met with an error and not acted upon, and no half-built tree may
    // be handed out.
    EXPECT_TRUE (SafeFiles::readValueTreeFile (file, read, {}).failed());
    EXPECT_FALSE (read.isValid());
}

TEST (SafeFiles, WhatTheReaderWouldRefuseIsNeverWritten)
{
    testsupport::ScopedTempFolder scratch;
    const auto file = scratch.get().getChildFile ("Samples");
    juce::ValueTree good ("Samples");
    good.appendChild (juce::ValueTree ("sample", { { "id", 1 }, { "owned", true } }), nullptr);
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (file, good, {}).wasOk());

    juce::ValueTree tooWide ("Samples");
    juce::ValueTree record ("sample");
    // One property more than the default limit for a node.
    for (int i = 0; i < TreeReader::Limits().maxPropertiesPerNode + 1; ++i)
        record.setProperty ("field" + juce::String (i), i, nullptr);
    tooWide.appendChild (record, nullptr);

    // The refusal has to come before the file is replaced, otherwise the only readable copy would
    // be gone.
    EXPECT_TRUE (SafeFiles::writeValueTreeFile (file, tooWide, {}).failed());
    juce::ValueTree read;
    ASSERT_TRUE (SafeFiles::readValueTreeFile (file, read, {}).wasOk());
    EXPECT_TRUE (read.isEquivalentTo (good)); // the last readable file stays
}

TEST (SafeFiles, RecordsFromOutsideAreMergedWithinTheirLimits)
{
    SafeFiles::RecordLimits limits;
    limits.maxProperties = 4;
    limits.maxNameLength = 8;
    limits.maxTextLength = 5;
    limits.maxChildren = 2;
    limits.maxDepth = 2;

    juce::ValueTree target ("sample", { { "id", 7 }, { "owned", true } });
    juce::ValueTree source ("response", { { "id", 7 }, { "name", "a long name" }, { "waytoolongname", 1 },
                                          { "c", 3 }, { "d", 4 }, { "owned", false } });
    juce::ValueTree nested ("tags", { { "t", "x" } });
    nested.appendChild (juce::ValueTree ("deeper"), nullptr);
    source.appendChild (nested, nullptr);
    source.appendChild (juce::ValueTree ("b"), nullptr);
    source.appendChild (juce::ValueTree ("c"), nullptr);

    // Left out: the long name, "d" (no room once "c" is in), "deeper" (too deep) and child "c".
    EXPECT_EQ (SafeFiles::mergeWithinLimits (target, source, limits), 4);
    EXPECT_EQ (target.getNumProperties(), 4);
    EXPECT_EQ (target["name"].toString(), "a lon");
    EXPECT_FALSE ((bool) target["owned"]); // a field it had is still updated
    EXPECT_EQ ((int) target["c"], 3);
    EXPECT_FALSE (target.hasProperty ("d"));
    EXPECT_EQ (target.getNumChildren(), 2);
    EXPECT_EQ (target.getChildWithName ("tags")["t"].toString(), "x");
    EXPECT_EQ (target.getChildWithName ("tags").getNumChildren(), 0);
}

TEST (SafeFiles, ValueTreeFilesAreReadAndWrittenWithinTheLimitsTheyAreGiven)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("small");
    TreeReader::Limits limits;
    limits.maxNodes = 3;
    limits.maxBytes = 64;
    // Counts the root too, so treeOf (3) is a root with two children.
    const auto treeOf = [] (int nodes)
    {
        juce::ValueTree root ("r");
        for (int i = 1; i < nodes; ++i)
            root.appendChild (juce::ValueTree ("c"), nullptr);
        return root;
    };

    ASSERT_TRUE (SafeFiles::writeValueTreeFile (file, treeOf (3), limits).wasOk());
    juce::ValueTree read;
    ASSERT_TRUE (SafeFiles::readValueTreeFile (file, read, limits).wasOk());
    EXPECT_EQ (read.getNumChildren(), 2);

    // One node past: the writer refuses it and the file stays; the reader refuses such a file.
    const auto written = SafeFiles::writeValueTreeFile (file, treeOf (4), limits);
    EXPECT_TRUE (written.failed());
    EXPECT_TRUE (written.getErrorMessage().contains ("not written"));
    ASSERT_TRUE (SafeFiles::readValueTreeFile (file, read, limits).wasOk());
    EXPECT_EQ (read.getNumChildren(), 2);
    // Written under the default limits, to give the stricter reader a well-formed file that is one
    // node too large for it.
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (file, treeOf (4), {}).wasOk());
    EXPECT_TRUE (SafeFiles::readValueTreeFile (file, read, limits).failed());
    EXPECT_FALSE (read.isValid());

    // A file larger than the limit's bytes is not even loaded.
    juce::MemoryBlock padded (limits.maxBytes + 1, true);
    file.replaceWithData (padded.getData(), padded.getSize());
    const auto oversized = SafeFiles::readValueTreeFile (file, read, limits);
    EXPECT_TRUE (oversized.failed());
    EXPECT_TRUE (oversized.getErrorMessage().contains ("Larger than 64 bytes"));
}

TEST (SafeFiles, OnlyPlainFilesAreReadWithoutBlockingAndNeverPastTheirLimit)
{
    testsupport::ScopedTempFolder folder;
    testsupport::Fifo fed (folder.get().getChildFile ("fed.settings")), silent (folder.get().getChildFile ("silent.xml"));
    ASSERT_TRUE (fed.wasMade() && silent.wasMade());
    // Offers 256 MiB against a limit of 1 MiB, so a reader that treats the FIFO as a file is
    // noticed by the amount it takes.
    fed.feed ((juce::int64) 256 << 20);  // what a careless reader would take in whole
    const auto plain = folder.get().getChildFile ("plain.bin");
    ASSERT_TRUE (plain.replaceWithText ("0123456789"));

    struct Case { const char* what; juce::File file; size_t maxBytes; bool read; };
    const Case cases[] {
        { "a FIFO fed without end", fed.get(), 1 << 20, false },
        { "a FIFO nobody writes", silent.get(), 1 << 20, false },
        { "a folder", folder.get(), 1 << 20, false },
        { "a missing file", folder.get().getChildFile ("missing"), 1 << 20, false },
        { "a file over the limit", plain, 9, false },
        { "a file at the limit", plain, 10, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Opening or reading a FIFO can block for good. After the timeout the watchdog lets the
        // readers go, so the test fails instead of hanging.
        const testsupport::Watchdog watchdog (5000, [&] { fed.releaseReaders(); silent.releaseReaders(); });
        juce::MemoryBlock content;
        EXPECT_EQ (SafeFiles::readPlainFile (c.file, c.maxBytes, content).wasOk(), c.read);
        EXPECT_EQ (SafeFiles::openPlainFile (c.file, (juce::int64) c.maxBytes) != nullptr, c.read);
        EXPECT_EQ (content.toString(), c.read ? "0123456789" : "");
        EXPECT_EQ (SafeFiles::haveSameContent (c.file, plain), c.file == plain);  // no limit of its own

        TreeReader::Limits limits;
        limits.maxBytes = c.maxBytes;
        juce::ValueTree tree;
        const auto treeRead = SafeFiles::readValueTreeFile (c.file, tree, limits);
        // Ten digits are not a stored tree either, so no case here yields one.
        EXPECT_FALSE (tree.isValid());
        // The two readers differ on purpose: a missing file is a failure for readPlainFile() but
        // simply no settings for readValueTreeFile().
        EXPECT_EQ (treeRead.wasOk(), c.file == folder.get().getChildFile ("missing")) << treeRead.getErrorMessage();
        EXPECT_FALSE (watchdog.hasFired()) << "the reader was held";
    }
    // Not zero, because a pipe's own buffer may take some bytes without anyone reading them.
    EXPECT_LE (fed.bytesFed(), 1 << 20) << "a FIFO was read as a stream";
}

TEST (SafeFiles, APlainFileIsReadOnlyAsFarAsItsSizeWhenOpenedWhateverItGrowsTo)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("growing.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    const auto stream = SafeFiles::openPlainFile (file, 10);
    ASSERT_NE (stream, nullptr);
    {
        // FileOutputStream continues at the end of an existing file, so the bytes already there
        // remain and the open file grows.
        juce::FileOutputStream more (file);
        ASSERT_TRUE (more.openedOk());
        more.writeRepeatedByte ('x', 1 << 20);
    }
    // The length is settled when the file is opened, so a writer that keeps adding cannot push a
    // reader past the limit it asked for.
    EXPECT_EQ (stream->getTotalLength(), 10);
    EXPECT_EQ (stream->readEntireStreamAsString(), "0123456789");
    EXPECT_TRUE (stream->isExhausted());

    // One that shrinks ends where its bytes do.
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    const auto shrinking = SafeFiles::openPlainFile (file);
    ASSERT_NE (shrinking, nullptr);
    // Shortens the same file that the stream holds open, from 10 bytes to 4; the read must end
    // early instead of making up the other 6.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 4), 0);
    EXPECT_EQ (shrinking->readEntireStreamAsString(), "0123");
}

/** A read whose thread is asked to exit is stopped, which says nothing about the file: a good
    file and a corrupt one give the same answer then. Read on (WhenAskedToExit::finish), or on
    a thread that goes on, each gives what it holds. */
TEST (SafeFiles, AReadWhoseThreadIsAskedToExitIsStoppedNeverFailed)
{
    testsupport::ScopedTempFolder folder;
    const auto good = folder.get().getChildFile ("good");
    const auto corrupt = folder.get().getChildFile ("corrupt");
    const auto missing = folder.get().getChildFile ("missing");
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (good, treeWithEveryKindOfValue(), {}).wasOk());
    ASSERT_TRUE (corrupt.replaceWithText ("not a value tree"));

    enum class Outcome { ok, failed, stopped };
    using SafeFiles::WhenAskedToExit;
    struct Case
    {
        const char* what;
        juce::File file;
        bool askedToExit;
        WhenAskedToExit when;
        Outcome outcome;
    };
    const Case cases[] {
        { "good, stopped", good, true, WhenAskedToExit::stop, Outcome::stopped },
        { "corrupt, stopped", corrupt, true, WhenAskedToExit::stop, Outcome::stopped },
        { "missing, nothing to stop", missing, true, WhenAskedToExit::stop, Outcome::ok },
        { "good, read on", good, true, WhenAskedToExit::finish, Outcome::ok },
        { "corrupt, read on", corrupt, true, WhenAskedToExit::finish, Outcome::failed },
        { "good, going on", good, false, WhenAskedToExit::stop, Outcome::ok },
        { "corrupt, going on", corrupt, false, WhenAskedToExit::stop, Outcome::failed },
    };

    const auto outcomeOf = [] (const SafeFiles::ReadResult& read)
    {
        EXPECT_TRUE (! read.wasStopped() || read.failed()) << "a stopped read gave something";
        // A stopped read also counts as failed, so wasStopped() has to be asked first or it would
        // pass for a corrupt file.
        return read.wasStopped() ? Outcome::stopped : read.wasOk() ? Outcome::ok : Outcome::failed;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Outcome treeRead {}, plainRead {};
        juce::ValueTree tree;
        // Both reads run inside one call, so that they happen on the thread that was asked to
        // exit.
        const auto read = [&]
        {
            treeRead = outcomeOf (SafeFiles::readValueTreeFile (c.file, tree, {}, c.when));
            juce::MemoryBlock content;
            // readPlainFile() reports a missing file as a failure, which is not what this test is
            // about.
            if (c.file.exists())
                plainRead = outcomeOf (SafeFiles::readPlainFile (c.file, 1 << 20, content, c.when));
        };
        if (c.askedToExit)
            testsupport::runOnAThreadAskedToExit (read);
        else
            read();

        EXPECT_EQ (treeRead, c.outcome);
        EXPECT_EQ (tree.isValid(), c.outcome == Outcome::ok && c.file == good);
        // A plain read does not interpret the bytes, so the corrupt file gives ok here whenever it
        // is read to the end.
        if (c.file.exists())
            EXPECT_EQ (plainRead, c.outcome == Outcome::stopped ? Outcome::stopped : Outcome::ok);
    }
}
