#include "HostViewReport.h"

#include "framework/ParameterValueObject.h"

std::atomic<bool> directHostGestures { true };

//==============================================================================
bool HostReadiness::allowsCallsHere() const noexcept
{
    // A thread of the plug-in's own is a juce::Thread of ours; the host's threads are not.
    return ready.load() || juce::Thread::getCurrentThread() == nullptr;
}

bool HostReadiness::allowsCallsHereOrHoldsBack() noexcept
{
    if (allowsCallsHere())
        return true;
    heldBack.store (true); // sent once the host is ready
    return allowsCallsHere(); // it may have become ready meanwhile, before seeing the flag
}

bool HostReadiness::setReady (bool isReady) noexcept
{
    ready.store (isReady);
    return isReady && heldBack.exchange (false);
}

//==============================================================================
void HostValueRereads::ask()
{
    if (readiness.allowsCallsHereOrHoldsBack())
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

//==============================================================================
HostViewReport::HostViewReport (juce::AudioProcessorParameter& viewToReport, std::function<ParameterValueObject*()> valueOf)
    : view (viewToReport), valueObjectOf (std::move (valueOf))
{
}

void HostViewReport::attach (std::weak_ptr<HostValueRereads> rereads) noexcept
{
    hostRereads = std::move (rereads);
    attached.store (true, std::memory_order_release);
}

void HostViewReport::post() noexcept
{
    if (isAttached())
        reporter.post();
}

void HostViewReport::postOrRunNow()
{
    if (isAttached())
        reporter.postOrRunNow();
}

void HostViewReport::deliverNowIfPending()
{
    reporter.deliverNowIfPending();
}

void HostViewReport::setHostReady (bool ready) noexcept
{
    if (readiness.setReady (ready))
        post();
}

HostViewReport::Tell HostViewReport::whatToTell (ParameterValueObject* object)
{
    if (object == nullptr)
        return Tell::edit;
    if (object->isHostRestoreUnderWay())
        return Tell::nothing; // the restore drops it: the host reads the restored value back
    if (object->takeCrossingDue (this))
        return Tell::reread; // the host may show a report of ours over its own later write
    // A change of ours noted while a restore was under way, whoever counts as the last writer
    // now (the restore's end may have come after it): the host holds the restored value.
    const bool changedDuringARestore = object->takeOwnChangeDuringRestore();
    if (object->lastChangedByThePlugin())
        // A change taken before a restore ended is no edit, however late its report: the host
        // reads the value in use again instead.
        return object->ownChangeTakenBeforeARestore() || changedDuringARestore ? Tell::reread : Tell::edit;
    if (changedDuringARestore)
        return Tell::reread;
    if (object->lastWrittenByHostThrough (this) || object->lastSetByAHostRestore())
        return Tell::nothing; // the host knows what it wrote or restored
    return Tell::reread; // the host wrote the value through another view
}

void HostViewReport::report()
{
    if (! isAttached() || ! readiness.allowsCallsHereOrHoldsBack())
        return;

    auto* object = valueObjectOf();
    // Nothing starts once a restore has begun, and a restore waits for what has started.
    const ParameterValueObject::ReportToHost underWay (object);
    if (! underWay.mayTell())
        return; // the restore drops it: the host reads the restored value back
    switch (whatToTell (object))
    {
        case Tell::edit:
            sendEdit (object, underWay);
            break;
        case Tell::reread:
            // Asked on a delivery of its own, which a processor going away waits for.
            if (auto rereads = hostRereads.lock())
                rereads->post();
            break;
        case Tell::nothing:
            break;
    }
}

void HostViewReport::sendEdit (ParameterValueObject* object, const ParameterValueObject::ReportToHost& underWay)
{
    // A restore the host began since the report was checked drops the change: the host may
    // begin one on another thread at any moment, and hold this report in any of its calls.
    if (underWay.restoreBegunSince())
        return;
    // VST3 wants every edit inside a gesture; a change outside the user's (a controller, a
    // preset) is a gesture of its own.
    const bool ownGesture = ! hostGestureOpen;
    if (ownGesture)
        openHostGesture();
    // Looked at again after beginEdit, which the host may have held while it began a restore
    // (which waits for this report): then only the gesture this report opened is closed.
    if (! underWay.restoreBegunSince())
    {
        if (object != nullptr)
            object->noteReportSent (this);
        view.sendValueChangedMessageToListeners (view.getValue());
    }
    if (ownGesture)
        endHostGesture();
}

void HostViewReport::followGesture (bool active)
{
    if (! directHostGestures.load() || ! isAttached())
        return;
    if (active && readiness.allowsCallsHere())
        beginHostGesture();
    else if (! active)
        endHostGesture();
}

void HostViewReport::beginHostGesture()
{
    if (hostGestureOpen)
        return;
    // A gesture that begins while the host restores is the restore's to drop, as a report is;
    // its changes then reach the host, after the restore, each as a gesture of its own.
    const ParameterValueObject::ReportToHost underWay (valueObjectOf());
    if (underWay.mayTell())
        openHostGesture();
}

void HostViewReport::openHostGesture()
{
    if (hostGestureOpen)
        return;
    hostGestureOpen = true;
    view.beginChangeGesture();
}

void HostViewReport::endHostGesture()
{
    if (! hostGestureOpen)
        return;
    reporter.deliverNowIfPending(); // the gesture's last value, inside it
    hostGestureOpen = false;
    view.endChangeGesture();
}
