#include "engines/dsp/OrvellineUnitTest.h"
#include <gtest/gtest.h>

namespace
{
/** Collects the runner's log instead of printing it. */
class QuietRunner : public juce::UnitTestRunner
{
public:
    juce::StringArray log;
    void logMessage (const juce::String& message) override { log.add (message); }
};
}

// The built-in self-test, run as the product would run it: registered at start-up and
// found by JUCE's runner in its category.
TEST (OrvellineUnitTest, PassesWhenJucesRunnerRunsItsCategory)
{
    auto& registered = OrvellineUnitTest::getRegisteredInstance();
    ASSERT_TRUE (juce::UnitTest::getAllTests().contains (&registered));
    EXPECT_EQ (registered.getName(), "Orvelline");
    EXPECT_EQ (registered.getCategory(), "Siltvane");

    QuietRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTestsInCategory ("Siltvane");

    int failures = 0, passes = 0, groups = 0;
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* result = runner.getResult (i);
        if (result->unitTestName != "Orvelline")
            continue;
        ++groups;
        failures += result->failures;
        passes += result->passes;
        for (const auto& message : result->messages)
            ADD_FAILURE() << result->subcategoryName << ": " << message;
    }

    EXPECT_GT (groups, 40);     // every check group ran, the response checks included
    EXPECT_GT (passes, 10000);
    EXPECT_EQ (failures, 0) << runner.log.joinIntoString ("\n");
}
