#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct ChanceSequence;

/** Sixteen vertical bars, one per step: drag a bar to set that step's chance of starting a
    glitch; the step whose glitch plays is lit. */
class ChanceSequenceView : public juce::Component, private juce::Timer
{
public:
    explicit ChanceSequenceView (ChanceSequence& sequence);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** Sets a step's chance (0..1), as a drag on its bar does. */
    void setChance (int step, float chance);

private:
    void timerCallback() override { repaint(); }
    void setFromMouse (juce::Point<float> position);
    juce::Rectangle<float> barArea (int step) const;

    ChanceSequence& sequence;
};
