#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>

namespace testsupport
{
/** How long a client gives a service that sends nothing before it gives the call up (3 s):
    a close that waited a silent call out would last at least that long, far longer than a
    prompt close takes even on a loaded machine. The product's own wait, not a hang guard. */
constexpr double silentServiceGiveUpMs = 3000.0;

/** How long a call took on the calling thread: by the clock (which a loaded machine
    stretches) and in the thread's own processor time (the work it did there), in ms. */
struct CallTime
{
    double wallMs = 0, busyMs = 0;
};

template <typename Call>
CallTime timeCall (Call&& call)
{
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    const auto busyBefore = threadBusyMs();
    call();
    return { juce::Time::getMillisecondCounterHiRes() - wallBefore, threadBusyMs() - busyBefore };
}

/** A call on the message thread, and the turns of the message loop while the job it started
    ran, did little work there: each took under `busyBoundMs` of the thread's own processor
    time (which other processes do not stretch). Their times by the clock are only guarded
    against a hang; all four figures are printed after `what`. */
inline void expectLittleMessageThreadWork (const juce::String& what, CallTime call, const Stalls& stalls, double busyBoundMs = 1000.0)
{
    EXPECT_LT (call.busyMs, busyBoundMs) << what;
    EXPECT_LT (stalls.longestBusyMs, busyBoundMs) << what;
    EXPECT_LT (call.wallMs, hangGuardMs) << what;
    EXPECT_LT (stalls.longestMs, hangGuardMs) << what;
    std::printf ("%s: the call took %.1f ms (%.1f ms busy), the longest message-loop turn after it %.1f ms (%.1f ms busy)\n",
                 what.toRawUTF8(), call.wallMs, call.busyMs, stalls.longestMs, stalls.longestBusyMs);
}
} // namespace testsupport
