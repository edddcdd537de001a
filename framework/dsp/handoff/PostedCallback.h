#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

/** A callback that any thread (the audio thread among them) asks for with post(), without
    allocating or locking, and that a delivering thread runs later.

    post() only raises atomic flags; deliverPending() visits every callback of the process whose
    post waits and runs it once, however many posts came before. Which thread delivers, and when,
    is the owner's affair (DeferredNotifier delivers on the message thread). Construction and
    destruction take the registry's lock, so they belong on the delivering thread or a worker
    thread, never the audio thread; destroying one on another thread while its callback runs waits
    for that call to end. */
class PostedCallback
{
public:
    explicit PostedCallback (std::function<void()> callbackToRun);
    ~PostedCallback();

    /** Lock-free and allocation-free: asks for one call of the callback at the next delivery. */
    void post() noexcept
    {
        pending.store (true, std::memory_order_release);
        anyPending.store (true, std::memory_order_release);
    }

    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Delivering thread: runs the callback now, in place of any post that waits for it. */
    void runNow();
    /** Delivering thread: runs the callback now when a post waits for it. */
    void runIfPending();

    /** Runs every waiting callback on the calling thread. A delivery asked for while one runs
        (from a callback) returns at once; what is posted meanwhile waits for the next one. A
        callback that throws is asked for again at the next delivery; the exception goes no
        further. */
    static void deliverPending();

private:
    friend class PostedCallbackRegistry;
    /** Runs the callback; one that throws is posted again for the next delivery. */
    void runGuarded() noexcept;
    std::function<void()> callback;
    std::atomic<bool> pending { false };
    // Raised by every post after its own flag, so a delivery with nothing posted since the
    // last one does not visit every callback (an open editor delivers at its frame rate).
    static inline std::atomic<bool> anyPending { false };

    JUCE_DECLARE_NON_COPYABLE (PostedCallback)
};
