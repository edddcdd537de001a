#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "framework/SafeFiles.h"

/*  The writes of the settings and account files, for the whole process. Two threads may write
    one file at once (the message thread after a change, a host's thread at a close), and one
    may read a file while another writes it (a new instance made just after a close).

    Each file has at most one writer at a time. A caller hands its bytes over under a short
    lock; whoever finds no writer at work becomes the file's writer and writes the latest bytes
    it was handed, with no lock held across the write, until none are left. A caller that finds
    the writer at work leaves its bytes to it and returns at once: the newest bytes are always
    the last written. A close hands its writes to the handed-off work and never waits for the
    disk; a reader waits for the file's writes first (waitForWrites). A file that would get the
    bytes it holds is left alone, as long as nothing else replaced it since it held them (a
    plug-in's own copy of this code in a host's process, another program).

    Any thread but the audio thread. Never destroyed: the handed-off work may write after every
    instance is gone, up to the process's exit. */
class LatestFileWrites
{
public:
    static LatestFileWrites& instance();

    struct Write
    {
        juce::MemoryBlock bytes;
        SafeFiles::Access access = SafeFiles::Access::normal;
        bool setAsideFirst = false;  // the file did not read: moved aside as ".unreadable" before
    };

    /** Writes on this thread, or leaves the bytes to the file's writer at work. False when a
        write this call made failed (each failure is reported to the user). */
    bool write (const juce::File& file, Write write);

    /** Has the handed-off work write the bytes: the caller never waits for the disk. */
    void handOff (const juce::File& file, Write write);

    /** Returns once no write of the file is waiting or under way. */
    void waitForWrites (const juce::File& file);

    /** The file holds these bytes (it was just read): a write of the same bytes leaves it alone
        while the file is not replaced meanwhile. */
    void remember (const juce::File& file, const juce::MemoryBlock& bytes);

private:
    LatestFileWrites() = default;

    enum class Taken
    {
        alreadyHeld,      // the file holds these bytes: nothing to write
        leftToTheWriter,  // the file's writer at work writes them next
        toBeWritten       // the caller became the file's writer
    };
    Taken takeOver (const juce::File& file, Write write);

    /** The writer's loop: writes the file's latest bytes until none wait. */
    bool writeWhatWaits (const juce::File& file);

    std::mutex lock;  // the three below; never held across the disk
    std::condition_variable written;
    std::map<juce::String, Write> waiting;         // each file's latest bytes, not written yet
    std::set<juce::String> beingWritten;           // files with a writer at work
    struct Held
    {
        juce::MemoryBlock bytes;
        SafeFiles::Stamp stamp;  // the file's, when it held them
    };
    bool holds (const juce::String& path, const SafeFiles::Stamp& stamp, const Write& write) const;

    std::map<juce::String, Held> held;             // what each file held when we last read or wrote it

    JUCE_DECLARE_NON_COPYABLE (LatestFileWrites)
};
