#include "BenchSupport.h"
#include "engines/dsp/FilterEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

/*  Filters whose cutoff follows a modulator sample by sample, as the product's built-in
    LFO drives the glitch filter: 96 kHz, stereo, 512-sample blocks, band-pass, a 2 Hz sine
    over two octaves around 1 kHz in a per-sample buffer. "lfo" hands the buffer to the
    engine; the JUCE baseline sets its state-variable filter's cutoff from the same buffer
    before every sample. "silent": the same with silence in, after the filter rang out. */

namespace
{
using Context = juce::dsp::ProcessContextReplacing<float>;

/** The cutoff buffer of one block, moving on by a block each time. */
class LfoBuffer
{
public:
    const float* next() noexcept
    {
        for (auto& value : values)
        {
            value = (float) (1000.0 * std::exp2 (std::sin (phase)));
            phase += juce::MathConstants<double>::twoPi * 2.0 / bench::sampleRate;
        }
        return values.data();
    }

private:
    std::vector<float> values = std::vector<float> ((size_t) bench::blockSize);
    double phase = 0.0;
};

void modulatedEngine (benchmark::State& state, Topology::Index topology, bool silent)
{
    FilterEngine engine ([topology] (Topology::Index) { return createTopology (topology); });
    engine.setFilterMode (FilterMode::bandPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (1.0f);
    engine.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });

    bench::StereoNoise noise;
    LfoBuffer lfo;
    const juce::ScopedNoDenormals noDenormals;
    const auto pass = [&]
    {
        if (silent)
            noise.block().clear();
        else
            noise.refill();
        juce::dsp::AudioBlock<float> block (noise.block());
        engine.setModulationBuffers (lfo.next(), nullptr, nullptr, nullptr, bench::blockSize);
        engine.process (Context (block));
    };
    bench::timeBlocks (state, pass, 400); // 2 s: long enough for every filter to ring out in silence
}

void modulatedJuceSvf (benchmark::State& state, bool silent)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    filter.setCutoffFrequency (1000.0f);

    bench::StereoNoise noise;
    LfoBuffer lfo;
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        if (silent)
            noise.block().clear();
        else
            noise.refill();
        const float* cutoffs = lfo.next();
        auto* left = noise.block().getWritePointer (0);
        auto* right = noise.block().getWritePointer (1);
        for (int i = 0; i < bench::blockSize; ++i)
        {
            filter.setCutoffFrequency (cutoffs[i]);
            left[i] = filter.processSample (0, left[i]);
            right[i] = filter.processSample (1, right[i]);
        }
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, bench::blockSize);
}

const bool registered = []
{
    bench::compareWithBaseline ("Modulated", "JuceSVF");
    for (const bool silent : { false, true })
    {
        const std::string variant = silent ? "/lfo-silent" : "/lfo";
        benchmark::RegisterBenchmark (("Modulated/JuceSVF" + variant).c_str(), modulatedJuceSvf, silent);
        for (const auto topology : allTopologies())
            benchmark::RegisterBenchmark (("Modulated/" + std::string (topologyTable[(size_t) topology].className) + variant).c_str(),
                                          modulatedEngine, topology, silent);
    }
    return true;
}();
} // namespace
