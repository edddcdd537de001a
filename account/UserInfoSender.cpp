/*
 * Queues user details as ready-made URLs and posts them one after another from a single worker
 * thread. send() builds the URL and wakes the worker; postQueued() takes the oldest entry and
 * performs it. The queue and both flags are shared under one mutex, which is free during the
 * network call. Destruction sets the stop flag first, then cancels the exchange, then joins.
 */
#include "account/UserInfoSender.h"

#include "framework/PropertyIds.h"
#include "web/API_Adaptor.h"
#include "web/HttpExchange.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>


JUCE_IMPLEMENT_SINGLETON (UserInfoSender)

struct UserInfoSender::Poster
{
    std::mutex mutex;
    std::condition_variable changed;  // work queued, or stopping
    std::deque<juce::URL> queue;
    bool posting = false, stopping = false;
    HttpExchange exchange;
    std::thread thread;

    // The shared pointer is taken by value, so the thread holds its own reference to the state it
    // works on.
    static void run (std::shared_ptr<Poster> self) { self->postQueued(); }

    void postQueued()
    {
        for (;;)
        {
            juce::URL next;
            {
                std::unique_lock<std::mutex> guard (mutex);
                // The condition is tested before waiting, so work queued before the thread got
                // here is not missed.
                changed.wait (guard, [this] { return stopping || ! queue.empty(); });
                if (stopping)
                    return;
                next = queue.front();
                queue.pop_front();
                // Set under the same lock as the pop, so isBusy() cannot see an empty queue while
                // a post is about to start.
                posting = true;
            }
            const bool taken = exchange.perform (next, true, postTimeoutMs).succeeded();
            const std::lock_guard<std::mutex> guard (mutex);
            posting = false;
            // The notice is handed to the message thread; a post that fails because of the
            // shutdown stays silent.
            if (! taken && ! stopping)
                juce::MessageManager::callAsync ([] { API_Adaptor::notify ("connection error"); });
        }
    }
};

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

    // The cancel closes the connection wherever the post is (within milliseconds), so the
    // thread is waited for, never left behind or killed.
    if (poster->thread.joinable())
        poster->thread.join();
    clearSingletonInstance();
}

void UserInfoSender::send (const juce::ValueTree& details)
{
    const auto email = API_Adaptor::userData.getProperty (ID::email).toString();
    if (email.isEmpty() || email == API_Adaptor::getPlaceholderEmail())
        return;
    auto url = API_Adaptor::endpoint ("registration/set_user_info/").withParameter ("user_email", email);
    // isEmpty() looks at the address without its parameters, so an empty endpoint is still noticed
    // after the e-mail was added.
    if (url.isEmpty())
        return;
    for (int i = 0; i < details.getNumProperties(); ++i)
    {
        const auto name = details.getPropertyName (i);
        url = url.withParameter (name.toString(), details[name].toString());
    }
    const std::lock_guard<std::mutex> guard (poster->mutex);
    poster->queue.push_back (url);
    // The first send starts the thread, which then waits between posts, so later sends find it
    // joinable and only wake it.
    if (! poster->thread.joinable())
        poster->thread = std::thread (&Poster::run, poster);
    poster->changed.notify_all();
}

bool UserInfoSender::isBusy() const
{
    const std::lock_guard<std::mutex> guard (poster->mutex);
    return ! poster->queue.empty() || poster->posting;
}
