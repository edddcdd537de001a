#include "framework/DeferredNotifier.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
/** A notifier whose callback counts its calls; posts come from a thread of their own, as the
    audio thread's would. */
struct CountingNotifier
{
    std::atomic<int> calls { 0 };
    DeferredNotifier notifier { [this] { ++calls; } };

    void postFromAnotherThread()
    {
        std::thread poster ([this] { notifier.post(); });
        poster.join();
    }

    bool arrives (int expectedCalls)
    {
        return testsupport::pumpUntil ([&] { return calls.load() >= expectedCalls; }, 60000);
    }
};

/** Lets display ticks that an earlier test gave go stale, so the timer delivers again. */
void waitForTheTimerToDeliver()
{
    EXPECT_TRUE (testsupport::pumpUntil ([] { return ! DeferredNotifier::isDeliveredByDisplayTick(); }, 60000));
}
} // namespace

TEST (DeferredNotifier, TheTimerDeliversWhenNoDisplayTicks)
{
    waitForTheTimerToDeliver();
    CountingNotifier counting;
    counting.postFromAnotherThread();
    EXPECT_TRUE (counting.notifier.isPending());
    EXPECT_TRUE (counting.arrives (1));
    EXPECT_FALSE (counting.notifier.isPending());

    // Several posts before a delivery make one call, not one per post.
    counting.notifier.post();
    counting.notifier.post();
    EXPECT_TRUE (counting.arrives (2));
    testsupport::pumpMessages (50);
    EXPECT_EQ (counting.calls.load(), 2);
}

TEST (DeferredNotifier, ADisplayTickDeliversAtOnceAndTheTimerTakesOverWhenTicksStop)
{
    waitForTheTimerToDeliver();
    CountingNotifier counting;

    // A tick delivers what is pending there and then, with no message-loop turn.
    counting.postFromAnotherThread();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (counting.calls.load(), 1);
    EXPECT_TRUE (DeferredNotifier::isDeliveredByDisplayTick());
    DeferredNotifier::deliverFromDisplayTick();   // nothing pending: no call
    EXPECT_EQ (counting.calls.load(), 1);

    // The ticks stop (the editor closed): a post still arrives, through the timer.
    counting.postFromAnotherThread();
    EXPECT_TRUE (counting.arrives (2));
    EXPECT_FALSE (DeferredNotifier::isDeliveredByDisplayTick());
    counting.postFromAnotherThread();
    EXPECT_TRUE (counting.arrives (3));
}

TEST (DeferredNotifier, ACallbackMayDeleteANotifierStillToBeVisited)
{
    std::unique_ptr<CountingNotifier> doomed;
    DeferredNotifier deleting { [&] { doomed.reset(); } };
    doomed = std::make_unique<CountingNotifier>();   // visited after the one that deletes it
    CountingNotifier survivor;
    deleting.post();
    doomed->notifier.post();
    survivor.notifier.post();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (doomed, nullptr);
    EXPECT_EQ (survivor.calls.load(), 1);
    survivor.notifier.post();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (survivor.calls.load(), 2);
    waitForTheTimerToDeliver();
}

TEST (DeferredNotifier, APostFromACallbackForOneAlreadyVisitedArrivesAtTheNextDelivery)
{
    // A delivery with nothing posted since the last one visits nobody; a post made while a
    // delivery runs must still be seen by the next one, even for a notifier it passed already.
    CountingNotifier early;   // visited before the one that posts it
    int lateCalls = 0;
    DeferredNotifier late { [&] { ++lateCalls; early.notifier.post(); } };
    late.post();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (lateCalls, 1);
    EXPECT_EQ (early.calls.load(), 0);
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (early.calls.load(), 1);
    DeferredNotifier::deliverFromDisplayTick();   // nothing posted since: nobody called again
    EXPECT_EQ (early.calls.load(), 1);
    EXPECT_EQ (lateCalls, 1);
    early.postFromAnotherThread();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_EQ (early.calls.load(), 2);
    waitForTheTimerToDeliver();
}

TEST (DeferredNotifier, ACallbackMayWaitForAThreadThatMakesAndDestroysNotifiers)
{
    // A program change's callback stops the load worker, which may be building or destroying
    // parameters (and with them notifiers) at that moment: delivery must not hold them up.
    bool workerFinished = false;
    DeferredNotifier stopper { [&]
    {
        auto worker = std::async (std::launch::async, []
        {
            for (int i = 0; i < 20; ++i)
            {
                auto made = std::make_unique<DeferredNotifier> ([] {});
                made->post();
            }
        });
        workerFinished = worker.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    } };
    stopper.post();
    DeferredNotifier::deliverFromDisplayTick();
    EXPECT_TRUE (workerFinished);
    DeferredNotifier::deliverFromDisplayTick();
    waitForTheTimerToDeliver();
}

TEST (DeferredNotifier, DestroyingANotifierOnAnotherThreadWaitsForItsRunningCallback)
{
    // After its destructor returns, a notifier's callback (and what it captured) is not in use.
    std::atomic<bool> inCallback { false }, destroyed { false }, destroyedWhileRunning { false };
    auto doomed = std::make_unique<DeferredNotifier> ([&]
    {
        inCallback = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        destroyedWhileRunning = destroyed.load();
        inCallback = false;
    });
    std::thread destroyer ([&]
    {
        while (! inCallback.load())
            std::this_thread::yield();
        doomed.reset();
        destroyed = true;
    });
    doomed->post();
    DeferredNotifier::deliverFromDisplayTick();
    destroyer.join();
    EXPECT_FALSE (destroyedWhileRunning.load());
    EXPECT_TRUE (destroyed.load());
    waitForTheTimerToDeliver();
}
