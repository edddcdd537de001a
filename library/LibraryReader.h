#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class LibraryManager;

/** The "Library Reader" thread: loads the library's folder list and its saved files into the
    manager's trees once, under the library lock, after whatever the last close handed off to
    be written (HandedOffWork) is on disk. A file that cannot be read or parsed is reported to
    the manager and skipped, never deleted; the others are still read.

    Asked to exit, it stops within milliseconds wherever it is (waiting for those writes,
    reading a file, building its tree or taking it in) and leaves the library not loaded: a
    stopped read is never taken for an unreadable file, and a library that is not loaded is
    never written back. What a stopped read had built is freed on another thread. */
class LibraryReader : public juce::Thread
{
public:
    LibraryReader (LibraryManager& owner, juce::ValueTree libraryRoot);
    /** Asks the thread to stop and waits for it (promptly); it is never killed. */
    ~LibraryReader() override;

    void run() override;

private:
    LibraryManager& owner;
    juce::ValueTree root;

    JUCE_DECLARE_NON_COPYABLE (LibraryReader)
};

/** Removes "checkedServer" from the tree and from all its descendants; false when
    `shouldStop` said so before it was done. */
bool clearCheckedServer (juce::ValueTree tree, const std::function<bool()>& shouldStop = {});
