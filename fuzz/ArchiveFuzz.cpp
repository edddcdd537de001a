// Any bytes as an archive through the start-up unpacker's rules and through the pack installer.
// Nothing may crash or read out of bounds, nothing may be written outside the data root, no
// protected file may change and no link may appear; the entry names read from the raw bytes
// must match the entries juce::ZipFile finds.
//
// Input: bytes that start with "PK" are the archive itself. Anything else describes entries,
// so the fuzzer reaches names and contents directly: repeated
//   [flags: 1 byte, bit 0 = symbolic link] [name length: 1 byte] [name] [length: 1 byte] [content]
// written as a zip archive of stored entries with exactly those name bytes.
#include "framework/ArchiveEntries.h"
#include "framework/ArchiveUnpacker.h"
#include "framework/Utf8Text.h"
#include "fuzz/FuzzScratch.h"
#include "library/PackInstaller.h"
#include "tests/support/RawZip.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/stat.h>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "ArchiveFuzz: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

/** What stat() says of a file or folder: a folder's modification time changes with every
    entry added to or removed from it, so comparing these tells what was written where without
    listing anything (listing costs far more under the sanitizers than the code under test). */
struct Stamp
{
    explicit Stamp (const juce::File& file)
    {
        struct stat info {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0)
            fields = { (long long) info.st_ino, (long long) info.st_size, (long long) info.st_mtim.tv_sec,
                       (long long) info.st_mtim.tv_nsec, (long long) info.st_mode };
    }
    bool operator== (const Stamp& other) const { return fields == other.fields; }
    bool operator!= (const Stamp& other) const { return fields != other.fields; }
    std::array<long long, 5> fields {};
};

