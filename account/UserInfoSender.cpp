#include "account/UserInfoSender.h"

#include "framework/PropertyIds.h"
#include "web/API_Adaptor.h"
#include "web/HttpExchange.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
#endif

JUCE_IMPLEMENT_SINGLETON (UserInfoSender)

struct UserInfoSender::Poster
{
    std::mutex mutex;
    std::condition_variable changed;  // work queued, stopping, or the thread finished
    std::deque<juce::URL> queue;
    bool posting = false, stopping = false, finished = false;
    HttpExchange exchange;
    std::thread thread;

    static void run (std::shared_ptr<Poster> self)
    {
        self->postQueued();
        const std::lock_guard<std::mutex> guard (self->mutex);
        self->finished = true;
        self->changed.notify_all();
    }

    void postQueued()
    {
        for (;;)
        {
            juce::URL next;
            {
                std::unique_lock<std::mutex> guard (mutex);
                changed.wait (guard, [this] { return stopping || ! queue.empty(); });
                if (stopping)
                    return;
                next = queue.front();
                queue.pop_front();
                posting = true;
            }
            const bool taken = exchange.perform (next, true, postTimeoutMs).succeeded();
            const std::lock_guard<std::mutex> guard (mutex);
            posting = false;
            if (! taken && ! stopping)
                juce::MessageManager::callAsync ([] { API_Adaptor::notify ("connection error"); });
        }
    }
};

namespace
{
/** Keeps the code of this module (the plug-in, when a host loaded it) mapped for the rest of
    the process, so a thread left to end on its own never runs code a host has unloaded. */
void keepThisModuleLoaded()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    Dl_info info;
    if (dladdr (reinterpret_cast<void*> (&keepThisModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
   #endif
}

/** Where the thread may be left to end alone: the module can be kept loaded. */
constexpr bool canLeaveThreadBehind()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    return true;
   #else
    return false;
   #endif
}
} // namespace

UserInfoSender::UserInfoSender() : poster (std::make_shared<Poster>()) {}

UserInfoSender::~UserInfoSender()
{
    {
        const std::lock_guard<std::mutex> guard (poster->mutex);
        poster->stopping = true;
        poster->queue.clear();
        poster->changed.notify_all();
    }
    poster->exchange.cancel();  // the post in flight is abandoned, one not started yet fails at once

    if (poster->thread.joinable())
    {
        bool finished;
        {
            std::unique_lock<std::mutex> guard (poster->mutex);
            finished = poster->changed.wait_for (guard, std::chrono::milliseconds (unloadWaitMs),
                                                 [this] { return poster->finished; });
        }
        if (finished || ! canLeaveThreadBehind())
        {
            poster->thread.join();
        }
        else
        {
            keepThisModuleLoaded();
            poster->thread.detach();  // it holds the poster and frees it when it ends
        }
    }
    clearSingletonInstance();
}

void UserInfoSender::send (const juce::ValueTree& details)
{
    const auto email = API_Adaptor::userData.getProperty (ID::email).toString();
    if (email.isEmpty() || email == API_Adaptor::getPlaceholderEmail())
        return;
    auto url = API_Adaptor::endpoint ("registration/set_user_info/").withParameter ("user_email", email);
    if (url.isEmpty())
        return;
    for (int i = 0; i < details.getNumProperties(); ++i)
    {
        const auto name = details.getPropertyName (i);
        url = url.withParameter (name.toString(), details[name].toString());
    }
    const std::lock_guard<std::mutex> guard (poster->mutex);
    poster->queue.push_back (url);
    if (! poster->thread.joinable())
        poster->thread = std::thread (&Poster::run, poster);
    poster->changed.notify_all();
}

bool UserInfoSender::isBusy() const
{
    const std::lock_guard<std::mutex> guard (poster->mutex);
    return ! poster->queue.empty() || poster->posting;
}
