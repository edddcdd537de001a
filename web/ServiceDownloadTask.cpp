#include "web/ServiceDownloadTask.h"

ServiceDownloadTask::ServiceDownloadTask (juce::URL u, juce::File temporaryFile, juce::File finalTarget,
                                          juce::URL::DownloadTaskListener* l, int stallTimeout)
    : juce::Thread ("Download task"),
      url (std::move (u)),
      finalFile (std::move (finalTarget)),
      listener (l),
      stallTimeoutMs (stallTimeout)
{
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
    return targetLocation.getFullPathName().equalsIgnoreCase (path)
        || finalFile.getFullPathName().equalsIgnoreCase (path);
}

void ServiceDownloadTask::abort()
{
    signalThreadShouldExit();
    const juce::ScopedLock sl (streamLock);
    if (activeStream != nullptr)
        activeStream->cancel();
}

void ServiceDownloadTask::setStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (streamLock);
    activeStream = stream;
}

void ServiceDownloadTask::run()
{
    const bool ok = transfer();
    if (! ok)
        targetLocation.deleteFile();

    error = ! ok;
    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, ok);
    finished = true;
}

bool ServiceDownloadTask::transfer()
{
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (stallTimeoutMs);
    stream.withNumRedirectsToFollow (0);  // a redirect could lead off the service's host
    setStream (&stream);
    const auto clearStream = juce::ScopeGuard { [this] { setStream (nullptr); } };

    if (threadShouldExit() || ! stream.connect (nullptr))
        return false;

    httpCode = stream.getStatusCode();
    if (httpCode < 200 || httpCode >= 300)
        return false;

    contentLength = stream.getTotalLength();
    targetLocation.deleteFile();
    juce::FileOutputStream out (targetLocation);
    if (! out.openedOk())
        return false;

    juce::HeapBlock<char> buffer (0x8000);
    while (! threadShouldExit() && ! stream.isExhausted())
    {
        if (listener != nullptr)
            listener->progress (this, downloaded, contentLength);

        const auto read = stream.read (buffer.get(), 0x8000);
        if (read < 0 || stream.isError())
            return false;
        if (read > 0 && ! out.write (buffer.get(), (size_t) read))
            return false;
        downloaded += read;
        if (read == 0 && stream.isExhausted())
            break;
    }

    out.flush();
    if (threadShouldExit() || stream.isError() || out.getStatus().failed())
        return false;
    return contentLength < 0 || downloaded == contentLength;
}
