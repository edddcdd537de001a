#pragma once

#include "framework/MidiParam.h"

/** The host's bypass switch: an inverted view of a processor's enable switch ("intPlugEnabled"),
    so a host's bypass button and the product's own switch are one control. Bypassing fades to
    the dry signal inside the processing frame, which keeps the reported latency and the
    crossfade, so toggling neither jumps nor clicks. */
class HostBypassParameter : public juce::AudioProcessorParameter
{
public:
    /** `enableSwitch` is the host-visible "intPlugEnabled". A host's write to either has the host
        read the other again (from the message thread); the user's change of the switch is an
        edit of both. */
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

    /** Called once the processor has given the bypass its host index (see MidiParam::attachHostView). */
    void attachHostView (std::weak_ptr<HostValueRereads> rereads) noexcept { report.attach (std::move (rereads)); }
    /** How the bypass reports to the host. */
    HostViewReport& getHostViewReport() noexcept { return report; }

    float getValue() const override { return enable.getValue() >= 0.5f ? 0.0f : 1.0f; }
    /** The host's write: the switch hears it (and the host reads the switch's new position
        again); the bypass itself is not told back. */
    void setValue (float newValue) override
    {
        // Only a change of state is written: the switch keeps the position a host gave it.
        const bool bypassed = newValue >= 0.5f;
        if (bypassed != (getValue() >= 0.5f) && ! enable.isInGesture())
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
    MidiParam& enable;
    ParameterValueObject::Ptr value;
    HostViewReport report { *this, [this] { return value.get(); } };
};
