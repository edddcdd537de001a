#include "FilterBenchSupport.h"

/*  Filters at 96 kHz, stereo, 512-sample blocks, low-pass at 12 dB per octave (one
    state-variable stage, the order of JUCE's filter) unless the name says otherwise.
    "static": a fixed 1 kHz cutoff; "swept": a new cutoff target every block, smoothed
    per sample over 5 ms as the product does. Ratios are to juce::dsp::StateVariableTPTFilter. */

namespace
{
void engineBenchmark (benchmark::State& state, Topology::Index topology, float slopeDb, bool swept)
{
    const float drive = topology == Topology::saturatedStageSVF ? 25.0f : 0.0f;
    bench::runEngineOnNoise (state, topology, { 1.0f, drive, slopeDb }, swept);
}

/** The topology alone, without the engine's smoothing and guards around it. */
void bareTopologyBenchmark (benchmark::State& state, Topology::Index topology)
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

    bench::runOnNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        channels[0]->processBlockPair (*channels[1], block.getChannelPointer (0), block.getChannelPointer (1),
                                       (int) block.getNumSamples());
    });
}

void juceLadderBenchmark (benchmark::State& state, bool swept)
{
    bench::runJuceLaddersOnNoise (state, { juce::dsp::LadderFilterMode::LPF12, 0.2f, 1.0f }, 1, swept);
}

const bool registered = []
{
    bench::compareWithBaseline ("Filter", "JuceSVF");

    for (const bool swept : { false, true })
    {
        const std::string variant = swept ? "/swept" : "/static";

        benchmark::RegisterBenchmark (("Filter/JuceSVF" + variant).c_str(), bench::runJuceSvfChainOnNoise, 1, swept);
        benchmark::RegisterBenchmark (("Filter/JuceLadder" + variant).c_str(), juceLadderBenchmark, swept);

        for (const auto topology : { Topology::cleanSVF, Topology::linearSVF, Topology::saturatedStageSVF })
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
