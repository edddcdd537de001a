#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

struct TopologyKnobs;
namespace Topology { enum Index : int; }

/** How the editor labels and ranges one filter knob. */
struct TopologyParamInfo
{
    juce::String name;          // empty: the knob keeps its current settings
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skewCentre = -1.0f;   // value at mid-travel; -1 for a linear knob
    juce::String unit;
    juce::String tooltip;       // title, line break, explanation
};

/** Filter modes shared by the engine, the topologies and the editor's mode menu. */
namespace FilterMode
{
    enum : int
    {
        lowPass = 1, highPass = 2, bandPass = 3, notch = 4,
        lowShelf = 5, highShelf = 6, peak = 7,
        morphLpBpHp = 9, morphLpNotchHp = 10, morphShelfPeakShelf = 11
    };

    /** The mode as a topology runs it: the morphing topologies offer the three morph modes
        (morphLpBpHp to morphShelfPeakShelf), the others lowPass to peak; any other mode (from
        a damaged or foreign state) becomes the first offered one, as the editor's mode menu
        would choose. */
    inline int offeredFor (bool morphing, int mode) noexcept
    {
        if (morphing)
            return mode >= morphLpBpHp && mode <= morphShelfPeakShelf ? mode : morphLpBpHp;
        return mode >= lowPass && mode <= peak ? mode : lowPass;
    }

    /** lowShelf, highShelf, peak and morphShelfPeakShelf label their knobs with the shelf
        descriptor set. */
    inline bool usesShelfSet (int mode) noexcept
    {
        return mode == lowShelf || mode == highShelf || mode == peak || mode == morphShelfPeakShelf;
    }
}

/** Mode-mix weights of a cascade stage: the stage output is
    dry*x + lp*LP + bp*BP + hp*HP + (A - 1) * (lowShelf*LP + peak*BP + highShelf*HP). */
struct ModeMix
{
    enum Index { dry, lp, bp, hp, lowShelf, peak, highShelf, count };

    /** The standard rows; the morph modes and anything unknown fall back to low-pass. */
    static void writeShortTable (int mode, double (&weights)[count]) noexcept;
    /** The standard rows plus fixed rows for the three morph modes. */
    static void writeFullTable (int mode, double (&weights)[count]) noexcept;
};

/**
    A mono, sample-by-sample filter with four knobs (cutoff, resonance, drive, slope),
    a filter mode, a magnitude response for the editor's curve and two sets of knob
    descriptors (normal and shelf group).

    Knob values arrive in the units of the topology's own descriptors: the third and
    fourth arguments of setParameters are the plain values of knobs 2 and 3 (for
    example spread or drive in percent, slope in dB per octave).
*/
class FilterTopology
{
public:
    static constexpr int maxStages = 8;
    static constexpr int numKnobs = 4;

    FilterTopology();
    virtual ~FilterTopology() = default;

    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual float processSample (float x) = 0;
    virtual void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) = 0;
    virtual void updateCoefficients() = 0;
    /** Recomputes derived values (stage count, spread, weights). */
    virtual void applyParameters() {}
    /** Makes the next setParameters recompute everything, not only cutoff and resonance. */
    virtual void requestUpdate() {}
    virtual float getMagnitudeForFrequency (float hz, float sampleRate) = 0;
    virtual void setTargetPitch (float) {}
    virtual void setFilterMode (int mode);
    virtual bool isMorphing() const { return false; }
    /** True when every state has decayed below -300 dB and, after reset(), silence in gives
        exact silence out and leaves the states at 0, whatever the parameters: the engine may
        then reset the topology and skip filtering silence. Only topologies that can promise
        it say so. */
    virtual bool isAtRest() const noexcept { return false; }
    /** Stands for filtering numSamples of silence while at rest: clears the decayed states
        (reset) and moves on whatever runs regardless of the signal. */
    virtual void skipSilence (int numSamples) { juce::ignoreUnused (numSamples); reset(); }

    /** Filters a block in place. A non-finite result resets the filter and comes out as
        silence, so one bad sample never silences the filter for good. */
    virtual void processBlock (float* samples, int numSamples);

    /** Filters a stereo block with this instance on the left and another of the same
        class on the right; classes may interleave the two channels for speed. */
    virtual void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples);

    /** New knob values for both instances of a pair from one sample of a run on. */
    struct ParameterSend
    {
        int at;   // the first sample filtered with them, counted from the run's start
        float cutoff, resonance, drive, slope;
    };

    /** Filters a stereo run like processBlockPair over the spans between the sends, with
        setParameters called on this instance and then on the right one at each send (sends
        in increasing order). Classes may batch the spans for speed. */
    virtual void processPairWithSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                                       int numSamples, const ParameterSend* sends, int numSends);

    /** True when every sample is finite and far enough from the float limits that no
        stable filter can overflow on it: such a block may skip the per-sample guard. */
    static bool isBlockSafe (const float* samples, int numSamples) noexcept;

    const TopologyParamInfo& getParamInfo (bool shelfSet, int knob) const;
    const TopologyParamInfo& getParamInfoForMode (int mode, int knob) const
    {
        return getParamInfo (FilterMode::usesShelfSet (mode), knob);
    }

    void setStereoSide (float side) noexcept { stereoSide = side; }
    float getStereoSide() const noexcept { return stereoSide; }
    int getFilterMode() const noexcept { return filterMode; }

    /** Replaces a non-finite sample by zero after resetting the filter. */
    static bool isFinite (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return (bits & 0x7f800000u) != 0x7f800000u;   // immune to -ffast-math
    }

protected:
    /** Takes the knob descriptors that the topology knob table (TopologyKnobs.h) holds for
        this topology. */
    void useKnobsOf (Topology::Index topology);

    /** The plain form of processPairWithSends over samples from .. to of the run. */
    void filterSpansBetweenSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                                  int from, int to, const ParameterSend* sends, int numSends);

    float guarded (float y)
    {
        if (isFinite (y))
            return y;
        reset();
        return 0.0f;
    }

    int filterMode = FilterMode::lowPass;
    float stageG[maxStages] {};
    float stageR[maxStages] { 0.707f };
    float stageA[maxStages] { 1.0f };
    double modeMix[ModeMix::count] {};

    TopologyParamInfo normalParams[numKnobs];
    TopologyParamInfo shelfParams[numKnobs];

    float stereoSide = 0.0f;   // 0 left, 1 right

private:
    void takeKnobs (const TopologyKnobs& knobs);

    JUCE_DECLARE_NON_COPYABLE (FilterTopology)
};
