#pragma once

#include "TestFolders.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <functional>

namespace testsupport
{
/** Runs the message loop for a while, so posted calls and change messages arrive. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until the condition holds or the time-out passes. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** pumpUntil that also measures the longest time one turn of the message loop was held up
    beyond its own pause (the longest the user would have seen a frozen window), in ms. */
bool pumpUntilMeasuringStalls (const std::function<bool()>& condition, int timeoutMs, double& longestStallMs);

/** The bound for a call, or a stall of the message loop, while the stand-in service takes the
    1.5 s the slow-answer tests give it: far enough below that to catch a wait for the answer,
    and generous for a loaded 2-core machine (these are hang guards; speed is benchmarked). */
constexpr double noServiceWaitMs = 750.0;

/** A value tree in JUCE's binary form, as hosts and files hold it. */
inline juce::MemoryBlock serialise (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}
} // namespace testsupport
