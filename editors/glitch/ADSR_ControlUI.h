#pragma once

#include "editors/modulators/ADSR_GenGraph.h"
#include "ui/ZV_Slider.h"

/** A compact envelope panel: the envelope graph over the "A", "D", "S" and "R" knobs. */
class ADSR_ControlUI : public ColorShiftingComponent
{
public:
    explicit ADSR_ControlUI (ADSRMod* mod);

    void resized() override;
    void paint (juce::Graphics&) override { updateShiftedColours(); }

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    ZV_Slider* getKnob (int i) const { return knobs[i]; }

private:
    ADSRMod* mod;
    ADSR_GenGraph graph;
    juce::OwnedArray<ZV_Slider> knobs;
};
