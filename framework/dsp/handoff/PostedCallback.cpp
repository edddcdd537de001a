#include "PostedCallback.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** Every PostedCallback of the process, and the delivery that visits them. */
class PostedCallbackRegistry
{
public:
    static PostedCallbackRegistry& get()
    {
        static PostedCallbackRegistry registry;
        return registry;
    }

    void add (PostedCallback* posted)
    {
        const std::lock_guard<std::mutex> sl (lock);
        callbacks.push_back (posted);
    }

    void remove (PostedCallback* posted)
    {
        std::unique_lock<std::mutex> sl (lock);
        // Once this returns the callback must not be running: another thread waits for a call
        // in progress (the callback itself, or one it calls, may delete its own PostedCallback).
        calledBack.wait (sl, [&]
        {
            return running != posted || deliveringThread == std::this_thread::get_id();
        });
        if (delivering)
        {
            // Left as an empty slot and compacted after delivery, so the visit's index stays valid.
            std::replace (callbacks.begin(), callbacks.end(), posted, (PostedCallback*) nullptr);
            return;
        }
        callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), posted), callbacks.end());
    }

    void deliver()
    {
        std::unique_lock<std::mutex> sl (lock);
        if (delivering)
            return;
        // Lowered before the visit: a post during it raises it again, so its callback is
        // visited at the next delivery if this one passed it already.
        if (! PostedCallback::anyPending.exchange (false, std::memory_order_acq_rel))
            return;
        delivering = true;
        deliveringThread = std::this_thread::get_id();
        for (size_t i = 0; i < callbacks.size(); ++i)
        {
            auto* posted = callbacks[i];
            if (posted == nullptr || ! posted->pending.load (std::memory_order_relaxed)
                || ! posted->pending.exchange (false, std::memory_order_acq_rel) || ! posted->callback)
                continue;

            // Callbacks run without the lock: one may stop a worker thread that is just now
            // building or destroying callbacks, which must not wait for this delivery.
            running = posted;
            sl.unlock();
            posted->runGuarded();
            sl.lock();
            running = nullptr;
            calledBack.notify_all();
        }
        delivering = false;
        deliveringThread = {};
        callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), nullptr), callbacks.end());
    }

private:
    std::mutex lock;
    std::condition_variable calledBack;
    std::vector<PostedCallback*> callbacks;
    PostedCallback* running = nullptr;
    std::thread::id deliveringThread;
    bool delivering = false;
};

PostedCallback::PostedCallback (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun))
{
    PostedCallbackRegistry::get().add (this);
}

PostedCallback::~PostedCallback()
{
    PostedCallbackRegistry::get().remove (this);
}

void PostedCallback::runNow()
{
    pending.store (false);
    if (callback)
        runGuarded();
}

void PostedCallback::runIfPending()
{
    if (pending.exchange (false, std::memory_order_acq_rel) && callback)
        runGuarded();
}

void PostedCallback::runGuarded() noexcept
{
    // What a callback calls is not all ours (a host's parameter listener, for one, may throw
    // while the host is still setting itself up). An exception must not end the delivering
    // thread: a plug-in's message thread that ends leaves it without timers, and its host
    // waiting forever for its message lock. The call is asked for again instead.
    try
    {
        callback();
    }
    catch (...)
    {
        post();
    }
}

void PostedCallback::deliverPending()
{
    PostedCallbackRegistry::get().deliver();
}
