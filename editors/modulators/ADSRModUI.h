#pragma once

#include "editors/modulators/ADSR_GenGraph.h"
#include "editors/modulators/AutoModUI.h"
#include "ui/ZV_Slider.h"

/** The ADSR modulator's editor in a rack slot: the envelope graph, the "A", "D", "S", "R" knobs
    and a "Hit" meter of the input level that also sets the trigger threshold. */
class ADSRModUI : public AutoModUI
{
public:
    explicit ADSRModUI (ADSRMod* mod);

    /** The input level as a vertical meter with the trigger threshold as a line; dragging it
        sets the threshold from -60 dB (bottom) to 0 dB (top). Only mouse changes reach the
        modulator. */
    class TriggerLevel : public juce::Slider, private juce::Timer // the slider brings the tooltip
    {
    public:
        explicit TriggerLevel (ADSRMod* mod);
        void paint (juce::Graphics&) override;
        /** The trigger level (linear) for a slider proportion 0..1. */
        static float levelForProportion (float proportion) noexcept;
        /** A linear level's height in the meter, -60..0 dB as 0..1. */
        static float meterProportion (float level) noexcept;

    private:
        void timerCallback() override { repaint(); }
        ADSRMod* mod;
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    TriggerLevel& getTrigger() noexcept { return trigger; }
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }

private:
    ADSRMod* adsr;
    ADSR_GenGraph graph;
    juce::OwnedArray<ZV_Slider> knobs;
    TriggerLevel trigger;
};
