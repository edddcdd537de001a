#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

#include "framework/DeferredNotifier.h"

class ParameterValueObject;

/** How a host-visible parameter (a view of a ParameterValueObject) tells the host its value, on
    the message thread.

    Only the plug-in's own changes are reported (a control, a MIDI-learnt controller, a preset, a
    restored state, the other view of a mirrored value): a host takes a report as the user's
    edit, records it over its automation in its touch, latch and write modes, and may stop playing
    a lane the user has taken over. A host's own writes (automation, its generic editor,
    setParamNormalized) reach the value through the view's setValue and are never reported back:
    the host knows what it wrote, and a report of a value the host has written through the view
    since the report was posted is not sent. Every host write is taken as it comes. A restored
    value is not reported either: the host reads it back from the restore itself. */
class HostViewReport
{
public:
    /** `view` is the host-visible parameter; `valueOf` gives the value object it shows (may be
        null). Both outlive this object. */
    HostViewReport (juce::AudioProcessorParameter& view, std::function<ParameterValueObject*()> valueOf);

    /** Message thread or the thread that builds the processor: called once the processor has given
        the view its host index. Until then nothing is reported (the index is still being written). */
    void attach() noexcept { attached.store (true, std::memory_order_release); }
    bool isAttached() const noexcept { return attached.load (std::memory_order_acquire); }

    /** Whether the host is set up to hear reports: it has prepared the processor, or asked
        for or given it a state, since it made or last released it. A VST3 host on Linux has
        the plug-in run a message thread of its own while no editor is open; a report made
        there calls into the host's edit controller beside the host's own thread, which may
        still be building it and its own parameter list, or tearing them down. Such a report is
        held back until the host is ready, and sent then. On the host's thread (an editor open,
        the standalone program) nothing is held. Any thread. */
    void setHostReady (bool ready) noexcept;

    /** What a value object keeps as this view (see ParameterValueObject::addHostView). */
    DeferredNotifier& notifier() noexcept { return reporter; }
    const DeferredNotifier& notifier() const noexcept { return reporter; }

    /** Any thread, lock-free: the host is told the value on the message thread. */
    void post() noexcept { reporter.post(); }
    /** Tells the host now on the message thread, otherwise posts. */
    void postOrRunNow() { reporter.postOrRunNow(); }

private:
    void report();
    bool mayReportHere() const noexcept;

    juce::AudioProcessorParameter& view;
    std::function<ParameterValueObject*()> valueObjectOf;
    std::atomic<bool> attached { false };
    std::atomic<bool> hostReady { false }, heldBack { false };
    DeferredNotifier reporter { [this] { report(); } };

    JUCE_DECLARE_NON_COPYABLE (HostViewReport)
};
