#pragma once

#include "engines/dsp/InterleavedTopology.h"

/**
    Two state-variable cascades side by side on the same input: path A at the cutoff and
    path B at the cutoff's mirror image about a movable point on the mel scale, playing
    the complementary response (a high-pass where A is a low-pass, a high shelf where A
    is a low shelf). MirrorSVF adds the paths and compensates where they overlap;
    SkewedMirror crossfades them by where the cutoff sits in the frequency range.

    Knobs: cutoff, resonance (or boost in dB in the shelf group), "Center" of the mirror
    25..75 %, slope 12..96 dB (12 dB per stage, a partial last stage in between). Only the
    stages the slope asks for run; every setParameters call recomputes everything.
*/
class MirrorCascade : public InterleavedTopology<MirrorCascade>
{
public:
    enum class Blend { sum, skewed };

    explicit MirrorCascade (Blend blend);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    float getMirroredCutoff() const noexcept { return mirroredCutoff; }

    /** The shared mel position scale of the spectrum view (800 Hz at mid-travel). */
    static double melPosition (double hz) noexcept;
    static double frequencyAtMelPosition (double position) noexcept;

private:
    friend class InterleavedTopology<MirrorCascade>;
    float filter (float x) noexcept;
    void flushStates() noexcept;

    /** Output weights of one path: lp, normalised band-pass (times 2R) and hp, plus dry. */
    struct PathWeights
    {
        double w[ModeMix::count] {};
        double lp = 0.0, bp = 0.0, hp = 0.0;
        void derive (double stageGain) noexcept;
    };

    /** The blend's compensation with the cutoff melFromCentre mel above the centre (below when
        negative). */
    void deriveCompensation (double stageGain, double melFromCentre);
    void updateLayout();

    /** What the stage layout was computed for. */
    struct LayoutKey
    {
        int mode = -1;
        float resonance = 0.0f, gainDb = 0.0f, centre = 0.0f, stageCount = 0.0f;
        double rate = 0.0;
        bool operator== (const LayoutKey& o) const noexcept
        {
            return mode == o.mode && resonance == o.resonance && gainDb == o.gainDb && centre == o.centre
                && stageCount == o.stageCount && rate == o.rate;
        }
    };

    const Blend blend;
    double sampleRate = 44100.0;
    double s1A[maxStages] {}, s2A[maxStages] {}, s1B[maxStages] {}, s2B[maxStages] {};
    double gA = 0.1, gB = 0.1;
    ButterworthQTable qTable {};
    PathWeights pathA, pathB;
    float cutoff = 1000.0f, resonance = 0.707f, gainDb = 0.0f, centre = 0.5f, stageCount = 1.0f;
    float peakQ = 0.707f;
    double weight[maxStages] { 1.0 };
    double twoR[maxStages] { 1.414 };
    int activeStages = 1;
    double compensation = 1.0;
    double dryWeight = 0.0;       // sum: the larger path's dry weight
    double notchCorrection = 0.0; // sum, notch and morphLpNotchHp: both paths' low-pass weights
    double weightA = 1.0, weightB = 0.0;   // skewed crossfade
    float mirroredCutoff = 1000.0f;

    LayoutKey layoutKey;
    double stageGain = 1.0;
    double lowPosition = 0.0, topPosition = 1.0, centrePosition = 0.5, centreMel = 0.0;
    bool needsOverlap = false;
};
