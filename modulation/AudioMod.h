#pragma once

#include "framework/AudioSourceInfo.h"
#include "framework/dsp/handoff/AudioReadable.h"
#include "modulation/AutoMod.h"

#include <atomic>

/*  The audio follower (kind 8): follows one of the processor's audio sources (its input or its
    side chain) at audio rate and adds it, times "Depth" and each link's depth, straight into
    the audio-rate buffers of its targets; the link application skips it.

    Per sample: optional decibel mapping ("Log Mode": -80..0 dB to 0..1, sign kept),
    rectification ("Range" unipolar), a power curve ("Skew"), sample and hold ("Step", in beats
    of the transport) and a one-pole smoother of "Time" milliseconds whose rise and fall
    "Shape" balances.

    The sources are given on the message thread and read by the audio thread through an
    AudioReadable, so neither side waits. The follower's smoother and hold live in the
    modulator, so one follower follows one signal. */
class AudioMod : public AutoMod
{
public:
    static constexpr int maxBlockSize = ModState::maxBlockSize;

    AudioMod();
    ~AudioMod() override;

    /** Message thread: the processor's sources; the source index is lowered to the last valid
        one (0 with fewer than two sources). */
    void setSources (const juce::Array<AudioSourceInfo>& newSources);
    /** Message thread: the sources last given. */
    const juce::Array<AudioSourceInfo>& getSources() const noexcept { return sources.current(); }
    /** The highest source index the audio thread may be given: 0 with fewer than two sources. */
    int lastValidSourceIndex() const noexcept;
    /** Where the selected source's samples are (no strings, so the audio thread may copy it). */
    struct Tap
    {
        bool exists = false;
        int firstChannel = 0;
        bool external = false;
        juce::AudioBuffer<float>* buffer = nullptr;
    };
    /** Audio thread safe: the selected source (the last one when the index is past the end). */
    Tap getSelectedTap() const noexcept;
    /** True when the selected source is marked external (the processor then runs nothing). */
    bool followsExternalSource() const noexcept { return getSelectedTap().external; }

    /** Audio thread: follows the selected source over the block (at most maxBlockSize samples)
        and adds the result into the targets' audio-rate buffers. */
    void processAudio (juce::AudioBuffer<float>& block, double sampleRate, double tempo) noexcept;

    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    /** The follower's values of the last block before the depth, for views and tests. */
    const float* getFollowBuffer() const noexcept { return followBuffer; }

    std::atomic<int> sourceIndex { 0 };
    std::atomic<float> peakInput { 0.0f };
    std::atomic<float> displayMin { 0.0f }, displayMax { 0.0f };
    std::atomic<bool> displayValid { false };

    MidiParam* depthParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* shapeParam = nullptr;
    MidiParam* timeParam = nullptr;
    MidiParam* stepParam = nullptr;
    MidiParam* logModeParam = nullptr;

private:
    struct Settings;
    Settings readSettings (double sampleRate, double tempo) const noexcept;
    float follow (float x, const Settings& settings) noexcept;
    void writeTargets (int numSamples, float depth) noexcept;
    void publishDisplay (int numSamples, float depth, bool rectified) noexcept;

    AudioReadable<juce::Array<AudioSourceInfo>> sources;
    float smoothed = 0.0f;
    float holdCounter = 0.0f;
    float heldValue = 0.0f;
    float followBuffer[maxBlockSize] {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
