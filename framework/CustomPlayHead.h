#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>

/** The shared transport. In a plug-in the master processor copies the host's position into
    it every block; in the standalone program (or with host sync off) it runs as an internal
    clock advanced by the block length. Starts as a playing 4/4 clock at 120 bpm, ppq 0.

    `position` belongs to the audio thread that writes it (getPosition, like any play head's,
    is for that thread). Every other thread reads snapshot(): a consistent copy that the writer
    publishes after each block, read without a lock. A tempo set from another thread (setBpm)
    is handed over and taken by the next block. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();

    /** The audio thread's position. */
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    /** The position as last published, with a tempo set since then: any thread, lock-free. */
    PositionInfo snapshot() const noexcept;

    /** Makes the current `position` what snapshot() returns. copyFrom and advance publish by
        themselves; code that writes `position` directly calls this afterwards. One writer at a
        time (the thread that owns `position`). */
    void publish() noexcept;

    /** The time-signature numerator, 4 when none is known. */
    int getTimeSigNumerator() const noexcept;

    /** Quarter notes in one measure of a signature: numerator x 4 / denominator, so a 6/8 bar
        is three quarters long and a 7/8 bar three and a half. A denominator that is not
        positive counts as 4. */
    static double quarterNotesPerMeasure (int numerator, int denominator) noexcept;
    /** The measure of a position in quarter notes, 4 when it has no time signature. */
    static double quarterNotesPerMeasure (const PositionInfo& info) noexcept;
    /** The current measure in quarter notes, 4 when no time signature is known. */
    double getQuarterNotesPerMeasure() const noexcept;

    /** Any thread: the internal clock runs at this tempo from its next block on (and it is the
        tempo kept while a host reports none). snapshot() shows it at once. */
    void setBpm (float bpm) noexcept;

    /** Takes the host's time signature, tempo, transport flags, position and time; keeps the
        current tempo and time signature where the host reports none. */
    void copyFrom (juce::AudioPlayHead* host);

    /** The same for what a host reported at its block's start, for a part of that block that
        starts `offset` samples into it at `sampleRate`: its sample count, time and musical
        position (at the tempo) are moved on by the offset, and its bar start to the bar that
        position lies in. */
    void copyFrom (const PositionInfo& host, juce::int64 offset, double sampleRate);

    /** Runs the internal clock on by a block of numSamples at the given rate. */
    void advance (int numSamples, float sampleRate) noexcept;

    PositionInfo position;
    double previousPpq = 0.0;

private:
    void takeRequestedBpm() noexcept;

    // The published copies: a ring of slots, each under a sequence lock of its own (odd while
    // the writer copies into it). The writer fills the slot after the latest and then points
    // readers at it, so a writer pre-empted half-way holds up no reader: the latest slot stays
    // whole. A reader retries only when the writer has gone round the ring during its read.
    // The copies are held in atomic words, so a reader racing the writer reads stale words,
    // never undefined ones.
    static constexpr size_t publishedWords = (sizeof (PositionInfo) + sizeof (juce::uint64) - 1) / sizeof (juce::uint64);
    struct PublishedSlot
    {
        std::atomic<juce::uint32> sequence { 0 };
        std::atomic<juce::uint64> words[publishedWords] {};
    };
    static constexpr juce::uint32 publishedSlots = 4;
    PublishedSlot published[publishedSlots];
    std::atomic<juce::uint32> latestSlot { 0 };
    std::atomic<double> requestedBpm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
