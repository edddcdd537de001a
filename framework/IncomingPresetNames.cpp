/*
 * Places the files of an archive from their staged form, and gives a preset a numbered name when
 * its processor already lists another preset of that name. An entry that is no preset goes
 * straight to the placer. For a preset, the names listed in the processor's folders are gathered
 * once, the staged bytes are read and their name is looked up. A free name is placed as it is, the
 * same bytes are kept once, and anything else takes the first numbered name that fits. What is
 * placed is remembered, so later entries are checked against earlier ones as well as against the
 * disk.
 */
#include "framework/IncomingPresetNames.h"

#include "framework/PresetFiles.h"
#include "framework/SafeFiles.h"
#include "framework/XmlReader.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace
{
// Matched with its case, and its length is what gets cut from a file name to leave the listed
// name.
const juce::String presetExtension { ".fx" };

/** "Drift (2)", "Drift (3)"...: far more than any archive brings of one name. */
constexpr int maxNumber = 10000;

// Goes with ECANCELED wherever the thread is told to stop, which sets a stop apart from a real
// failure.
const juce::String stoppedText { "stopped before its name was checked" };

/** Notices name this many renamed presets, and count the rest. */
constexpr int namedInNotice = 3;

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** The folder a spot's file goes into. */
juce::File folderOf (const ArchivePlacer::Spot& spot)
{
    // With no folders in the spot this is the root itself.
    auto folder = spot.root;
    for (const auto& part : spot.folders)
        folder = SafeFiles::childOf (folder, part);
    return folder;
}
} // namespace

// An empty `presets` turns the name check off: no path then counts as a preset, and each entry is
// placed under its own name.
IncomingPresetNames::IncomingPresetNames (ArchivePlacer& placerToUse, juce::String presets, juce::Array<juce::File> others)
    : placer (placerToUse), presetsFolder (std::move (presets)), otherFolders (std::move (others))
{
}

// Keeps the error number beside the text. Zero means that no system call failed, as when a preset
// cannot be given another name.
juce::Result IncomingPresetNames::failure (int errorNumber, const juce::String& why)
{
    error = errorNumber;
    return juce::Result::fail (why);
}

// Success sets the error back to zero, so the number left behind belongs to this placement.
juce::Result IncomingPresetNames::placeAs (const OpenFolder& staging, const juce::String& stagedName,
                                           const ArchivePlacer::Spot& spot, juce::String& placedName)
{
    const auto placed = placer.place (staging, stagedName, spot, placedName);
    error = placed.failed() ? placer.lastError() : 0;
    return placed;
}

// Gives the processor's folder on disk for a preset's path, or no file for anything else. A preset
// needs at least three parts: the presets folder, the processor's folder and a file with the
// preset extension.
juce::File IncomingPresetNames::processorFolderOf (const ArchivePath& path, const ArchivePlacer::Spot& spot) const
{
    const auto& parts = path.components();
    if (presetsFolder.isEmpty() || path.isFolder() || parts.size() < 3 || parts[0] != presetsFolder
        || ! parts[parts.size() - 1].endsWith (presetExtension))
        return {};
    // The spot's root stands for the first parts of the path; the processor's folder is the second.
    const int rootParts = (parts.size() - 1) - spot.folders.size();
    // Beyond 2 the root lies below the processor's folder, which cannot then be built from the
    // spot.
    if (rootParts < 0 || rootParts > 2)
        return {};
    // For "Presets/Drift/Bank/pad.fx" with the spot folders "Drift" and "Bank", rootParts is 3 - 2
    // = 1, so one folder is added and the result is root/Drift. With "Bank" alone rootParts is 2,
    // and the root is already the processor's folder.
    auto folder = spot.root;
    for (int i = 0; i < 2 - rootParts; ++i)
        folder = SafeFiles::childOf (folder, spot.folders[i]);
    return folder;
}

// Walks the processor's folder and its counterparts under the other folders once, then answers
// from the kept map. Null means that the thread was told to stop.
IncomingPresetNames::Names* IncomingPresetNames::namesFor (const juce::File& processorFolder, const juce::String& processorName)
{
    const auto where = processorFolder.getFullPathName();
    if (const auto found = namesByFolder.find (where); found != namesByFolder.end())
        return &found->second;

    // The processor's own folder comes first, so where it holds a name, its file is the first one
    // listed under that name.
    juce::Array<juce::File> folders { processorFolder };
    for (const auto& other : otherFolders)
        folders.addIfNotAlreadyThere (PresetFiles::processorFolder (other, processorName));

    Names names;
    for (const auto& folder : folders)
        PresetFiles::forEachPresetFile (folder, [&names] (const juce::File& file, const PresetFiles::Naming& naming, juce::Time)
        {
            // Several files may share a key, so each key holds a list. A file without a key can
            // clash with nothing and is left out.
            if (naming.key.isNotEmpty())
                names[naming.key].push_back ({ file, naming.listed });
            return true;
        });
    // A walk cut short knows only some of the names: it is not kept.
    if (juce::Thread::currentThreadShouldExit())
        return nullptr;
    return &(namesByFolder[where] = std::move (names));
}

