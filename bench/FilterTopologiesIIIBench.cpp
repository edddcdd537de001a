#include "BenchSupport.h"
#include "engines/dsp/FilterEngine.h"

#include <juce_dsp/juce_dsp.h>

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
using Context = juce::dsp::ProcessContextReplacing<float>;

struct Subject { int index; int poles12, poles24, poles96; };

// Poles each runs at 12 / 24 / 96 dB: the ladders stop at four stages, Korg35 and
// Sallen-Key are two-pole, the combs count as their loop filter's two poles.
const Subject subjects[] {
    { 11, 2, 4, 4 }, { 12, 2, 4, 4 }, { 4, 2, 4, 16 }, { 5, 2, 2, 2 }, { 7, 2, 2, 2 },
    { 9, 2, 2, 2 },  { 10, 2, 2, 2 }, { 18, 2, 4, 16 }, { 14, 2, 4, 16 },
};

void runEngine (benchmark::State& state, int topology, float slopeDb, bool swept)
{
    FilterEngine engine;
    engine.setFilterMode (FilterMode::lowPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (2.0f);
    engine.setDrive (20.0f);
    engine.setOrder (slopeDb);
    engine.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    engine.setType (topology);
    engine.prepareIncoming (topology);

    bench::StereoNoise noise;
    bench::CutoffSweep sweep;
    const juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < 8; ++i)   // past the crossfade from the default topology
    {
        juce::dsp::AudioBlock<float> block (noise.block());
        engine.process (Context (block));
        noise.refill();
    }

    for (auto _ : state)
    {
        noise.refill();
        if (swept)
            engine.setCutoff (sweep.next());
        juce::dsp::AudioBlock<float> block (noise.block());
        engine.process (Context (block));
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
        benchmark::ClobberMemory();
    }

    bench::setFramesPerIteration (state, bench::blockSize);
}

/** JUCE's four-pole ladder; frames scaled so that "ns per frame" is its cost for N poles. */
void runJuceLadder (benchmark::State& state, int poles, bool swept)
{
    juce::dsp::LadderFilter<float> filter;
    filter.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setCutoffFrequencyHz (1000.0f);
    filter.setResonance (0.3f);
    filter.setDrive (1.2f);

    bench::StereoNoise noise;
    bench::CutoffSweep sweep;
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        noise.refill();
        if (swept)
            filter.setCutoffFrequencyHz (sweep.next());
        juce::dsp::AudioBlock<float> block (noise.block());
        filter.process (Context (block));
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["frames"] = benchmark::Counter ((double) bench::blockSize * 4.0 / poles);
    state.SetItemsProcessed (state.iterations() * bench::blockSize);
}

const bool registered = []
{
    bench::compareWithBaseline ("FilterIII", "JuceLadder");

    for (const bool swept : { false, true })
    {
        const std::string mode = swept ? "swept" : "static";

        for (int poles : { 2, 4, 16 })
            benchmark::RegisterBenchmark (("FilterIII/JuceLadder/" + mode + "-" + std::to_string (poles) + "p").c_str(),
                                          runJuceLadder, poles, swept);

        for (const auto& s : subjects)
        {
            const std::string name = topologyTable[(size_t) s.index].className;
            const std::pair<float, int> slopes[] { { 12.0f, s.poles12 }, { 24.0f, s.poles24 }, { 96.0f, s.poles96 } };
            for (const auto& [slope, poles] : slopes)
                benchmark::RegisterBenchmark (("FilterIII/" + name + "-" + std::to_string ((int) slope) + "dB/" + mode + "-"
                                               + std::to_string (poles) + "p").c_str(),
                                              runEngine, s.index, slope, swept);
        }
    }

    return true;
}();
} // namespace
