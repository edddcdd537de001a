#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

#include "framework/MidiParam.h"
#include "framework/ObjectWithParamArray.h"

class MySharedData;

/** The gain stage on every processor's input and output and on the glitch engine's dry and
    wet paths: "Volume" (-80 to +6 dB), "Pan" (linear balance, no dip at the centre), "Mute"
    and "Solo" on up to two channels in place, every gain change slewed at most full scale in
    20 ms, with RMS and peak meters over the last 100 ms once a display has asked for them.

    "Solo" is stored, saved and learnable, but no strip reads it: there is no solo scheme
    across strips. */
class ChannelStrip : public ObjectWithParamArray
{
public:
    explicit ChannelStrip (const juce::String& name);
    ~ChannelStrip() override;

    /** Audio thread; allocates nothing. Left untouched while the sample rate is unknown. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Linear levels of channel 0 or 1, the mean of both for -1, 0 otherwise. The first call
        starts the meters. Safe from any thread: they read published values only. */
    float getRMSLevel (int channel);
    float getPeakLevel (int channel);

    void saveState (juce::ValueTree tree) const;
    void loadState (juce::ValueTree tree);
    void handleIncomingMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch);

    const juce::String& getName() const noexcept { return name; }

    MidiParam& volume;
    MidiParam& pan;
    MidiParam& mute;
    MidiParam& solo;

    /** Running RMS and peak of one channel over a window of samples. The arrays are sized once
        for the longest window, so changing the window never allocates or moves memory. */
    class Meter
    {
    public:
        static constexpr int maxWindow = 19200; // 100 ms at 192 kHz

        Meter();
        void setWindow (int windowLength) noexcept;
        void update (const float* samples, int numSamples) noexcept;

        float getRMS() const noexcept { return publishedRms.load (std::memory_order_relaxed); }
        float getPeak() const noexcept { return publishedPeak.load (std::memory_order_relaxed); }
        int getWindow() const noexcept { return window; }

    private:
        int length() const noexcept { return window + 1; } // the ring also keeps the leaving sample

        std::vector<float> history;
        std::vector<double> squares;
        std::vector<int> peakQueue;
        int window = 0, writeIndex = 0, queueHead = 0, queueTail = 0, peakIndex = 0;
        double sumOfSquares = 0.0;
        std::atomic<float> publishedRms { 0.0f }, publishedPeak { 0.0f };
    };

private:
    static constexpr int maxBlockSize = 8192;

    MidiParam& addParam (const juce::String& paramName, juce::NormalisableRange<float> range);
    /** The gain the strip is heading for on a channel (mute, volume and balance). */
    float targetGain (int channel) const noexcept;
    /** That gain when the slew has reached it and no per-sample volume runs, else -1. */
    float settledGain (int channel) const noexcept;
    void computeGain (int channel, int offset, int numSamples, float sampleRate) noexcept;
    float levelOf (int channel, float (Meter::*reading)() const noexcept);

    const juce::String name;
    std::shared_ptr<MySharedData> shared;
    Meter meters[2];
    float gainBuffer[maxBlockSize] {};
    float smoothedGain[2] { 1.0f, 1.0f };
    std::atomic<bool> meteringWanted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
