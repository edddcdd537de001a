#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

/** Runs the function on the message thread and waits for it. Called on the message thread it
    runs at once. Returns false when the call could not be posted. */
bool callSync (std::function<void()> function);

/** The worker side of the out-of-process scanner: the standalone program started with the
    scanner's identifier. It scans one file per request from its coordinator and answers with
    the list of plug-in types found; it ends when the coordinator goes, even when a plug-in has
    left its message thread stuck. */
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    /** Tells the coordinator that requests can come now. */
    void handleConnectionMade() override;
    void handleConnectionLost() override;

    /** The "LIST" answer for one request (format name, then file or identifier). */
    std::unique_ptr<juce::XmlElement> scan (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Starts the thread that ends the process once the coordinator has gone (its parent
        process ended, or the connection was lost and the message loop did not quit). */
    void watchCoordinator();

private:
    void watchForOrphaning();

    std::mutex mutex;
    juce::AudioPluginFormatManager formatManager;

    const int parentProcess;
    std::atomic<bool> lost { false }, stopping { false };
    juce::WaitableEvent stopRequested;  // wakes the watchdog between its looks
    std::thread watchdog;

    JUCE_DECLARE_NON_COPYABLE (PluginScannerWorker)
};

/** Called first by the standalone program: when its command line carries the scanner's
    identifier, the process becomes the (only) scanner worker and the result is true; the
    program must then start nothing else. */
bool startScannerWorkerIfRequested (const juce::String& commandLine);

/** Deletes the process's scanner worker, if any (at the application's shutdown, while JUCE
    is still running). */
void stopScannerWorker();
