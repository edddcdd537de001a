#pragma once

#include "framework/MidiParam.h"

/** The host's bypass switch: an inverted view of a processor's enable switch ("intPlugEnabled"),
    so a host's bypass button and the product's own switch are one control. Bypassing fades to
    the dry signal inside the processing frame, which keeps the reported latency and the
    crossfade, so toggling neither jumps nor clicks. */
class HostBypassParameter : public juce::AudioProcessorParameter
{
public:
    /** `enableSwitch` is the host-visible "intPlugEnabled"; a write to either is reported to
        the host on the other (from the message thread). */
    explicit HostBypassParameter (MidiParam& enableSwitch) : enable (enableSwitch), value (enable.getValueObject())
    {
        if (value != nullptr)
            value->addHostView (&report);
    }

    // The processor's parameter list outlives the switch itself, so the value is held here.
    ~HostBypassParameter() override
    {
        if (value != nullptr)
            value->removeHostView (&report);
    }

    float getValue() const override { return enable.getValue() >= 0.5f ? 0.0f : 1.0f; }
    void setValue (float newValue) override
    {
        const bool bypassed = newValue >= 0.5f;
        if (bypassed == (getValue() >= 0.5f) || enable.isInGesture())
            return; // only a change of state is written: the switch keeps the position a host gave it
        if (isEchoOfAReportARestoreOutdated (bypassed))
        {
            report.post(); // the host hears the restored position instead
            return;
        }
        enable.writeFromHost (bypassed ? 0.0f : 1.0f, &report);
    }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Bypass").substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    bool isAutomatable() const override { return true; }
    juce::String getText (float value, int) const override { return value >= 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override
    {
        return text.trim().equalsIgnoreCase ("On") || text.getFloatValue() >= 0.5f ? 1.0f : 0.0f;
    }

private:
    // A host hands a plug-in's report back to it as its own write. A report read before a host
    // restore and handed back after it would undo the restore: such an echo is known by the
    // restore count the report was read at.
    static constexpr juce::uint64 reportSent = 1, reportedBypassed = 2;

    bool isEchoOfAReportARestoreOutdated (bool bypassed) const noexcept
    {
        const auto last = lastReport.load();
        return value != nullptr && (last & reportSent) != 0 && ((last & reportedBypassed) != 0) == bypassed
               && (last >> 2) != value->hostRestoreCount();
    }

    void sendReport()
    {
        if (getParameterIndex() < 0)
            return;
        if (value != nullptr && value->isHostRestoreUnderWay())
        {
            report.post(); // the host would drop it: it follows once the restore has ended
            return;
        }
        // The count first: a restore writes the switch before it counts itself.
        const juce::uint64 restores = value != nullptr ? value->hostRestoreCount() : 0;
        const float position = getValue();
        lastReport.store ((restores << 2) | (position >= 0.5f ? reportedBypassed : 0) | reportSent);
        sendValueChangedMessageToListeners (position);
    }

    MidiParam& enable;
    ParameterValueObject::Ptr value;
    std::atomic<juce::uint64> lastReport { 0 };
    DeferredNotifier report { [this] { sendReport(); } };
};
