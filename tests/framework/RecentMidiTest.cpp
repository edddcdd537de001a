/*
 * Exercises a queue that takes MIDI messages from writing threads and a history that the reading
 * thread fills from it. add() offers a message and reports whether it was taken; collect() moves
 * the waiting ones into the history and reports whether there were any. Until collect() has run,
 * get() and size() do not show what was added.
 */
#include "framework/RecentMidi.h"

#include <gtest/gtest.h>
#include <thread>

TEST (RecentMidi, KeepsTheLatestMessagesNewestFirst)
{
    RecentMidi midi;
    EXPECT_EQ (midi.size(), 0);
    EXPECT_FALSE (midi.collect());
    // With nothing collected, get() answers with a default message.
    EXPECT_EQ (midi.get (0).getRawDataSize(), juce::MidiMessage().getRawDataSize());

    EXPECT_TRUE (midi.add (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100)));
    EXPECT_TRUE (midi.add (juce::MidiMessage::controllerEvent (3, 74, 12)));
    EXPECT_TRUE (midi.collect());
    ASSERT_EQ (midi.size(), 2);
    EXPECT_TRUE (midi.get (0).isControllerOfType (74));
    EXPECT_EQ (midi.get (0).getChannel(), 3);
    EXPECT_TRUE (midi.get (1).isNoteOn());
    EXPECT_EQ (midi.get (1).getNoteNumber(), 60);
}

TEST (RecentMidi, AFullQueueDropsInsteadOfOverwriting)
{
    RecentMidi midi;
    int accepted = 0;
    for (int i = 0; i < RecentMidi::queueSize + 10; ++i)
        accepted += midi.add (juce::MidiMessage::controllerEvent (1, 1, i % 128)) ? 1 : 0;
    EXPECT_EQ (accepted, RecentMidi::queueSize);
    midi.collect();
    EXPECT_EQ (midi.getTotal(), RecentMidi::queueSize);
    // Values are i % 128, so this equals the last accepted index only while queueSize is at most
    // 128.
    EXPECT_EQ (midi.get (0).getControllerValue(), RecentMidi::queueSize - 1); // the queue kept the oldest
}

// Two audio threads write while the message thread collects: every message arrives whole
// (controller number and value always belong together) and none arrives twice.
TEST (RecentMidi, MessagesArriveWholeWhileThreadsWrite)
{
    RecentMidi midi;
    std::atomic<bool> go { false };
    constexpr int perThread = 20000;
    auto writer = [&] (int channel)
    {
        while (! go.load()) {}
        // A refused add() is tried again with the same i, so a full queue delays a message but
        // loses none and the reading loop can reach its total.
        for (int i = 0; i < perThread;)
            if (midi.add (juce::MidiMessage::controllerEvent (channel, i % 100, i % 100)))
                ++i;
    };
    std::thread a (writer, 1), b (writer, 2);
    go = true;

    int bad = 0;
    int seen = 0;
    while (seen < 2 * perThread)
    {
        if (midi.collect())
        {
            // More may have arrived than the history holds; only the newest historySize can still
            // be looked at.
            const int fresh = juce::jmin (midi.getTotal() - seen, RecentMidi::historySize);
            for (int age = 0; age < fresh; ++age)
            {
                const auto m = midi.get (age);
                if (! m.isController() || m.getControllerNumber() != m.getControllerValue())
                    ++bad;
            }
            seen = midi.getTotal();
        }
    }
    a.join();
    b.join();
    EXPECT_EQ (bad, 0);
    EXPECT_EQ (midi.getTotal(), 2 * perThread);
    EXPECT_FALSE (midi.collect());
}
