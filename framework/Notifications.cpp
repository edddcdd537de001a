#include "Notifications.h"

#include <juce_events/juce_events.h>

namespace
{
/** What shows notifications, and those kept while nothing does. The handler is set and called
    on the message thread; the kept list is filled there (or by a thread that found no message
    thread) and taken by whichever thread asks: both under the lock, never held across a call. */
struct NotificationHandler
{
    juce::CriticalSection lock;
    std::function<void (const juce::String&)> show;
    juce::StringArray kept;
};

NotificationHandler& handler()
{
    static NotificationHandler instance;
    return instance;
}

void keep (const juce::String& text)
{
    juce::Logger::writeToLog ("Notification (kept for the editor): " + text);
    const juce::ScopedLock sl (handler().lock);
    auto& kept = handler().kept;
    kept.removeString (text);  // told again: it moves to the end, once
    kept.add (text);
    if (kept.size() > keptNotificationsLimit)
        kept.removeRange (0, kept.size() - keptNotificationsLimit);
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
        keep (text);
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
    else if (! juce::MessageManager::callAsync ([text] { deliver (text); }))
        keep (text);  // no message thread (yet, or any more): the next editor shows it
}

juce::StringArray takeKeptNotifications()
{
    const juce::ScopedLock sl (handler().lock);
    juce::StringArray taken;
    taken.swapWith (handler().kept);
    return taken;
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
    problemList().pending.addIfNotAlreadyThere (text);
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
