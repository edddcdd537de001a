#pragma once

#include "editors/modulators/AutoModUI.h"
#include "editors/modulators/CurveEditor.h"
#include "ui/ZV_Slider.h"

class CurveMod;

/** The drawn-curve modulator's editor in a rack slot: the curve editor with the playing
    position (updated 30 times a second) and the Length, Loop, Sync and Range knobs. */
class CurveModUI : public AutoModUI, private juce::Timer
{
public:
    explicit CurveModUI (CurveMod* mod);
    ~CurveModUI() override;

    void paint (juce::Graphics&) override { updateShiftedColours(); }
    void resized() override;

    CurveEditor& getEditor() noexcept { return editor; }
    enum Knob { length, loop, sync, range };
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }

    /** Moves the play head to the modulator's phase and repaints the curve. */
    void timerCallback() override;

private:
    CurveMod* curveMod;
    CurveEditor editor;
    juce::OwnedArray<ZV_Slider> knobs;
};
