#pragma once

#include <juce_core/juce_core.h>

class LibraryManager;

/** The "Audio Scanner" thread: walks the given folders once (recursively, never through a
    symbolic link) and indexes every audio file the manager's formats can read: 60 s and
    longer as a track, shorter as a sample. It starts after the library files are loaded,
    so the saved entries are updated in place rather than replaced. */
class AudioScanner : public juce::Thread
{
public:
    AudioScanner (LibraryManager& owner, juce::Array<juce::File> folders);
    /** Asks the thread to stop and waits for it; it is never killed. */
    ~AudioScanner() override;

    void run() override;

    /** Files in folders of this name hold the maker's own content, which is not indexed. */
    static constexpr const char* makerContentFolderName = "Corvath Content";

    /** Whether a file found in a walk is left out of the library before it is opened. */
    static bool isSkipped (const juce::File& file);

private:
    void scanFile (const juce::File& file);

    LibraryManager& owner;
    juce::Array<juce::File> folders;

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
