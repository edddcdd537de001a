#pragma once

#include "modulation/AutoMod.h"

#include <atomic>

/*  The envelope follower (kind 2): the level of the processor's input in decibels, mapped
    through a window (by default -60 dB to 0 dB) to 0..1, held at its peaks for "Hold"
    milliseconds and smoothed with separate "Attack" and "Release" times. The output always lies
    in 0..1, whatever "Range" says.

    The window bounds are written by the editor and read by the audio thread as atomics. Equal
    bounds make a threshold (1 at or above it, 0 below), reversed ones are read in order, so the
    mapping never divides by zero. */
class EnvFollMod : public AutoMod
{
public:
    EnvFollMod();
    ~EnvFollMod() override;

    /** The smoothing coefficient of a time in milliseconds at a sample rate: 1 at 0.01 ms or less. */
    static float coefficientFor (float ms, float sampleRate) noexcept;
    /** Where a level in decibels falls in the window, 0..1. */
    float targetFor (float decibels) const noexcept;

    void process (ModState::Ptr state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    std::atomic<float> envRangeMin { -60.0f };
    std::atomic<float> envRangeMax { 0.0f };

    MidiParam* attackParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;
    MidiParam* holdParam = nullptr;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvFollMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
