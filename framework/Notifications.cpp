#include "Notifications.h"

#include <juce_events/juce_events.h>

namespace
{
struct NotificationHandler
{
    juce::CriticalSection lock;
    std::function<void (const juce::String&)> show;
};

NotificationHandler& handler()
{
    static NotificationHandler instance;
    return instance;
}

void deliver (const juce::String& text)
{
    std::function<void (const juce::String&)> show;
    {
        const juce::ScopedLock sl (handler().lock);
        show = handler().show;
    }
    if (show)
        show (text);
    else
        juce::Logger::writeToLog ("Notification: " + text);
}
} // namespace

void setNotificationHandler (std::function<void (const juce::String&)> newHandler)
{
    const juce::ScopedLock sl (handler().lock);
    handler().show = std::move (newHandler);
}

void showNotification (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        deliver (text);
    else
        juce::MessageManager::callAsync ([text] { deliver (text); });
}

namespace
{
struct ProblemList
{
    juce::CriticalSection lock;
    juce::StringArray pending;
};

ProblemList& problemList()
{
    static ProblemList instance;
    return instance;
}
} // namespace

void reportProblem (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    const juce::ScopedLock sl (problemList().lock);
    if (! problemList().pending.contains (text) && problemList().pending.size() < 20)
        problemList().pending.add (text);
}

juce::StringArray takeReportedProblems()
{
    const juce::ScopedLock sl (problemList().lock);
    juce::StringArray taken;
    taken.swapWith (problemList().pending);
    return taken;
}

bool isProblemPending (const juce::String& text)
{
    const juce::ScopedLock sl (problemList().lock);
    return problemList().pending.contains (text);
}
