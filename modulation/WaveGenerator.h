#pragma once

#include "modulation/WavetableManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/*  The description and evaluator of one periodic wave: shape, morph (skew), overtone depth and
    the band-limited table set it reads. It owns no clock: callers pass the phase in radians.

    The LFO evaluates it on the audio thread (requestWavetable, getWavetable, sampleWave), the
    wave graph on the message thread (getSampleAt), the shape chooser on its drawing thread
    (renderCycle). The settings that cross threads are atomics. */
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    enum WaveType { sine, fallingSaw, risingSaw, triangle, square, noise };

    explicit WaveGenerator (std::shared_ptr<WavetableManager> service = WavetableManager::getInstance());
    ~WaveGenerator() override;

    /** Asks the service for the set of the current wave type. Lock-free and silent (no change
        message), so the LFO may call it every block on the audio thread. */
    void requestWavetable();

    /** Makes the set of the current wave type ready now (WavetableManager::renderNow): for the
        threads that load or prepare, not the audio thread. */
    void prepareWavetable() { manager->renderNow (currentType()); }

    /** The set for the current wave type, fetched again when the type changed or while the
        service could only offer its stand-in sine (so a set rendered later is picked up).
        Audio thread: it neither locks, allocates nor frees. */
    std::shared_ptr<WavetableGrid> getWavetable();

    /** The wave at a phase angle (any value, reduced modulo 2 pi) for a pitch ratio (1 for the
        LFO), about -1..1. Reads the table when it is given and ready, else computes the shape. */
    float sampleWave (const WavetableGrid* table, float phaseAngle, float pitchRatio) const noexcept;

    /** sampleWave at pitch ratio 1 for a block of phase angles, replaced in place by the wave:
        the same values, with what stays the same over the block worked out once. */
    void sampleWaves (const WavetableGrid* table, float* phaseAnglesInOut, int numSamples) const noexcept;

    /** sampleWave of the current type's set, fetched from the service on each call (views). */
    float getSampleAt (float phaseAngle, float pitchRatio) const;

    /** A preview of one and a half cycles of a wave type (-1: the current one), hard-synced
        at the tone ratio, into one channel of `out`. */
    void renderCycle (juce::AudioBuffer<float>& out, int numSamples, int type = -1) const;

    bool isSilent() const noexcept { return volume.load() == 0.0f; }
    void setPhaseIncrement (float radiansPerSample) noexcept { phaseIncrement = radiansPerSample; }
    void setToneOffset (float semitones);

    void loadState (const juce::ValueTree& tree);
    void saveState (juce::ValueTree& tree) const;

    std::shared_ptr<WavetableManager> manager;

    std::atomic<float> blepOvertoneDepth { 50.0f };  // 0..100, picks the octave band
    std::atomic<float> skew { 0.0f };                // -1..1, phase warp and morph frame
    std::atomic<float> toneOffset { 0.0f };          // semitones, the preview's synced wave
    std::atomic<int> waveType { sine };
    std::atomic<float> phaseIncrement { 0.0f };      // radians per sample, for the wave graph
    std::atomic<float> toneRatio { 1.0f };
    std::atomic<float> phase { 0.0f };               // the LFO's phase, for display
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    std::atomic<float> phaseAngleTarget { 0.0f };
    std::atomic<bool> stereo { false };
    std::atomic<bool> hardSync { true };

private:
    /** waveType when it names a shape the service renders, else the sine. */
    int currentType() const noexcept;
    float sampleTable (const WavetableGrid& table, float phi, float pitchRatio) const noexcept;
    float computeShape (float phaseAngle, float phi) const noexcept;
    /** The phase angle moved by the morph (skew), wrapped to 0..2 pi. */
    static float warpedPhase (float phaseAngle, float warp) noexcept;
    /** A computed wave of a type at a wrapped phase angle. */
    static float shapeAt (int type, float a) noexcept;

    std::shared_ptr<WavetableGrid> cachedTable;
    int cachedType = -1;
    bool cachedIsRendered = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
