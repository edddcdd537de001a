#pragma once

#include "engines/SiltvaneProcessor.h"
#include "engines/dsp/GlitchRing.h"
#include "framework/ChannelStrip.h"
#include "framework/HostBypassParameter.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** The per-step chances of starting a glitch. The editor keeps a pointer to it and writes a
    probability when the user drags; the audio thread reads them. Each chance is a single atomic
    float, so neither side ever sees a half-written value. */
struct ChanceSequence
{
    ChanceSequence();

    static constexpr int numSteps = 16;

    class Probabilities
    {
    public:
        float operator[] (int step) const noexcept
        {
            return juce::isPositiveAndBelow (step, numSteps) ? values[(size_t) step].load (std::memory_order_relaxed) : 0.0f;
        }
        void set (int step, float chance) noexcept
        {
            if (juce::isPositiveAndBelow (step, numSteps))
                values[(size_t) step].store (chance, std::memory_order_relaxed);
        }

    private:
        std::array<std::atomic<float>, numSteps> values {};
    };

    /** A user's edit (message thread): stores the chance and tells the owner, which marks the
        project as changed. */
    void editProbability (int step, float chance);

    Probabilities probabilities;
    juce::Random chanceRandom;
    std::atomic<int> activeStep { -1 };
    std::function<void()> onUserEdit;
};

/** The product's processor: records the input into a two-measure ring, starts glitches on 16
    steps per measure by chance, and replays them (reversed, pitched, repeated, decayed, edge-faded)
    through an inner filter processor, an ADSR envelope and a wet strip over the dry signal. */
class GlitchProcessor : public InternalPlugin
{
public:
    GlitchProcessor();
    ~GlitchProcessor() override;

    enum ParamIndex
    {
        enabledIndex = 0, dryIndex, wetIndex, lengthIndex, repeatsIndex, decayIndex, panIndex,
        reverseChanceIndex, pitchChanceIndex, pitchShiftIndex, pitchRampIndex,
        filterFirstIndex = 11, filterLfoFreqIndex = 18, filterLastIndex = 21,
        attackIndex = 22, adsrDecayIndex, sustainIndex, releaseIndex, numParams
    };

    const juce::String getName() const override { return "Shardloom"; }
    double getTailLengthSeconds() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    /** The inner filter's own load counts too: the engine, which runs the filter, stays parked
        until both are done, so the filter never processes during its load. */
    bool isLoading() const override { return InternalPlugin::isLoading() || filterProcessor.isLoading(); }
    juce::Component* createUI() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Switched off, it keeps recording while the transport plays, so glitches after switching
        on replay what was just heard; switching on starts without a stale glitch or filter tail. */
    void processWhileBypassed (juce::AudioBuffer<float>& buffer) override;
    void resumeAfterBypass() override;
    void saveExtraState (juce::ValueTree state) override;
    void loadExtraState (juce::ValueTree state) override;
    void loadExtraParameterValues (juce::ValueTree state, bool fromHost) override;
    void saveDirectWritesOfInnerProcessors (juce::ValueTree state, juce::uint32 stamp) override;

    /** Records the block and plays the glitches of this block into the glitch buffer, before
        the filter, envelope and strips shape it. Audio thread. */
    void renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept;
    const juce::AudioBuffer<float>& getGlitchBuffer() const noexcept { return glitchBuffer; }


    /** The recording (written on the audio thread; for display and tests). */
    const GlitchRing& getRing() const noexcept { return ring; }

    /** On by default: work that cannot change the output (filtering and enveloping silence,
        limiting blocks far below the threshold) is skipped, and stretches that need no test per
        sample (playback between a glitch's edges, a held envelope level, the filter's runs between
        control sends) run in one go. Turned
        off only to check that the output is the same either way. */
    void setSkipsInaudibleWork (bool shouldSkip) noexcept;

