#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  The attack-decay-sustain-release envelope without a modulator around it: four stages whose
    attack, decay and release follow quadratic Bezier curves, their times, sustain level, slopes
    and rate given as values (setSettings, once per block).

    The envelope's course (a Run: stage, position, level) belongs to the caller, so one envelope
    can shape any number of runs. The ADSR modulator (modulation/ADSRMod) keeps the parameters,
    their units and the runs of its states, and wraps this class; an engine can drive one run
    with noteOn / noteOff and shape its audio with apply.

    Everything here is for the audio thread: it never allocates, locks or waits, and takes
    settings that are not finite or out of range as the nearest safe ones. */
class AdsrEnvelope
{
public:
    enum Stage { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    static constexpr float minStageMs = 0.1f;
    static constexpr float maxStageMs = 10000.0f;

    /** The envelope's shape. Times in milliseconds (at least minStageMs), the sustain level
        0..1, each slope 0..1 where 0.5 is a straight line (0 bends an attack up fast and a
        fall down fast, 1 the other way), the rate in samples per second. */
    struct Settings
    {
        float attackMs = 10.0f, decayMs = 100.0f, releaseMs = 500.0f;
        float sustain = 0.5f;
        float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;
        float sampleRate = 44100.0f;
    };

    /** One course of the envelope. */
    struct Run
    {
        int stage = idle;
        float position = 0.0f;      // milliseconds into the stage
        float releaseLevel = 0.0f;  // the level the release started from
        float level = 0.0f;         // the level last put out
        bool hasLevel = false;      // whether a level has been put out at all
        bool gate = false;
    };

    AdsrEnvelope() noexcept;
    explicit AdsrEnvelope (const Settings& settings) noexcept;

    /** The shape from now on (for the audio thread, once per block). */
    void setSettings (const Settings& settings) noexcept;

    /** On by default: apply shapes a level that holds to the buffer's end (sustain, a decay to a
        full sustain, the rest after a release) as one gain, and a moving stage without a stage
        test per sample, to the same values. Off only to check that it sounds the same. */
    void setHoldsLevelsInOneGo (bool shouldHold) noexcept { holdsLevelsInOneGo = shouldHold; }

    /** The level the run's stage and position give. */
    float levelOf (const Run& run) const noexcept;
    /** The position in the run's stage (attack or release) at which that stage's curve reaches
        the run's level; 0 in the other stages. */
    float timeForLevel (const Run& run) const noexcept;

    /** Starts the attack: a restart from level 0, otherwise from the run's level. */
    void noteOn (Run& run, bool restart) const noexcept;
    /** With release, releases from the run's level (unless it is releasing already); without,
        silences it at once. */
    void noteOff (Run& run, bool withRelease) const noexcept;

    /** Moves the run's position on by `ms` and takes every stage change that falls due. */
    void step (Run& run, float ms) const noexcept;
    /** Moves the run on by numSamples and returns (and puts out) its new level. */
    float advance (Run& run, int numSamples) const noexcept;
    /** Moves the run on by one sample per frame and multiplies channels 0 and 1 by its level; a
        run at rest (idle at level 0) clears the buffer. */
    void apply (Run& run, juce::AudioBuffer<float>& buffer) const noexcept;
    /** What apply does to the run over numSamples of silence (which it would leave silent),
        without a level per sample. */
    void applyToSilence (Run& run, int numSamples) const noexcept;

    float getMsPerSample() const noexcept { return shape.msPerSample; }

private:
    struct Shape
    {
        float attackMs, decayMs, releaseMs, sustain;
        float attackSlope, decaySlope, releaseSlope;
        float msPerSample;
    };

    /** Multiplies the buffer from `from` by an attack, decay or release while it lasts, exactly as
        the per-sample path would; returns the samples done (0 in the other stages). */
    int applyMovingStage (Run& run, juce::AudioBuffer<float>& buffer, int from, int numChannels) const noexcept;
    /** Moves a run on by numSamples steps of one sample, exactly as that many step() calls
        would (the sustain's position, which nothing reads, in one go). */
    void stepSamples (Run& run, int numSamples) const noexcept;
    static void putOut (Run& run, float level) noexcept;

    Shape shape {};
    bool holdsLevelsInOneGo = true;
};
