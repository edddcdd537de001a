#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

#include "framework/DeferredNotifier.h"

class ParameterValueObject;

/** How a host-visible parameter (a view of a ParameterValueObject) tells the host its value, on
    the message thread, and how it judges the host's writes against what it told.

    A host keeps its own copy of each value: JUCE's VST3 host, for one, takes a write into that
    copy at once and hands it to the plug-in a little later, and hands a plug-in's report back to
    it later still as a write of its own. Two faults follow, and this class mends both:
    - a report sent between a host write and its arrival overwrites the host's copy with an older
      value while the plug-in then takes the write: after a host write that a report may have
      crossed, the host is told the value once more;
    - a report handed back after a host restore of the value, or after a write of the host's or
      the user's made since the report read the value, would undo that restore or write: such an
      echo is refused, and the host is told the value instead.
    The judgement is lock-free and allocation-free: hosts write from their audio thread too. */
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

    /** Before a host write of `written` through the view is taken: true when it is the host's
        echo of the last report, and a restore of the value has ended since that report read
        it, or the host or the user has written another value since. The caller drops the
        write; the host is told the value. Each report has one echo refused at most. Any
        thread, lock-free. */
    bool refuseOutdatedEcho (float written) noexcept;

    /** After a host write of `written` through the view has been taken (or dropped): tells the
        host the value again when a report may have crossed the write. Any thread, lock-free. */
    void afterHostWrite (float written) noexcept;

private:
    void report();
    bool mayReportHere() const noexcept;

    // The last report: the value's bits and flags.
    static constexpr juce::uint64 valueBits = 0xffffffffull;
    static constexpr juce::uint64 readingValue = 1ull << 62;   // a report is reading its value
    static constexpr juce::uint64 sentSinceHostWrite = 1ull << 63;
    static juce::uint64 record (float value, juce::uint64 flags) noexcept;
    static float valueOf (juce::uint64 record) noexcept;
    static juce::uint32 stampOf (juce::uint64 record) noexcept { return (juce::uint32) (record >> 32); }

    juce::AudioProcessorParameter& view;
    std::function<ParameterValueObject*()> valueObjectOf;
    std::atomic<bool> attached { false };
    std::atomic<bool> hostReady { false }, heldBack { false };
    std::atomic<juce::uint64> lastReport { 0 };
    // The last report the host has been handed, whose echo may be on its way: the value's bits
    // and, above them, the write stamp read before the value (ParameterValueObject::currentWriteStamp).
    // 0 once its echo has been refused.
    std::atomic<juce::uint64> echoable { 0 };
    DeferredNotifier reporter { [this] { report(); } };

    JUCE_DECLARE_NON_COPYABLE (HostViewReport)
};
