#pragma once

#include "editors/modulators/AutoModUI.h"
#include "editors/modulators/WaveformComboBox.h"
#include "ui/XY_Graph.h"
#include "ui/ZV_Slider.h"

class WaveGenMod;

/** The LFO's live picture: the wave the generator plays, 100 audio samples per pixel, "now" in
    the middle (past fading in from the left, future fading out to the right). Clicking or
    dragging sets "Freq" across and "Amp" up; the shape box fades in while the mouse is over. */
class WaveGeneratorGraph : public XY_Graph, private juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    /** The picture's samples (one per column, positive up as negative values) for a generator
        at a phase, a phase increment per audio sample and an amplitude: n columns spanning
        100 increments each, centred on the phase. */
    static void sampleWave (const WaveGenerator& generator, float phase, float increment, juce::Array<float>& samples);
    /** The row of a sample scaled by the amplitude in a drawing height h. */
    static float rowFor (float sample, float amplitude, float h) noexcept;

    /** The picture moves with the generator: it renders whenever it and its parents are enabled. */
    bool needsRender() override;
    void renderGraph() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    WaveformComboBox& getBox() noexcept { return box; }
    const juce::Array<float>& getSamples() const noexcept { return samples; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::shared_ptr<WaveGenerator> gen;
    WaveformComboBox box { "wave" };
    juce::ComponentAnimator animator;
    juce::Array<float> samples;
    bool syncing = false;
};

/** The LFO's editor in a rack slot: the wave picture with its shape box and the Freq, Amp,
    Skew, Phase, Sync and Range knobs. */
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* mod);

    void paint (juce::Graphics&) override { updateShiftedColours(); }
    void resized() override;

    enum Knob { freq, amp, skew, phase, sync, range };
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }
    WaveGeneratorGraph& getGraph() noexcept { return graph; }

private:
    WaveGenMod* lfo;
    juce::OwnedArray<ZV_Slider> knobs;
    WaveGeneratorGraph graph;
};
