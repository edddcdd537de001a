#pragma once

#include "modulation/AutoMod.h"
#include "modulation/dsp/Curve.h"

#include <atomic>

/*  The drawn-curve modulator (kind 6): plays a Curve over "Length" measures, either as a loop
    (locked to the transport with "Sync", or free-running) or, with "Loop Mode" off, as a
    one-shot that starts when the block's input level rises above triggerLevel, holds the
    curve's end value once it has played, and re-arms when the input falls to the level or below.

    Output: unipolar the curve's y, bipolar 2y - 1. The audio thread evaluates the copy of the
    points the curve last published, so drawing never makes it wait. */
class CurveMod : public AutoMod,
                 public juce::ChangeListener
{
public:
    enum OneShotStage { idle = 0, running = 1, finished = 2 };

    CurveMod();
    ~CurveMod() override;

    /** The phase of the current state, 0..1, for the editor's play line: where the audio thread's
        last block left it (0 before any). Any thread, lock-free. */
    float getCurrentPhase() const noexcept { return shownPhase.load (std::memory_order_relaxed); }
    /** The phase of a state: the loop's position, or the one-shot's elapsed fraction. */
    float getPhase (const ModState* state) const noexcept;
    /** Milliseconds one pass of the one-shot takes at the shared transport's tempo and measure
        as last published (any thread), and at a given transport's. */
    double getOneShotMs() const noexcept;
    double getOneShotMs (const TransportTerms& transport) const noexcept;

    void trigger (ModState::Ptr state, bool restart) override;
    void trigger (bool restart) override;
    void process (ModState::Ptr state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    std::atomic<float> triggerLevel { 0.5f };
    MidiParam* lengthParam = nullptr;
    Curve curve;

private:
    std::atomic<float> shownPhase { 0.0f };

    double lengthMeasures() const noexcept;
    /** The curve's value in the output's range: 0..1, or -1..1 when bipolar. */
    static float mapped (float y, bool bipolar) noexcept;
    void startOneShot (ModState& state) noexcept;
    void runOneShot (ModState& state, const Curve::PointSet& points, bool bipolar, float input) noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
