#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

/*  The product skips work that cannot change its output: filtering and enveloping a silent
    glitch path, limiting blocks far below the threshold, per-sample tests between a glitch's
    edges, through its fades and on a held envelope level; and its filter takes the control
    sends of a run together. Rendered both ways, a long stretch with glitches starting and
    stopping (forwards, reversed, pitched), modulation, filter and level changes must match. */

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int measure = 96000; // 120 bpm, 4/4

/** The shared transport, moved by the test: every product instance reads it. */
struct Transport
{
    Transport()
    {
        auto& position = shared->playHead.position;
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (true);
        moveTo (0);
    }
    ~Transport()
    {
        moveTo (0);
        shared->processingSampleRate = 0.0f;
    }
    void moveTo (juce::int64 samples)
    {
        auto& position = shared->playHead.position;
        const double ppq = (double) samples / rate * 2.0;
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        position.setTimeInSamples (samples);
        shared->playHead.publish();
    }
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};

/** What changes over the render, by measure: which steps glitch, the input level, the filter. */
struct Scene
{
    float chance;    // every step's chance
    float level;     // input noise amplitude (above 0.5 the limiter works)
    float cutoffHz;  // the filter's own cutoff, swept by the built-in LFO
    float wetDb;
    // How the glitches play: reversed, pitched with a ramp, under a lower sustain.
    float reversePercent = 0.0f, pitchPercent = 0.0f, shiftSemis = 0.0f, rampPercent = 0.0f;
    float sustain = 1.0f; // normalised
    float slopeDb = 24.0f, resonance = 0.707f; // the filter's
};

const Scene scenes[] = {
    { 1.0f, 0.3f, 2000.0f, 0.0f },   // glitching
    { 0.0f, 0.3f, 2000.0f, 0.0f },   // glitches stop: filter and envelope ring out, then rest
    { 0.0f, 0.05f, 2000.0f, 0.0f },  // quiet input, nothing glitching: all shortcuts at once
    { 1.0f, 0.9f, 500.0f, 3.0f },    // glitches start again, hot input: the limiter works
    { 0.0f, 0.9f, 500.0f, 3.0f },
    { 1.0f, 0.1f, 6000.0f, -6.0f },  // a filter change while glitching
    { 0.0f, 0.1f, 300.0f, -6.0f },   // a filter change while resting
    { 1.0f, 0.2f, 300.0f, 0.0f },
    { 1.0f, 0.3f, 2000.0f, 0.0f, 100.0f },                       // reversed
    { 1.0f, 0.3f, 2000.0f, 0.0f, 0.0f, 100.0f, 7.0f, 40.0f },    // pitched up, ramping back
    { 1.0f, 0.6f, 800.0f, 0.0f, 100.0f, 100.0f, -5.0f, 0.0f, 0.4f }, // reversed down, held lower
    // Half reversed, an octave down without a ramp, through a steep resonant filter.
    { 1.0f, 0.4f, 150.0f, 0.0f, 50.0f, 100.0f, -12.0f, 0.0f, 1.0f, 60.0f, 8.0f },
};

struct Render
{
    std::vector<float> samples;
    int restingBlocks = 0;
};

