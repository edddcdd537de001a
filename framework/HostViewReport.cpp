#include "HostViewReport.h"

#include "framework/ParameterValueObject.h"

#include <cstring>

HostViewReport::HostViewReport (juce::AudioProcessorParameter& viewToReport, std::function<ParameterValueObject*()> valueOf)
    : view (viewToReport), valueObjectOf (std::move (valueOf))
{
}

juce::uint64 HostViewReport::record (float value, juce::uint32 restores, juce::uint64 flags) noexcept
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return flags | (((juce::uint64) restores & countMask) << countShift) | bits;
}

float HostViewReport::valueOf (juce::uint64 stored) noexcept
{
    const auto bits = (juce::uint32) (stored & valueBits);
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void HostViewReport::report()
{
    if (! isAttached())
        return; // the processor is still being built: the host reads the value once it is
    if (! mayReportHere())
    {
        heldBack.store (true); // sent once the host is ready
        if (! mayReportHere())
            return;
    }
    auto* object = valueObjectOf();
    if (object != nullptr && object->isHostRestoreUnderWay())
    {
        post(); // a host drops what a plug-in reports while it restores it: this follows after
        return;
    }

    // The count first (a restore writes the value before it counts itself), and the mark that a
    // report is under way before the value is read: a host write that the read may precede then
    // finds the mark once it has been taken, and has the host told again.
    const juce::uint32 restores = object != nullptr ? object->hostRestoreCount() : 0;
    lastReport.store (record (0.0f, restores, sentSinceHostWrite | readingValue));
    const float value = view.getValue();
    lastReport.store (record (value, restores, sentSinceHostWrite | sent));
    view.sendValueChangedMessageToListeners (value);
}

bool HostViewReport::mayReportHere() const noexcept
{
    // A thread of the plug-in's own is a juce::Thread of ours; the host's threads are not.
    return hostReady.load() || juce::Thread::getCurrentThread() == nullptr;
}

void HostViewReport::setHostReady (bool ready) noexcept
{
    hostReady.store (ready);
    if (ready && heldBack.exchange (false))
        post();
}

bool HostViewReport::refuseOutdatedEcho (float written) noexcept
{
    const auto last = lastReport.load();
    if ((last & sent) == 0 || (last & readingValue) != 0 || valueOf (last) != written)
        return false;
    auto* object = valueObjectOf();
    if (object == nullptr || restoresOf (last) == (object->hostRestoreCount() & (juce::uint32) countMask))
        return false;
    post();
    return true;
}

void HostViewReport::afterHostWrite (float written) noexcept
{
    auto last = lastReport.load();
    while ((last & sentSinceHostWrite) != 0)
    {
        if (lastReport.compare_exchange_weak (last, last & ~sentSinceHostWrite))
        {
            // The host's echo of the report itself needs no answer: that stops the exchange.
            if ((last & readingValue) != 0 || valueOf (last) != written)
                post();
            return;
        }
    }
}
