#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** The theme panel: hue, saturation and brightness sliders that re-seed the whole look live.
    It closes (deletes) itself once neither it nor a child has the keyboard focus: the user
    clicked elsewhere or went to another window (a focus the window system hands back to
    another control before the user did either is taken back). */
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
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyColour();
    bool focusTakenByTheWindowSystem() const;

    juce::Slider hue, saturation, brightness;
    juce::Colour current;
    bool clickedElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
