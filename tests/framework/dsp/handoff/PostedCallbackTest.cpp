#include "framework/dsp/handoff/PostedCallback.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
struct Counting
{
    std::atomic<int> calls { 0 };
    PostedCallback posted { [this] { ++calls; } };
};

void postFromAnotherThread (PostedCallback& posted, int times)
{
    std::thread poster ([&] { for (int i = 0; i < times; ++i) posted.post(); });
    poster.join();
}
} // namespace

TEST (PostedCallback, PostsFromAnotherThreadRunOnceOnTheDeliveringThread)
{
    Counting counting;
    Counting idle;
    PostedCallback::deliverPending();
    EXPECT_EQ (counting.calls.load(), 0); // nothing posted, nothing run

    postFromAnotherThread (counting.posted, 3);
    EXPECT_TRUE (counting.posted.isPending());
    EXPECT_EQ (counting.calls.load(), 0); // a post only raises a flag

    PostedCallback::deliverPending();
    EXPECT_EQ (counting.calls.load(), 1);
    EXPECT_EQ (idle.calls.load(), 0);
    EXPECT_FALSE (counting.posted.isPending());
    PostedCallback::deliverPending();
    EXPECT_EQ (counting.calls.load(), 1);
}

TEST (PostedCallback, RunningItDirectlyTakesTheWaitingPost)
{
    Counting counting;
    counting.posted.runIfPending();
    EXPECT_EQ (counting.calls.load(), 0);
    counting.posted.post();
    counting.posted.runIfPending();
    EXPECT_EQ (counting.calls.load(), 1);

    counting.posted.post();
    counting.posted.runNow();
    counting.posted.runNow(); // runs whether posted or not
    EXPECT_EQ (counting.calls.load(), 3);
    PostedCallback::deliverPending();
    EXPECT_EQ (counting.calls.load(), 3); // the post was taken by the first direct run
}

TEST (PostedCallback, ACallbackMayDestroyAnotherAndPostOneAlreadyVisited)
{
    auto early = std::make_unique<Counting>();   // listed, and so visited, first
    std::unique_ptr<Counting> doomed;
    int lateCalls = 0;
    PostedCallback late { [&]
    {
        ++lateCalls;
        doomed.reset();
        early->posted.post();
    } };
    doomed = std::make_unique<Counting>();      // visited after the one that destroys it

    late.post();
    doomed->posted.post();
    PostedCallback::deliverPending();
    EXPECT_EQ (lateCalls, 1);
    EXPECT_EQ (doomed, nullptr);
    EXPECT_EQ (early->calls.load(), 0);

    PostedCallback::deliverPending(); // the post made during the last delivery
    EXPECT_EQ (early->calls.load(), 1);
    EXPECT_EQ (lateCalls, 1);
}

TEST (PostedCallback, ACallbackThatThrowsIsAskedForAgainAndTheDeliveryGoesOn)
{
    // A host's listener may throw while the host is half set up; the delivering thread (a
    // plug-in's message thread) must survive it, and the report must still reach the host.
    int attempts = 0;
    PostedCallback throwsOnce { [&]
    {
        if (++attempts == 1)
            throw std::out_of_range ("a parameter the listener does not have yet");
    } };
    Counting after;

    throwsOnce.post();
    after.posted.post();
    EXPECT_NO_THROW (PostedCallback::deliverPending());
    EXPECT_EQ (attempts, 1);
    EXPECT_EQ (after.calls.load(), 1);
    EXPECT_TRUE (throwsOnce.isPending());

    PostedCallback::deliverPending();
    EXPECT_EQ (attempts, 2);
    EXPECT_FALSE (throwsOnce.isPending());

    attempts = 0;
    EXPECT_NO_THROW (throwsOnce.runNow());
    EXPECT_TRUE (throwsOnce.isPending());
    throwsOnce.runIfPending();
    EXPECT_EQ (attempts, 2);
    EXPECT_FALSE (throwsOnce.isPending());
}
