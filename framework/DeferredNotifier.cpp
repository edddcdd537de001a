#include "DeferredNotifier.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class DeferredNotifierRegistry
{
public:
    static DeferredNotifierRegistry& get()
    {
        static DeferredNotifierRegistry registry;
        return registry;
    }

    void add (DeferredNotifier* notifier)
    {
        const std::lock_guard<std::mutex> sl (lock);
        notifiers.push_back (notifier);
        if (timer == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            timer = new DeliveryTimer (*this);
            timer->startTimer (intervalMs);
        }
    }

    void remove (DeferredNotifier* notifier)
    {
        std::unique_lock<std::mutex> sl (lock);
        // Once this returns the callback must not be running: another thread waits for a call
        // in progress (the callback itself, or one it calls, may delete its own notifier).
        calledBack.wait (sl, [&]
        {
            return running != notifier || deliveringThread == std::this_thread::get_id();
        });
        if (delivering)
        {
            // Left as an empty slot and compacted after delivery, so the visit's index stays valid.
            std::replace (notifiers.begin(), notifiers.end(), notifier, (DeferredNotifier*) nullptr);
            return;
        }
        notifiers.erase (std::remove (notifiers.begin(), notifiers.end(), notifier), notifiers.end());
    }

    void deliver()
    {
        std::unique_lock<std::mutex> sl (lock);
        if (delivering)
            return;
        // Lowered before the visit: a post during it raises it again, so its notifier is
        // visited at the next delivery if this one passed it already.
        if (! DeferredNotifier::anyPending.exchange (false, std::memory_order_acq_rel))
            return;
        delivering = true;
        deliveringThread = std::this_thread::get_id();
        for (size_t i = 0; i < notifiers.size(); ++i)
        {
            auto* notifier = notifiers[i];
            if (notifier == nullptr || ! notifier->pending.load (std::memory_order_relaxed)
                || ! notifier->pending.exchange (false, std::memory_order_acq_rel) || ! notifier->callback)
                continue;

            // Callbacks run without the lock: one may stop a worker thread that is just now
            // building or destroying notifiers, which must not wait for this delivery.
            running = notifier;
            sl.unlock();
            notifier->callback();
            sl.lock();
            running = nullptr;
            calledBack.notify_all();
        }
        delivering = false;
        deliveringThread = {};
        notifiers.erase (std::remove (notifiers.begin(), notifiers.end(), nullptr), notifiers.end());
    }

    void deliverFromDisplay()
    {
        lastDisplayTickMs = juce::Time::getMillisecondCounterHiRes();
        deliver();
        // The display's ticks deliver now; the timer only watches for them stopping.
        displayDelivers = true;
        setTimerInterval (watchdogIntervalMs);
    }

    bool isDisplayDelivering() const noexcept { return displayDelivers; }

private:
    static constexpr int intervalMs = 15;
    // While display ticks deliver, the timer wakes four times a second only to see that they
    // still come; once they stop it delivers within a quarter second, then every 15 ms.
    static constexpr int watchdogIntervalMs = 250;
    static constexpr double displayStaleAfterMs = 50.0;

    /** The delivering timer. JUCE deletes it when it shuts down (in a plug-in: once the host has
        released every instance and the factory, as after a scan), while its timer thread still
        stands, and the host may then start JUCE afresh in the same process: the next notifier
        built starts a new timer under the new message manager. */
    struct DeliveryTimer : juce::Timer, juce::DeletedAtShutdown
    {
        explicit DeliveryTimer (DeferredNotifierRegistry& owner) : registry (owner) {}
        ~DeliveryTimer() override
        {
            stopTimer();
            registry.forget (this);
        }
        void timerCallback() override { registry.timerCallback(); }
        DeferredNotifierRegistry& registry;
    };

    ~DeferredNotifierRegistry()
    {
        std::unique_lock<std::mutex> sl (lock);
        if (auto* last = timer)
        {
            sl.unlock();
            delete last;
        }
    }

    void forget (DeliveryTimer* gone)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (timer == gone)
            timer = nullptr;
        displayDelivers = false;
    }

    /** Message thread (the display tick or the timer itself). */
    void setTimerInterval (int ms)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (timer != nullptr && timer->getTimerInterval() != ms)
            timer->startTimer (ms);
    }

    void timerCallback()
    {
        if (displayDelivers && juce::Time::getMillisecondCounterHiRes() - lastDisplayTickMs < displayStaleAfterMs)
            return;
        // No display tick of late (the editor closed or hid): the timer delivers again.
        displayDelivers = false;
        deliver();
        setTimerInterval (intervalMs);
    }

    std::mutex lock;
    DeliveryTimer* timer = nullptr; // owned by JUCE's shutdown list
    std::condition_variable calledBack;
    std::vector<DeferredNotifier*> notifiers;
    DeferredNotifier* running = nullptr;
    std::thread::id deliveringThread;
    bool delivering = false;
    bool displayDelivers = false;
    double lastDisplayTickMs = -1.0e9;
};

DeferredNotifier::DeferredNotifier (std::function<void()> callbackOnMessageThread)
    : callback (std::move (callbackOnMessageThread))
{
    DeferredNotifierRegistry::get().add (this);
}

DeferredNotifier::~DeferredNotifier()
{
    DeferredNotifierRegistry::get().remove (this);
}

void DeferredNotifier::postOrRunNow()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        pending.store (false);
        if (callback)
            callback();
    }
    else
    {
        post();
    }
}

void DeferredNotifier::deliverNowIfPending()
{
    if (juce::MessageManager::existsAndIsCurrentThread() && pending.exchange (false, std::memory_order_acq_rel) && callback)
        callback();
}

void DeferredNotifier::deliverAllPending()
{
    DeferredNotifierRegistry::get().deliver();
}

void DeferredNotifier::deliverFromDisplayTick()
{
    DeferredNotifierRegistry::get().deliverFromDisplay();
}

bool DeferredNotifier::isDeliveredByDisplayTick()
{
    return DeferredNotifierRegistry::get().isDisplayDelivering();
}
