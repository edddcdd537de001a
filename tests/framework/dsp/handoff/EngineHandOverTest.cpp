#include "framework/dsp/handoff/EngineHandOver.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace
{
/** An engine's state as a load writes it: two plain fields that belong together, so a block that
    ran while a load wrote them would see them differ (and ThreadSanitizer would see the race). */
struct Engine
{
    int first = 0, second = 0;
};

/** A hang guard far above the time the tests take on a loaded machine. */
bool beforeTheGuard (double startMs) { return juce::Time::getMillisecondCounterHiRes() - startMs < 180000.0; }
} // namespace

TEST (EngineHandOver, ALoadWritesTheEngineOnlyWhileNoBlockRunsIt)
{
    // The audio thread runs blocks back to back; a worker takes the engine again and again and
    // writes it. No block runs the engine while the worker holds it, and every block that ran
    // saw the worker's writes whole.
    EngineHandOver handOver;
    Engine engine;
    std::atomic<bool> held { false }, working { true };
    std::atomic<int> ranWhileHeld { 0 }, torn { 0 }, ran { 0 }, leftAlone { 0 };
    std::thread audio ([&]
    {
        while (working.load())
        {
            const EngineHandOver::Use use (handOver);
            if (! use.mayRun())
            {
                ++leftAlone;
                continue;
            }
            ++ran;
            if (held.load())
                ++ranWhileHeld;
            if (engine.first != engine.second)
                ++torn;
            engine.second = engine.first; // the block writes the engine too
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Each load holds the engine until a block has begun meanwhile (and left it alone), and the
    // next load begins once a block has run the engine again: loads and blocks interleave
    // however the threads are scheduled.
    const auto waitFor = [&] (std::atomic<int>& count, int before)
    {
        while (count.load() == before && beforeTheGuard (start))
            std::this_thread::yield();
    };
    constexpr int loads = 2000;
    int done = 0;
    for (; done < loads && beforeTheGuard (start); ++done)
    {
        const int ranBefore = ran.load();
        {
            const EngineHandOver::Taken taken (handOver);
            held = true;
            engine.first = done;
            engine.second = done;
            const int leftAloneBefore = leftAlone.load();
            waitFor (leftAlone, leftAloneBefore);
            held = false;
        }
        waitFor (ran, ranBefore);
    }
    working = false;
    audio.join();

    EXPECT_EQ (done, loads);
    EXPECT_EQ (ranWhileHeld.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GE (ran.load(), loads);
    EXPECT_GE (leftAlone.load(), loads);
}

TEST (EngineHandOver, ABlockThatWaitsForALoadLetsItHaveTheEngine)
{
    // An offline render holds its block until a load is applied: the block stands aside while
    // it waits, so the load gets the engine, and the block has it back once the load is done.
    EngineHandOver handOver;
    Engine engine;
    std::atomic<bool> blockWaiting { false }, loadDone { false }, gotItBack { false };
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::thread audio ([&]
    {
        EngineHandOver::Use use (handOver);
        ASSERT_TRUE (use.mayRun());
        use.standAsideWhile ([&]
        {
            blockWaiting = true;
            while (! loadDone.load() && beforeTheGuard (start))
                std::this_thread::yield();
        });
        gotItBack = use.mayRun();
        if (gotItBack)
            engine.second = engine.first;
    });

    while (! blockWaiting.load() && beforeTheGuard (start))
        std::this_thread::yield();
    {
        const EngineHandOver::Taken taken (handOver); // the waiting block does not hold it
        engine.first = 1;
    }
    loadDone = true;
    audio.join();

    EXPECT_TRUE (gotItBack.load());
    EXPECT_EQ (engine.second, 1);
    EXPECT_TRUE (beforeTheGuard (start)) << "the block and the load waited for each other";
}
