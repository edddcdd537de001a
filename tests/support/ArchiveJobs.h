#pragma once

#include "RawZip.h"
#include "TestFolders.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

namespace testsupport
{
/** Every path below the folder with its content ("<dir>" for a folder, "-> target" for a
    link), links not followed: what a job left, compared before and after. */
inline juce::StringPairArray contentsBelow (const juce::File& folder)
{
    juce::StringPairArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        files.set (file.getRelativePathFrom (folder),
                   file.isSymbolicLink() ? "-> " + file.getLinkedTarget().getFullPathName()
                   : file.isDirectory()  ? juce::String ("<dir>")
                                         : file.loadFileAsString());
    }
    return files;
}

/** A pack around one damaged entry, as a broken download or a damaged disk leaves it: a sound
    entry before it and one after it, so that a job that places entries one by one would have
    placed some. */
struct DamagedArchive
{
    const char* what;
    juce::MemoryBlock bytes;
    const char* damagedEntry;

    juce::File writeTo (const juce::File& archive) const
    {
        archive.replaceWithData (bytes.getData(), bytes.getSize());
        return archive;
    }
};

inline std::vector<DamagedArchive> damagedArchives()
{
    const auto around = [] (const std::function<void (RawZip&)>& damaged)
    {
        RawZip zip;
        zip.add ("Presets/Shardloom/Pack/Before.fx", "<preset name=\"Before\"/>");
        damaged (zip);
        zip.add ("Presets/Shardloom/Pack/After.fx", "<preset name=\"After\"/>");
        return zip.toBytes();
    };

    // A deflated entry whose compressed bytes were altered in the middle.
    auto altered = [] {
        juce::ZipFile::Builder builder;
        const auto text = juce::String::repeatedString ("<preset name=\"Deflated\" value=\"0.5\"/>\n", 200);
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                          "Presets/Shardloom/Pack/Deflated.fx", juce::Time::getCurrentTime());
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        auto bytes = out.getMemoryBlock();
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto dataStart = 30 + juce::ByteOrder::littleEndianShort (data + 26) + juce::ByteOrder::littleEndianShort (data + 28);
        const auto dataSize = juce::ByteOrder::littleEndianInt (data + 18);
        for (juce::uint32 i = dataSize / 3; i < dataSize / 3 + 8; ++i)
            data[dataStart + i] ^= 0x5a;
        return bytes;
    }();

    return {
        { "an entry cut short", around ([] (RawZip& zip) { zip.addDamaged ("Presets/Shardloom/Pack/Short.fx", std::string (525, 's'), 1050, false); }),
          "Presets/Shardloom/Pack/Short.fx" },
        { "an entry of the wrong CRC", around ([] (RawZip& zip) { zip.addDamaged ("Presets/Shardloom/Pack/Altered.fx", "<preset/>", -1, true); }),
          "Presets/Shardloom/Pack/Altered.fx" },
        { "compressed bytes altered", std::move (altered), "Presets/Shardloom/Pack/Deflated.fx" },
    };
}

/** A pack whose directory holds other than the entries its end record declares, as an archive
    cut short or spliced together leaves it: juce::ZipFile lists what it finds and says nothing
    of the rest, so a job that trusted it would place part of the pack. */
struct MiscountedArchive
{
    const char* what;
    int declared;
    int present;

    juce::File writeTo (const juce::File& archive) const
    {
        RawZip zip;
        for (int i = 0; i < present; ++i)
            zip.add ("Presets/Shardloom/Pack/P" + std::to_string (i) + ".fx", "<preset name=\"P" + std::to_string (i) + "\"/>");
        zip.declaredEntries = declared;
        return zip.writeTo (archive);
    }
};

inline std::vector<MiscountedArchive> miscountedArchives()
{
    return { { "3 declared, 1 present", 3, 1 }, { "50 declared, 3 present", 50, 3 }, { "1 declared, 3 present", 1, 3 } };
}

/** An archive a job must refuse whole for a fault of its own, and what its report says why. */
struct ArchiveRefusedWhole
{
    juce::String what;
    std::function<juce::File (const juce::File&)> writeTo;
    juce::String why;
    juce::String damagedEntry;  // the entry the report names, when one is damaged
};

/** The damaged and the miscounted archives. */
inline std::vector<ArchiveRefusedWhole> archivesRefusedWhole()
{
    std::vector<ArchiveRefusedWhole> cases;
    for (const auto& damaged : damagedArchives())
        cases.push_back ({ damaged.what, [damaged] (const juce::File& file) { return damaged.writeTo (file); },
                           juce::String (damaged.damagedEntry) + " is damaged", damaged.damagedEntry });
    for (const auto& miscounted : miscountedArchives())
        cases.push_back ({ miscounted.what, [miscounted] (const juce::File& file) { return miscounted.writeTo (file); },
                           "its directory holds " + juce::String (miscounted.present) + (miscounted.present == 1 ? " entry" : " entries")
                               + " where its end record declares " + juce::String (miscounted.declared),
                           {} });
    return cases;
}

/** Archives with one entry that neither the start-up unpacker nor the pack installer takes,
    beside a sound preset (soundEntryOfBadArchives), or in a form neither reads: each is
    refused whole, and `why` is what its refusal says after "Refused <archive>: ". */
inline const char* soundEntryOfBadArchives() { return "Presets/Shardloom/Pack/Sound.fx"; }

