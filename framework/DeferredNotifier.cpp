#include "DeferredNotifier.h"

#include <algorithm>
#include <vector>

class DeferredNotifierRegistry : private juce::Timer
{
public:
    static DeferredNotifierRegistry& get()
    {
        static DeferredNotifierRegistry registry;
        return registry;
    }

    void add (DeferredNotifier* notifier)
    {
        const juce::ScopedLock sl (lock);
        notifiers.push_back (notifier);
        if (! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (intervalMs);
    }

    void remove (DeferredNotifier* notifier)
    {
        const juce::ScopedLock sl (lock);
        if (delivering)
        {
            // A callback deleted a notifier: leave the slot empty and compact after delivery.
            std::replace (notifiers.begin(), notifiers.end(), notifier, (DeferredNotifier*) nullptr);
            return;
        }
        notifiers.erase (std::remove (notifiers.begin(), notifiers.end(), notifier), notifiers.end());
    }

    void deliver()
    {
        const juce::ScopedLock sl (lock);
        if (delivering)
            return;
        // Lowered before the visit: a post during it raises it again, so its notifier is
        // visited at the next delivery if this one passed it already.
        if (! DeferredNotifier::anyPending.exchange (false, std::memory_order_acq_rel))
            return;
        delivering = true;
        for (size_t i = 0; i < notifiers.size(); ++i)
        {
            auto* notifier = notifiers[i];
            if (notifier != nullptr && notifier->pending.load (std::memory_order_relaxed)
                && notifier->pending.exchange (false, std::memory_order_acq_rel))
                if (notifier->callback)
                    notifier->callback();
        }
        delivering = false;
        notifiers.erase (std::remove (notifiers.begin(), notifiers.end(), nullptr), notifiers.end());
    }

    void deliverFromDisplay()
    {
        lastDisplayTickMs = juce::Time::getMillisecondCounterHiRes();
        deliver();
        // The display's ticks deliver now; the timer only watches for them stopping.
        displayDelivers = true;
        if (getTimerInterval() != watchdogIntervalMs)
            startTimer (watchdogIntervalMs);
    }

    bool isDisplayDelivering() const noexcept { return displayDelivers; }

private:
    static constexpr int intervalMs = 15;
    // While display ticks deliver, the timer wakes four times a second only to see that they
    // still come; once they stop it delivers within a quarter second, then every 15 ms.
    static constexpr int watchdogIntervalMs = 250;
    static constexpr double displayStaleAfterMs = 50.0;

    ~DeferredNotifierRegistry() override { stopTimer(); }

    void timerCallback() override
    {
        if (displayDelivers && juce::Time::getMillisecondCounterHiRes() - lastDisplayTickMs < displayStaleAfterMs)
            return;
        // No display tick of late (the editor closed or hid): the timer delivers again.
        displayDelivers = false;
        deliver();
        if (getTimerInterval() != intervalMs)
            startTimer (intervalMs);
    }

    juce::CriticalSection lock;
    std::vector<DeferredNotifier*> notifiers;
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
