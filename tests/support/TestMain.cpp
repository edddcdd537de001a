/*
 * Holds the test program's entry point and the helpers that let a test run JUCE's message loop
 * while it waits. The pumping helpers check a condition between short turns of the loop, and the
 * measuring one also times each turn by the wall clock and by the thread's processor time. main()
 * registers a listener and an environment with GoogleTest, so that background writes are finished
 * before a test starts and JUCE is up while tests run.
 */
#include "TestSupport.h"

#include "framework/HandedOffWork.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>

namespace testsupport
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The condition is checked before the clock, so one that already holds succeeds without pumping,
// even with a time-out of 0.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pumpMessages (5);
    }
    return true;
}

bool pumpUntilMeasuringStalls (const std::function<bool()>& condition, int timeoutMs, double& longestStallMs)
{
    Stalls stalls;
    const bool met = pumpUntilMeasuringStalls (condition, timeoutMs, stalls);
    longestStallMs = stalls.longestMs;
    return met;
}

bool pumpUntilMeasuringStalls (const std::function<bool()>& condition, int timeoutMs, Stalls& stalls)
{
    constexpr int pauseMs = 5;
    stalls = {};
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (start > deadline)
            return false;
        // The condition's own run time falls outside both measurements.
        const auto busyBefore = threadBusyMs();
        pumpMessages (pauseMs);
        stalls.longestBusyMs = juce::jmax (stalls.longestBusyMs, threadBusyMs() - busyBefore);
        // A turn of 42 ms by the clock with 30 ms of processor time gives 42 - 5 = 37 here and 30
        // above. The two maxima may come from different turns.
        stalls.longestMs = juce::jmax (stalls.longestMs, juce::Time::getMillisecondCounterHiRes() - start - pauseMs);
    }
    return true;
}

double threadBusyMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

bool aThreadIsNamed (const juce::String& name)
{
    // Linux keeps at most 15 bytes of a thread's name in comm, so a longer name finds no match.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}
} // namespace testsupport

namespace
{
/** The model and the views need JUCE's message thread and GUI machinery. */
class JuceEnvironment : public ::testing::Environment
{
public:
    // Made here rather than in a constructor, so JUCE starts only when GoogleTest begins running
    // tests.
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }
private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

namespace
{
/** What an earlier test's closes handed off (library files written in the background) is on
    disk before the next test lays out its data folders. */
class HandedOffWorkDone : public ::testing::EmptyTestEventListener
{
    // GoogleTest calls this before it constructs the fixture, so a fixture's own members already
    // find the work done.
    void OnTestStart (const ::testing::TestInfo&) override { HandedOffWork::waitUntilDone(); }
};
} // namespace

int main (int argc, char** argv)
{
    testsupport::testRoot(); // the data roots were moved there before anything ran
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new HandedOffWorkDone());
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    // GoogleTest owns the listener and the environment added above and deletes them itself.
    return RUN_ALL_TESTS();
}
