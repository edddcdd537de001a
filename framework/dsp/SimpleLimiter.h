#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Peak limiter with an infinite ratio: a short hold on the peak level, then a linear gain
    ramp that is short while the gain goes down (attack) and long while it comes back up
    (release). A sample the ramp has not yet brought below the threshold is held at it, so
    nothing leaves above the threshold. Runs on the audio thread; allocates nothing. */
class SimpleLimiter
{
public:
    SimpleLimiter() = default;

    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Ramp length in samples while the gain falls; the peak is held for half of it. */
    void setAttack (float samples) noexcept;
    void setRelease (float samples) noexcept { timing.release = samples; }
    void setThreshold (float decibels) noexcept { threshold = decibels; }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    /** A block that stays clear of the threshold while the gain rests at 1 passes untouched
        without the per-sample peak tracking (which could not change it). Off only to check
        that the shortcut sounds the same. */
    void setSkipsQuietBlocks (bool shouldSkip) noexcept { skipsQuietBlocks = shouldSkip; }

    /** The ramp's gain at the last sample (1 = untouched); a sample above the threshold was
        held at it beyond this. */
    float getCurrentGain() const noexcept { return tracker.gain; }

private:
    /** The timing settings, as the per-sample work reads them. */
    struct Timing
    {
        float attack, release;
        int holdLength;
    };

    /** What carries from one sample to the next: the held peak and the gain ramp. */
    struct Tracker
    {
        void holdPeak (float level, int holdLength) noexcept;
        void chooseRamp (float wantedGain, const Timing& timing) noexcept;
        /** One sample of the given level: the gain for it, with wantedGain updated. */
        float next (float level, float limit, float& wantedGain, const Timing& timing) noexcept;

        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother { 0.0f };
        float gain = 1.0f;
        bool attacking = true;
        float heldPeak = 1.0f; // an amplitude
        int holdCounter = 0;
    };

    /** The largest magnitude of each sample's channels (silence for nothing finite), for
        `count` samples from `from` on. */
    void peakLevels (const juce::AudioBuffer<float>& buffer, int from, int count, float* levels) const noexcept;
    float thresholdLevel() const noexcept;
    /** Lowers each gain so that its sample (of the given level) stays at the threshold. */
    static void holdToCeiling (const float* levels, float* gains, int count, float limit) noexcept;
    bool passesUntouched (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Unity gain with nothing above the threshold held or ramping. */
    bool isResting (float limit) const noexcept;
    /** The state a stretch asking for unity leaves at rest (as its per-sample work would). */
    void settleAtRest() noexcept;
    /** The first sample from `from` on whose level lies above the limit (or the block's end). */
    int firstSampleAbove (const juce::AudioBuffer<float>& buffer, int from, float limit) const noexcept;

    bool enabled = true;
    bool skipsQuietBlocks = true;
    Timing timing { 100.0f, 10000.0f, 50 };
    float threshold = -6.0f;
    Tracker tracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
