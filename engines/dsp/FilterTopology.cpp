#include "engines/dsp/FilterTopology.h"

namespace
{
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
            weights[lp] = 0.0;
            weights[dry] = 1.0; weights[lowShelf] = 1.0; weights[peak] = 1.0; weights[highShelf] = 1.0;
            break;
        default:
            break;
    }
}

//==============================================================================
TopologyParamInfo FilterTopology::makeInfo (const juce::String& name, float minValue, float maxValue,
                                            float defaultValue, float skewCentre, const juce::String& unit,
                                            const juce::String& title, const juce::String& text)
{
    TopologyParamInfo info;
    info.name = name;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    info.skewCentre = skewCentre;
    info.unit = unit;
    info.tooltip = title + "\n" + text;
    return info;
}

FilterTopology::FilterTopology()
{
    normalParams[0] = makeInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                "Determines the center frequency of the filter. Lower values sound darker, higher values brighter.");
    normalParams[1] = makeInfo ("Res", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Resonance",
                                "Emphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate.");
    normalParams[2] = makeInfo ("Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Drive",
                                "Adds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit.");
    normalParams[3] = makeInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                "Controls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.");

    shelfParams[0] = makeInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                               "Determines the center frequency of the shelving filter.");
    shelfParams[1] = makeInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                               "Shelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.");
    shelfParams[2] = makeInfo ("Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Shape",
                               "Adjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff.");
    shelfParams[3] = makeInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                               "Controls the steepness of the shelving filter roll-off.");
}

void FilterTopology::setFilterMode (int mode)
{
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
    static const TopologyParamInfo none;

    if (! juce::isPositiveAndBelow (knob, numKnobs))
        return none;

    return shelfSet ? shelfParams[knob] : normalParams[knob];
}
