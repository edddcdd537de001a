#pragma once

// A host's transport as a plug-in reads it through its play head, shared by the tests and the
// benchmark program (which links no test framework: keep this file free of it).

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsupport
{
/** A host's transport, moved on by the caller after each block. */
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    /** At the song's start in 4/4, at `bpm`, rolling or stopped. */
    void start (double bpm = 120.0, bool playing = true)
    {
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        info.setPpqPosition (0.0);
        info.setTimeInSamples (0);
    }

    /** Moves on by `samples` at its tempo while it rolls. */
    void advance (int samples, double rate)
    {
        if (! info.getIsPlaying())
            return;
        info.setTimeInSamples (*info.getTimeInSamples() + samples);
        info.setPpqPosition (*info.getPpqPosition() + samples / rate * info.getBpm().orFallback (120.0) / 60.0);
    }

    PositionInfo info;
};
} // namespace testsupport
