#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace testsupport
{
/** The temporary folder that stands in for the user's home for this test run. */
juce::File testRoot();

/** Runs the message loop for a while, so posted calls and change messages arrive. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until the condition holds or the time-out passes. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** A fresh, empty folder under the test root that is deleted again with this object. */
class ScopedTempFolder
{
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    const juce::File& get() const { return folder; }
private:
    juce::File folder;
};
} // namespace testsupport
