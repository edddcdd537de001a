#pragma once

#include "library/LibraryContent.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The "Library Reader" thread: reads the library's folder list and its saved content files
    once, after whatever the last close handed off to be written (HandedOffWork) is on disk.
    It reads, parses and prepares them into a LibraryContent of its own, holding no lock and
    touching no live tree, and hands the finished read over whole, once, through `deliver` (on
    its own thread): the manager takes it in on the message thread in one short step. A file
    that cannot be read or parsed is noted and skipped, never deleted; the others are still read.

    Asked to exit, it stops within milliseconds wherever it is (waiting for those writes,
    reading a file, building or preparing its tree) and delivers nothing: a stopped read is not
    done, so it is never taken for an unreadable file, and a library that is not loaded is never
    written back. What a stopped read had built is freed on another thread. */
class LibraryReader : public juce::Thread
{
public:
    using Delivery = std::function<void (std::unique_ptr<LibraryContent>)>;

    explicit LibraryReader (Delivery deliver);
    /** Asks the thread to stop and waits for it (promptly); it is never killed. */
    ~LibraryReader() override;

    void run() override;

private:
    /** Reads (whole, it is small) or makes the folder list. */
    static void readFolderList (LibraryContent& content);
    /** Reads and prepares the content files; false when asked to stop first. */
    bool readContentFiles (LibraryContent& content);

    const Delivery deliver;

    JUCE_DECLARE_NON_COPYABLE (LibraryReader)
};
