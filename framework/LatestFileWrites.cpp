#include "framework/LatestFileWrites.h"

#include "framework/HandedOffWork.h"
#include "framework/Notifications.h"

LatestFileWrites& LatestFileWrites::instance()
{
    static auto* writes = new LatestFileWrites();  // never destroyed: see the class
    return *writes;
}

bool LatestFileWrites::write (const juce::File& file, Write write)
{
    return takeOver (file, std::move (write)) != Taken::toBeWritten || writeWhatWaits (file);
}

void LatestFileWrites::handOff (const juce::File& file, Write write)
{
    if (takeOver (file, std::move (write)) == Taken::toBeWritten)
        HandedOffWork::run ([this, file] { writeWhatWaits (file); });
}

void LatestFileWrites::waitForWrites (const juce::File& file)
{
    const auto path = file.getFullPathName();
    std::unique_lock<std::mutex> sl (lock);
    written.wait (sl, [&] { return beingWritten.count (path) == 0; });
}

void LatestFileWrites::remember (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto stamp = SafeFiles::stampOf (file);
    const std::lock_guard<std::mutex> sl (lock);
    held[file.getFullPathName()] = { bytes, stamp };
}

bool LatestFileWrites::holds (const juce::String& path, const SafeFiles::Stamp& stamp, const Write& write) const
{
    // The file is as it was when we read or wrote it (not replaced since, by another copy of
    // this code in the process or by another program) and that was with these bytes.
    const auto known = held.find (path);
    return ! write.setAsideFirst && stamp.size >= 0 && known != held.end() && known->second.stamp == stamp
        && known->second.bytes == write.bytes;
}

LatestFileWrites::Taken LatestFileWrites::takeOver (const juce::File& file, Write write)
{
    const auto path = file.getFullPathName();
    const auto stamp = SafeFiles::stampOf (file);
    const std::lock_guard<std::mutex> sl (lock);
    if (beingWritten.count (path) == 0 && holds (path, stamp, write))
        return Taken::alreadyHeld;  // a close leaves every unchanged file alone, at once

    auto& slot = waiting[path];
    // Bytes not written yet are older than these: they go, but a file that did not read is
    // still set aside before the first write over it.
    write.setAsideFirst = write.setAsideFirst || slot.setAsideFirst;
    slot = std::move (write);
    return beingWritten.insert (path).second ? Taken::toBeWritten : Taken::leftToTheWriter;
}

bool LatestFileWrites::writeWhatWaits (const juce::File& file)
{
    const auto path = file.getFullPathName();
    bool allWritten = true;
    for (;;)
    {
        Write next;
        bool holdsThem = false;
        const auto stamp = SafeFiles::stampOf (file);
        {
            const std::lock_guard<std::mutex> sl (lock);
            const auto found = waiting.find (path);
            if (found == waiting.end())
            {
                beingWritten.erase (path);
                written.notify_all();
                return allWritten;
            }
            next = std::move (found->second);
            waiting.erase (found);
            holdsThem = holds (path, stamp, next);
        }

        // A close would otherwise sync every settings file to a busy disk for nothing.
        if (holdsThem)
            continue;

        if (next.setAsideFirst && file.exists())
            file.moveFileTo (file.getParentDirectory().getNonexistentChildFile (file.getFileName(), ".unreadable", false));
        const auto result = SafeFiles::writeFileAtomically (file, next.bytes.getData(), next.bytes.getSize(), next.access);
        const auto written = result.wasOk() ? SafeFiles::stampOf (file) : SafeFiles::Stamp();
        {
            const std::lock_guard<std::mutex> sl (lock);
            if (result.wasOk())
                held[path] = { std::move (next.bytes), written };
            else
                held.erase (path);
        }
        if (result.failed())
        {
            reportProblem (result.getErrorMessage());
            allWritten = false;
        }
    }
}
