#pragma once

#include "engines/dsp/StageCascade.h"

/** The morph mix: rows 1..7 as the standard table, rows 9..11 blended by the morph
    position m (0..1): 9 low-pass -> band-pass -> high-pass, 10 high-pass -> notch ->
    low-pass, 11 low shelf -> peak -> high shelf. */
void computeMorphMix (int mode, float morph, double (&weights)[ModeMix::count]) noexcept;

/** Where a frequency sits on the spectrum view's mel axis (0 at 20 Hz, 0.5 at 800 Hz,
    1 at 20 kHz), read from a 256-entry table over 20 Hz .. 20 kHz. */
float melPositionOfCutoff (float hz) noexcept;

/** Multiplies product by each active stage's response (stages below 0.001 weight are
    skipped); false when a stage's denominator vanishes. bpNorm multiplies 2R * bp. */
bool multiplyCascadeMagnitude (double& product, int stages, const float* g, const float* R, const float* weight,
                               double dry, const float* lp, const float* bpNorm, const float* hp, float hz, float rate);
