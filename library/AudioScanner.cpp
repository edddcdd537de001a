#include "library/AudioScanner.h"

#include "library/LibraryManager.h"

AudioScanner::AudioScanner (LibraryManager& manager)
    : owner (manager), worker ("Audio Scanner", [this] (SignalledWorker& thread) { walk (thread); })
{
}

AudioScanner::~AudioScanner()
{
    worker.stop();
}

void AudioScanner::scan()
{
    ++requests;
    worker.wake();
}

void AudioScanner::askToStop()
{
    worker.askToStop();
}

void AudioScanner::stop()
{
    worker.stop();
}

bool AudioScanner::isSkipped (const juce::File& file)
{
    return file.isSymbolicLink()
        || file.getParentDirectory().getFileName() == makerContentFolderName
        || file.getFileNameWithoutExtension().endsWith ("_p");
}

void AudioScanner::walk (SignalledWorker& thread)
{
    const int request = requests.load();
    // A newer request wakes the worker again: this walk ends and the next one starts over.
    const auto startedOver = [&] { return thread.threadShouldExit() || requests.load() != request; };

    // Every file is visited (not only the matching ones), so a stop request is seen
    // promptly in large folders without audio too.
    for (const auto& folder : owner.audioFolders())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            if (startedOver())
                return;
            if (owner.getFormatManager().findFormatForFileExtension (entry.getFile().getFileExtension()) != nullptr)
                scanFile (entry.getFile());
        }
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    if (isSkipped (file))
        return;

    const auto seconds = owner.readDurationSeconds (file);
    if (seconds < 0.0)
        return;

    if ((int) seconds >= 60)
        owner.addTrack (file);
    else
        owner.addSample (file);
}