inline std::vector<ArchiveRefusedWhole> archivesWithABadEntry()
{
    using Bad = std::function<void (RawZip&)>;
    const auto beside = [] (Bad bad)
    {
        return [bad] (const juce::File& file)
        {
            RawZip zip;
            zip.add (soundEntryOfBadArchives(), "<preset name=\"Sound\"/>");
            bad (zip);
            return zip.writeTo (file);
        };
    };
    const auto planted = [] (std::string name) { return [name] (RawZip& zip) { zip.add (name, "planted"); }; };
    const juce::String nulShownAs = juce::String::fromUTF8 ("Presets/Shardloom/Pack/a\xef\xbf\xbd.fx");

    const std::vector<std::tuple<const char*, Bad, juce::String>> cases {
        { "a symbolic link", [] (RawZip& zip) { zip.add ("Presets/Shardloom/Pack/Link.fx", "../../../../..", true); },
          "Presets/Shardloom/Pack/Link.fx - symbolic link" },
        { "a climb out of the folder", planted ("Presets/../../evil.fx"), "Presets/../../evil.fx - leaves the target folder" },
        { "an absolute path", planted ("/tmp/shardloom-absolute-evil.fx"), "/tmp/shardloom-absolute-evil.fx - leaves the target folder" },
        { "a \".\" part", planted ("Presets/./Shardloom/a.fx"), "Presets/./Shardloom/a.fx - has a \".\" path component" },
        { "a NUL in a name", planted (std::string ("Presets/Shardloom/Pack/a") + '\0' + ".fx"), nulShownAs + " - has a NUL byte in its name" },
        { "a settings file", planted ("Settings/user"), "Settings/user - outside the folders an archive may fill" },
        { "fewer entries than its end record declares", [] (RawZip& zip) { zip.declaredEntries = 2; },
          "its directory holds 1 entry where its end record declares 2 (a damaged archive)" },
        { "the zip64 form", [] (RawZip& zip) { zip.zip64EndRecord = true; }, "it uses the zip64 format, which is not supported" },
    };
    std::vector<ArchiveRefusedWhole> archives;
    for (const auto& [what, bad, why] : cases)
        archives.push_back ({ what, beside (bad), why, {} });
    return archives;
}

/** Runs a job on a juce::Thread of its own, as the product's workers do, so that the job can
    be asked to exit (from its own progress callbacks, say) and sees it. */
class JobThread final : public juce::Thread
{
public:
    explicit JobThread (std::function<void()> jobToRun) : juce::Thread ("Test job"), job (std::move (jobToRun)) {}
    ~JobThread() override
    {
        signalThreadShouldExit();  // asked and waited for, never killed, as the product's workers are
        waitForThreadToExit (-1);
    }

    /** Starts the job and waits until it has finished; false when it did not within 20 s. */
    bool runToTheEnd()
    {
        startThread();
        return waitForThreadToExit (20000);
    }

    void run() override { job(); }

private:
    std::function<void()> job;
};

/** What a test run on a tiny disk (runOnATinyDisk) gave. */
struct TinyDiskRun
{
    bool started = false;  // false when this machine allows no file system of a test's own
    bool passed = false;
    juce::String output;
};

/** Runs one test of this test program again, in a process of its own whose test root (and with
    it every data folder and temporary folder of the tests) is a file system of `kilobytes`: a tmpfs
    mounted in a user and mount namespace of that process, which needs no privileges where the
    kernel allows such namespaces. Such tests are named DISABLED_ (they are meant for that disk
    only) and begin by checking isOnATinyDisk(). */
inline TinyDiskRun runOnATinyDisk (const juce::String& testName, int kilobytes)
{
    const ScopedTempFolder scratch;
    const auto mountPoint = scratch.get().getChildFile ("tiny");
    mountPoint.createDirectory();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const juce::String script = "mount -t tmpfs -o size=" + juce::String (kilobytes) + "k tmpfs \"$0\" || exit 77; "
                                "echo TINY-DISK-READY; SHARDLOOM_TEST_TMPDIR=\"$0\" SHARDLOOM_TINY_DISK=1 exec \"$@\"";

    TinyDiskRun run;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script,
                                           mountPoint.getFullPathName(), self.getFullPathName(),
                                           "--gtest_filter=" + testName, "--gtest_also_run_disabled_tests" }))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.started = run.output.contains ("TINY-DISK-READY");
    run.passed = run.started && child.getExitCode() == 0 && run.output.contains ("[  PASSED  ] 1 test.");
    return run;
}

/** The body of a test that runs `testName` on a tiny disk of `kilobytes`: skipped where this
    machine allows no file system of a test's own, else passed as that run passed. */
#define SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK(testName, kilobytes)                                        \
    do                                                                                                 \
    {                                                                                                  \
        const auto tinyDiskRun = testsupport::runOnATinyDisk (testName, kilobytes);                   \
        if (! tinyDiskRun.started)                                                                     \
            GTEST_SKIP() << "no file system of a test's own on this machine: " << tinyDiskRun.output; \
        EXPECT_TRUE (tinyDiskRun.passed) << tinyDiskRun.output;                                       \
    } while (false)

inline bool isOnATinyDisk()
{
    return std::getenv ("SHARDLOOM_TINY_DISK") != nullptr;
}

/** Fills the disk a folder lies on with one file until nothing more fits; removed again with
    the object, or by release(). */
class DiskFiller
{
public:
    explicit DiskFiller (juce::File where) : file (std::move (where))
    {
        juce::FileOutputStream out (file);
        const juce::MemoryBlock piece (4096, true);
        while (out.getStatus().wasOk() && out.write (piece.getData(), piece.getSize()))
            out.flush();
    }
    ~DiskFiller() { release(); }
    void release() { file.deleteFile(); }

private:
    juce::File file;
};
} // namespace testsupport
