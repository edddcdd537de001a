#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>

#include "framework/DeferredNotifier.h"
#include "framework/ParameterValueObject.h"

/** How gestures reach the host: directly on the message thread (true, the default), or
    deferred to the message thread and ended 100 ms after the last write (for hosts that need it). */
extern std::atomic<bool> directHostGestures;

/** Whether a host is set up to hear calls of ours: it has prepared the processor, or asked for or
    given it a state, since it made or last released it. A VST3 host on Linux has the plug-in run a
    message thread of its own while no editor is open; a call made there into the host's edit
    controller runs beside the host's own thread, which may still be building it and its own
    parameter list, or tearing them down. Such a call is held back until the host is ready. On the
    host's thread (an editor open, the standalone program) nothing is held. */
class HostReadiness
{
public:
    /** Whether the host may be called on this thread now. */
    bool allowsCallsHere() const noexcept;
    /** As allowsCallsHere; when it does not, remembers that a call was held back. */
    bool allowsCallsHereOrHoldsBack() noexcept;
    /** Any thread. True when the host became ready with a call held back: the caller sends it. */
    bool setReady (bool ready) noexcept;

private:
    std::atomic<bool> ready { false }, heldBack { false };
};

/** Asks a processor's host to read every parameter's value again, for values that moved
    without an edit of the user's (the mirrored view of a value the host wrote, a value the
    settings set, a state applied in the background). A VST3 host hears it as restartComponent
    (kParamValuesChanged), its edit controller already holding the new values (JUCE's wrapper
    is patched for it: juce-patches/); it never takes it as an edit. Nothing is called when the
    host holds every value already. */
class HostValueRereads
{
public:
    explicit HostValueRereads (juce::AudioProcessor& processorToAsk) : processor (processorToAsk) {}

    /** Any thread, lock-free: the host is asked on the message thread. */
    void post() noexcept { asker.post(); }
    /** Message thread: asks now when a post waits. */
    void deliverNowIfPending() { asker.deliverNowIfPending(); }
    /** See HostReadiness. Any thread. */
    void setHostReady (bool ready) noexcept
    {
        if (readiness.setReady (ready))
            post();
    }

private:
    void ask();

    juce::AudioProcessor& processor;
    HostReadiness readiness;
    DeferredNotifier asker { [this] { ask(); } };

    JUCE_DECLARE_NON_COPYABLE (HostValueRereads)
};

/** How a host-visible parameter (a view of a ParameterValueObject) tells the host its value, on
    the message thread.

    Whoever changed the value last decides how. The plug-in's own changes (a control, a
    MIDI-learnt controller or key, a preset) are edits: VST3 performEdit, always inside a
    gesture (the one the user holds, or beginEdit/endEdit around the single change), so a host
    in touch mode releases the lane again. A host takes an edit as the user's and records it over
    its automation, so nothing else is one. A host's own writes (automation, its generic editor,
    setParamNormalized) reach the value through a view's setValue and are not told back through
    that view; the other views of the value, and a value a host write may have crossed a report
    of, are shown to the host as values to read again (HostValueRereads). A restored value is not
    told at all: the host reads it back from the restore itself, and a restore drops whatever
    was still waiting to be told. */
class HostViewReport
{
public:
    /** `view` is the host-visible parameter; `valueOf` gives the value object it shows (may be
        null). Both outlive this object. */
    HostViewReport (juce::AudioProcessorParameter& view, std::function<ParameterValueObject*()> valueOf);

    /** Message thread or the thread that builds the processor: called once the processor has given
        the view its host index. Until then nothing is reported or posted (the index is still being
        written, and the host reads the value when it reads the parameter). `rereads` is how the
        view's processor asks its host to read values again (none: the view never asks); the
        processor lets go of it first when it goes, so a view never asks a processor being
        destroyed on another thread. */
    void attach (std::weak_ptr<HostValueRereads> rereads) noexcept;
    bool isAttached() const noexcept { return attached.load (std::memory_order_acquire); }

    /** See HostReadiness: a report made where the host is not ready is held back and sent once
        it is. Any thread. */
    void setHostReady (bool ready) noexcept;

    /** Any thread, lock-free: the host is told the value on the message thread. */
    void post() noexcept;
    /** Tells the host now on the message thread, otherwise posts. */
    void postOrRunNow();
    /** Message thread: tells the host now when a post waits. */
    void deliverNowIfPending();
    bool isPending() const noexcept { return reporter.isPending(); }

    /** Message thread: the user's gesture on the value began or ended (from any of its views):
        the host hears beginEdit/endEdit for this view, an edit still waiting sent before the end. */
    void followGesture (bool active);
    /** Message thread: opens or closes this view's gesture with the host (each at most once;
        none opens while a host's restore of the value is under way). */
    void beginHostGesture();
    void endHostGesture();

private:
    enum class Tell { nothing, edit, reread };
    void report();
    Tell whatToTell (ParameterValueObject* object);
    void sendEdit (ParameterValueObject* object, const ParameterValueObject::ReportToHost& underWay);
    void openHostGesture();

    juce::AudioProcessorParameter& view;
    std::function<ParameterValueObject*()> valueObjectOf;
    std::weak_ptr<HostValueRereads> hostRereads; // set before `attached`
    std::atomic<bool> attached { false };
    HostReadiness readiness;
    bool hostGestureOpen = false; // message thread
    DeferredNotifier reporter { [this] { report(); } };

    JUCE_DECLARE_NON_COPYABLE (HostViewReport)
};
