#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace testsupport
{
/** Runs the job on a thread of its own that has been asked to exit before the job begins, as
    a worker that is being stopped goes on with what it was doing; returns when it is done. */
inline void runOnAThreadAskedToExit (std::function<void()> job)
{
    struct Stopping : juce::Thread
    {
        explicit Stopping (std::function<void()> j) : juce::Thread ("Asked to exit"), work (std::move (j)) {}
        void run() override
        {
            signalThreadShouldExit();
            work();
        }
        std::function<void()> work;
    };

    Stopping thread (std::move (job));
    thread.startThread();
    thread.waitForThreadToExit (-1);
}
} // namespace testsupport
