#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

/*  Sends the signed-in user's details ("name", "headline", "url" of a "userInfo" tree) to the
    service on a thread of its own, so the message thread never waits for the
    network. Sends go out in the order asked and outlive the view that asked: a window closed
    right after an edit still sends it (each post gives up after 3 s). A send the service does
    not take is reported with the client's "connection error" notice; the text stays in the
    user data either way.

    Unloading (the process's shutdown, or a host closing the last plug-in) never waits on the
    network: what is queued is dropped and the post in flight abandoned, its connection closed,
    and the thread, which then ends within milliseconds, is waited for (never left behind or
    killed). */
class UserInfoSender : public juce::DeletedAtShutdown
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

    static constexpr int postTimeoutMs = 3000;

private:
    /** The queue, the exchange and the thread, shared with the thread. */
    struct Poster;
    std::shared_ptr<Poster> poster;
};
