#include "HostViewReport.h"

#include "framework/ParameterValueObject.h"

HostViewReport::HostViewReport (juce::AudioProcessorParameter& viewToReport, std::function<ParameterValueObject*()> valueOf)
    : view (viewToReport), valueObjectOf (std::move (valueOf))
{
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
    const bool crossed = object != nullptr && object->takeCrossingDue (&reporter);
    if (object != nullptr && object->lastWrittenByHostThrough (&reporter) && ! crossed)
        return; // the host wrote it through this view since it was posted: it knows it

    if (object != nullptr)
        object->noteReportSent (&reporter);
    view.sendValueChangedMessageToListeners (view.getValue());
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
