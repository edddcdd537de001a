#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** What JUCE logs when it kills a thread that did not stop within its time-out. */
constexpr const char* threadKilledByForce = "killing thread by force";
} // namespace testsupport

/** Keeps every line written to the log, from any thread, while it lives. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    /** Every line so far, one a line. */
    juce::String text() const
    {
        const juce::ScopedLock sl (lock);
        return lines.joinIntoString ("\n");
    }

    /** How many lines so far contain the text. */
    int count (const juce::String& part) const
    {
        const juce::ScopedLock sl (lock);
        int found = 0;
        for (const auto& line : lines)
            found += line.contains (part) ? 1 : 0;
        return found;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};
