/*
 * Passes downloads through two queues: take() appends to toRead and wakes the worker, readQueued()
 * turns each entry into an Arrival with takeIn() and appends it to ready, and applyReady() offers
 * arrivals to the callback on the message thread. One lock guards both queues and the reading
 * flag; it is not held while files are read or the callback runs. Calls posted to the message
 * thread hold a weak pointer, so one that fires after destruction does nothing.
 */
#include "framework/PresetDownloads.h"

#include "framework/InternalPlugin.h"
#include "framework/PresetFiles.h"
#include "framework/PresetLibrary.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/SignalledWorker.h"

#include <cstdio>
#include <utility>

namespace
{
bool isInsideDataFolders (const juce::File& file)
{
    return file.isAChildOf (userDataFolder) || file.isAChildOf (sharedDataFolder);
}

bool isPresetDownload (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return isInsideDataFolders (file) && file.existsAsFile()
           && (extension.equalsIgnoreCase (".fx") || extension.equalsIgnoreCase (".tmp"));
}

/** The file name a download's own name gives it (PresetFiles::fileNameFor, without the
    display form): the download is named by the web client's rules, which keep a leading ".". */
juce::String ownFileNameOf (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    if (SafeFiles::isCutFileNameSegment (stem))
        return stem + ".fx";
    // Decoded before encoding, so a stem that is already encoded is not encoded twice:
    // ".Drift.tmp" becomes "#2EDrift.fx".
    const auto segment = SafeFiles::fileNameSegmentFor (SafeFiles::nameOfFileNameSegment (stem));
    return segment.isEmpty() ? juce::String() : segment + ".fx";
}

/** Moves a downloaded preset into its pack's folder under its own name, replacing an older
    fetched copy; a preset of the user's own of that name is never replaced: both stay. Where
    the file lies afterwards. */
juce::File moveIntoPack (const juce::File& file, const juce::String& pack, const juce::String& processorName)
{
    const auto processorFolder = PresetFiles::processorFolder (userPresetsFolder, processorName);
    const auto target = SafeFiles::childOf (PresetFiles::packFolder (processorFolder, pack), ownFileNameOf (file));
    const auto ownPresets = PresetFiles::packFolder (processorFolder, PresetFiles::userPackName);
    // createDirectory() comes last, so a refused target leaves no new folder behind. Each refusal
    // returns the download's present path, which the caller goes on with.
    if (target == juce::File() || target == file || ! target.isAChildOf (userPresetsFolder)
        || ! target.getParentDirectory().createDirectory())
        return file;
    if (target.isAChildOf (ownPresets))
    {
        const auto moved = SafeFiles::moveWithoutReplacing (file, target);
        return moved != juce::File() ? moved : file;
    }
    return std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 ? target : file;
}
} // namespace

PresetDownloads::PresetDownloads (std::function<bool (const Arrival&)> applyArrival)
    : apply (std::move (applyArrival)),
      worker (std::make_unique<SignalledWorker> ("Preset Downloads", [this] (SignalledWorker& w) { readQueued (w); }))
{
}

PresetDownloads::~PresetDownloads()
{
    // Runs before any member is destroyed: readQueued() uses the lock, the queues and alive, and
    // alive, declared last, is destroyed first.
    stop();
}

void PresetDownloads::stop()
{
    worker->stop();
}

void PresetDownloads::take (const API_Adaptor::Response& response, const juce::String& processorName)
{
    {
        const juce::ScopedLock sl (lock);
        toRead.emplace_back (response, processorName);
    }
    worker->wake();
}

bool PresetDownloads::isBusy() const
{
    const juce::ScopedLock sl (lock);
    // The reading flag covers the time when a download has left toRead and is not yet in ready.
    return ! toRead.empty() || reading || ! ready.empty();
}

PresetDownloads::Arrival PresetDownloads::takeIn (const API_Adaptor::Response& response, const juce::String& processorName)
{
    Arrival arrival;
    arrival.response = response;
    auto file = juce::File::isAbsolutePath (response.text) ? juce::File (response.text) : juce::File();
    // Returned with isPreset false but with its response, so a download of another kind still
    // reaches the callback in its turn.
    if (! isPresetDownload (file))
        return arrival;

    arrival.isPreset = true;
    juce::ValueTree preset;
    const auto read = PresetFiles::readPresetTree (file, preset);
    if (read.wasStopped())
    {
        arrival.stopped = true;
        return arrival;
    }
    // A preset that failed to read leaves an invalid tree, whose pack is empty, so its file is not
    // moved.
    if (const auto pack = preset[ID::pack].toString(); pack.isNotEmpty())
        file = moveIntoPack (file, pack, processorName);

    arrival.file = file;
    // Taken after the move, which may have changed the file's name.
    arrival.name = PresetFiles::presetNameOf (file);
    arrival.found = InternalPlugin::findPresetFile (processorName, arrival.name);
    juce::ValueTree found;
    if (arrival.found == file)
    {
        found = preset;
        arrival.foundRead = read;
    }
    else if (arrival.found.existsAsFile())
    {
        // When the name leads to no existing file, neither branch runs and foundRead keeps its
        // default ok, so ok alone does not mean that a preset was found.
        const auto foundRead = PresetFiles::readPresetTree (arrival.found, found);
        arrival.foundRead = foundRead;
        arrival.stopped = foundRead.wasStopped();
    }
    // Only what registering it keeps goes to the message thread: the state is freed here.
    arrival.foundTree = PresetLibrary::entryPartOf (found);
    return arrival;
}

void PresetDownloads::readQueued (SignalledWorker& thread)
{
    for (;;)
    {
        std::pair<API_Adaptor::Response, juce::String> next;
        {
            const juce::ScopedLock sl (lock);
            if (toRead.empty() || thread.threadShouldExit())
                return;
            next = toRead.front();
            toRead.pop_front();
            // Set under the same lock as the pop, so isBusy() cannot see the download in neither
            // place.
            reading = true;
        }
        auto arrival = takeIn (next.first, next.second);
        {
            const juce::ScopedLock sl (lock);
            reading = false;
            if (arrival.stopped)
                return;  // not done: nothing is decided on a read the program cut short
            ready.push_back (std::move (arrival));
        }
        juce::MessageManager::callAsync ([alive = std::weak_ptr<PresetDownloads*> (alive)]
        {
            if (const auto self = alive.lock())
                (*self)->applyReady();
        });
    }
}

void PresetDownloads::applyReady()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (;;)
    {
        Arrival next;
        {
            const juce::ScopedLock sl (lock);
            if (ready.empty())
                return;
            // Copied, not popped: a refused arrival stays first in line and keeps isBusy() true.
            next = ready.front();
        }
        if (! apply (next))
        {
            // Asked again a little later; the downloads after it keep their turn.
            if (! std::exchange (retryPosted, true))
                juce::Timer::callAfterDelay (50, [alive = std::weak_ptr<PresetDownloads*> (alive)]
                {
                    if (const auto self = alive.lock())
                    {
                        (*self)->retryPosted = false;
                        (*self)->applyReady();
                    }
                });
            return;
        }
        const juce::ScopedLock sl (lock);
        // The worker only appends at the back, so the front is still the arrival just applied,
        // provided apply did not re-enter this method.
        ready.pop_front();
    }
}
