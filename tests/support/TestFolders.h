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

/** Gives a test a new user's data: the user's and the shared data roots are emptied when it
    is made and again when it goes, so nothing one test leaves there (the settings a plug-in
    instance writes as it closes, presets, caches) reaches the next test of the process. Make
    it while no instance of the product is open. */
class FreshDataRoots
{
public:
    FreshDataRoots();
    ~FreshDataRoots();
    FreshDataRoots (const FreshDataRoots&) = delete;
    FreshDataRoots& operator= (const FreshDataRoots&) = delete;
};
} // namespace testsupport
