#pragma once

#include "BenchSupport.h"
#include "engines/dsp/FilterEngine.h"

#include <juce_dsp/juce_dsp.h>

/*  The harness every filter benchmark runs in: the same stereo white-noise block filtered in
    each iteration (refilled before it), denormals flushed as on the audio thread, "swept"
    meaning a new cutoff target from bench::CutoffSweep every block. */
namespace bench
{
using FilterContext = juce::dsp::ProcessContextReplacing<float>;

/** Calls filter (block) on the noise once per iteration and reports framesPerBlock frames
    per iteration (more or fewer than the block holds to scale a reference's cost). */
template <typename Filter>
void runOnNoise (benchmark::State& state, Filter&& filter, int framesPerBlock = blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    StereoNoise noise;
    for (auto _ : state)
    {
        noise.refill();
        juce::dsp::AudioBlock<float> block (noise.block());
        filter (block);
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
        benchmark::ClobberMemory();
    }
    setFramesPerIteration (state, framesPerBlock);
}

/** The knobs a topology is measured with, low-pass at 1 kHz. */
struct EngineKnobs
{
    float resonance, drive, slopeDb;
};

/** The filter engine running the topology as the product runs it (past the crossfade from
    the default topology), cutoff static or swept and smoothed by the engine. */
void runEngineOnNoise (benchmark::State& state, Topology::Index topology, EngineKnobs knobs, bool swept);

/** JUCE's reference: a chain of TPT state-variable low-passes at 1 kHz, the cutoff smoothed
    per sample over 5 ms while it moves, as the product smooths its own. */
void runJuceSvfChainOnNoise (benchmark::State& state, int stages, bool swept);
/** JUCE's reference for the saturating topologies: a chain of ladder filters at 1 kHz, each
    cutoff set from the sweep every block when swept. */
struct JuceLadderSettings
{
    juce::dsp::LadderFilterMode mode;
    float resonance, drive;
};
void runJuceLaddersOnNoise (benchmark::State& state, JuceLadderSettings settings, int ladders, bool swept,
                            int framesPerBlock = blockSize);
} // namespace bench
