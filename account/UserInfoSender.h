#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "web/HttpExchange.h"

#include <atomic>

/*  Sends the signed-in user's details ("name", "headline", "url" of a "userInfo" tree) to the
    service on its own thread ("User Info Sender"), so the message thread never waits for the
    network. Sends go out in the order asked and outlive the view that asked: a window closed
    right after an edit still sends it, and the process's shutdown waits for what is queued,
    but never more than about 3.5 s in all (each post gives up after 3 s; at shutdown what
    is left after one post's time is dropped). A send the service does not take is reported with the
    client's "connection error" notice; the text stays in the user data either way. */
class UserInfoSender : private juce::Thread,
                       public juce::DeletedAtShutdown
{
public:
    UserInfoSender();
    ~UserInfoSender() override;

    /** Queues the details for the signed-in user (message thread: it reads the user tree).
        Empty values are sent too, so a cleared field is cleared on the service. Nothing is
        queued while nobody is signed in. */
    void send (const juce::ValueTree& details);

    /** True while sends are queued or under way. */
    bool isBusy() const;

    JUCE_DECLARE_SINGLETON (UserInfoSender, false)

private:
    void run() override;

    juce::CriticalSection lock;
    juce::Array<juce::URL> queue;
    std::atomic<bool> posting { false };
    HttpExchange exchange;
    std::atomic<juce::uint32> shutdownDue { 0 };

public:
    static constexpr int postTimeoutMs = 3000;
};