// Finds a stored preset of this name whose content is exactly `bytes`. A file that cannot be read
// counts as different.
juce::File IncomingPresetNames::sameBytes (const Names& names, const juce::String& key, const juce::MemoryBlock& bytes)
{
    const auto found = names.find (key);
    if (found == names.end())
        return {};
    for (const auto& stored : found->second)
    {
        // Comparing sizes first spares reading files that cannot match.
        if (stored.file.getSize() != (juce::int64) bytes.getSize())
            continue;
        juce::MemoryBlock content;
        if (SafeFiles::readPlainFile (stored.file, bytes.getSize(), content).wasOk() && content == bytes)
            return stored.file;
    }
    return {};
}

// Builds the name, file name, bytes and key for one number. It fails only when the preset stores
// its name but did not parse, since that name cannot then be rewritten.
bool IncomingPresetNames::numbered (const Incoming& incoming, const ArchivePlacer::Spot& spot, int number, Choice& choice)
{
    choice.number = number;
    if (incoming.storesName)
    {
        if (incoming.root == nullptr)
            return false;
        // The number goes on the name as it came, not on the last attempt: after "Drift (2)" comes
        // "Drift (3)". The attributes below are overwritten on each attempt, so one parsed tree
        // serves them all.
        choice.name = PresetFiles::canonicalName (incoming.listed) + " (" + juce::String (number) + ")";
        choice.fileName = PresetFiles::fileNameFor (choice.name);
        // Where the list reads the name: "name", else "preset_name"; a save keeps the two equal.
        if (incoming.root->getStringAttribute ("name").isNotEmpty())
            incoming.root->setAttribute ("name", choice.name);
        // A preset without a usable "name" gets "preset_name" even if it had none, so at least one
        // of the two carries the new name.
        if (incoming.root->hasAttribute ("preset_name") || incoming.root->getStringAttribute ("name").isEmpty())
            incoming.root->setAttribute ("preset_name", choice.name);
        const auto text = incoming.root->toString();
        choice.bytes.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    else
    {
        // Known by its file name, it takes the numbered name the file would take beside a
        // namesake: "pad (2).fx" is listed as "pad (2)".
        choice.fileName = FilePlacer::numberedName (spot.name, number);
        choice.name = SafeFiles::nameOfFileNameSegment (choice.fileName.dropLastCharacters (presetExtension.length()));
        choice.bytes = incoming.bytes;
    }
    // The key comes from the finished name, so it compares with the keys gathered from disk.
    choice.key = PresetFiles::nameKey (choice.name);
    return true;
}

// Reads a whole staged file and returns 0 or an errno value. O_NOFOLLOW refuses a symbolic link as
// the last part, and O_NONBLOCK keeps the open from waiting on a pipe before the type is checked.
int IncomingPresetNames::readStaged (const OpenFolder& staging, const juce::String& name, juce::MemoryBlock& bytes)
{
    const int in = ::openat (staging.fd(), name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info {};
    // The type and size are checked on the open descriptor, so they describe the very file that is
    // read. The size limit comes before any memory is taken for the content.
    int why = ::fstat (in, &info) != 0 ? errno : ! S_ISREG (info.st_mode) ? EINVAL
                                                 : info.st_size > PresetFiles::maxFileSize ? EFBIG : 0;
    if (why == 0)
    {
        bytes.setSize ((size_t) info.st_size);
        // A read may return less than asked, so it goes on from `done`. If 100 bytes were
        // announced and the file ends after 60, the block shrinks to 60, which also ends the loop.
        // An interrupted read is tried again.
        for (size_t done = 0; done < bytes.getSize() && why == 0;)
        {
            if (juce::Thread::currentThreadShouldExit())
                why = ECANCELED;
            else if (const auto n = ::read (in, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done); n > 0)
                done += (size_t) n;
            else if (n == 0)
                bytes.setSize (done);  // it ended sooner than it said
            else if (errno != EINTR)
                why = errno;
        }
    }
    ::close (in);
    return why;
}

// Writes the renamed preset into the staging folder, replacing what an earlier run left under that
// name. It is synced before it counts as written, and a failed write removes the file, so no
// partial preset waits to be placed.
juce::Result IncomingPresetNames::writeStaged (const OpenFolder& staging, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const int out = ::openat (staging.fd(), name.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return failure (errno, "cannot be renamed in " + staging.path().getFullPathName() + " (" + SafeFiles::describeError (errno) + ")");
    bool written = writeAllTo (out, static_cast<const char*> (bytes.getData()), bytes.getSize()) && ::fsync (out) == 0;
    const int writeError = errno;
    // The close stands first so that it also runs after a failed write, and its own failure counts
    // too.
    written = ::close (out) == 0 && written;
    if (written)
        return juce::Result::ok();
    ::unlinkat (staging.fd(), name.toRawUTF8(), 0);
    return failure (writeError, "cannot be renamed in " + staging.path().getFullPathName() + " ("
                                    + SafeFiles::describeError (writeError) + ")");
}

// Fills in what the name check needs to know about a staged file. A file over the size limit is no
// error here: it has no bytes to compare and goes by its file name.
int IncomingPresetNames::readIncoming (const OpenFolder& staging, const juce::String& stagedName,
                                       const ArchivePlacer::Spot& spot, Incoming& incoming)
{
    // Read through the open folder: the job's folder may have been renamed since it was opened.
    const int why = readStaged (staging, stagedName, incoming.bytes);
    if (why != 0 && why != EFBIG)
        return why;
    // A file larger than any preset never reads as one, and is listed by its file name.
    incoming.comparable = why == 0;
    juce::String stored;
    incoming.storesName = incoming.comparable && PresetFiles::readStoredName (incoming.bytes, stored).wasOk() && stored.isNotEmpty();
    incoming.listed = incoming.storesName ? stored
                                          : SafeFiles::nameOfFileNameSegment (spot.name.dropLastCharacters (presetExtension.length()));
    if (incoming.storesName)
    {
        juce::String error;
        // The tree may be null; the preset can still be placed under its own name, but not
        // renamed.
        incoming.root = XmlReader::parse (static_cast<const char*> (incoming.bytes.getData()), incoming.bytes.getSize(), error,
                                          PresetFiles::xmlLimits());
    }
    return 0;
}

// Picks the number for a preset whose name is taken. On success `choice.same` names a file that
// already holds the chosen bytes, or no file if the name is new.
juce::Result IncomingPresetNames::chooseName (const Names& names, const Incoming& incoming, const ArchivePlacer::Spot& spot,
                                              const juce::File& folder, const juce::String& holder, Choice& choice)
{
    const auto cannotRename = [&] { return failure (0, "takes the name of the preset " + quoted (holder)
                                                           + " already there and does not read as a preset to be renamed"); };
    // Numbered names are tried from where the last one of the same name stopped, so that the
    // thousandth file of one name costs what the first did.
    const auto family = incoming.storesName ? "name " + PresetFiles::nameKey (incoming.listed)
                                            : "file " + folder.getFullPathName() + "/" + spot.name;
    // The family is part of the key, so equal bytes under two file names, such as "pad.fx" and
    // "lead.fx", stay two presets when the file name is all that tells them apart.
    choice.content = (family + "\n" + juce::MD5 (incoming.bytes).toHexString()).toStdString();
    if (const auto earlier = placedBefore.find (choice.content); incoming.comparable && earlier != placedBefore.end())
    {
        // The same bytes came earlier in this archive: they go where those went, and are kept once.
        if (! numbered (incoming, spot, earlier->second.first, choice))
            return cannotRename();
        choice.same = earlier->second.second;
        return juce::Result::ok();
    }

    // A family not met before starts at 0 and is raised to 2, so the first new name is "Drift
    // (2)".
    auto& next = nextNumbers[family];
    next = juce::jmax (2, next);
    for (int number = next; number <= maxNumber; ++number)
    {
        if (! numbered (incoming, spot, number, choice))
            return cannotRename();
        // The bytes compared are the renamed ones, since an earlier install stored the preset with
        // its number inside.
        choice.same = incoming.comparable ? sameBytes (names, choice.key, choice.bytes) : juce::File();
        if (juce::Thread::currentThreadShouldExit())
            return failure (ECANCELED, stoppedText);
        if (choice.same != juce::File())
            return juce::Result::ok();  // this very preset, renamed so by an earlier install
        // A file that stores no name is known by its file name: that name must be its own.
        if (names.count (choice.key) != 0 || (! incoming.storesName && SafeFiles::childOf (folder, choice.fileName).exists()))
        {
            // A taken number moves the start on for good. A match above leaves it where it is, and
            // the next file of the family then finds that number taken.
            next += number == next ? 1 : 0;
            continue;
        }
        // With "Drift (2)" and "Drift (3)" taken, this one gets 4 and the next search starts at 5.
        next = number + 1;
        return juce::Result::ok();
    }
    return failure (0, "takes the name of the preset " + quoted (holder) + " already there, and every numbered name after it is taken");
}

// Places one staged entry. `placedName` receives the name the placer used, and `renamed` is filled
// only when the preset got a new name.
juce::Result IncomingPresetNames::place (const OpenFolder& staging, const juce::String& stagedName, const ArchivePath& path,
                                         const ArchivePlacer::Spot& spot, juce::String& placedName, juce::String& renamed)
{
    // Cleared first, so that an early return leaves nothing from the entry before.
    error = 0;
    renamed.clear();
    const auto processorFolder = processorFolderOf (path, spot);
    if (processorFolder == juce::File())
        return placeAs (staging, stagedName, spot, placedName);

    // The second part exists because processorFolderOf accepts no path with fewer than three.
    auto* names = namesFor (processorFolder, path.components()[1]);
    Incoming incoming;
    if (names == nullptr)
        return failure (ECANCELED, stoppedText);
    if (const int why = readIncoming (staging, stagedName, spot, incoming); why != 0)
        return failure (why, why == ECANCELED ? stoppedText : "cannot be read again (" + SafeFiles::describeError (why) + ")");

    const auto folder = folderOf (spot);
    const auto key = PresetFiles::nameKey (incoming.listed);
    const auto taken = names->find (key);
    if (key.isEmpty() || taken == names->end())
    {
        // The name is recorded under the file name the placer really used, so a later entry of the
        // same name is seen as a clash. A failed placement claims no name.
        const auto placed = placeAs (staging, stagedName, spot, placedName);
        if (placed.wasOk() && key.isNotEmpty())
            (*names)[key].push_back ({ SafeFiles::childOf (folder, placedName), incoming.listed });
        return placed;
    }

    // This very preset, installed before: placed where it is, and so kept once.
    const auto already = incoming.comparable ? sameBytes (*names, key, incoming.bytes) : juce::File();
    if (juce::Thread::currentThreadShouldExit())
        return failure (ECANCELED, stoppedText);
    if (already != juce::File())
        return placeAs (staging, stagedName, placedBeside (spot, folder, spot.name, already), placedName);

    // Taken before new names are added; it is the preset the notice and the refusals speak of.
    const auto holder = taken->second.front().listed;
    Choice choice;
    if (const auto chosen = chooseName (*names, incoming, spot, folder, holder, choice); chosen.failed())
        return chosen;

    // A preset known by its file name needs no new bytes: its staged file is placed as it is,
    // under another target name.
    auto toPlace = stagedName;
    if (incoming.storesName)
    {
        toPlace = stagedName + "-renamed";
        if (const auto written = writeStaged (staging, toPlace, choice.bytes); written.failed())
            return written;
    }
    if (const auto placed = placeAs (staging, toPlace, placedBeside (spot, folder, choice.fileName, choice.same), placedName);
        placed.failed())
        return placed;
    // The entry is placed: its first staged form goes, so that no later run places it again.
    if (toPlace != stagedName)
        ::unlinkat (staging.fd(), stagedName.toRawUTF8(), 0);
    // The placer may have settled on another file name than the one asked for, so the record
    // follows `placedName`.
    const auto placedFile = SafeFiles::childOf (folder, placedName);
    if (choice.same == juce::File())
        (*names)[choice.key].push_back ({ placedFile, choice.name });
    if (incoming.comparable)
        placedBefore[choice.content] = { choice.number, placedFile };
    // Reads like: "Drift" from Presets/Drift/pad.fx is installed as "Drift (2)": the preset
    // "Drift" is already there.
    renamed = quoted (incoming.listed) + " from " + path.text() + " is installed as " + quoted (choice.name)
            + ": the preset " + quoted (holder) + " is already there";
    return juce::Result::ok();
}

ArchivePlacer::Spot IncomingPresetNames::placedBeside (const ArchivePlacer::Spot& spot, const juce::File& folder,
                                                        const juce::String& fileName, const juce::File& same)
{
    // Where the same bytes lie in the spot's folder, the placer finds them and keeps them once.
    auto target = spot;
    // If the same bytes lie in another folder, the spot keeps `fileName` and this folder gets a
    // copy of its own.
    target.name = same != juce::File() && same.getParentDirectory() == folder ? same.getFileName() : fileName;
    return target;
}

// Joins the renamed presets of one archive into a single notice, empty when there were none. With
// five of them, three are spelled out and the text ends in "; and 2 more presets under new names".
juce::String IncomingPresetNames::noticeFor (const juce::String& archiveName, const juce::StringArray& renamed)
{
    if (renamed.isEmpty())
        return {};
    auto text = archiveName + ": " + renamed.joinIntoString ("; ", 0, namedInNotice);
    if (const auto more = renamed.size() - namedInNotice; more > 0)
        text << "; and " << more << (more == 1 ? " more preset under a new name" : " more presets under new names");
    return text;
}
