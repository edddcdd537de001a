#include "library/AudioScanner.h"

#include "library/LibraryManager.h"

AudioScanner::AudioScanner (LibraryManager& manager, juce::Array<juce::File> foldersToWalk)
    : juce::Thread ("Audio Scanner"), owner (manager), folders (std::move (foldersToWalk))
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool AudioScanner::isSkipped (const juce::File& file)
{
    return file.isSymbolicLink()
        || file.getParentDirectory().getFileName() == makerContentFolderName
        || file.getFileNameWithoutExtension().endsWith ("_p");
}

void AudioScanner::run()
{
    // Entries made before the saved library is read would be replaced by the saved ones.
    while (! owner.waitUntilLoaded (50, [this] { return threadShouldExit(); }))
        if (threadShouldExit())
            return;

    // Every file is visited (not only the matching ones), so a stop request is seen
    // promptly in large folders without audio too.
    for (const auto& folder : folders)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            if (threadShouldExit())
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
