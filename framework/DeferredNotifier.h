#pragma once

#include <juce_events/juce_events.h>
#include <functional>

#include "framework/dsp/handoff/PostedCallback.h"

/** Carries a notification from any thread (the audio thread among them) to the message thread
    without allocating or locking on the posting side.

    post() only raises an atomic flag (a PostedCallback). A process-wide timer on the message
    thread (or an open editor's vertical blank, see deliverFromDisplayTick) collects the raised
    flags and runs their callbacks there. Construction and destruction take the registry's
    lock, so they belong on the message thread or a worker thread, never the audio thread. */
class DeferredNotifier
{
public:
    explicit DeferredNotifier (std::function<void()> callbackOnMessageThread);

    /** Lock-free and allocation-free: asks for one call of the callback on the message thread. */
    void post() noexcept { posted.post(); }

    /** Runs the callback at once on the message thread, otherwise posts it. */
    void postOrRunNow();

    /** On the message thread, runs the callback now when a post is waiting for it (someone
        asks for what the waiting call would bring up to date); elsewhere it does nothing. */
    void deliverNowIfPending();

    bool isPending() const noexcept { return posted.isPending(); }

    /** Delivers every pending notification now (message thread only; tests use it). */
    static void deliverAllPending();

    /** Delivers every pending notification from an open editor's vertical-blank tick (message
        thread). While these ticks keep coming the process-wide timer only watches for them to
        stop, so an open editor wakes the message thread once per frame, not twice. */
    static void deliverFromDisplayTick();

    /** True while display ticks deliver (the timer only watches); false once they stopped
        and the timer delivers again. Message thread. */
    static bool isDeliveredByDisplayTick();

private:
    PostedCallback posted;

    JUCE_DECLARE_NON_COPYABLE (DeferredNotifier)
};
