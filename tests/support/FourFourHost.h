#pragma once

// The transport snapshot the glitch engine gets from a host in 4/4, shared by the engine's
// tests and the benchmark program (which links no test framework: keep this file free of it).

#include "engines/dsp/GlitchDsp.h"

#include <cmath>

namespace testsupport
{
/** What a host in 4/4 at `bpm` reports `hostSamples` after the song's start, the engine
    running at the host's rate. A tempo that is not positive counts as 120 bpm for the bar, as
    the shared transport has it. */
inline GlitchTransport fourFourHostAt (double hostSamples, double bpm, bool playing, double sampleRate)
{
    GlitchTransport now;
    now.playing = playing;
    now.bpm = bpm;
    const double ppq = hostSamples / (60.0 / bpm * sampleRate);
    now.ppqPosition = ppq;
    now.ppqOfLastBarStart = std::floor (ppq / 4.0) * 4.0;
    now.timeInSamples = (juce::int64) hostSamples;
    const double barTempo = bpm > 0.0 ? bpm : 120.0;
    now.measureLength = 60.0 / barTempo * 4.0 * sampleRate;
    now.sampleRate = (float) sampleRate;
    now.hostSampleRate = (float) sampleRate;
    return now;
}
} // namespace testsupport
