#pragma once

#include "framework/CustomPlayHead.h"

#include <cmath>

/** The shared transport as the modulators read it: a tempo of 120 and a numerator of 4 where
    the transport has none (or reports 0, below 0 or a non-finite value), position 0 likewise. */
struct TransportTerms
{
    double tempo = 120.0;
    int numerator = 4;
    double ppq = 0.0;

    static TransportTerms of (const CustomPlayHead& playHead) noexcept
    {
        TransportTerms terms;
        const auto& position = playHead.position;

        if (const double bpm = position.getBpm().orFallback (0.0); bpm > 0.0 && std::isfinite (bpm))
            terms.tempo = bpm;
        if (const int beats = playHead.getTimeSigNumerator(); beats > 0)
            terms.numerator = beats;
        if (const double ppq = position.getPpqPosition().orFallback (0.0); std::isfinite (ppq))
            terms.ppq = ppq;
        return terms;
    }

    /** Milliseconds in a number of measures. */
    double measuresToMs (double measures) const noexcept { return measures * numerator * 60000.0 / tempo; }
};
