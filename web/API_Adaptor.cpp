#include "web/API_Adaptor.h"

#include "framework/HandedOffWork.h"
#include "framework/Notifications.h"
#include "framework/SharedDataConfig.h"

#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/SignalledWorker.h"
#include "web/JsonToJuceReader.h"
#include "web/ServiceDownloadTask.h"
#include "web/ServicePolicy.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

namespace
{
// An ordinary post gives up within 3 s on a service it cannot reach or that sends nothing (under
// 100 bytes a second); an answer that keeps coming may take up to 90 s, time for the largest
// answer (NetworkLimits::maxAnswerBytes) over a slow link or on a busy machine.
constexpr int postStallTimeoutMs = 3000;
constexpr int postTimeoutMs = 90000;
constexpr int longPostTimeoutMs = 150000;
constexpr int syncRequestTimeoutMs = 5000;
constexpr int downloadStallTimeoutMs = 30000;

struct ClientSettings
{
    juce::CriticalSection lock;
    juce::String baseUrl;
    std::function<void (const juce::String&)> notifier;
};

juce::String normalisedBase (juce::String base)
{
    base = base.trim();
    if (base.isNotEmpty() && ! base.endsWithChar ('/'))
        base << '/';
    return base;
}

ClientSettings& clientSettings()
{
    static ClientSettings settings;
    static const bool initialised = []
    {
        const auto fromEnvironment = normalisedBase (juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SERVICE_URL", {}));
        if (ServicePolicy::isAcceptableBaseUrl (fromEnvironment))
            settings.baseUrl = fromEnvironment;
        return true;
    }();
    juce::ignoreUnused (initialised);
    return settings;
}

bool isInsideDataFolders (const juce::File& target)
{
    return target.isAChildOf (userDataFolder) || target.isAChildOf (sharedDataFolder);
}

/** Replaces `destination` in one step, so a reader never sees it missing or half written. */
bool replaceFile (const juce::File& source, const juce::File& destination)
{
    if (std::rename (source.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0)
        return true;
    return source.moveFileTo (destination);
}

/** True for a file in a processor's own pack ("Presets/<processor>/User/..."): the user's
    presets, which exist nowhere else. */
bool isInUsersOwnPack (const juce::File& file)
{
    const auto parts = juce::StringArray::fromTokens (file.getRelativePathFrom (userPresetsFolder), "/", "");
    return file.isAChildOf (userPresetsFolder) && parts.size() > 2 && parts[1] == "User";
}

/** Moves a finished download into place. A fetched copy replaces an older fetched one, but
    never a file of the user's own: that stays and the download goes beside it. */
juce::File placeDownload (const juce::File& temporary, const juce::File& destination)
{
    if (destination.existsAsFile() && isInUsersOwnPack (destination))
        return SafeFiles::placeWithoutReplacing (temporary, destination);
    return replaceFile (temporary, destination) ? destination : juce::File();
}
/*  Deletes the clients their views let go of, one after the other, on a thread of its own:
    the network layer takes up to a second to notice a cancel, and that wait is never the
    message thread's. The answers an idle client stored are freed there too: an answer of
    thousands of entries takes longer to free than a frame lasts. It is joined at exit, by
    then within about a second. */
class ClientCloser
{
public:
    static ClientCloser& get()
    {
        static ClientCloser closer;
        return closer;
    }

    void close (API_Adaptor* client)
    {
        post ([client] { delete client; });  // its threads were told to stop: this waits for them to let go
    }

    void release (juce::Array<API_Adaptor::Response, juce::CriticalSection>&& answers)
    {
        post ([released = std::move (answers)]() mutable { released.clear(); });
    }

private:
    ~ClientCloser()
    {
        worker.stop();
        for (auto& job : jobs)  // left when the process ended: the worker is gone, run them here
            job();
    }

    void post (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            jobs.push_back (std::move (job));
        }
        worker.wake();
    }

    void runQueued()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> guard (mutex);
                if (jobs.empty())
                    return;
                job = std::move (jobs.front());
                jobs.pop_front();
            }
            job();
            job = nullptr;  // what it held goes here too
        }
    }

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    SignalledWorker worker { "Web client closer", [this] (SignalledWorker&) { runQueued(); } };
};
} // namespace

juce::ValueTree API_Adaptor::userData { ID::userData };

//==============================================================================
bool API_Adaptor::setServiceBaseUrl (const juce::String& base)
{
    const auto normalised = normalisedBase (base);
    if (! ServicePolicy::isAcceptableBaseUrl (normalised))
        return false;
    auto& settings = clientSettings();
    const juce::ScopedLock sl (settings.lock);
    settings.baseUrl = normalised;
    return true;
}

