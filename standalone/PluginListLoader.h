#pragma once

#include "framework/XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/*  Restores the known-plug-in list from its file without holding up the thread that asked
    (a host's message thread, while it creates the plug-in). The file is read and its entries
    are made into descriptions on a thread of its own ("Plug-in List"); the list
    then takes them on the message thread a slice at a time, each slice a few milliseconds
    long, since JUCE's list compares every entry it is given with all it holds. Entries go in
    in the file's order, as JUCE's own restore puts them. The slices are a timer's, each
    followed by as long again with none: a call the message thread posts to itself runs in the
    same turn of its loop on Linux, where the window system's events would wait for all of
    them, and so does a timer's call posted as soon as the last one ended. */
class PluginListLoader : private juce::Thread,
                         private juce::AsyncUpdater,
                         private juce::Timer
{
public:
    /** Ready to read the file (a missing file gives an empty list). `done` runs on the message
        thread once the list holds every entry, or once the file turned out unreadable (the list
        is then left as it is), with how the reading went. */
    PluginListLoader (juce::KnownPluginList& list, const juce::File& file, const XmlReader::Limits& limits,
                      std::function<void (const juce::Result&)> done);

    /** Starts the read; once. Any thread: the loader is made with its owner and never changes hands. */
    void start();

    /** Asks the read to stop, without waiting (a close asks every job first). */
    void askToStop();

    /** Stops reading within milliseconds, wherever the read is (the parse included); entries
        not taken yet are dropped, and the list, not done, is not written back. */
    ~PluginListLoader() override;

    /** Message thread: true once `done` has run. */
    bool isFinished() const noexcept { return finished; }

    /** The longest a slice of the message thread's work may take. */
    static constexpr double sliceMs = 5.0;

private:
    void run() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void finish (const juce::Result& read);

    juce::KnownPluginList& list;
    const juce::File file;
    const XmlReader::Limits limits;
    const std::function<void (const juce::Result&)> done;

    // Written by the reading thread before it triggers the update, read on the message thread after.
    juce::Array<juce::PluginDescription> descriptions;
    juce::StringArray blacklisted;
    juce::Result read = juce::Result::ok();

    int nextDescription = 0, nextBlacklisted = 0;  // message thread
    double nextSliceAt = 0.0;                      // message thread: no slice before this time
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (PluginListLoader)
};
