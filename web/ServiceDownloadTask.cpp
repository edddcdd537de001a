/*
 * Runs one download on a thread that starts in the constructor and is joined in the destructor.
 * The transfer streams into the temporary file, then the listener hears the outcome, and the done
 * flag is set last. Aborting raises the exit flag and cancels the exchange.
 */
#include "web/ServiceDownloadTask.h"

#include "web/HttpExchange.h"

namespace
{
juce::int64 capFor (const juce::File& finalFile)
{
    // Pictures are only ever shown; everything else may be a whole pack.
    return finalFile.hasFileExtension (".png;.jpg;.jpeg") ? NetworkLimits::maxPictureBytes
                                                          : NetworkLimits::maxDownloadBytes;
}
} // namespace

ServiceDownloadTask::ServiceDownloadTask (juce::URL u, juce::File temporaryFile, juce::File finalTarget,
                                          juce::URL::DownloadTaskListener* l, int stallTimeout)
    : juce::Thread ("Download task"),
      url (std::move (u)),
      finalFile (std::move (finalTarget)),
      listener (l),
      stallTimeoutMs (stallTimeout)
{
    // The new thread reads this path straight away, so it must be set before the start.
    targetLocation = std::move (temporaryFile);
    startThread();
}

ServiceDownloadTask::~ServiceDownloadTask()
{
    abort();
    waitForThreadToExit (-1);  // the transfer has been cancelled, so this returns promptly
}

bool ServiceDownloadTask::writesTo (const juce::String& path) const
{
    // Case is ignored, so paths that differ only in case count as the same file.
    return targetLocation.getFullPathName().equalsIgnoreCase (path)
        || finalFile.getFullPathName().equalsIgnoreCase (path);
}

void ServiceDownloadTask::abort()
{
    signalThreadShouldExit();
    exchange.cancel();
}

void ServiceDownloadTask::run()
{
    const bool ok = transfer();
    if (! ok)
        targetLocation.deleteFile();

    error = ! ok;
    // An aborted task skips this call but still becomes done below.
    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, ok);
    finished = true;
    done.store (true, std::memory_order_release);
}

bool ServiceDownloadTask::transfer()
{
    if (threadShouldExit())
        return false;

    // An output stream appends to an existing file, so leftover bytes would end up in front of the
    // new data.
    targetLocation.deleteFile();
    juce::FileOutputStream out (targetLocation);
    if (! out.openedOk())
        return false;

    exchange.setStallTimeout (stallTimeoutMs);
    httpCode = exchange.transfer (url, false, NetworkLimits::downloadDeadlineMs, capFor (finalFile), out,
                                  [this] (juce::int64 received, juce::int64 declared)
                                  {
                                      downloaded = received;
                                      contentLength = declared;
                                      if (listener != nullptr)
                                          listener->progress (this, received, declared);
                                  });
    // Flushing first lets the status check see write errors of data that was still buffered.
    out.flush();
    return httpCode != 0 && ! threadShouldExit() && ! out.getStatus().failed();
}
