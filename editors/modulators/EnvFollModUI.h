#pragma once

#include "editors/modulators/AutoModUI.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/ZV_Slider.h"

class EnvFollMod;

/** The envelope follower's editor in a rack slot: a scrolling history of the mapped input and
    the follower's output, an input meter whose two thumbs set the level window in decibels,
    and the timing knobs. */
class EnvFollModUI : public AutoModUI
{
public:
    explicit EnvFollModUI (EnvFollMod* mod);

    /** The history: one image scrolled 2 px left per paint, with the newest values drawn at the
        right edge (input faint in the accent colour, output in the complement colour). */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod* mod);
        ~HistGraph() override;

        void resized() override;
        void paint (juce::Graphics&) override;
        const juce::Image& getHistory() const noexcept { return history; }

    private:
        EnvFollMod* mod;
        juce::Image history { juce::Image::RGB, 100, 50, true };
        float prevOut = 0.0f, prevIn = 0.0f;
    };

    /** The input level meter, -60..0 dB, whose two thumbs are the window's bounds. Only mouse
        changes reach the follower. */
    class RangeTrigger : public juce::Slider, private juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod* mod);

        /** The window two thumbs give: ordered, and at least 1 dB wide inside -60..0. */
        static juce::Range<float> windowFor (float minValue, float maxValue) noexcept;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        EnvFollMod* mod;
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    HistGraph& getGraph() noexcept { return graph; }
    RangeTrigger& getRange() noexcept { return range; }
    /** The knobs in the order Attack, Release, Attack Slope, Release Slope, Hold, Sync. */
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }

    enum Knob { attack, release, attackSlope, releaseSlope, hold, sync };

private:
    EnvFollMod* follower;
    juce::OwnedArray<ZV_Slider> knobs;
    HistGraph graph;
    RangeTrigger range;
};
