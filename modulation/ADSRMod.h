#pragma once

#include "modulation/AutoMod.h"
#include "modulation/TransportTerms.h"
#include "modulation/dsp/AdsrEnvelope.h"

#include <array>
#include <atomic>

/*  The attack-decay-sustain-release envelope (kind 3) with quadratic Bezier stages: the
    modulator around the headless AdsrEnvelope (modulation/dsp), which it feeds the times, levels
    and slopes of its parameters and runs on its states' courses.

    Hosted in a modulator slot it opens its gate when the block's input level rises above
    triggerLevel and releases when it falls below. An engine may also own one and drive it
    itself: noteOn / noteOff, and applyToBuffer to shape its audio.

    Thread use: process, applyToBuffer, advance, noteOn and noteOff run on the audio thread and
    never allocate, lock (beyond the display try-lock) or send change messages. The units of the
    parameters are strings the editor may replace, so they are read only off the audio thread
    (construction, loads, setSampleRate, parameter changes) and kept as atomics here. */
class ADSRMod : public AutoMod,
                public juce::ChangeListener
{
public:
    enum Stage
    {
        idle = AdsrEnvelope::idle, attack = AdsrEnvelope::attack, decay = AdsrEnvelope::decay,
        sustain = AdsrEnvelope::sustain, release = AdsrEnvelope::release
    };

    static constexpr float minStageMs = AdsrEnvelope::minStageMs;
    static constexpr float maxStageMs = AdsrEnvelope::maxStageMs;

    ADSRMod();
    ~ADSRMod() override;

    /** The rate this envelope runs at. Until an owner sets one (rates of 0 or below are ignored)
        it follows the shared processing rate, which is the hosting master's rate. */
    void setSampleRate (double rate);
    float getSampleRate() const noexcept;

    /** Stage times and the sustain level from the parameters. Any thread but the audio thread:
        it also reads the parameters' units. */
    void updateTimes();

    /** Starts the attack. A restart begins at level 0; otherwise the attack continues from the
        current level. A null state means the current one. */
    void noteOn (bool restart, ModState::Ptr state = nullptr);
    /** With release, releases from the current level; without, silences at once. */
    void noteOff (bool withRelease);
    /** Audio thread, for an engine that drives the envelope itself: the transport of the block
        it runs in, whose tempo and signature its times in measures follow (modulator slots get
        theirs from their processor). */
    void setTransport (const TransportTerms& transport) noexcept;
    /** Runs the current state one sample per frame and multiplies channels 0 and 1 by it. */
    void applyToBuffer (juce::AudioBuffer<float>& buffer);
    /** On by default: applyToBuffer applies a level that holds to the buffer's end (sustain, a
        decay to a full sustain) as one gain. Off only to check that it sounds the same. */
    void setHoldsLevelsInOneGo (bool shouldHold) noexcept { holdsLevelsInOneGo = shouldHold; }
    /** What applyToBuffer does to the state over numSamples of silence (which it would leave
        silent), without computing a level per sample. */
    void applyToSilence (int numSamples);
    /** Runs the current state by numSamples; returns (and stores as its output) the new level
        and pushes it to the display. */
    float advance (int numSamples);

    /** The current state's level, always within 0..1. */
    float getCurrentLevel() const noexcept;
    /** The level a state's stage and position give. */
    float getLevel (const ModState& state) const noexcept;
    /** The position in the state's stage (attack or release) at which that stage's curve
        reaches the state's current level. */
    float timeForLevel (const ModState& state) const noexcept;

    void trigger (ModState::Ptr state, bool restart) override;
    void trigger (bool restart) override;
    void process (ModState::Ptr state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::atomic<float> attackMs { 0.0f }, decayMs { 0.0f }, releaseMs { 0.0f };
    std::atomic<float> sustainLevel { 0.5f };
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };

    MidiParam* attackParam = nullptr;
    MidiParam* decayParam = nullptr;
    MidiParam* sustainParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* decaySlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;

private:
    /** What a stage time or the sustain value is measured in. */
    enum class Units { milliseconds, measures, percent, decibels, other };

    /** The envelope's shape as the parameters give it now (the times and sustain level last
        computed, the slopes, the rate). */
    AdsrEnvelope::Settings currentSettings() const noexcept;
    /** The envelope with that shape, for one call. */
    AdsrEnvelope envelope() const noexcept;
    /** Audio thread: recomputes the times from the parameters with the units last read, at
        the tempo and signature of the state's transport, which it leaves for the other threads. */
    void computeTimes (const ModState* state) noexcept;
    /** The same at a given tempo and signature (any thread). */
    void computeTimesAt (const TransportTerms& transport) noexcept;
    void readUnits();
    void listenToParameters();

    /** Starts the attack on a state (a restart also restarts its sample count). */
    static void startNote (ModState& state, const AdsrEnvelope& shaped, bool restart) noexcept;

    std::array<MidiParam*, 7> ownParams() const noexcept;

    std::atomic<float> ownSampleRate { 0.0f };
    /** The tempo (as float bits, high half) and signature numerator (low half) the audio thread
        last read, in one atomic so that no other thread reads one block's tempo with another's
        signature, nor the transport the audio thread is writing. */
    std::atomic<juce::uint64> meterSeen { packMeter (TransportTerms()) };
    static juce::uint64 packMeter (const TransportTerms& transport) noexcept;
    static TransportTerms unpackMeter (juce::uint64 packed) noexcept;
    bool holdsLevelsInOneGo = true;
    std::array<std::atomic<Units>, 3> timeUnits;
    std::atomic<Units> sustainUnits { Units::percent };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
