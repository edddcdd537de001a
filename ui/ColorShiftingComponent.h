#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class MySharedData;

/** The base of almost every view: it takes the StyleSheet's colour identifiers from its
    parent turned slightly in hue, saturation and brightness, so nested panels step gently
    away from their surroundings (each level turns the hue by 0.02 and darkens by 5 %).

    Call updateShiftedColours() at the start of paint(); it costs one comparison when nothing
    changed. Until then, and while the component has no parent, it draws with the look and
    feel's colours. Message thread only. */
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    /** Takes the parent's colours (seed, panel, accent, background, outline, shade, soft fill,
        soft accent) shifted, then applyJuceColours(). Nothing without a parent or when the
        seed colour already is the parent's shifted. */
    void updateShiftedColours();

    /** Sets JUCE's text, list, slider, editor and label colours on this component from the
        parent's colours, shifted. */
    void applyJuceColours();

    /** A colour of the parent turned by this component's shifts. */
    juce::Colour shiftColour (juce::Colour parentColour) const;

    /** True once the component is on a real window, the process has run for 500 ms, an
        editor has painted and the component has a size: timers test it before repainting. */
    bool isReadyToPaint() const;

    float hueShift = 0.02f;
    float saturationFactor = 1.01f;
    float brightnessFactor = 0.95f;
    float baseHueShift = 0.02f;

protected:
    std::shared_ptr<MySharedData> shared;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
