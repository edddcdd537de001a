#pragma once

#include "framework/CustomPlayHead.h"

#include <algorithm>
#include <cmath>

/** The shared transport as the modulators read it: a tempo of 120 and a 4/4 measure where
    the transport has none (or reports 0, below 0 or a non-finite value), position 0 likewise. */
struct TransportTerms
{
    double tempo = 120.0;
    double quartersPerMeasure = 4.0; // numerator x 4 / denominator: a 6/8 measure is 3
    double ppq = 0.0;

    /** Of a position that the calling thread owns: a block's own transport on the audio thread
        that runs the block, or a copy such as published() takes. The shared play head's own
        `position` belongs to the audio thread that writes it and is never read here. */
    static TransportTerms of (const juce::AudioPlayHead::PositionInfo& position) noexcept
    {
        TransportTerms terms;

        if (const double bpm = position.getBpm().orFallback (0.0); bpm > 0.0 && std::isfinite (bpm))
            terms.tempo = bpm;
        if (const auto signature = position.getTimeSignature(); ! signature.hasValue() || signature->numerator > 0)
            terms.quartersPerMeasure = CustomPlayHead::quarterNotesPerMeasure (position);
        if (const double ppq = position.getPpqPosition().orFallback (0.0); std::isfinite (ppq))
            terms.ppq = ppq;
        return terms;
    }

    /** Of the shared play head as its writer last published it, whole (CustomPlayHead::snapshot,
        its hand-off): any thread, so a restore or an editor never reads a tempo of one block with
        a measure or position of another. */
    static TransportTerms published (const CustomPlayHead& playHead) noexcept { return of (playHead.snapshot()); }

    /** Milliseconds in a number of measures. */
    double measuresToMs (double measures) const noexcept { return measures * quartersPerMeasure * 60000.0 / tempo; }

    /** A loop length in measures as the looping kinds read it: at least 1/64 measure, 1 when
        the value is not a number. */
    static double loopMeasures (float length) noexcept
    {
        return std::isfinite (length) ? std::max ((double) length, 1.0 / 64.0) : 1.0;
    }

    /** Where the transport stands in a loop of so many measures, 0..1, counting a measure as
        four quarter notes; a position before the song start counts back from the loop's end. */
    double syncedLoopPhase (double measures) const noexcept
    {
        return wrapUnit (std::fmod (ppq * 0.25, measures) / measures);
    }

    /** Where a free-running count of samples stands in a loop of so many measures at this
        tempo and measure, 0..1; 0 without a sample rate. */
    double freeLoopPhase (juce::int64 samples, double measures, double sampleRate) const noexcept
    {
        const double loopLength = quartersPerMeasure * (sampleRate / (tempo / 60.0)) * measures;
        if (! (sampleRate > 0.0) || ! (loopLength > 0.0) || ! std::isfinite (loopLength))
            return 0.0;
        return wrapUnit (std::fmod ((double) samples, loopLength) / loopLength);
    }

    /** Into [0, 1): negative values wrap, anything not finite gives 0. */
    static double wrapUnit (double phase) noexcept
    {
        if (! std::isfinite (phase))
            return 0.0;
        phase -= std::floor (phase);
        return phase < 1.0 ? phase : 0.0;
    }
};
