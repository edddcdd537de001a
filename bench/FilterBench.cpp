#include "BenchSupport.h"
#include "engines/dsp/FilterEngine.h"

#include <juce_dsp/juce_dsp.h>

/*  Filters at 96 kHz, stereo, 512-sample blocks, low-pass at 12 dB per octave (one
    state-variable stage, the order of JUCE's filter) unless the name says otherwise.
    "static": a fixed 1 kHz cutoff; "swept": a new cutoff target every block, smoothed
    per sample over 5 ms as the product does. Ratios are to juce::dsp::StateVariableTPTFilter. */

namespace
{
using Context = juce::dsp::ProcessContextReplacing<float>;

struct FilterRun
{
    bench::StereoNoise noise;
    bench::CutoffSweep sweep;

    template <typename Body>
    void run (benchmark::State& state, Body&& body)
    {
        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            noise.refill();
            juce::dsp::AudioBlock<float> block (noise.block());
            body (block);
            benchmark::DoNotOptimize (noise.block().getReadPointer (0));
            benchmark::ClobberMemory();
        }
        bench::setFramesPerIteration (state, bench::blockSize);
    }
};

void engineBenchmark (benchmark::State& state, int topology, float slopeDb, bool swept)
{
    FilterEngine engine;
    engine.setFilterMode (FilterMode::lowPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (1.0f);
    engine.setDrive (topology == 2 ? 25.0f : 0.0f);
    engine.setOrder (slopeDb);
    engine.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    engine.setType (topology);
    engine.prepareIncoming (topology);

    FilterRun run;
    juce::dsp::AudioBlock<float> warmUp (run.noise.block());
    for (int i = 0; i < 8; ++i)   // past the crossfade from the default topology
        engine.process (Context (warmUp));

    run.run (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            engine.setCutoff (run.sweep.next());
        engine.process (Context (block));
    });
}

/** The topology alone, without the engine's smoothing and guards around it. */
void bareTopologyBenchmark (benchmark::State& state, int topology)
{
    std::unique_ptr<FilterTopology> channels[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        channels[ch] = createTopology (topology);
        channels[ch]->setStereoSide ((float) ch);
        channels[ch]->prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
        channels[ch]->reset();
        channels[ch]->setFilterMode (FilterMode::lowPass);
        channels[ch]->requestUpdate();
        channels[ch]->setParameters (1000.0f, 1.0f, 0.0f, 12.0f);
    }

    FilterRun run;
    run.run (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        channels[0]->processBlockPair (*channels[1], block.getChannelPointer (0), block.getChannelPointer (1),
                                       (int) block.getNumSamples());
    });
}

void juceSvfBenchmark (benchmark::State& state, bool swept)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.setResonance (0.88f);
    filter.setCutoffFrequency (1000.0f);

    juce::SmoothedValue<float> cutoff (1000.0f);
    cutoff.reset (bench::sampleRate, 0.005);

    FilterRun run;
    run.run (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            cutoff.setTargetValue (run.sweep.next());

        if (! cutoff.isSmoothing())
        {
            filter.process (Context (block));
            return;
        }

        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            filter.setCutoffFrequency (cutoff.getNextValue());
            left[i] = filter.processSample (0, left[i]);
            right[i] = filter.processSample (1, right[i]);
        }
    });
}

void juceLadderBenchmark (benchmark::State& state, bool swept)
{
    juce::dsp::LadderFilter<float> filter;
    filter.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    filter.setMode (juce::dsp::LadderFilterMode::LPF12);
    filter.setCutoffFrequencyHz (1000.0f);
    filter.setResonance (0.2f);
    filter.setDrive (1.0f);

    FilterRun run;
    run.run (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            filter.setCutoffFrequencyHz (run.sweep.next());
        filter.process (Context (block));
    });
}

const bool registered = []
{
    bench::compareWithBaseline ("Filter", "JuceSVF");

    for (const bool swept : { false, true })
    {
        const std::string variant = swept ? "/swept" : "/static";

        benchmark::RegisterBenchmark (("Filter/JuceSVF" + variant).c_str(), juceSvfBenchmark, swept);
        benchmark::RegisterBenchmark (("Filter/JuceLadder" + variant).c_str(), juceLadderBenchmark, swept);

        for (const int topology : { 0, 13, 2 })
        {
            const std::string name = topologyTable[(size_t) topology].className;
            benchmark::RegisterBenchmark (("Filter/" + name + variant).c_str(), engineBenchmark, topology, 12.0f, swept);
            benchmark::RegisterBenchmark (("Filter/" + name + "-48dB" + variant).c_str(), engineBenchmark, topology, 48.0f, swept);

            if (! swept)
                benchmark::RegisterBenchmark (("Filter/" + name + "-bare" + variant).c_str(), bareTopologyBenchmark, topology);
        }
    }

    return true;
}();
} // namespace
