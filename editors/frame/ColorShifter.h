#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** The theme panel: hue, saturation and brightness sliders that re-seed the whole look live.
    It closes (deletes) itself once neither it nor a child has the keyboard focus. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    void sliderValueChanged (juce::Slider*) override { applyColour(); }
    void mouseDrag (const juce::MouseEvent&) override { applyColour(); }
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyColour();

    juce::Slider hue, saturation, brightness;
    juce::Colour current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
