#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZV_Slider.h"

#include <initializer_list>

/** The base of every modulator's editor: it holds a reference to the modulator, so the
    modulator lives at least as long as the editor that shows it. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod::Ptr modulator) : mod (std::move (modulator)) {}
    ~AutoModUI() override { mod = nullptr; }

    AutoMod* getModulator() const noexcept { return mod.get(); }

protected:
    /** One knob of an editor's row: its parameter, tooltip, and whether it shows the
        parameter's name (captioned) or only its value (labelOnly). */
    struct KnobDescriptor
    {
        MidiParam* param;
        const char* tooltip;
        bool captioned = true;
        bool labelOnly = false;
    };

    /** Adds a visible knob per descriptor to `knobs`, in order. */
    void addKnobs (juce::OwnedArray<ZV_Slider>& knobs, std::initializer_list<KnobDescriptor> descriptors)
    {
        for (const auto& knob : descriptors)
        {
            auto* slider = knobs.add (new ZV_Slider (knob.param));
            if (! knob.captioned)
                slider->setNameIfChanged ({});
            slider->labelOnly = knob.labelOnly;
            if (knob.tooltip != nullptr)
                slider->setTooltip (knob.tooltip);
            addAndMakeVisible (slider);
        }
    }

    AutoMod::Ptr mod;
};
