#pragma once

#include "engines/dsp/ChanceSequence.h"
#include "engines/dsp/GlitchRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <optional>

/** The parameter values the glitch engine plays with, copied once per block. Plain values are
    in the parameters' own units; the chances and the ramp are 0..1. The defaults are those of
    a new instance. */
struct GlitchSettings
{
    float length = 0.5f;        // "Length": measures per play
    float repeats = 8.0f;       // "Repeats": plays per glitch (a whole number)
    float decay = 0.2f;         // "Decay": dB each repeat loses
    float reverseChance = 0.0f; // "Reverse Chance"
    float pitchChance = 0.0f;   // "Pitch Chance"
    float pitchShift = 0.0f;    // "Pitch Shift": semitones of a pitched glitch
    float pitchRamp = 0.5f;     // "Pitch Ramp": how fast a pitched glitch returns to normal speed
};

/** The transport as the engine sees it for one block: read once at the block's start. */
struct GlitchTransport
{
    bool playing = false;
    /** The host's tempo (120 where it reports none); one that is not positive counts as 120. */
    double bpm = 120.0;
    /** The host's musical position and the start of its bar, in quarter notes. */
    std::optional<double> ppqPosition;
    double ppqOfLastBarStart = 0.0;
    /** The host's sample count since the song start, at the host's rate. */
    std::optional<juce::int64> timeInSamples;
    /** The host's bar (from its tempo and time signature) in engine samples, not truncated. */
    double measureLength = 44100.0;
    /** The engine's rate, which may run oversampled, and the host's. */
    float sampleRate = 44100.0f;
    float hostSampleRate = 44100.0f;
    /** How many engine samples the block's audio lags the host's position by (the delay of the
        filters that oversample it): the steps fall that much later, on the samples where the
        audio of the host's grid arrives, as they do in the dry path. */
    double inputDelay = 0.0;
};

/** The glitch engine without a processor around it: records the input into a two-measure
    ring while the transport plays, fires a glitch by chance on each of the 16 steps of the
    host's bar, and plays it (reversed, pitched with a ramp back to normal speed, repeated
    with a decay, faded at the segment's edges, crossfaded under the next one) into a glitch
    buffer. The envelope that shapes it is left to the owner: each block lists where the
    envelope's notes start and end.

    prepare runs off the audio thread; everything else is for the audio thread, which it
    never blocks, and allocates nothing. The editor reads the ring, the segment, the read
    position and the chance sequence while it runs. */
class GlitchDsp
{
public:
    GlitchDsp();

    /** Allocates the ring for two measures at the slowest tempo (or of `now`'s measure, when
        longer) and starts from rest. */
    void prepare (double sampleRate, const GlitchTransport& now);

    /** Records the block (while playing) and plays this block's glitches into `glitch`, which
        needs two channels and the block's length: it is cleared first (and, with less room,
        only cleared). */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& glitch,
                  const GlitchSettings& settings, const GlitchTransport& now) noexcept;

    /** Bypassed, or held back while a load runs: only records while the transport plays, so
        the glitches that follow replay what was just heard. */
    void recordWhileBypassed (const juce::AudioBuffer<float>& input, bool playing) noexcept;
    /** Back from a bypass: no stale glitch, and the step clock takes the host's position again. */
    void resumeAfterBypass() noexcept;

    /** On by default: where the speed holds over a run, the stretch between a glitch's edges
        (and, a piece at a time, through its fades) plays in one go, without the edge and end
        tests of every sample. Off only to check that the output is the same either way. */
    void setSkipsInaudibleWork (bool shouldSkip) noexcept { skipsInaudibleWork = shouldSkip; }

    /** Where in the last block the envelope starts (a glitch fired) or releases (a step drew no
        glitch), in sample order. */
    struct EnvelopeEvent { int sample; bool noteOn; };
    static constexpr int maxEnvelopeEvents = 1024;
    int getNumEnvelopeEvents() const noexcept { return numEnvelopeEvents; }
    EnvelopeEvent getEnvelopeEvent (int index) const noexcept { return envelopeEvents[(size_t) index]; }
    /** Goes through the last block of n samples in order: `shape (from, to)` for each stretch
        between the envelope's events (empty ones left out) and `onEvent (event)` at each. */
    template <typename Shape, typename OnEvent>
    void forEachEnvelopeStretch (int n, Shape&& shape, OnEvent&& onEvent) const
    {
        int from = 0;
        for (int e = 0; e < numEnvelopeEvents; ++e)
        {
            const auto event = envelopeEvents[(size_t) e];
            const int at = juce::jlimit (from, n, event.sample);
            if (at > from)
                shape (from, at);
            from = at;
            onEvent (event);
        }
        if (n > from)
            shape (from, n);
    }

    ChanceSequence& getChanceSequence() noexcept { return chances; }
    /** The recording (written on the audio thread; for display and tests). */
    const GlitchRing& getRing() const noexcept { return ring; }

    /** The slowest tempo whose two measures (in 4/4) the ring always holds. */
    static constexpr double slowestTempo = 30.0;
    /** How long an interrupted glitch fades out under the next one. */
    static constexpr double restartFadeSeconds = 0.005;

    // The running glitch, for the editor and tests.
    std::atomic<int> segmentStart { 0 }, segmentEnd { 0 };
    int repeatCount = 0;
    std::atomic<float> readPosition { 0.0f }; // the read position as the editor sees it
    /** The step the transport is in, -1 while it is stopped. */
    int lastStep = -1;
    float startSpeed = 1.0f;
    float currentSpeed = 1.0f;
    float repeatGain = 1.0f;

