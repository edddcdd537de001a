/*
 * Supplies the shared base of the filters: mode-mix weight tables, knob descriptors and plain
 * block loops that derived classes can override. A stereo run with parameter sends is cut into
 * spans at the sends; each span goes through processBlockPair, which by default runs the left
 * channel and then the right through processBlock. That calls processSample for each sample and
 * passes the result through guarded. Both instances must get the same sends, or the channels drift
 * apart in their settings.
 */
#include "engines/dsp/FilterTopology.h"

#include "engines/dsp/TopologyKnobs.h"

namespace
{
    // Clears the whole row first, so weights left from an earlier mode cannot leak in. The shelf
    // and peak rows keep dry at 1 and add a band scaled by A - 1: with A = 1 the output equals the
    // input, with A = 2 the peak row gives x + BP.
    void writeStandardRow (int mode, double (&w)[ModeMix::count]) noexcept
    {
        std::fill (std::begin (w), std::end (w), 0.0);

        switch (mode)
        {
            case FilterMode::highPass:  w[ModeMix::hp] = 1.0; break;
            case FilterMode::bandPass:  w[ModeMix::bp] = 1.0; break;
            case FilterMode::notch:     w[ModeMix::lp] = 1.0; w[ModeMix::hp] = 1.0; break;
            case FilterMode::lowShelf:  w[ModeMix::dry] = 1.0; w[ModeMix::lowShelf] = 1.0; break;
            case FilterMode::highShelf: w[ModeMix::dry] = 1.0; w[ModeMix::highShelf] = 1.0; break;
            case FilterMode::peak:      w[ModeMix::dry] = 1.0; w[ModeMix::peak] = 1.0; break;
            case FilterMode::lowPass:
            default:                    w[ModeMix::lp] = 1.0; break;
        }
    }
}

void ModeMix::writeShortTable (int mode, double (&weights)[count]) noexcept
{
    writeStandardRow (mode, weights);
}

void ModeMix::writeFullTable (int mode, double (&weights)[count]) noexcept
{
    writeStandardRow (mode, weights);

    switch (mode)
    {
        case FilterMode::morphLpBpHp:
            weights[lp] = 0.5; weights[bp] = 1.0; weights[hp] = 0.5;
            break;
        case FilterMode::morphLpNotchHp:
            weights[lp] = 1.0; weights[hp] = 1.0;
            break;
        case FilterMode::morphShelfPeakShelf:
            // The standard row falls back to low-pass for morph modes and has set lp to 1, which
            // must be cleared here.
            weights[lp] = 0.0;
            weights[dry] = 1.0; weights[lowShelf] = 1.0; weights[peak] = 1.0; weights[highShelf] = 1.0;
            break;
        default:
            break;
    }
}

//==============================================================================
FilterTopology::FilterTopology()
{
    takeKnobs (baseTopologyKnobs());
}

void FilterTopology::useKnobsOf (Topology::Index topology)
{
    takeKnobs (topologyKnobs (topology));
}

void FilterTopology::takeKnobs (const TopologyKnobs& knobs)
{
    std::copy (std::begin (knobs.normal), std::end (knobs.normal), normalParams);
    std::copy (std::begin (knobs.shelf), std::end (knobs.shelf), shelfParams);
}

void FilterTopology::setFilterMode (int mode)
{
    // Stored before the update so that an override of updateCoefficients reads the new mode.
    filterMode = mode;
    updateCoefficients();
}

void FilterTopology::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = guarded (processSample (samples[i]));
}

void FilterTopology::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    processBlock (leftSamples, numSamples);
    right.processBlock (rightSamples, numSamples);
}

void FilterTopology::processPairWithSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                                           int numSamples, const ParameterSend* sends, int numSends)
{
    filterSpansBetweenSends (right, leftSamples, rightSamples, 0, numSamples, sends, numSends);
}

void FilterTopology::filterSpansBetweenSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                                              int from, int to, const ParameterSend* sends, int numSends)
{
    for (int s = 0; s < numSends; ++s)
    {
        const auto& send = sends[s];
        // With from 0, to 64 and sends at 0 and 16, nothing is filtered before the first send,
        // then 16 samples with its values and 48 with the second's. Positions must not exceed to.
        if (send.at > from)
            processBlockPair (right, leftSamples + from, rightSamples + from, send.at - from);
        from = juce::jmax (from, send.at);
        setParameters (send.cutoff, send.resonance, send.drive, send.slope);
        right.setParameters (send.cutoff, send.resonance, send.drive, send.slope);
    }

    if (to > from)
        processBlockPair (right, leftSamples + from, rightSamples + from, to - from);
}

bool FilterTopology::isBlockSafe (const float* samples, int numSamples) noexcept
{
    // On the bit patterns without their sign, NaN and infinity lie above every finite
    // magnitude, so one integer comparison catches all three and the loop vectorises.
    constexpr float limit = 1.0e20f;
    int32_t limitBits;
    std::memcpy (&limitBits, &limit, sizeof limitBits);

    // Accumulates without an early exit, which keeps the loop free of branches; an empty block
    // counts as safe.
    int32_t unsafe = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        int32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        unsafe |= (bits & 0x7fffffff) >= limitBits ? 1 : 0;
    }
    return unsafe == 0;
}

const TopologyParamInfo& FilterTopology::getParamInfo (bool shelfSet, int knob) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const TopologyParamInfo none;

    if (! juce::isPositiveAndBelow (knob, numKnobs))
        return none;

    return shelfSet ? shelfParams[knob] : normalParams[knob];
}
