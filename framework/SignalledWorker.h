#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/*  A named worker thread that sleeps until it is woken and then runs its body once per
    wake-up. A wake-up that arrives while the body runs is not lost: the body runs again.
    It is stopped by asking and joining, never killed, so a body that holds a lock always
    releases it; bodies test threadShouldExit() often enough for that to be quick. */
class SignalledWorker : public juce::Thread
{
public:
    SignalledWorker (const juce::String& name, std::function<void (SignalledWorker&)> bodyToRun)
        : juce::Thread (name), body (std::move (bodyToRun)) {}

    ~SignalledWorker() override { stop(); }

    /** Starts the thread when needed and has it run its body (again). Any thread. */
    void wake()
    {
        pending = true;
        if (! isThreadRunning() && ! threadShouldExit())
            startThread();
        notify();
    }

    /** Asks the thread to finish, without waiting: a body under way sees threadShouldExit(). */
    void askToStop()
    {
        signalThreadShouldExit();
        notify();
    }

    /** Asks the thread to finish and waits until it has. */
    void stop()
    {
        askToStop();
        waitForThreadToExit (-1);
    }

    /** True from a wake-up until the body has finished the work asked for. */
    bool isBusy() const noexcept { return pending.load() || running.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (pending.exchange (false))
            {
                running = true;
                body (*this);
                running = false;
                continue;
            }
            wait (-1);
        }
    }

    std::function<void (SignalledWorker&)> body;
    std::atomic<bool> pending { false }, running { false };
};
