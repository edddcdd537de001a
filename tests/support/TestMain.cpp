#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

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
    constexpr int pauseMs = 5;
    longestStallMs = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (start > deadline)
            return false;
        pumpMessages (pauseMs);
        longestStallMs = juce::jmax (longestStallMs, juce::Time::getMillisecondCounterHiRes() - start - pauseMs);
    }
    return true;
}
} // namespace testsupport

namespace
{
/** The model and the views need JUCE's message thread and GUI machinery. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }
private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    testsupport::testRoot(); // the data roots were moved there before anything ran
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
