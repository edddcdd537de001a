#pragma once

#include "editors/modulators/AutoModUI.h"
#include "framework/AudioSourceInfo.h"
#include "ui/ZV_IconComboBox.h"
#include "ui/ZV_Slider.h"

class AudioMod;

/** The audio follower's editor in a rack slot: the source box with the source's level under
    it, the Skew, Log Mode, Time, Depth, Step and Range knobs, the attack/release balance pad
    ("Punch", "Smooth", "Bloom") and the range of the output it sends. */
class AudioModUI : public AutoModUI
{
public:
    explicit AudioModUI (AudioMod* mod);

    /** The attack/release balance ("Shape", -100..100): a drag across the pad sweeps the whole
        range, a click on the label row steps to the next named balance. */
    class ShapeControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod* mod);

        /** The named balance nearest a shape value: "Punch" (-100), "Smooth" (0), "Bloom" (100). */
        static juce::String nearestLabel (float shape);
        /** The named balance after the one nearest a shape value, cyclically. */
        static float nextPreset (float shape) noexcept;
        /** The envelope outline for a shape value in a pad w x h (41 points), and its peak's x. */
        static juce::Path envelopePath (float shape, float w, float h, float* peakX = nullptr);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        AudioMod* mod;
        bool dragging = false;
        float dragStartValue = -1.0f;
    };

    /** The selected source's level, in decibels unless the follower maps to them itself. */
    class InputLevelMeter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
    {
    public:
        explicit InputLevelMeter (AudioMod* mod);
        /** The bar's height, 0..1, for a level (log mode: the level itself). */
        static float barProportion (float level, bool logMode) noexcept;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        AudioMod* mod;
    };

    /** The span of the output of the last block, from its zero line (bottom, or the middle
        when bipolar). */
    class OutputRangeIndicator : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
    {
    public:
        explicit OutputRangeIndicator (AudioMod* mod);
        /** The bar's top and bottom and the zero line for an output range in a height h. */
        struct Bar { float top, bottom, zero; };
        static Bar barFor (float lo, float hi, bool bipolar, float h) noexcept;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        AudioMod* mod;
    };

    /** Refills the source box: the given sources, or "Input" and "Sidechain" when there are
        none; selects the follower's source. */
    void fillSources (const juce::Array<AudioSourceInfo>& sources);

    void paint (juce::Graphics&) override;
    void resized() override;

    enum Knob { depth, range, skew, time, step, logMode };
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }
    ZV_IconComboBox& getSourceBox() noexcept { return sourceBox; }
    ShapeControl& getShapeControl() noexcept { return shapeControl; }
    InputLevelMeter& getInputMeter() noexcept { return inputMeter; }
    OutputRangeIndicator& getOutputIndicator() noexcept { return outputIndicator; }

private:
    void sourceChosen (int index);

    AudioMod* follower;
    juce::OwnedArray<ZV_Slider> knobs;
    ShapeControl shapeControl;
    ZV_IconComboBox sourceBox { "Source" };
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputIndicator;
};
