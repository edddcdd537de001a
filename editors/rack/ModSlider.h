#pragma once

#include "modulation/AutoMod.h"
#include "ui/SyncRepaintComponent.h"

/** The depth of one modulation link, -100 to 100 %, as a vertical slider; two bars beside it
    follow the modulator's current output in its colour. Double click (or alt-click) returns
    it to 0. */
class ModSlider : public juce::Slider,
                  private SyncRepaintProxy
{
public:
    explicit ModSlider (AutoMod::Ptr mod);

    AutoMod* getModulator() const noexcept { return modulator.get(); }

    /** The depth as its column shows it under the slider: a whole percentage ("-40%"). */
    static juce::String depthText (double value);
    void paint (juce::Graphics&) override;

private:
    AutoMod::Ptr modulator;
};
