#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** The most recent incoming MIDI messages, for the MIDI monitor.

    Audio threads (one per processor that receives MIDI) add short messages to a bounded
    lock-free queue: a slot is written in full before it is published, and a full queue drops
    the message. The message thread moves what has arrived into a history of the last
    `historySize` messages, which only it reads and writes, so no reader ever sees a message
    while an audio thread is writing it. */
class RecentMidi
{
public:
    static constexpr int historySize = 20;
    static constexpr int queueSize = 64;

    RecentMidi();

    /** Any thread, never blocks or allocates. Messages longer than three bytes are skipped;
        false when skipped or the queue is full. */
    bool add (const juce::MidiMessage& message) noexcept;

    /** Message thread: moves the queued messages into the history. True when any arrived. */
    bool collect();

    /** Message thread: messages in the history (at most historySize). */
    int size() const noexcept { return count; }

    /** Message thread: the message of that age (0 = the latest); empty when there is none. */
    juce::MidiMessage get (int age) const;

    /** Message thread: messages received since the start (the history keeps the latest). */
    int getTotal() const noexcept { return total; }

private:
    struct Slot
    {
        std::atomic<juce::uint32> sequence { 0 };
        juce::uint8 bytes[3] {};
        int size = 0;
        double time = 0.0;
    };

    bool pop (juce::MidiMessage& out);

    std::array<Slot, queueSize> slots;
    std::atomic<juce::uint32> writePosition { 0 }, readPosition { 0 };

    std::array<juce::MidiMessage, historySize> history;
    int latest = -1, count = 0, total = 0;
};
