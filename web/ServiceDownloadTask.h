#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

#include "web/HttpExchange.h"

/*  One file download on its own thread, into a temporary file.

    The transfer is held to the network limits (HttpExchange): pictures to their own size
    cap, other files to the download cap, and every download to an overall deadline. An
    aborted, failed, refused, oversized or late transfer deletes the temporary file again. Moving it into place is
    the listener's job (it knows the final name). The listener's finished() is called
    with success only for a complete 2xx transfer; the task counts as finished only
    after that call has returned, so a finished task can be deleted safely. Redirects
    are not followed: the link was checked, where it points to was not.
    Deleting a running task aborts its transfer and joins its thread. */
class ServiceDownloadTask : public juce::URL::DownloadTask,
                            private juce::Thread
{
public:
    ServiceDownloadTask (juce::URL url, juce::File temporaryFile, juce::File finalFile,
                         juce::URL::DownloadTaskListener* listener, int stallTimeoutMs);
    ~ServiceDownloadTask() override;

    const juce::File& getFinalFile() const { return finalFile; }
    bool writesTo (const juce::String& fullPath) const;

    /** Aborts the transfer without waiting (the destructor then joins quickly). */
    void abort();

    /** True once the listener has been told; any thread may ask (the base class's isFinished()
        reads a plain flag this task's thread writes, so other threads ask here instead). */
    bool isDone() const noexcept { return done.load (std::memory_order_acquire); }

private:
    void run() override;
    bool transfer();

    const juce::URL url;
    const juce::File finalFile;
    juce::URL::DownloadTaskListener* const listener;
    const int stallTimeoutMs;

    HttpExchange exchange;
    std::atomic<bool> done { false };  // written by this task's thread last, read by any

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceDownloadTask)
};
