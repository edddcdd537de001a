#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "web/API_Adaptor.h"

#include <atomic>

class LibraryManager;

/** The "Pack Downloader" thread: downloads every preset of one pack, and the audio clip that
    belongs to each, through its own web client, at most about ten requests at a time. It
    never touches the library's trees. Starting and stopping never wait: a stop aborts the
    service call in flight and the thread drops the stopped pack on its own (within about a
    second) before it takes the next one. Only shutDown joins the thread; it is never killed. */
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener,
                       private juce::Thread::Listener
{
public:
    explicit PackDownloader (LibraryManager& owner);
    ~PackDownloader() override;

    /** Starts downloading a copy of the pack entry; a running download is stopped first. */
    void start (const juce::ValueTree& packEntry);
    /** Stops a running download and returns at once. */
    void stop();
    /** Stops the download and asks the thread to end, without waiting (a close asks every job first). */
    void askToStop();
    /** Stops the download and waits for the thread to end (at shutdown). */
    void shutDown();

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
    /** Sleeps in 100 ms steps while `busy` holds; false when the pack is stopped. */
    bool waitWhile (const std::function<bool()>& busy);
    /** True once the pack being downloaded is stopped or replaced, or the thread must end. */
    bool isStopped() const;
    void downloadPack (const juce::ValueTree& packToFetch);
    void downloadPreset (const juce::ValueTree& preset, const juce::String& product, int packId);

    LibraryManager& owner;
    mutable juce::CriticalSection packLock;
    juce::ValueTree pack;              // the pack asked for; invalid when none (packLock)
    std::atomic<int> generation { 0 }; // counts starts and stops: a pack runs while it stays
    int runningGeneration = 0;         // the generation the thread is working for (its own)
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
