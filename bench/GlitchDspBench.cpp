#include "BenchSupport.h"
#include "engines/dsp/GlitchDsp.h"
#include "tests/support/FourFourHost.h"

#include <vector>

/*  The glitch engine alone (GlitchDsp: step clock, recording, voice, fades, repeats) per
    stereo frame at 96 kHz (the rate it runs at inside the product at 48 kHz), 512-sample
    blocks, 120 bpm, white noise in:
    - Busy: a glitch starts on every step, half of them reversed, half pitched a fifth up
      with a ramp back, four repeats (the speed moves on every sample);
    - Steady: a glitch starts on every step, forwards at normal speed (between its edges a
      glitch plays in one go);
    - Idle: every chance at 0, transport playing (recording only);
    beside a plain two-bar ring written and read back one bar late in the same run. */

namespace
{
constexpr double bpm = 120.0;

/** A 4/4 host at 120 bpm moving on by each block. */
struct RunningTransport
{
    GlitchTransport now() const { return testsupport::fourFourHostAt ((double) samples, bpm, true, bench::sampleRate); }

    juce::int64 samples = 0;
};

enum class Workload { busy, steady, idle };

void glitchBenchmark (benchmark::State& state, Workload workload)
{
    RunningTransport transport;
    GlitchDsp glitches;
    glitches.prepare (bench::sampleRate, transport.now());
    GlitchSettings settings;
    if (workload == Workload::busy)
    {
        settings.reverseChance = 0.5f;
        settings.pitchChance = 0.5f;
        settings.pitchShift = 7.0f;
        settings.pitchRamp = 0.3f;
        settings.repeats = 4.0f;
    }
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        glitches.getChanceSequence().probabilities.set (i, workload == Workload::idle ? 0.0f : 1.0f);

    bench::StereoNoise noise (bench::blockSize);
    juce::AudioBuffer<float> glitch (2, bench::blockSize);
    const auto pass = [&]
    {
        noise.refill();
        glitches.process (noise.block(), glitch, settings, transport.now());
        transport.samples += bench::blockSize;
    };
    // Past the first measure, so the glitches replay recorded noise.
    bench::timeBlocks (state, pass, (int) (transport.now().measureLength / bench::blockSize) + 2);
}

/** The reference: a two-bar ring written and read back one bar late, nothing else. */
void plainRing (benchmark::State& state)
{
    const int bar = (int) (60.0 / bpm * 4.0 * bench::sampleRate);
    const int size = 2 * bar;
    std::vector<float> ring[2] { std::vector<float> ((size_t) size), std::vector<float> ((size_t) size) };
    int write = 0;
    bench::StereoNoise noise (bench::blockSize);
    juce::AudioBuffer<float> out (2, bench::blockSize);
    for (auto _ : state)
    {
        noise.refill();
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = noise.block().getReadPointer (c);
            auto* played = out.getWritePointer (c);
            auto& memory = ring[c];
            int w = write;
            for (int i = 0; i < bench::blockSize; ++i)
            {
                memory[(size_t) w] = in[i];
                int r = w - bar;
                if (r < 0)
                    r += size;
                played[i] = memory[(size_t) r];
                if (++w == size)
                    w = 0;
            }
        }
        write = (write + bench::blockSize) % size;
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, bench::blockSize);
}

const bool registered = []
{
    benchmark::RegisterBenchmark ("Glitch/PlainRing/96k", plainRing);
    benchmark::RegisterBenchmark ("Glitch/Busy/96k", [] (benchmark::State& s) { glitchBenchmark (s, Workload::busy); });
    benchmark::RegisterBenchmark ("Glitch/Steady/96k", [] (benchmark::State& s) { glitchBenchmark (s, Workload::steady); });
    benchmark::RegisterBenchmark ("Glitch/Idle/96k", [] (benchmark::State& s) { glitchBenchmark (s, Workload::idle); });
    bench::compareWithBaseline ("Glitch", "PlainRing");
    return true;
}();
} // namespace
