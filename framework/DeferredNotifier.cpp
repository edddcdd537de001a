#include "DeferredNotifier.h"

#include <mutex>

/** What delivers the posted callbacks on the message thread: a process-wide timer, or an open
    editor's display ticks while they keep coming. */
class DeferredDelivery
{
public:
    static DeferredDelivery& get()
    {
        static DeferredDelivery delivery;
        return delivery;
    }

    /** Starts the timer when none runs and a message manager exists (any thread). */
    void startTimerIfNeeded()
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (timer == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            timer = new DeliveryTimer (*this);
            timer->startTimer (intervalMs);
        }
    }

    void deliverFromDisplay()
    {
        lastDisplayTickMs = juce::Time::getMillisecondCounterHiRes();
        PostedCallback::deliverPending();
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
        explicit DeliveryTimer (DeferredDelivery& owner) : delivery (owner) {}
        ~DeliveryTimer() override
        {
            stopTimer();
            delivery.forget (this);
        }
        void timerCallback() override { delivery.timerCallback(); }
        DeferredDelivery& delivery;
    };

    ~DeferredDelivery()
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
        PostedCallback::deliverPending();
        setTimerInterval (intervalMs);
    }

    std::mutex lock;
    DeliveryTimer* timer = nullptr; // owned by JUCE's shutdown list
    bool displayDelivers = false;
    double lastDisplayTickMs = -1.0e9;
};

DeferredNotifier::DeferredNotifier (std::function<void()> callbackOnMessageThread)
    : posted (std::move (callbackOnMessageThread))
{
    DeferredDelivery::get().startTimerIfNeeded();
}

void DeferredNotifier::postOrRunNow()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        posted.runNow();
    else
        posted.post();
}

void DeferredNotifier::deliverNowIfPending()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        posted.runIfPending();
}

void DeferredNotifier::deliverAllPending()
{
    PostedCallback::deliverPending();
}

void DeferredNotifier::deliverFromDisplayTick()
{
    DeferredDelivery::get().deliverFromDisplay();
}

bool DeferredNotifier::isDeliveredByDisplayTick()
{
    return DeferredDelivery::get().isDisplayDelivering();
}
