#pragma once

#include "StoredTrees.h"
#include "TestFolders.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <thread>

namespace testsupport
{
/** The longest a call, a close or a stall of the message loop may take before a test calls
    it a hang. Only a guard: far above any normal time even on a machine busy with other work,
    so it never decides a test there. What a test really checks is a condition (the call
    returned while the job was still blocked, the answer was still held) or the work a thread
    did itself (its processor time, which other processes do not stretch); how long things
    took by the clock is printed as a figure, and speed is the benchmark's business. */
constexpr double hangGuardMs = 60000.0;

/** Runs the message loop for a while, so posted calls and change messages arrive. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until the condition holds or the time-out passes. The default is
    the hang guard, for conditions that must come; a test that expects one NOT to come gives
    its own short span (a busy machine can only make such a check pass). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = (int) hangGuardMs);

/** pumpUntil that also measures the longest time one turn of the message loop was held up
    beyond its own pause (the longest the user would have seen a frozen window), in ms. */
bool pumpUntilMeasuringStalls (const std::function<bool()>& condition, int timeoutMs, double& longestStallMs);

/** The longest turn of the message loop seen while pumping, two ways: how long it was held up
    beyond its own pause (what the user sees; on a loaded machine this includes the time other
    processes had the core) and the processor time the message thread itself spent in it (the
    work done on it, which the load does not stretch). In ms. */
struct Stalls
{
    double longestMs = 0, longestBusyMs = 0;
};

bool pumpUntilMeasuringStalls (const std::function<bool()>& condition, int timeoutMs, Stalls& stalls);

/** Processor time the calling thread has used, in ms. */
double threadBusyMs();

/** True while a thread of this process (a plug-in's loaded in it included) bears the name. */
bool aThreadIsNamed (const juce::String& name);

/** The bound on the message thread's own processor time for a call, or a turn of the message
    loop, while the stand-in service takes the 1.5 s the slow-answer tests give it: a thread
    that waited for the answer would not spend it, but one that did the work there would come
    near it. Processor time, so a busy machine does not stretch it; clock times are printed. */
constexpr double noServiceWaitMs = 750.0;

/** Holds a lock on a thread of its own, as a load, a save or a worker does, from construction
    (which returns once it is held) until release() or destruction: for tests of code that
    must not wait for that lock. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder ([this, &lock]
          {
              const juce::ScopedLock sl (lock);
              held = true;
              while (! releasing)
                  juce::Thread::sleep (1);
          })
    {
        while (! held)
            juce::Thread::yield();
    }

    ~LockHeldElsewhere() { release(); }

    void release()
    {
        releasing = true;
        if (holder.joinable())
            holder.join();
    }

private:
    std::atomic<bool> held { false }, releasing { false };
    std::thread holder;
};
} // namespace testsupport
