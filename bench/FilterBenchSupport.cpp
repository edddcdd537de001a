/*
 * Times low-pass filters on noise: the program's own engine and chains of two JUCE filters as
 * references. Each function builds and sets up its filters first, then hands runOnNoise a lambda
 * that filters one block in place, so the set-up stays outside the timed loop. The lambdas capture
 * filters and sweep by reference, so filter state and sweep position carry over from one block to
 * the next.
 */
#include "FilterBenchSupport.h"

namespace bench
{
void runEngineOnNoise (benchmark::State& state, Topology::Index topology, EngineKnobs knobs, bool swept)
{
    FilterEngine engine;
    engine.setFilterMode (FilterMode::lowPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (knobs.resonance);
    engine.setDrive (knobs.drive);
    engine.setOrder (knobs.slopeDb);
    engine.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    engine.setType (topology);
    engine.prepareIncoming (topology);

    StereoNoise warmUp;
    for (int i = 0; i < 8; ++i)   // past the crossfade from the default topology
    {
        juce::dsp::AudioBlock<float> block (warmUp.block());
        engine.process (FilterContext (block));
        // The engine has overwritten the block with its output, so without new noise the next pass
        // would filter an already filtered signal.
        warmUp.refill();
    }

    CutoffSweep sweep;
    runOnNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            engine.setCutoff (sweep.next());
        engine.process (FilterContext (block));
    });
}

void runJuceSvfChainOnNoise (benchmark::State& state, int stages, bool swept)
{
    std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<float>>> chain;
    for (int i = 0; i < stages; ++i)
    {
        auto& f = *chain.emplace_back (std::make_unique<juce::dsp::StateVariableTPTFilter<float>>());
        f.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setResonance (0.88f);
        f.setCutoffFrequency (1000.0f);
    }

    juce::SmoothedValue<float> cutoff (1000.0f);
    // At 96 kHz this is a ramp of about 480 samples, so one started at the top of a 512-sample
    // block ends within it.
    cutoff.reset (sampleRate, 0.005);
    CutoffSweep sweep;

    runOnNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
            cutoff.setTargetValue (sweep.next());

        // With no ramp running the filters already hold the target, either from set-up or from the
        // last sample of the previous ramp, so whole blocks can be processed.
        if (! cutoff.isSmoothing())
        {
            for (auto& f : chain)
                f->process (FilterContext (block));
            return;
        }

        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            // Taken once per frame, outside the chain loop: one call per stage would make a
            // four-stage chain finish the ramp in 120 frames and give its stages different
            // cutoffs.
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

void runJuceLaddersOnNoise (benchmark::State& state, JuceLadderSettings settings, int ladders, bool swept, int framesPerBlock)
{
    std::vector<std::unique_ptr<juce::dsp::LadderFilter<float>>> chain;
    for (int i = 0; i < ladders; ++i)
    {
        auto& f = *chain.emplace_back (std::make_unique<juce::dsp::LadderFilter<float>>());
        f.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        f.setMode (settings.mode);
        f.setCutoffFrequencyHz (1000.0f);
        f.setResonance (settings.resonance);
        f.setDrive (settings.drive);
    }

    CutoffSweep sweep;
    runOnNoise (state, [&] (juce::dsp::AudioBlock<float>& block)
    {
        if (swept)
        {
            // Drawn once per block so that every ladder in the chain gets the same cutoff; the
            // JUCE ladder smooths the change itself.
            const float fc = sweep.next();
            for (auto& f : chain)
                f->setCutoffFrequencyHz (fc);
        }
        for (auto& f : chain)
            f->process (FilterContext (block));
    }, framesPerBlock);
}
} // namespace bench