    ChanceSequence& getChanceSequence() noexcept { return chances; }
    SiltvaneProcessor& getFilterProcessor() noexcept { return filterProcessor; }
    ADSRMod& getEnvelope() noexcept { return *envelope; }
    ChannelStrip& getDryStrip() noexcept { return dryStrip; }
    ChannelStrip& getWetStrip() noexcept { return wetStrip; }
    AutoMod::Ptr getFilterLfo() const { return filterLfo; }

    std::atomic<int> segmentStart { 0 }, segmentEnd { 0 };
    int repeatCount = 0;
    std::atomic<float> readPosition { 0.0f }; // the read position as the editor sees it
    /** The step the transport is in, -1 while it is stopped. */
    int lastStep = -1;
    float startSpeed = 1.0f;
    float currentSpeed = 1.0f;
    float repeatGain = 1.0f;

    /** The slowest tempo whose two measures (in 4/4) the ring always holds. */
    static constexpr double slowestTempo = 30.0;
    /** How long an interrupted glitch fades out under the next one. */
    static constexpr double restartFadeSeconds = 0.005;

private:
    void buildParameters();
    /** Gives the parameters the names the editor shows and groups them under its captions. */
    void nameParametersAsShown();
    void applyConstructionRanges();
    void applyHostDefaults();
    int measureLength() const noexcept;
    /** Where in the measure (in samples) the transport stands at the start of this block, from
        the position the block read once. */
    double measurePositionAtBlockStart (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                        double measure, bool playing) noexcept;
    double samplesPerQuarter (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) const noexcept;
    /** A host's sample count in this engine's samples (which may run oversampled). */
    double hostSamplesToEngine (juce::int64 hostSamples) const noexcept;
    /** How far (in engine samples) the exact place given by the host's sample count lies from
        its reported ppq, when that is within the host's rounding; else 0. */
    double hostRounding (const juce::AudioPlayHead::PositionInfo& position, double ppq, double quarter) const noexcept;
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
    void updateStep (int i, const BlockClock& clock, int writeHead, int measure, int reach);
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
    void startGlitch (int step, int measure, int writeHead, int reach);
    /** Plays sample i of the running glitch into the glitch buffer; `speed` carries the speed. */
    void renderGlitchSample (int i, int n, float tf, int reach, float& speed) noexcept;
    float edgeFade (double position, int segmentLength) const noexcept;
    /** Moves the read to `position` and publishes it for the editor. */
    void moveReadCursor (double position) noexcept;
    void updateRepeatGain() noexcept;
    /** The running glitch's speed on sample i of an n-sample block (the pitch ramp). */
    float rampedSpeed (int i, int n) const noexcept;
    /** The envelope over the glitch buffer, with its note events at their samples. */
    void applyEnvelope (int n);
    void addEnvelopeEvent (int sample, bool noteOn) noexcept;

    SiltvaneProcessor filterProcessor;
    juce::ReferenceCountedObjectPtr<ADSRMod> envelope;
    juce::Random variationRandom;
    ChannelStrip dryStrip { {} };
    ChanceSequence chances;
    juce::AudioBuffer<float> glitchBuffer;
    ChannelStrip wetStrip { {} };
    AutoMod::Ptr filterLfo;
    std::vector<float> hostDefaults; // each parameter's normalised value in a new instance
    HostBypassParameter* bypassParameter = nullptr; // owned by the processor's parameter list

    GlitchRing ring;
    double readCursor = 0.0; // the read position, exact (readPosition is its published copy)
    double runningQuarters = 0.0; // where the previous block left the measure, in quarter notes
    bool wasPlaying = false;
    int fadeSegmentLength = 0;
    float lastVoiceGain = 0.0f, lastVoiceSpeed = 1.0f; // the running glitch's last sample, for crossfades
    int gainRepeatCount = -1;  // the repeat and decay repeatGain was worked out for
    float gainDecay = -1.0f;

    struct EnvelopeEvent { int sample; bool noteOn; };
    static constexpr int maxEnvelopeEvents = 1024;
    std::array<EnvelopeEvent, maxEnvelopeEvents> envelopeEvents {};
    int numEnvelopeEvents = 0;
    bool skipsInaudibleWork = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
