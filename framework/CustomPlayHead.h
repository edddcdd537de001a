#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/** The shared transport. In a plug-in the master processor copies the host's position into
    it every block; in the standalone program (or with host sync off) it runs as an internal
    clock advanced by the block length. Starts as a playing 4/4 clock at 120 bpm, ppq 0.

    Written on the audio thread; editors read it without a lock, for display only. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    /** The time-signature numerator, 4 when none is known. */
    int getTimeSigNumerator() const noexcept;

    /** Quarter notes in one measure of a signature: numerator x 4 / denominator, so a 6/8 bar
        is three quarters long and a 7/8 bar three and a half. A denominator that is not
        positive counts as 4. */
    static double quarterNotesPerMeasure (int numerator, int denominator) noexcept;
    /** The current measure in quarter notes, 4 when no time signature is known. */
    double getQuarterNotesPerMeasure() const noexcept;

    void setBpm (float bpm) noexcept;

    /** Takes the host's time signature, tempo, transport flags, position and time; keeps the
        current tempo and time signature where the host reports none. */
    void copyFrom (juce::AudioPlayHead* host);

    /** Runs the internal clock on by a block of numSamples at the given rate. */
    void advance (int numSamples, float sampleRate) noexcept;

    PositionInfo position;
    double previousPpq = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
