#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** The temporary folder that stands in for the user's home for this test run. It is created
    before anything reads the environment and removed again when the process exits. */
juce::File testRoot();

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
