#include "FilterBenchSupport.h"

/*  The ladders, Oberheim, Korg35, Sallen-Key, combs and morphing cascades through the
    filter engine at 96 kHz, stereo, 512-sample blocks, low-pass, resonance 2 and drive
    20 %, at slopes 12, 24 and 96 dB: "static" holds the cutoff at 1 kHz, "swept" moves it
    every block as the product does. "ns per frame" is per stereo sample.

    The ratio column compares with juce::dsp::LadderFilter (LPF24, four poles) scaled to
    the poles the topology runs at that slope: its "ns per frame" in a "-Np" variant is
    JUCE's cost for N poles, so every ratio is per four poles. The goal for the Newton-
    iterated topologies (both ladders, Oberheim) is at most 2x. */

namespace
{
struct Subject { Topology::Index index; int poles12, poles24, poles96; };

// Poles each runs at 12 / 24 / 96 dB: the ladders stop at four stages, Korg35 and
// Sallen-Key are two-pole, the combs count as their loop filter's two poles.
const Subject subjects[] {
    { Topology::ladder, 2, 4, 4 },        { Topology::modernLadder, 2, 4, 4 }, { Topology::oberheim, 2, 4, 16 },
    { Topology::korg35, 2, 2, 2 },        { Topology::sallenKey, 2, 2, 2 },    { Topology::combResonator, 2, 2, 2 },
    { Topology::advancedComb, 2, 2, 2 },  { Topology::morph, 2, 4, 16 },       { Topology::metamorph, 2, 4, 16 },
};

/** JUCE's four-pole ladder; frames scaled so that "ns per frame" is its cost for N poles. */
void runJuceLadder (benchmark::State& state, int poles, bool swept)
{
    bench::runJuceLaddersOnNoise (state, { juce::dsp::LadderFilterMode::LPF24, 0.3f, 1.2f }, 1, swept, bench::blockSize * 4 / poles);
}

const bool registered = []
{
    bench::compareWithBaseline ("FilterPoles", "JuceLadder");

    for (const bool swept : { false, true })
    {
        const std::string mode = swept ? "swept" : "static";

        for (int poles : { 2, 4, 16 })
            benchmark::RegisterBenchmark (("FilterPoles/JuceLadder/" + mode + "-" + std::to_string (poles) + "p").c_str(),
                                          runJuceLadder, poles, swept);

        for (const auto& s : subjects)
        {
            const std::string name = topologyTable[(size_t) s.index].className;
            const std::pair<float, int> slopes[] { { 12.0f, s.poles12 }, { 24.0f, s.poles24 }, { 96.0f, s.poles96 } };
            for (const auto& [slope, poles] : slopes)
                benchmark::RegisterBenchmark (("FilterPoles/" + name + "-" + std::to_string ((int) slope) + "dB/" + mode + "-"
                                               + std::to_string (poles) + "p").c_str(),
                                              bench::runEngineOnNoise, s.index, bench::EngineKnobs { 2.0f, 20.0f, slope }, swept);
        }
    }

    return true;
}();
} // namespace