private:
    /** Rates above this (or not finite) are taken as errors, not as rates. */
    static constexpr float maxSampleRate = 1.0e7f;
    /** The block's transport with its rates held to what the arithmetic below can take. */
    static GlitchTransport sanitised (const GlitchTransport& given) noexcept;
    /** The host's bar truncated to whole samples (0 when it is not a usable length). */
    int samplesPerMeasure() const noexcept;
    /** The measure the ring and the steps use: the host's, held to 16 samples .. 30 s. */
    int measureLength() const noexcept;
    /** Where in the measure (in samples) the transport stands at the start of this block. */
    double measurePositionAtBlockStart (double measure) noexcept;
    double samplesPerQuarter() const noexcept;
    /** A host's sample count in this engine's samples (which may run oversampled). */
    double hostSamplesToEngine (juce::int64 hostSamples) const noexcept;
    /** How far (in engine samples) the exact place given by the host's sample count lies from
        its reported ppq, when that is within the host's rounding; else nothing. */
    std::optional<double> hostRounding (double ppq, double quarter) const noexcept;
    /** Whether the host's sample count is not where the last block's left it: a locate or loop. */
    bool hostCountJumped() const noexcept;
    /** Where each sample of a block stands in the measure: the block's start position moved on
        one per sample, wrapping at the measure's end. The measure (the host's bar, in samples)
        need not be whole; each step is a sixteenth of it. */
    struct BlockClock
    {
        double start, measure, stepLength;
        double positionAt (int i) const noexcept;
        /** The step sample i lies in. */
        int stepAt (int i) const noexcept;
        /** Whether sample i is the first of `step` (the one the grid line falls on). */
        bool beginsStep (int i, int step) const noexcept;
    };
    /** The first sample from `from` on (or n) on which the step differs from lastStep: the only
        samples where updateStep can do anything, so it is not asked on every sample. */
    int nextStepChange (const BlockClock& clock, int from, int n) const noexcept;
    /** Sample i of the block: fires or releases a glitch when the transport enters a step. */
    void updateStep (int i, const BlockClock& clock, int writeHead, int measure, int reach) noexcept;
    /** Plays samples [from, to) of the running glitch (no step begins among them). */
    void renderVoice (int from, int to, int n, float tf, int reach, float& speed) noexcept;
    /** How many of the next samples at the constant `speed` stay clear of the segment's edge
        fades, its end and the ring's end, so they play at the repeat's gain as they are; with
        `ofFades` false, clear of the ends only (the fades may apply). */
    int samplesClearOfEdges (float speed, int available, bool ofFades = true) const noexcept;
    /** Plays `count` samples from `from` at the constant `speed` between the edges, or, clear
        of the ends only, through the edge fades. */
    void playBetweenEdges (int from, int count, float speed, bool throughFades) noexcept;
    /** The ring samples a play of `length` samples at `speed` covers, short of the write head. */
    int segmentCoverage (float speed, int length, int reach) const noexcept;
    /** How far from the segment's edges the fades reach for a segment of this length. */
    float fadeLengthFor (int segmentLength) const noexcept;
    void startGlitch (int step, int measure, int writeHead, int reach) noexcept;
    /** Plays sample i of the running glitch into the glitch buffer; `speed` carries the speed. */
    void renderGlitchSample (int i, int n, float tf, int reach, float& speed) noexcept;
    float edgeFade (double position, int segmentLength) const noexcept;
    /** Moves the read to `position` and publishes it for the editor. */
    void moveReadCursor (double position) noexcept;
    void updateRepeatGain() noexcept;
    /** The running glitch's speed on sample i of an n-sample block (the pitch ramp). */
    float rampedSpeed (int i, int n) const noexcept;
    void addEnvelopeEvent (int sample, bool noteOn) noexcept;

    ChanceSequence chances;
    juce::Random variationRandom; // draws the reverse and pitch decisions
    GlitchRing ring;

    // This block's inputs and output, valid within process.
    GlitchSettings settings;
    GlitchTransport transport;
    juce::AudioBuffer<float>* output = nullptr;

    double readCursor = 0.0; // the read position, exact (readPosition is its published copy)
    double runningQuarters = 0.0; // where the previous block left the measure, in quarter notes
    bool wasPlaying = false;
    /** Where the host's sample count (in engine samples) stands at the next block if it plays on. */
    std::optional<double> expectedHostSample;
    int fadeSegmentLength = 0;
    float lastVoiceGain = 0.0f, lastVoiceSpeed = 1.0f; // the running glitch's last sample, for crossfades
    int gainRepeatCount = -1;  // the repeat and decay repeatGain was worked out for
    float gainDecay = -1.0f;

    std::array<EnvelopeEvent, maxEnvelopeEvents> envelopeEvents {};
    int numEnvelopeEvents = 0;
    bool skipsInaudibleWork = true;
};
