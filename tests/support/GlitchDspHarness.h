#pragma once

// The glitch engine as the product runs it under a host, without the processor around it, for
// the headless tests: at the engine's rate (the product oversamples by two below 96 kHz), one
// engine block per host block, fed the parameter values and what the host's play head reports
// at the block's start. How the processor itself turns the host's play head into the engine's
// transport is tested with the processor (tests/engines/GlitchProcessorTest.cpp).

#include "engines/dsp/GlitchDsp.h"
#include "modulation/dsp/AdsrEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace testsupport
{
class GlitchDspHarness
{
public:
    using Position = juce::AudioPlayHead::PositionInfo;

    /** The engine at `oversampling` times the host's rate (0: as the product runs it). */
    GlitchDspHarness (double hostRateToUse, int maxHostBlock, int oversampling = 0)
        : hostRate (hostRateToUse),
          factor (oversampling > 0 ? oversampling : productOversampling (hostRateToUse)),
          engineRate (hostRateToUse * factor),
          input (2, maxHostBlock * factor),
          glitch (2, maxHostBlock * factor)
    {
        dsp.prepare (engineRate, transportOf (Position()));
    }

    /** The product runs its engine at twice the host's rate below 96 kHz. */
    static int productOversampling (double rate) { return rate < 96000.0 ? 2 : 1; }

    /** The engine's transport for what the host reports (a missing tempo or time signature
        counts as 120 bpm in 4/4, as the product's shared transport starts). */
    GlitchTransport transportOf (const Position& host) const
    {
        GlitchTransport now;
        now.playing = host.getIsPlaying();
        now.bpm = host.getBpm().orFallback (120.0);
        if (const auto ppq = host.getPpqPosition())
            now.ppqPosition = *ppq;
        now.ppqOfLastBarStart = host.getPpqPositionOfLastBarStart().orFallback (0.0);
        if (const auto samples = host.getTimeInSamples())
            now.timeInSamples = *samples;
        const auto signature = host.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { 4, 4 });
        const double tempo = now.bpm > 0.0 ? now.bpm : 120.0;
        now.measureLength = 60.0 / tempo * signature.numerator * 4.0 / signature.denominator * engineRate;
        now.sampleRate = (float) engineRate;
        now.hostSampleRate = (float) hostRate;
        now.inputDelay = inputDelay;
        return now;
    }

    /** One host block of `hostSamples` samples (the engine's block is `factor` times as long),
        each input sample (both channels) made by `inputAt` from its engine sample index in the
        block, once and in order; the glitch signal is left in `glitch`. */
    template <typename InputAt>
    void play (const Position& host, int hostSamples, InputAt inputAt)
    {
        const int n = hostSamples * factor;
        juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
        {
            const float value = inputAt (i);
            for (int c = 0; c < 2; ++c)
                in.setSample (c, i, value);
        }
        glitch.setSize (2, n, false, false, true);
        dsp.process (in, glitch, settings, transportOf (host));
    }

    /** The same with a constant input. */
    void play (const Position& host, int hostSamples, float level = 0.1f)
    {
        play (host, hostSamples, [level] (int) { return level; });
    }

    /** Shapes the last block's glitch signal with the envelope as the product does: each glitch
        the block started restarts it (or, while it still sounds, goes on from its level), each
        step that drew none releases it. */
    void applyEnvelope()
    {
        dsp.forEachEnvelopeStretch (glitch.getNumSamples(), [this] (int from, int to)
        {
            juce::AudioBuffer<float> part (glitch.getArrayOfWritePointers(), 2, from, to - from);
            envelope.apply (envelopeRun, part);
        },
        [this] (GlitchDsp::EnvelopeEvent event)
        {
            if (event.noteOn)
                envelope.noteOn (envelopeRun, envelopeRun.level <= 0.0f);
            else
                envelope.noteOff (envelopeRun, true);
        });
    }

    void everyStep (float chance)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            dsp.getChanceSequence().probabilities.set (i, chance);
    }

    const double hostRate;
    const int factor;
    const double engineRate;
    /** How many engine samples the input lags the host's timeline by (GlitchTransport). */
    double inputDelay = 0.0;
    GlitchDsp dsp;
    GlitchSettings settings;
    juce::AudioBuffer<float> input, glitch;
    AdsrEnvelope envelope;
    AdsrEnvelope::Run envelopeRun;
};
} // namespace testsupport
