#pragma once

#include "framework/SignalledWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>

class LibraryManager;

/** The "Audio Scanner" thread: walks the library's audio folders (recursively, never through a
    symbolic link) and indexes every audio file the manager's formats can read: 60 s and
    longer as a track, shorter as a sample. It sleeps until it is asked to scan: the manager
    asks once its saved files are taken in (so the saved entries are updated in place rather
    than replaced), and again whenever a folder is added; a request during a walk starts the
    walk over. A file is read with no lock held; its entry is then made in one short step
    under the library's lock. */
class AudioScanner
{
public:
    explicit AudioScanner (LibraryManager& owner);
    /** Asks the thread to stop and waits for it; it is never killed. */
    ~AudioScanner();

    /** Walks the manager's audio folders (again); a walk under way starts over. Any thread. */
    void scan();
    /** Asks the walk under way to end, without waiting (a close asks every job first). */
    void askToStop();
    /** Waits for the thread to end once it was asked to. */
    void stop();
    /** True from a request until its walk is over. */
    bool isScanning() const noexcept { return worker.isBusy(); }

    /** Files in folders of this name hold the maker's own content, which is not indexed. */
    static constexpr const char* makerContentFolderName = "Corvath Content";

    /** Whether a file found in a walk is left out of the library before it is opened. */
    static bool isSkipped (const juce::File& file);

private:
    void walk (SignalledWorker& thread);
    void scanFile (const juce::File& file);

    LibraryManager& owner;
    std::atomic<int> requests { 0 };  // counts scan(): a walk ends once a newer one is asked for
    SignalledWorker worker;

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