juce::String API_Adaptor::getServiceBaseUrl()
{
    auto& settings = clientSettings();
    const juce::ScopedLock sl (settings.lock);
    return settings.baseUrl;
}

juce::URL API_Adaptor::endpoint (const juce::String& path)
{
    const auto base = getServiceBaseUrl();
    return base.isEmpty() ? juce::URL() : juce::URL (base + path);
}

juce::String API_Adaptor::getPlaceholderEmail()
{
    return SharedDataConfig::placeholderEmail;
}

void API_Adaptor::setNotificationHandler (std::function<void (const juce::String&)> handler)
{
    auto& settings = clientSettings();
    const juce::ScopedLock sl (settings.lock);
    settings.notifier = std::move (handler);
}

void API_Adaptor::notify (const juce::String& text)
{
    std::function<void (const juce::String&)> handler;
    {
        auto& settings = clientSettings();
        const juce::ScopedLock sl (settings.lock);
        handler = settings.notifier;
    }
    if (handler)
        handler (text);
    else
        showNotification (text);
}

void API_Adaptor::setUserData (juce::ValueTree user)
{
    userData = user;
}

juce::String API_Adaptor::staticEmail()
{
    // The placeholder stands for nobody: it is never sent as a user's address.
    const auto email = userData.getProperty (ID::email).toString();
    return email == getPlaceholderEmail() ? juce::String() : email;
}

bool API_Adaptor::hasStoredEmail()
{
    return userData.hasProperty (ID::email) && userData.getProperty (ID::email).toString() != getPlaceholderEmail();
}

int API_Adaptor::userNumber()
{
    return (int) userData.getProperty (ID::id, -1);
}

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    juce::Thread::addListener (this);
    responses.ensureStorageAllocated (4);

    if (crashLogFile().existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    shuttingDown = true;
    stopTimer();
    stopWorker();
    stopTimer();  // the worker may have started it again before it left
    juce::Thread::removeListener (this);

    masterReference.clear();
    shutDownDownloads();
}

