#pragma once

#include "engines/dsp/RingLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

/** The glitch engine's recording: a stereo ring written continuously while the transport plays,
    and the reads that replay slices of it.

    The ring is allocated once, off the audio thread, with room for the longest measure the
    engine supports (two measures at the slowest tempo). How far back a glitch reaches (one
    measure) changes with the tempo on the audio thread without reallocating or discarding the
    recording, so tempo automation keeps glitching.

    A read that moves (a new glitch starting while the previous one still sounds) does not jump:
    the old read keeps playing for a few milliseconds, fading out under the new one. */
class GlitchRing
{
public:
    /** Allocates and clears the ring (not on the audio thread). */
    void allocate (int numChannels, int capacity);
    void clear() noexcept;

    int getCapacity() const noexcept { return buffer.getNumSamples(); }
    /** The longest measure whose past fits, leaving the measure being written alone. */
    int getLongestMeasure() const noexcept { return getCapacity() / 2; }
    /** The index the next recorded sample goes to; read by the editor while the audio thread
        writes. */
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_relaxed); }
    /** The samples, for the audio thread's own reads; other threads read getLevels(). */
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }
    /** The first channel's levels, published on every write for the editor. */
    const RingLevels& getLevels() const noexcept { return levels; }

    /** Records n samples of `block` from `startSample` on (channels beyond the ring's are
        ignored; a mono block fills both). Keeps only the newest samples of a block longer than
        the ring. Audio thread; never allocates. */
    void write (const juce::AudioBuffer<float>& block, int startSample, int n) noexcept;

    /** An index anywhere on the integer line, folded onto the ring. */
    int wrap (juce::int64 index) const noexcept;
    /** A fractional position folded into [0, capacity); 0 for anything not finite. */
    float wrap (float position) const noexcept;
    /** The same in double precision: a float holds a position in a large ring only to an eighth
        of a sample, too coarse to step through it at a pitched speed. */
    double wrap (double position) const noexcept;

    /** Linear interpolation between neighbouring samples; the ring is continuous, so the last
        index blends into index 0. */
    float read (int channel, float position) const noexcept;
    float read (int channel, double position) const noexcept;

    /** Hands the current read over to a fade-out of `fadeSamples` samples: it goes on from
        `position` at `speed`, starting at `gain`. */
    void startCrossfade (float position, float speed, float gain, int fadeSamples) noexcept;
    bool isCrossfading() const noexcept { return fadeRemaining > 0; }
    /** Adds the next sample of the fading read to the two channel values. Audio thread. */
    void addCrossfadeSample (float& left, float& right) noexcept;

private:
    juce::AudioBuffer<float> buffer;
    RingLevels levels;
    std::atomic<int> writeIndex { 0 };

    float fadePosition = 0.0f, fadeSpeed = 1.0f, fadeGain = 0.0f, fadeStep = 0.0f;
    int fadeRemaining = 0;
};
