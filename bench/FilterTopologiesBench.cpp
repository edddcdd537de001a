#include "BenchSupport.h"
#include "engines/dsp/FilterEngine.h"

#include <juce_dsp/juce_dsp.h>

/*  The topologies of the second filter family at 96 kHz, stereo, 512-sample blocks, run
    through the filter engine as the product runs them, low-pass, at slopes of 12, 24 and
    96 dB per octave, "static" (1 kHz) and "swept" (a new cutoff target every block,
    smoothed per sample). Each group compares with JUCE doing the equivalent work in the
    same run, so its ratio is the cost per equivalent stage:
    - Linear: JUCE's TPT state-variable filter, one per 12 dB of slope, in series
      (biquad sections, unified chain stages).
    - Mirror: two such chains (the cutoff's path and the mirrored one).
    - Parallel: four JUCE filters (the multi-peak and formant resonators, whatever the slope).
    - Saturating: JUCE's ladder filter per four poles (a 12 dB slope is half a ladder). */

namespace
{
using Context = juce::dsp::ProcessContextReplacing<float>;
constexpr float slopes[] { 12.0f, 24.0f, 96.0f };

template <typename Body>
void runNoise (benchmark::State& state, Body&& body, int framesPerBlock = bench::blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    bench::StereoNoise noise;
    for (auto _ : state)
    {
        noise.refill();
        juce::dsp::AudioBlock<float> block (noise.block());
        body (block);
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, framesPerBlock);
}

void topology (benchmark::State& state, int index, float slopeDb, bool swept, float drive)
{
    FilterEngine engine;
    engine.setFilterMode (FilterMode::lowPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (1.0f);
    engine.setDrive (drive);
    engine.setOrder (slopeDb);
    engine.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    engine.setType (index);
    engine.prepareIncoming (index);

    bench::StereoNoise warmUpNoise;
    juce::dsp::AudioBlock<float> warmUp (warmUpNoise.block());
    for (int i = 0; i < 8; ++i)   // past the crossfade from the default topology
        engine.process (Context (warmUp));

    bench::CutoffSweep sweep;
    runNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            engine.setCutoff (sweep.next());
        engine.process (Context (block));
    });
}

void juceStateVariableChain (benchmark::State& state, int stages, bool swept)
{
    std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<float>>> chain;
    for (int i = 0; i < stages; ++i)
    {
        auto& f = *chain.emplace_back (std::make_unique<juce::dsp::StateVariableTPTFilter<float>>());
        f.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setResonance (0.88f);
        f.setCutoffFrequency (1000.0f);
    }

    juce::SmoothedValue<float> cutoff (1000.0f);
    cutoff.reset (bench::sampleRate, 0.005);
    bench::CutoffSweep sweep;

    runNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            cutoff.setTargetValue (sweep.next());

        if (! cutoff.isSmoothing())
        {
            for (auto& f : chain)
                f->process (Context (block));
            return;
        }

        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const float fc = cutoff.getNextValue();
            for (auto& f : chain)
            {
                f->setCutoffFrequency (fc);
                left[i] = f->processSample (0, left[i]);
                right[i] = f->processSample (1, right[i]);
            }
        }
    });
}

/** JUCE's ladder per four poles of the slope; a 12 dB slope (two poles) reports the cost
    of one ladder over twice the frames, that is half a ladder. */
void juceLadders (benchmark::State& state, float slopeDb, bool swept)
{
    const int poles = (int) (slopeDb / 6.0f);
    const int ladders = juce::jmax (1, poles / 4);
    std::vector<std::unique_ptr<juce::dsp::LadderFilter<float>>> chain;
    for (int i = 0; i < ladders; ++i)
    {
        auto& f = *chain.emplace_back (std::make_unique<juce::dsp::LadderFilter<float>>());
        f.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
        f.setMode (juce::dsp::LadderFilterMode::LPF24);
        f.setCutoffFrequencyHz (1000.0f);
        f.setResonance (0.2f);
        f.setDrive (2.0f);
    }

    bench::CutoffSweep sweep;
    runNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        const float fc = swept ? sweep.next() : 1000.0f;
        for (auto& f : chain)
        {
            f->setCutoffFrequencyHz (fc);
            f->process (Context (block));
        }
    }, poles < 4 ? bench::blockSize * 4 / poles : bench::blockSize);
}

std::string variantName (float slope, bool swept)
{
    return std::to_string ((int) slope) + "dB-" + (swept ? "swept" : "static");
}

void registerTopology (const std::string& group, int index, float drive)
{
    for (const float slope : slopes)
        for (const bool swept : { false, true })
            benchmark::RegisterBenchmark ((group + "/" + topologyTable[(size_t) index].className + "/" + variantName (slope, swept)).c_str(),
                                          topology, index, slope, swept, drive);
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
                                              juceStateVariableChain, stages, swept);
            }
    }

    bench::compareWithBaseline ("Saturating", "JuceLadder");
    for (const float slope : slopes)
        for (const bool swept : { false, true })
            benchmark::RegisterBenchmark (("Saturating/JuceLadder/" + variantName (slope, swept)).c_str(), juceLadders, slope, swept);

    registerTopology ("Linear", 6, 0.0f);      // BiquadFilter
    registerTopology ("Linear", 3, 25.0f);     // UnifiedSVF
    registerTopology ("Mirror", 16, 50.0f);    // MirrorSVF
    registerTopology ("Mirror", 17, 50.0f);    // SkewedMirror
    registerTopology ("Parallel", 8, 25.0f);   // MultiPeakFilter
    registerTopology ("Parallel", 15, 25.0f);  // FormantFilter
    registerTopology ("Saturating", 1, 25.0f); // SaturatedSVF
    return true;
}();
} // namespace