void API_Adaptor::stopWorker()
{
    // Aborts the request in flight (exitSignalSent) and lets the worker leave by itself: it
    // watches for the request wherever it is, the answer's conversion included, and is never
    // killed.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void API_Adaptor::abandonWork()
{
    shuttingDown = true;
    stopTimer();
    // No change message may reach the client once another thread deletes it: a pending one
    // is delivered now (to nobody), and without listeners no new one is sent.
    removeAllChangeListeners();
    dispatchPendingMessages();
    signalThreadShouldExit();  // cancels the request in flight
    abortSynchronousCalls();
    const juce::ScopedLock sl (downloadLock);
    for (auto& task : downloadTasks)
        if (auto* ours = dynamic_cast<ServiceDownloadTask*> (task.get()))
            ours->abort();
}

bool API_Adaptor::hasLetGo()
{
    return ! isThreadRunning() && getNumRunningDownloads() == 0;
}

void API_Adaptor::dispose (API_Adaptor* client)
{
    if (client == nullptr)
        return;
    client->abandonWork();
    if (client->hasLetGo())
    {
        juce::Array<Response, juce::CriticalSection> answers;
        {
            const juce::ScopedLock sl (client->responses.getLock());
            answers.swapWith (client->responses);
        }
        delete client;
        ClientCloser::get().release (std::move (answers));
    }
    else
    {
        ClientCloser::get().close (client);
    }
}

void API_Adaptor::exitSignalSent()
{
    workerExchange.cancel();
}

void API_Adaptor::shutDownDownloads()
{
    std::vector<std::unique_ptr<ServiceDownloadTask>> tasks;
    {
        const juce::ScopedLock sl (downloadLock);
        tasks.swap (downloadTasks);
    }
    for (auto& task : tasks)  // abort all first, so they wind down in parallel
        if (auto* ours = dynamic_cast<ServiceDownloadTask*> (task.get()))
            ours->abort();
    tasks.clear();
}

//==============================================================================
void API_Adaptor::addRequest (juce::URL url, int kind, juce::String target)
{
    if (url.isEmpty() || shuttingDown)
        return;

    const auto address = url.toString (true);
    {
        const juce::ScopedLock sl (queue.getLock());
        for (int i = queue.size(); --i >= 0;)
            if (queue.getReference (i).url.toString (true) == address)
                return;
        queue.add ({ std::move (url), kind, std::move (target) });
    }

    if (isThreadRunning())
        startTimer (100);
    else
        startThread();
}

void API_Adaptor::run()
{
    workerExchange.reset();
    if (! shuttingDown)
        startTimer (100);

    while (! threadShouldExit())
    {
        QueuedRequest next;
        {
            const juce::ScopedLock sl (queue.getLock());
            if (queue.isEmpty())
                return;
            next = queue.removeAndReturn (0);
        }

        if (next.kind == post || next.kind == longPost)
        {
            longPostRunning = next.kind == longPost;
            // A long post's service may think for long before its first byte: no stall time-out.
            workerExchange.setStallTimeout (next.kind == longPost ? 0 : postStallTimeoutMs);
            const auto result = workerExchange.perform (next.url, true, next.kind == longPost ? longPostTimeoutMs
                                                                                             : postTimeoutMs);
            workerExchange.setStallTimeout (0);
            longPostRunning = false;
            if (threadShouldExit())
                return;  // the answer of an abandoned request is dropped
            storeResponse (next.url, result.body, result.status);
        }
        else if (next.kind == download)
        {
            startDownload (next.url, next.target);
        }
        else if (next.kind == crashReport)
        {
            deliverCrashReport (next.url, workerExchange);
            if (threadShouldExit())
                return;
        }
        else if (next.kind == purchase || next.kind == profileUpload)
        {
            const auto result = workerExchange.perform (next.url, true, next.kind == purchase ? purchaseDeadlineMs
                                                                                             : profileUploadDeadlineMs);
            if (threadShouldExit())
                return;  // cut off at shutdown: nothing is reported
            if (next.kind == purchase)
                completePurchase (next.url, result);
            else
                completeProfileUpload (result);
        }

        sendChangeMessage();
    }
}

void API_Adaptor::timerCallback()
{
    if (! isThreadRunning())
    {
        stopTimer();
        serviceQueue();
    }
}

void API_Adaptor::serviceQueue()
{
    if (! queue.isEmpty() && ! isThreadRunning() && ! shuttingDown)
        startThread();
    removeExpiredResponses();
}

//==============================================================================
API_Adaptor::Response API_Adaptor::storeResponse (juce::URL url, juce::String text, int status)
{
    Response response;
    response.status = status;
    response.url = url;
    response.time = juce::Time::getMillisecondCounter();

    // An error page is never an answer: it keeps its status but no body and no tree.
    if (status >= 200 && status < 300)
    {
        response.text = text;
        // Converting the largest answer takes a good part of a second on a busy machine: a
        // thread asked to exit (this client's worker, or whichever worker made the call) stops
        // converting at once. A conversion cut short is no answer: nothing is stored.
        const auto converted = JsonToJuceReader().parse (text, response.tree,
                                                         [] { return juce::Thread::currentThreadShouldExit(); });
        if (converted == JsonToJuceReader::Outcome::stopped)
        {
            HandedOffWork::release (std::exchange (response.tree, juce::ValueTree (ID::response)));
            return {};
        }
    }

    if (shuttingDown || text.startsWith ("file"))
        return response;

    const auto address = url.toString (true);
    {
        const juce::ScopedLock sl (responses.getLock());
        for (int i = responses.size(); --i >= 0;)
            if (responses.getReference (i).url.toString (true) == address)
                responses.remove (i);
        responses.add (response);
    }

    if (onResponse)
        onResponse();
    return response;
}

HttpResult API_Adaptor::synchronousPost (const juce::URL& url, int timeoutMs)
{
    HttpExchange exchange;
    {
        const juce::ScopedLock sl (synchronousLock);
        if (synchronousCallsAborted)
            return {};
        synchronousExchanges.add (&exchange);
    }

    auto result = exchange.perform (url, true, timeoutMs);

    const juce::ScopedLock sl (synchronousLock);
    synchronousExchanges.removeFirstMatchingValue (&exchange);
    return result;
}

void API_Adaptor::abortSynchronousCalls()
{
    const juce::ScopedLock sl (synchronousLock);
    synchronousCallsAborted = true;
    for (auto* exchange : synchronousExchanges)
        exchange->cancel();
}

void API_Adaptor::allowSynchronousCalls()
{
    const juce::ScopedLock sl (synchronousLock);
    synchronousCallsAborted = false;
}

API_Adaptor::Response API_Adaptor::postAndStore (const juce::URL& url, int timeoutMs, bool broadcast)
{
    const auto result = synchronousPost (url, timeoutMs);
    auto response = storeResponse (url, result.body, result.status);
    if (broadcast)
        sendChangeMessage();
    return response;
}

API_Adaptor::Response API_Adaptor::request (juce::URL url, bool sync)
{
    if (getServiceBaseUrl().isEmpty() || url.isEmpty())
        return {};

    if (! sync)
    {
        addRequest (url, post, {});
        return {};
    }
    return postAndStore (url, syncRequestTimeoutMs, true);
}

juce::Array<API_Adaptor::Response, juce::CriticalSection> API_Adaptor::copyResponses()
{
    if (responses.size() > 9)
        removeExpiredResponses();
    return responses;
}

API_Adaptor::Response API_Adaptor::getLastResponse()
{
    const juce::ScopedLock sl (responses.getLock());
    return responses.isEmpty() ? Response() : responses.getLast();
}

void API_Adaptor::removeResponse (Response r)
{
    const auto address = r.url.toString (true);
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (address))
            responses.remove (i);
}

