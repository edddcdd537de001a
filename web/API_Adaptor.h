#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "web/HttpExchange.h"
#include "web/SearchQuery.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include "framework/PropertyIds.h"

class ServiceDownloadTask;

/*  The client of the maker's web service.

    Queued requests run one after the other, oldest first, on the adaptor's own
    "API connection" thread; synchronous calls run on the caller's thread. Every answer
    is kept as a Response (its JSON body converted into a "response" tree) until a
    listener removes it or it expires after 5 s, and listeners hear of new answers by
    change messages. Downloads run on their own threads, into temporary files that are
    moved into the data folders only when complete.

    The service's base address is a process-wide setting; while it is empty nothing is
    sent and every call fails the way a lost connection does. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener,
                    private juce::Thread::Listener
{
public:
    /** One stored answer. `status` holds the HTTP status (0 when nothing came back);
        `text` is the body, or a finished download's full path; `url` is the request's
        address with its parameters, or the downloaded file's "file" address. */
    struct Response
    {
        int status = 0;
        juce::String text;
        juce::Image image;
        juce::ValueTree tree { ID::response };
        juce::uint32 time = 0;
        juce::URL url;
    };

    enum RequestKind : int
    {
        post = 1,       // form post, 3 s connection and stall time-out (90 s in all)
        download = 3,   // download into `target`
        longPost = 4,   // form post, 150 s time-out
        crashReport = 5, // the crash report's upload (deliverCrashReport)
        purchase = 6,    // a purchase: its answer is reported and stored (20 s)
        profileUpload = 7 // the profile picture's upload: its outcome is reported (10 s)
    };

    struct QueuedRequest
    {
        juce::URL url;
        int kind = post;
        juce::String target;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    // Settings (process-wide)

    /** Sets the service's base address ("https://host/api/"); a trailing "/" is added.
        Refused (false, unchanged) unless empty, https, or http to a loopback host. */
    static bool setServiceBaseUrl (const juce::String& base);
    /** Starts as the environment variable SHARDLOOM_SERVICE_URL when that is acceptable. */
    static juce::String getServiceBaseUrl();
    /** The base address followed by the endpoint path; empty while no base is set. */
    static juce::URL endpoint (const juce::String& path);

    /** The e-mail that stands for nobody signed in; never sent as a user's address in look-ups. */
    static juce::String getPlaceholderEmail();

    /** Where user-facing messages ("Purchase Complete!", "connection error" ...) go. */
    static void setNotificationHandler (std::function<void (const juce::String&)> handler);
    static void notify (const juce::String& text);

    /** Makes the client's user tree refer to `user` (shared, not copied). */
    static void setUserData (juce::ValueTree user);
    static juce::ValueTree userData;

    //==============================================================================
    // Core

    void addRequest (juce::URL url, int kind, juce::String target);
    Response request (juce::URL url, bool sync);
    bool queueDownload (juce::URL url, juce::String targetPath);
    bool isDownloading (juce::String path);
    juce::Array<Response, juce::CriticalSection> copyResponses();
    Response getLastResponse();
    void removeResponse (Response r);
    void removeExpiredResponses();
    /** Empties the stored answers and the queued look-ups; purchases, uploads and the crash
        report the user's actions queued are kept. */
    void clearQueues();
    virtual void serviceQueue();
    Response storeResponse (juce::URL url, juce::String text, int status = 200);
    void startDownload (juce::URL url, juce::String targetPath);
    int getNumQueuedRequests() const { return queue.size(); }
    /** Download tasks that have not finished yet. */
    int getNumRunningDownloads();
    /** True while anything asked of the client is unfinished: a request queued or in the
        worker's hands (taken off the queue, its download not started yet), or a download
        whose file is not in place yet. */
    bool hasUnfinishedWork();

    /** Lets go of a client whose owner is going away without waiting for it: its request in
        flight and its downloads are abandoned at once, its listeners dropped, and it is
        deleted on a closing thread once its own threads have let go (within about a
        second). */
    static void dispose (API_Adaptor* client);
    struct Disposer
    {
        void operator() (API_Adaptor* client) const { dispose (client); }
    };
    /** A view's own client, disposed of (not joined) when the view goes. */
    using ViewClient = std::unique_ptr<API_Adaptor, Disposer>;

    /** Aborts the synchronous calls in flight on any thread (they fail within a second) and
        makes new ones fail at once, until allowSynchronousCalls(). A worker thread that is
        asked to stop uses it, so it is never left waiting for the service. */
    void abortSynchronousCalls();
    void allowSynchronousCalls();

    /** Asks the "API connection" thread to stop and waits until it has: the request in flight
        is abandoned, an answer being converted is dropped (neither stored nor announced), and
        what is still queued stays queued. The thread ends within milliseconds, never killed;
        a later request starts it again. */
    void stopWorker();

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override;

    //==============================================================================
    // Account and profile

    static juce::ValueTree registerUser (juce::String email, juce::String password, juce::String userName);
    static juce::ValueTree login (juce::String email, juce::String password);
    static juce::ValueTree loginWithGoogle (juce::String code, juce::String redirectUri, juce::String codeVerifier = {});
    juce::ValueTree getUserInfoById (int userId, bool sync);
    juce::ValueTree getUserInfoByEmail (juce::String email, bool sync);
    /** Queues the user's details; nothing waits for the service. */
    void setUserInfo (juce::ValueTree info);
    /** Queues the upload of the picture file; the worker reports "Profile Updated" or the
        failure (and e-mails the failure to the maker). */
    void uploadProfileImage (juce::String imagePath);

    /** The addresses of the account calls, for views that queue them (addRequest with
        `post`) so that the message thread never waits for the service. */
    static juce::URL registerUrl (const juce::String& email, const juce::String& password, const juce::String& userName);
    static juce::URL loginUrl (const juce::String& email, const juce::String& password);
    static juce::URL googleLoginUrl (const juce::String& code, const juce::String& redirectUri, const juce::String& codeVerifier);
    static juce::URL userInfoUrl (const juce::ValueTree& info);
    static juce::URL profileImageUrl (const juce::String& imagePath);

    //==============================================================================
    // Store

    void searchClips (SearchQuery q);
    void searchClipPacks (SearchQuery q);
    void searchPresets (SearchQuery q);
    void searchPresetPacks (SearchQuery q);
    void searchClipsInPack (int packId, int page);
    void requestPresetsInPack (int packId);
    void search (SearchQuery q, bool clearFirst);
    void requestNextPage();

    void requestClipPackInfo (int packId);
    void requestClipPackInfoByName (juce::String packName);
    void requestPresetPack (int packId);
    void requestPresetPackByName (juce::String productName, juce::String packName);
    Response getPresetInfoById (int presetId, bool sync);
    Response getPresetInfoByName (juce::String presetName, juce::String productName, bool sync);
    void requestClipInfo (int clipId, bool sync, bool owned);
    juce::ValueTree getClipInfoByFileName (juce::String fileName, bool sync, juce::String pack);
    /** The "filename" a look-up by file name sends: the name without characters outside a safe set. */
    static juce::String clipLookupFileName (const juce::String& fileName);

    /** Purchases are queued and run on the worker, never on the caller's thread: the
        outcome is shown as a notification, a new balance reaches the user tree on the
        message thread, and the answer is stored for the listeners. The pack purchase is
        true when it was sent. */
    void purchaseClip (int clipId);
    bool purchasePresetPack (int packId);
    void purchasePreset (int presetId);
    static constexpr int purchaseDeadlineMs = 20000;
    static constexpr int profileUploadDeadlineMs = 10000;

    Response uploadPreset (juce::ValueTree meta, juce::File presetFile, bool sync);

    //==============================================================================
    // Downloads

    static juce::File getCacheFileForUrl (juce::URL url, bool useFallbackRoot);
    /** Where a picture fetched for showing (web/PictureLoader) is kept: the same path as a
        download of the address, in the picture cache instead, a folder that nothing else
        writes. So no picture link can name a download (a bought clip, say) and replace it. */
    static juce::File getPictureCacheFileForUrl (juce::URL url);
    bool downloadToCache (juce::URL url);
    bool downloadUrlToCache (juce::String address);
    bool downloadPreset (juce::String presetName, juce::String productName, juce::String packName);
    bool downloadClip (int clipId, juce::String pack, bool owned);

    //==============================================================================
    // Updates, news, usage, crash report, error e-mail

    void requestCurrentVersions();
    void requestNews();
    void startSession (juce::String productName, float version);
    void sendCrashLog();
    static void sendErrorEmail (juce::String subject, juce::String message);
    static juce::URL errorEmailUrl (const juce::String& subject, const juce::String& message);

    /** "<system name> (64)" or "(32)". */
    static juce::String operatingSystemField();
    /** The crash report file a crash handler leaves in the per-user data root. */
    static juce::File crashLogFile();
    /** Uploads the crash report to `url` and deletes it once the service accepted it; the
        whole upload gives up after 4 s. */
    static bool deliverCrashReport (const juce::URL& url);
    static bool deliverCrashReport (const juce::URL& url, HttpExchange& exchange);
    static constexpr int crashReportDeadlineMs = 4000;
    /** A crash report beyond this is not sent (it stays for the user to look at). */
    static constexpr size_t crashReportMaxBytes = 4 * 1024 * 1024;

    //==============================================================================
    SearchQuery lastSearch;

    static constexpr int maxDownloadTasks = 32;
    static constexpr juce::uint32 responseLifetimeMs = 5000;

private:
    void exitSignalSent() override;
    HttpResult synchronousPost (const juce::URL& url, int timeoutMs);
    Response postAndStore (const juce::URL& url, int timeoutMs, bool broadcast);
    /** The purchases' common path: a user must be logged in (else "Not Logged In!"), then the
        item's purchase is queued for the user, or "Purchase Failed!" with no service to ask. */
    bool queuePurchase (const char* path, const char* itemField, int itemId, bool noItem = false);
    void completePurchase (const juce::URL& url, const HttpResult& result);
    void completeProfileUpload (const HttpResult& result);
    /** True for requests the user asked for, which a new search never drops. */
    static bool isUsersAction (int kind);
    void shutDownDownloads();
    void abandonWork();
    bool hasLetGo();

    static juce::String staticEmail();
    static bool hasStoredEmail();
    static int userNumber();
    juce::URL withLookupEmail (juce::URL url) const;

    std::vector<std::unique_ptr<ServiceDownloadTask>> downloadTasks;
    juce::CriticalSection downloadLock;
    juce::Array<QueuedRequest, juce::CriticalSection> queue;
    HttpExchange workerExchange;
    juce::CriticalSection synchronousLock;  // the list and flag below
    juce::Array<HttpExchange*> synchronousExchanges;
    bool synchronousCallsAborted = false;
    std::atomic<bool> shuttingDown { false };

    /** What goes out once per process, whichever client asks first: the usage session and the
        crash report. Tests start each case from a new process's position (tests/web/ApiAdaptorProbe.h). */
    static std::atomic<bool> sessionStarted, crashReportSent;
    friend struct ApiAdaptorProbe;

public:
    std::function<void()> onResponse;
    juce::Array<Response, juce::CriticalSection> responses;
    std::atomic<bool> longPostRunning { false };
    std::atomic<int> downloadProgress { 0 };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
