#include "RecentMidi.h"

// The queue is the bounded multi-producer queue of D. Vyukov: each slot's sequence number says
// whether it is free for the writer of a position or holds the message for its reader.

RecentMidi::RecentMidi()
{
    for (juce::uint32 i = 0; i < (juce::uint32) queueSize; ++i)
        slots[(size_t) i].sequence.store (i, std::memory_order_relaxed);
}

bool RecentMidi::add (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size <= 0 || size > 3)
        return false;

    auto position = writePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& slot = slots[position % (juce::uint32) queueSize];
        const auto sequence = slot.sequence.load (std::memory_order_acquire);
        const auto difference = (juce::int32) (sequence - position);
        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                std::copy_n (message.getRawData(), size, slot.bytes);
                slot.size = size;
                slot.time = message.getTimeStamp();
                slot.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false; // full: the monitor misses a message rather than anyone waiting
        }
        else
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
    }
}

bool RecentMidi::pop (juce::MidiMessage& out)
{
    auto position = readPosition.load (std::memory_order_relaxed);
    auto& slot = slots[position % (juce::uint32) queueSize];
    const auto sequence = slot.sequence.load (std::memory_order_acquire);
    if ((juce::int32) (sequence - (position + 1)) < 0)
        return false; // nothing published at this position yet

    out = juce::MidiMessage (slot.bytes, slot.size, slot.time);
    readPosition.store (position + 1, std::memory_order_relaxed);
    slot.sequence.store (position + (juce::uint32) queueSize, std::memory_order_release);
    return true;
}

bool RecentMidi::collect()
{
    bool any = false;
    juce::MidiMessage message;
    while (pop (message))
    {
        latest = (latest + 1) % historySize;
        history[(size_t) latest] = message;
        count = juce::jmin (count + 1, historySize);
        ++total;
        any = true;
    }
    return any;
}

juce::MidiMessage RecentMidi::get (int age) const
{
    if (age < 0 || age >= count)
        return {};
    return history[(size_t) ((latest - age + historySize) % historySize)];
}