void API_Adaptor::removeExpiredResponses()
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (now - responses.getReference (i).time) > responseLifetimeMs)
            responses.remove (i);
}

bool API_Adaptor::isUsersAction (int kind)
{
    return kind == purchase || kind == profileUpload || kind == crashReport;
}

void API_Adaptor::clearQueues()
{
    responses.clear();
    const juce::ScopedLock sl (queue.getLock());
    for (int i = queue.size(); --i >= 0;)
        if (! isUsersAction (queue.getReference (i).kind))
            queue.remove (i);
}

//==============================================================================
bool API_Adaptor::isDownloading (juce::String path)
{
    const juce::ScopedLock sl (downloadLock);
    for (auto& task : downloadTasks)
    {
        if (task == nullptr || task->isDone())
            continue;
        if (path.isEmpty())
            return true;
        if (auto* ours = dynamic_cast<ServiceDownloadTask*> (task.get()); ours != nullptr && ours->writesTo (path))
            return true;
    }
    return false;
}

int API_Adaptor::getNumRunningDownloads()
{
    const juce::ScopedLock sl (downloadLock);
    return (int) std::count_if (downloadTasks.begin(), downloadTasks.end(),
                                [] (auto& task) { return task != nullptr && ! task->isDone(); });
}

bool API_Adaptor::hasUnfinishedWork()
{
    // In this order: the worker leaves only once the queue is empty and every download it
    // took is started, and a download counts as running until its file is in place.
    return getNumQueuedRequests() > 0 || isThreadRunning() || getNumRunningDownloads() > 0;
}

bool API_Adaptor::queueDownload (juce::URL url, juce::String targetPath)
{
    if (shuttingDown || ! ServicePolicy::isAllowedDownloadUrl (url, getServiceBaseUrl()))
        return false;
    if (! juce::File::isAbsolutePath (targetPath) || ! isInsideDataFolders (juce::File (targetPath)))
        return false;
    if (isDownloading (targetPath))
        return false;

    juce::File (targetPath).getParentDirectory().createDirectory();
    addRequest (url, download, targetPath);
    return true;
}

void API_Adaptor::startDownload (juce::URL url, juce::String targetPath)
{
    if (shuttingDown || ! ServicePolicy::isAllowedDownloadUrl (url, getServiceBaseUrl()))
        return;
    if (! juce::File::isAbsolutePath (targetPath) || ! isInsideDataFolders (juce::File (targetPath)))
        return;

    auto target = juce::File (targetPath);
    if (target.getFileName().containsChar ('_'))
        target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));

    // Presets are fetched again to update them; any other file already present is kept.
    const bool isPreset = target.getFileExtension().equalsIgnoreCase (".fx");
    if (target.existsAsFile() && ! isPreset)
        return;

    // Everything is written to a temporary sibling first and moved into place when complete.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".tmp");

    const juce::ScopedLock sl (downloadLock);
    if (isDownloading (temporary.getFullPathName()) || isDownloading (target.getFullPathName()))
        return;

    auto slot = std::find_if (downloadTasks.begin(), downloadTasks.end(),
                              [] (auto& t) { return t == nullptr || t->isDone(); });
    if (slot == downloadTasks.end() && downloadTasks.size() >= (size_t) maxDownloadTasks)
        return;  // the limit of concurrent downloads: this one does not run

    auto task = std::make_unique<ServiceDownloadTask> (url, temporary, target, this, downloadStallTimeoutMs);
    if (slot != downloadTasks.end())
        *slot = std::move (task);
    else
        downloadTasks.push_back (std::move (task));
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    auto* ours = dynamic_cast<ServiceDownloadTask*> (task);
    const auto temporary = task->getTargetLocation();
    const bool complete = success && ours != nullptr && task->statusCode() >= 200 && task->statusCode() < 300
                          && ! shuttingDown && temporary.existsAsFile();

    if (const auto placed = complete ? placeDownload (temporary, ours->getFinalFile()) : juce::File(); placed != juce::File())
        storeResponse (juce::URL (placed), placed.getFullPathName());
    else
        temporary.deleteFile();

    downloadProgress = 0;
    if (! shuttingDown)
        sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total)
{
    const auto percent = total == 0 ? 100 : (int) ((double) downloaded * 100.0 / (double) total);
    downloadProgress = juce::jlimit (0, 100, percent);
}
