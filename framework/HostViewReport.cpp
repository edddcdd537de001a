#include "HostViewReport.h"

#include "framework/ParameterValueObject.h"

#include <cstring>

HostViewReport::HostViewReport (juce::AudioProcessorParameter& viewToReport, std::function<ParameterValueObject*()> valueOf)
    : view (viewToReport), valueObjectOf (std::move (valueOf))
{
}

juce::uint64 HostViewReport::record (float value, juce::uint64 flags) noexcept
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return flags | bits;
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

    // The mark that a report is under way before the value is read: a host write that the read
    // may precede then finds the mark once it has been taken, and has the host told again. The
    // write stamp is read before the value too (a restore or a host write stamps itself once it
    // has written the value): what stamps itself after it outdates this report's echo.
    lastReport.store (record (0.0f, sentSinceHostWrite | readingValue));
    const juce::uint32 stamp = ParameterValueObject::currentWriteStamp();
    const float value = view.getValue();
    lastReport.store (record (value, sentSinceHostWrite));
    view.sendValueChangedMessageToListeners (value);
    // Until the host has it, an echo on its way is one of the report before.
    echoable.store (((juce::uint64) stamp << 32) | record (value, 0));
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
    auto echoed = echoable.load();
    if (echoed == 0 || valueOf (echoed) != written)
        return false;
    auto* object = valueObjectOf();
    if (object == nullptr)
        return false;

    // JUCE's VST3 host, for one, hands a report from a thread other than its own back a little
    // later as a write, after writes of its own made meanwhile. Such an echo that would move the
    // value back is taken as that echo; the host and the plug-in then agree on the value again.
    const auto stamp = stampOf (echoed);
    const bool outdated = object->restoredByHostSince (stamp)
                          || (object->writtenDirectlySince (stamp) && view.getValue() != written);
    if (! outdated)
        return false;
    echoable.compare_exchange_strong (echoed, 0); // unless a newer report has taken its place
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
