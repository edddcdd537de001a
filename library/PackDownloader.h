#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "web/API_Adaptor.h"

#include <atomic>

class LibraryManager;

/** The "Pack Downloader" thread: downloads every preset of one pack, and the audio clip that
    belongs to each, through its own web client, at most about ten requests at a time. It
    never touches the library's trees. A stop request aborts the service call in flight, so
    the thread ends within about a second; it is joined, never killed. */
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener,
                       private juce::Thread::Listener
{
public:
    explicit PackDownloader (LibraryManager& owner);
    ~PackDownloader() override;

    /** Starts downloading a copy of the pack entry; a running download is stopped first. */
    void start (const juce::ValueTree& packEntry);
    /** Stops a running download and waits for the thread to end. */
    void stop();

    /** The "id" of the pack being downloaded, -1 when none runs. */
    int getRunningPackId() const;
    float getProgress() const noexcept { return progress; }

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    API_Adaptor apiAdaptor;

    /** Work the web client has not finished: queued requests and running downloads. */
    int pendingWork();

private:
    void exitSignalSent() override;
    /** Sleeps in 100 ms steps while `busy` holds; false when the thread is asked to stop. */
    bool waitWhile (const std::function<bool()>& busy);
    void downloadPreset (const juce::ValueTree& preset, const juce::String& product, int packId);

    LibraryManager& owner;
    mutable juce::CriticalSection packLock;
    juce::ValueTree pack;
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
