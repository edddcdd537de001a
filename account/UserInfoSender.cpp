#include "account/UserInfoSender.h"

#include "framework/PropertyIds.h"
#include "web/API_Adaptor.h"
#include "web/HttpExchange.h"

JUCE_IMPLEMENT_SINGLETON (UserInfoSender)


UserInfoSender::UserInfoSender() : juce::Thread ("User Info Sender") {}

UserInfoSender::~UserInfoSender()
{
    // What is queued still goes out if it can within one post's time; then the post in
    // flight is cut off and the rest is dropped, so shutting down never waits longer.
    shutdownDue = juce::Time::getMillisecondCounter() + (juce::uint32) postTimeoutMs;
    signalThreadShouldExit();
    notify();
    if (! waitForThreadToExit (postTimeoutMs + 500))
    {
        exchange.cancel();
        waitForThreadToExit (-1);  // the post was aborted, so this returns within a second
    }
    clearSingletonInstance();
}

void UserInfoSender::send (const juce::ValueTree& details)
{
    const auto email = API_Adaptor::userData.getProperty (ID::email).toString();
    if (email.isEmpty() || email == API_Adaptor::getPlaceholderEmail())
        return;
    auto url = API_Adaptor::endpoint ("registration/set_user_info/").withParameter ("user_email", email);
    if (url.isEmpty())
        return;
    for (int i = 0; i < details.getNumProperties(); ++i)
    {
        const auto name = details.getPropertyName (i);
        url = url.withParameter (name.toString(), details[name].toString());
    }
    {
        const juce::ScopedLock sl (lock);
        queue.add (url);
    }
    if (! isThreadRunning())
        startThread();
    notify();
}

bool UserInfoSender::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return ! queue.isEmpty() || posting.load();
}

void UserInfoSender::run()
{
    for (;;)
    {
        juce::URL next;
        {
            const juce::ScopedLock sl (lock);
            if (threadShouldExit() && juce::Time::getMillisecondCounter() > shutdownDue.load())
                queue.clear();  // out of time at shutdown
            if (queue.isEmpty())
            {
                if (threadShouldExit())
                    return;
            }
            else
            {
                next = queue.removeAndReturn (0);
                posting = true;
            }
        }
        if (next.isEmpty())
        {
            wait (-1);
            continue;
        }
        const bool taken = exchange.perform (next, true, postTimeoutMs).succeeded();
        posting = false;
        if (! taken)
            juce::MessageManager::callAsync ([] { API_Adaptor::notify ("connection error"); });
    }
}