Render render (bool skipping)
{
    Transport transport;
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setSkipsInaudibleWork (skipping);
    product.prepareToPlay (rate, blockSize);
    product.params[GlitchProcessor::repeatsIndex]->setPlainValue (2.0f);
    product.params[GlitchProcessor::lengthIndex]->setPlainValue (0.03125f);
    product.params[GlitchProcessor::filterLfoFreqIndex + 1]->setValue (1.0f); // the LFO's "Amp"
    product.params[GlitchProcessor::releaseIndex]->setValue (0.1f);
    auto* cutoff = product.getFilterProcessor().params[SiltvaneProcessor::freqIndex];
    auto* slope = product.getFilterProcessor().params[SiltvaneProcessor::slopeIndex];
    auto* resonance = product.getFilterProcessor().params[SiltvaneProcessor::resIndex];

    juce::Random noise (42);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    Render result;
    const int measuresPerScene = 1;
    const juce::int64 total = (juce::int64) measure * measuresPerScene * (juce::int64) std::size (scenes);
    for (juce::int64 at = 0; at < total; at += blockSize)
    {
        const auto& scene = scenes[(size_t) (at / (measure * measuresPerScene))];
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            product.getChanceSequence().probabilities.set (i, scene.chance);
        cutoff->setPlainValue (scene.cutoffHz);
        slope->setPlainValue (scene.slopeDb);
        resonance->setPlainValue (scene.resonance);
        product.params[GlitchProcessor::wetIndex]->setPlainValue (scene.wetDb);
        product.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (scene.reversePercent);
        product.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (scene.pitchPercent);
        product.params[GlitchProcessor::pitchShiftIndex]->setPlainValue (scene.shiftSemis);
        product.params[GlitchProcessor::pitchRampIndex]->setPlainValue (scene.rampPercent);
        product.params[GlitchProcessor::sustainIndex]->setValue (scene.sustain);

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, scene.level * (2.0f * noise.nextFloat() - 1.0f));
        transport.moveTo (at);
        product.processBlock (block, midi);
        result.samples.insert (result.samples.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        result.samples.insert (result.samples.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        if (product.getFilterProcessor().getEngine().wasRestingOnSilence())
            ++result.restingBlocks;
    }
    return result;
}
} // namespace

TEST (InaudibleWork, SkippingItSoundsTheSameAsDoingIt)
{
    const auto full = render (false);
    const auto skipped = render (true);
    ASSERT_EQ (full.samples.size(), skipped.samples.size());

    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < full.samples.size(); ++i)
    {
        peak = std::max (peak, std::abs (full.samples[i]));
        worst = std::max (worst, std::abs (full.samples[i] - skipped.samples[i]));
    }
    ASSERT_GT (peak, 0.1f);
    const double differenceDb = worst > 0.0f ? 20.0 * std::log10 (worst / peak) : -400.0;
    EXPECT_LE (differenceDb, -120.0);

    // Not vacuous: the filter rested on silence for whole stretches, and only when skipping.
    EXPECT_EQ (full.restingBlocks, 0);
    EXPECT_GT (skipped.restingBlocks, 100);
}

TEST (InaudibleWork, SwitchedOffTheProductIsItsLatencyCompensatedDryPathOnly)
{
    Transport transport;
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (rate, blockSize);
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);
    product.getEnableParam().setPlainValue (0.0f);

    // The reference: the same oversampler's way up and down, nothing between.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (blockSize);
    ASSERT_EQ (product.getLatencySamples(), juce::roundToInt (reference.getLatencyInSamples()));

    juce::Random noise (7);
    juce::AudioBuffer<float> block (2, blockSize), expected (2, blockSize);
    juce::MidiBuffer midi;
    float worst = 0.0f, frozenReadPosition = 0.0f;
    juce::int64 at = 0;
    for (int b = 0; b < 200; ++b, at += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.2f * (2.0f * noise.nextFloat() - 1.0f));
        expected.makeCopyOf (block, true);
        juce::dsp::AudioBlock<float> referenceBlock (expected);
        reference.processSamplesUp (referenceBlock);
        reference.processSamplesDown (referenceBlock);

        transport.moveTo (at);
        product.processBlock (block, midi);
        if (b == 100)
            frozenReadPosition = product.readPosition.load();
        if (b >= 100) // past the load fade and the switch's own fade
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    worst = std::max (worst, std::abs (block.getSample (c, i) - expected.getSample (c, i)));
    }
    EXPECT_EQ (worst, 0.0f);
    EXPECT_EQ (product.readPosition.load(), frozenReadPosition); // no glitch played: the engine did not run

    // Switched on again, it glitches on what it recorded meanwhile.
    const int writeBefore = product.getRing().getWriteIndex();
    product.getEnableParam().setPlainValue (1.0f);
    float loudest = 0.0f;
    for (int b = 0; b < 200; ++b, at += blockSize)
    {
        block.clear();
        transport.moveTo (at);
        product.processBlock (block, midi);
        loudest = std::max (loudest, block.getMagnitude (0, blockSize));
    }
    EXPECT_NE (writeBefore, 0); // recorded while switched off
    EXPECT_GT (loudest, 0.01f); // silence in, glitches of the recorded noise out
}
