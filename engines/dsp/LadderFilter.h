#pragma once

#include "engines/dsp/SoftClip.h"

#include <complex>

/**
    Four one-pole stages in a feedback loop with a clipper in the loop, solved implicitly
    per sample (zero-delay feedback, Newton iterations on the fourth stage's output).
    The slope knob blends the outputs of one to four stages (12..48 dB); the mode mix
    acts on the four-stage outputs. In the shelf modes the second knob is the boost, the
    third the drive and the fourth the shape (one to four stages).

    LadderFilter ("Vintage Ladder") and ModernLadderFilter ("Fat Ladder") share this
    core; the modern one has a milder loop, a hotter drive, and makes up the level its
    resonance takes away.
*/
class LadderCore : public FilterTopology
{
public:
    struct Flavour
    {
        double loopScale;      // k = loopScale * (resonance / 10)^2
        float driveSlope;      // drive gain = 1 + driveSlope * drive %
        int maxNewtonSteps;
        bool compensateLoudness;
        bool clearsBadStates;
    };

    explicit LadderCore (Flavour flavour);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    /** Clears the states and moves the noise on as filtering the silence would. */
    void skipSilence (int numSamples) override;
    float processSample (float x) override { return LadderCore::filter (x); }
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    /** The drive gain in front of the loop, and the loop gain k, for the current knobs. */
    float getDriveGain() const noexcept { return driveGain; }
    double getLoopGain() const noexcept { return loopGain; }
    /** The shelf gain A (linear) in the shelf modes. */
    float getShelfGain() const noexcept { return shelfGain; }

    /** One sample, without the virtual call (the block loops use it). */
    float filter (float x) noexcept;

private:
    /** States decayed below -300 dB become 0 (called at block ends). */
    void flushStates() noexcept;
    double solveLoop (double u0, double freeResponse, double& clipped) const noexcept;
    void updateMix() noexcept;
    template <typename T> T mixStages (const T& x, const T& u, const T& y1, const T& y2, const T& y3, const T& y4) const;
    bool inShelfMode() const noexcept { return FilterMode::usesShelfSet (filterMode); }

    const Flavour flavour;
    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, driveGain = 1.0f, stages = 1.0f, shelfGain = 1.0f;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    float g = 0.0f;
    double loopGain = 0.0;      // k
    double G4 = 0.0;            // (g / (1 + g))^4
    double shelfScale = 1.0;    // brings the stage outputs back to the input's level
    double inv = 1.0, G = 0.0;  // 1 / (1 + g), g / (1 + g)
    double linearGain = 1.0;    // 1 / (1 + k G^4): the loop's solution without the clipper
    double mix[6] {};           // output = mix . (x, u, y1, y2, y3, y4), mode and blend folded in
    double mixKey[5] {};        // what mix was computed for
    bool mixValid = false;
    float stageBlend = 1.0f;    // 1..4 stages
    uint32_t seed = 987654321u;
};

class LadderFilter : public LadderCore
{
public:
    LadderFilter();
};

class ModernLadderFilter : public LadderCore
{
public:
    ModernLadderFilter();
};
