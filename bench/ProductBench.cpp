#include "BenchSupport.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "tests/support/HostTransport.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

/*  The whole product per host stereo frame at 48 kHz, 512-sample blocks, 120 bpm, white noise in:
    - Busy: a glitch starts on every step (default filter, built-in LFO, envelope);
    - Idle: every chance at 0, transport playing;
    - Bypassed: "Enabled" off;
    beside a plain JUCE chain measured in the same run: 2x IIR oversampling, a two-bar ring
    written and read back one bar late, one state-variable filter on what is read. The summary
    gives ns per stereo frame and the ratio to that chain; one instance's share of a core is
    ns x 48000 / 1e9 (104 ns = 0.5 %). */

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = bench::blockSize; // the block timeBlocks reports

enum class Workload { busy, idle, bypassed };

void runProduct (benchmark::State& state, Workload workload)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::HostTransport transport;
    transport.start();
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setPlayHead (&transport);
    product.prepareToPlay (hostRate, hostBlock);

    const float chance = workload == Workload::busy ? 1.0f : 0.0f;
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        product.getChanceSequence().probabilities.set (i, chance);
    if (workload == Workload::bypassed)
        product.getEnableParam().setPlainValue (0.0f);

    bench::StereoNoise noise (hostBlock);
    juce::MidiBuffer midi;
    const auto pass = [&]
    {
        noise.refill();
        transport.advance (hostBlock, hostRate);
        product.processBlock (noise.block(), midi);
    };
    bench::timeBlocks (state, pass, 400); // past the load fade, the first measure of recording and the mix ramp
}

/** The reference: what a plain JUCE build of the same idea costs at the least. */
void juceReferenceChain (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (hostBlock);
    const double rate = hostRate * 2.0;

    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare ({ rate, (juce::uint32) hostBlock * 2, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    filter.setCutoffFrequency (1000.0f);

    const int bar = (int) (rate * 2.0); // 4/4 at 120 bpm
    std::vector<float> ring[2] { std::vector<float> ((size_t) (2 * bar)), std::vector<float> ((size_t) (2 * bar)) };
    int write = 0;

    bench::StereoNoise noise (hostBlock);
    for (auto _ : state)
    {
        noise.refill();
        juce::dsp::AudioBlock<float> host (noise.block());
        auto up = oversampler.processSamplesUp (host);
        const int n = (int) up.getNumSamples();
        const int size = 2 * bar;
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = up.getChannelPointer ((size_t) c);
            auto& memory = ring[c];
            int w = write;
            for (int i = 0; i < n; ++i)
            {
                memory[(size_t) w] = samples[i];
                int r = w - bar;
                if (r < 0)
                    r += size;
                samples[i] += filter.processSample (c, memory[(size_t) r]);
                if (++w == size)
                    w = 0;
            }
        }
        write = (write + n) % (2 * bar);
        filter.snapToZero();
        oversampler.processSamplesDown (host);
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, hostBlock);
}

const bool registered = []
{
    benchmark::RegisterBenchmark ("Product/JuceChain/48k", juceReferenceChain);
    benchmark::RegisterBenchmark ("Product/Busy/48k", [] (benchmark::State& s) { runProduct (s, Workload::busy); });
    benchmark::RegisterBenchmark ("Product/Idle/48k", [] (benchmark::State& s) { runProduct (s, Workload::idle); });
    benchmark::RegisterBenchmark ("Product/Bypassed/48k", [] (benchmark::State& s) { runProduct (s, Workload::bypassed); });
    bench::compareWithBaseline ("Product", "JuceChain");
    return true;
}();
} // namespace