bool isLink (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

const juce::StringArray contentFolders { "Presets", "Samples", "SampleBanks", "Downloads", "Layouts", "Midi Maps" };

struct Sandbox
{
    Sandbox()
    {
        folder.deleteRecursively();
        home.createDirectory();
        outside.createDirectory();
        root.getChildFile ("Settings").createDirectory();
        root.getChildFile ("Library").createDirectory();
        root.getChildFile ("Settings/user").replaceWithText ("account");
        root.getChildFile ("Library/Samples").replaceWithText ("library");
        root.getChildFile ("crashLog").replaceWithText ("report");
        places = { home, outside, root.getChildFile ("Settings"), root.getChildFile ("Settings/user"),
                   root.getChildFile ("Library"), root.getChildFile ("Library/Samples"), root.getChildFile ("crashLog") };
        for (const auto& place : places)
            stamps.emplace_back (place);
        rootStamp = Stamp (root);
        // A name that reached the home folder would land here, where it is seen.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    bool isProtectedChild (const juce::File& child) const
    {
        return child == root.getChildFile ("Settings") || child == root.getChildFile ("Library")
            || child == root.getChildFile ("crashLog");
    }

    void writeArchive (const juce::MemoryBlock& bytes)
    {
        if (! archive.replaceWithData (bytes.getData(), bytes.getSize()))
            fail ("cannot write the input");
        folderStamp = Stamp (folder);
    }

    /** Aborts when anything but the content folders changed, or when they hold a link. */
    void check() const
    {
        if (Stamp (folder) != folderStamp)
            fail ("something was written beside the data root");
        for (size_t i = 0; i < stamps.size(); ++i)
            if (Stamp (places[(int) i]) != stamps[i])
                fail ("a protected place changed", places[(int) i].getFullPathName());
        if (Stamp (root) == rootStamp)
            return;  // nothing added at the top, so nothing below: the content folders start absent

        for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
        {
            if (isProtectedChild (child))
                continue;
            if (! contentFolders.contains (child.getFileName()) || isLink (child))
                fail ("a file outside the content folders", child.getFullPathName());
            for (const auto& entry : juce::RangedDirectoryIterator (child, true, "*", juce::File::findFilesAndDirectories,
                                                                    juce::File::FollowSymlinks::no))
                if (isLink (entry.getFile()))
                    fail ("a link was made", entry.getFile().getFullPathName());
        }
    }

    /** Back to the protected files alone: only what an input added is removed. */
    void reset()
    {
        if (Stamp (root) == rootStamp)
            return;
        for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
            if (! isProtectedChild (child))
                child.isDirectory() && ! isLink (child) ? child.deleteRecursively() : child.deleteFile();
        rootStamp = Stamp (root);
    }

    juce::File folder { fuzzScratch ("archive-fuzz") };
    juce::File home { folder.getChildFile ("home") };
    juce::File outside { folder.getChildFile ("outside") };
    juce::File root { folder.getChildFile ("root") };
    juce::File archive { folder.getChildFile ("in.zip") };
    juce::Array<juce::File> places;  // the settings, the library, the crash report, home and outside
    std::vector<Stamp> stamps;
    Stamp rootStamp { root }, folderStamp { folder };
};

void checkText (const juce::String& text)
{
    if (! Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        fail ("broken text in a report");
}

void checkReport (const ArchiveUnpacker::Report& report)
{
    checkText (report.opened.getErrorMessage());
    for (const auto& line : report.refused)
        checkText (line);
    for (const auto& line : report.keptBeside)
        checkText (line);
}

juce::MemoryBlock archiveFrom (const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
        return { data, size };

    testsupport::RawZip zip;
    std::size_t pos = 0;
    const auto take = [&] (std::size_t count)
    {
        const auto available = std::min (count, size - pos);
        std::string bytes (reinterpret_cast<const char*> (data + pos), available);
        pos += available;
        return bytes;
    };
    while (pos + 2 <= size)
    {
        const auto flags = data[pos++];
        const auto name = take (data[pos++]);
        const auto content = pos < size ? take (data[pos++]) : std::string();
        zip.add (name, content, (flags & 1) != 0);
    }
    return zip.toBytes();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Sandbox box;
    box.writeArchive (archiveFrom (data, size));

    // The names are read a second time from the raw bytes: both readings must find the same
    // entries, whatever the bytes (a disagreement would refuse a sound archive). Only an archive
    // whose directory holds other than the entries its end record declares, or one that needs
    // the zip64 fields ZipFile does not read, is refused here.
    {
        ArchiveEntries entries (box.archive);
        const juce::ZipFile zip (box.archive);
        if (entries.status().failed() ? ! (entries.directoryDisagreesWithEndRecord() || entries.usesZip64())
                                       : entries.size() != zip.getNumEntries())
            fail ("the raw names and ZipFile disagree", entries.status().getErrorMessage());
    }

    // As at start-up: the content folders of the data root, settings and library protected.
    ArchiveUnpacker::Limits limits;
    limits.maxEntryBytes = limits.maxTotalBytes = 4 << 20;  // an input stays quick
    limits.expansionAppliesAbove = 1 << 20;
    ArchiveUnpacker unpacker (box.root, { box.root.getChildFile ("Settings"), box.root.getChildFile ("Library"),
                                          box.root.getChildFile ("crashLog") }, limits);
    unpacker.onlyInto (contentFolders);
    const auto checked = unpacker.check (box.archive);
    checkReport (checked);
    const auto report = unpacker.unpack (box.archive);
    checkReport (report);
    if (report.opened.wasOk() && report.refused.size() < checked.refused.size())
        fail ("unpacking took an entry the check refused");
    if (! report.refused.isEmpty() && report.filesWritten > 0)
        fail ("an archive with a refused entry was unpacked in part");
    box.check();
    box.reset();

    // As a downloaded pack: checked whole, staged, moved into place.
    const auto installed = PackInstaller (box.root).install (box.archive);
    checkText (installed.getErrorMessage());
    box.check();
    if (PackInstaller (box.root).stagingRoot().exists())
        fail ("the staging folder was left behind");
    box.reset();
    return 0;
}
