#include "FilterBenchSupport.h"

/*  The linear, mirror, parallel and saturating topologies (Analog, Harmonic, Formant, Mirror,
    the biquad and feedback chains) at 96 kHz, stereo, 512-sample blocks, run through the
    filter engine as the product runs them, low-pass, at slopes of 12, 24 and 96 dB per
    octave, "static" (1 kHz) and "swept" (a new cutoff target every block, smoothed per
    sample). Each group compares with JUCE doing the equivalent work in the
    same run, so its ratio is the cost per equivalent stage:
    - Linear: JUCE's TPT state-variable filter, one per 12 dB of slope, in series
      (biquad sections, unified chain stages).
    - Mirror: two such chains (the cutoff's path and the mirrored one).
    - Parallel: four JUCE filters (the multi-peak and formant resonators, whatever the slope).
    - Saturating: JUCE's ladder filter per four poles (a 12 dB slope is half a ladder). */

namespace
{
constexpr float slopes[] { 12.0f, 24.0f, 96.0f };

/** JUCE's ladder per four poles of the slope; a 12 dB slope (two poles) reports the cost
    of one ladder over twice the frames, that is half a ladder. */
void juceLadders (benchmark::State& state, float slopeDb, bool swept)
{
    const int poles = (int) (slopeDb / 6.0f);
    bench::runJuceLaddersOnNoise (state, { juce::dsp::LadderFilterMode::LPF24, 0.2f, 2.0f }, juce::jmax (1, poles / 4), swept,
                                  poles < 4 ? bench::blockSize * 4 / poles : bench::blockSize);
}

std::string variantName (float slope, bool swept)
{
    return std::to_string ((int) slope) + "dB-" + (swept ? "swept" : "static");
}

void registerTopology (const std::string& group, Topology::Index index, float drive)
{
    for (const float slope : slopes)
        for (const bool swept : { false, true })
            benchmark::RegisterBenchmark ((group + "/" + topologyTable[(size_t) index].className + "/" + variantName (slope, swept)).c_str(),
                                          bench::runEngineOnNoise, index, bench::EngineKnobs { 1.0f, drive, slope }, swept);
}

const bool registered = []
{
    struct JuceGroup { const char* name; int stagesPer12dB; int fixedStages; };
    const JuceGroup svfGroups[] { { "Linear", 1, 0 }, { "Mirror", 2, 0 }, { "Parallel", 0, 4 } };

    for (const auto& g : svfGroups)
    {
        bench::compareWithBaseline (g.name, "JuceSVF");
        for (const float slope : slopes)
            for (const bool swept : { false, true })
            {
                const int stages = g.fixedStages > 0 ? g.fixedStages : g.stagesPer12dB * (int) (slope / 12.0f);
                benchmark::RegisterBenchmark ((std::string (g.name) + "/JuceSVF/" + variantName (slope, swept)).c_str(),
                                              bench::runJuceSvfChainOnNoise, stages, swept);
            }
    }

    bench::compareWithBaseline ("Saturating", "JuceLadder");
    for (const float slope : slopes)
        for (const bool swept : { false, true })
            benchmark::RegisterBenchmark (("Saturating/JuceLadder/" + variantName (slope, swept)).c_str(), juceLadders, slope, swept);

    registerTopology ("Linear", Topology::biquad, 0.0f);
    registerTopology ("Linear", Topology::unifiedSVF, 25.0f);
    registerTopology ("Mirror", Topology::mirrorSVF, 50.0f);
    registerTopology ("Mirror", Topology::skewedMirror, 50.0f);
    registerTopology ("Parallel", Topology::multiPeak, 25.0f);
    registerTopology ("Parallel", Topology::formant, 25.0f);
    registerTopology ("Saturating", Topology::saturatedSVF, 25.0f);
    return true;
}();
} // namespace
