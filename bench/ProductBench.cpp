#include "BenchSupport.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"

#include <juce_dsp/juce_dsp.h>

/*  The whole product per host sample at 48 kHz: the master glitch processor, twice oversampled,
    default filter, a glitch starting on every step, beside a plain JUCE chain (the same 2x
    oversampling around a state-variable band-pass) measured in the same run. The summary gives
    ns per stereo sample; one instance's share of a core is that x 48000 / 1e9. */

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

struct PlayingTransport : juce::AudioPlayHead
{
    PlayingTransport()
    {
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
    }
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

void fillSine (juce::AudioBuffer<float>& block, double& phase)
{
    for (int i = 0; i < block.getNumSamples(); ++i, phase += 0.0654)
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, i, 0.3f * (float) std::sin (phase));
}

void productGlitchEveryStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PlayingTransport transport;
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setPlayHead (&transport);
    product.prepareToPlay (hostRate, hostBlock);
    for (int i = 0; i < 16; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);

    juce::AudioBuffer<float> block (2, hostBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int i = 0; i < 400; ++i) // past the load fade and the first measure of recording
    {
        fillSine (block, phase);
        product.processBlock (block, midi);
    }
    for (auto _ : state)
    {
        fillSine (block, phase);
        product.processBlock (block, midi);
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, hostBlock);
}

void juceOversampledBandPass (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (hostBlock);
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare ({ hostRate * 2.0, (juce::uint32) hostBlock * 2, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    filter.setCutoffFrequency (1000.0f);

    juce::AudioBuffer<float> block (2, hostBlock);
    double phase = 0.0;
    for (auto _ : state)
    {
        fillSine (block, phase);
        juce::dsp::AudioBlock<float> host (block);
        auto up = oversampler.processSamplesUp (host);
        filter.process (juce::dsp::ProcessContextReplacing<float> (up));
        oversampler.processSamplesDown (host);
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, hostBlock);
}

const bool registered = []
{
    benchmark::RegisterBenchmark ("Product/JuceChain/48k", juceOversampledBandPass);
    benchmark::RegisterBenchmark ("Product/Shardloom/48k", productGlitchEveryStep);
    bench::compareWithBaseline ("Product", "JuceChain");
    return true;
}();
} // namespace
