/*
 * Exercises how MidiParam learns controllers, notes and keys, acts on them and stores them. Tests
 * give a parameter MidiMapEntry mappings or start a wait, push short MIDI blocks through it, then
 * read its value, its mappings or the settings tree. Learning takes two steps: the block that
 * catches a message ends the wait, but the mapping appears after the message thread has run, so a
 * test pumps messages before it looks. The last two tests call the parameter from a second thread,
 * to check concurrent clearing and to count allocations.
 */
#include "framework/MidiParam.h"
#include "framework/Notifications.h"
#include "TestSupport.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    // The nth message sits at sample n, so { cc 74, cc 75 } lands at samples 0 and 1 and is read
    // back in that order.
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

/** Runs a block of MIDI through the parameter as the processing frame does. */
bool feed (MidiParam& param, std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer scratch;
    // The result tells whether a mapping acted: the tests expect true for a mapped controller, and
    // false for an unmapped one or for a block that was learnt from.
    return param.handleIncomingMidi (bufferOf (messages), scratch, {}, param.getValue());
}

struct NotificationRecorder
{
    // The handler captures this, so the destructor has to replace it before texts is destroyed; a
    // later notification would otherwise write to a dead object.
    NotificationRecorder() { setNotificationHandler ([this] (const juce::String& text) { texts.add (text); }); }
    ~NotificationRecorder() { setNotificationHandler ({}); }
    juce::StringArray texts;
};

const auto cc = [] (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); };
} // namespace

TEST (MidiLearn, LearningAControllerStoresOneMappingOnTheMessageThread)
{
    NotificationRecorder notifications;
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.startLearningMidi();
    EXPECT_EQ (notifications.texts[0], " Waiting for Midi ");

    // Two controllers arrive in one block and the first wins: 74 is stored below and 75 leaves no
    // mapping. The result is false because learning a message does not move the value.
    EXPECT_FALSE (feed (param, { cc (74, 100), cc (75, 10) }));
    EXPECT_FALSE (param.isLearningMidi());
    EXPECT_TRUE (param.getMappings().isEmpty()); // the audio thread only hands the message over

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return param.getMappings().size() == 1; }));
    // The stored path is the parameter's identifier, then midiMap, then one child per mapping.
    const auto stored = param.getSettings().getChildWithName ("Cutoff").getChildWithName ("midiMap").getChild (0);
    EXPECT_EQ (stored.getType().toString(), "mapEntry");
    EXPECT_EQ (stored["type"].toString(), "Control");
    EXPECT_EQ ((int) stored["channel"], 1);
    EXPECT_EQ ((int) stored["number"], 74);
    EXPECT_EQ ((int) stored["controllerNumber"], 74);
    EXPECT_EQ ((int) stored["controllerValue"], 100);
    // This property holds the raw controller value, 100 and not 100 / 127.
    EXPECT_DOUBLE_EQ ((double) stored["midiValueNormalized"], 100.0);
    // The text is waited for separately, since it need not have arrived by the time the mapping
    // shows up.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return notifications.texts.size() == 2; }));
    EXPECT_EQ (notifications.texts[1], "Mapped " + cc (74, 100).getDescription());
}

TEST (MidiLearn, CoarseThenFineControllers)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    MidiMapEntry coarse (cc (74, 0), juce::String());
    MidiMapEntry fine (cc (75, 0), juce::String());
    fine.fine = true;
    param.addMapping (coarse);
    param.addMapping (fine);

    EXPECT_TRUE (feed (param, { cc (74, 64) }));
    EXPECT_FLOAT_EQ (param.getValue(), 64.0f / 127.0f);

    // The fine controller moves within one coarse step: 127 of 127 adds a whole 1/127 to the
    // 64/127 already set, which gives 65/127.
    EXPECT_TRUE (feed (param, { cc (75, 127) }));
    EXPECT_NEAR (param.getValue(), 65.0f / 127.0f, 1.0e-6f);

    // Neither message has a mapping, and the single false covers both of them.
    EXPECT_FALSE (feed (param, { cc (76, 127), juce::MidiMessage::pitchWheel (1, 100) }));
}

TEST (MidiLearn, MomentaryAndToggleTriggers)
{
    MidiParam momentary ("Hold", { 0.0f, 1.0f });
    momentary.triggerMode = MidiParam::momentaryTrigger;
    momentary.addMapping (MidiMapEntry (cc (20, 0), juce::String()));
    momentary.addMapping (MidiMapEntry (cc (21, 0), juce::String()));

    // Both buttons go down in one block, so the parameter has to keep track of each one to know
    // when the last is released.
    feed (momentary, { cc (20, 127), cc (21, 127) });
    EXPECT_FLOAT_EQ (momentary.getValue(), 1.0f);
    feed (momentary, { cc (20, 0) });
    EXPECT_FLOAT_EQ (momentary.getValue(), 1.0f); // the second button still holds it
    feed (momentary, { cc (21, 0) });
    EXPECT_FLOAT_EQ (momentary.getValue(), 0.0f);

    MidiParam toggle ("Switch", { 0.0f, 1.0f });
    toggle.triggerMode = MidiParam::toggleTrigger;
    toggle.addMapping (MidiMapEntry (cc (22, 0), juce::String()));
    // A press flips the value and a release leaves it alone: 127 gives 1, 0 keeps 1, and the next
    // 127 gives 0.
    feed (toggle, { cc (22, 127) });
    EXPECT_FLOAT_EQ (toggle.getValue(), 1.0f);
    feed (toggle, { cc (22, 0) });
    EXPECT_FLOAT_EQ (toggle.getValue(), 1.0f);
    feed (toggle, { cc (22, 127) });
    EXPECT_FLOAT_EQ (toggle.getValue(), 0.0f);
    EXPECT_FALSE (toggle.isInGesture());
}

TEST (MidiLearn, NoteOnsTriggerByVelocityAndNoteOffsNever)
{
    MidiParam param ("Gate", { 0.0f, 1.0f });
    // The mapping is made with velocity 100 yet fires at 127, so velocity is not part of the
    // match; it sets the value instead, 127 / 127 = 1.
    param.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), juce::String()));
    EXPECT_TRUE (feed (param, { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127) }));
    EXPECT_FLOAT_EQ (param.getValue(), 1.0f);
    // The note-off has the mapped channel and note, and the note-on has the right note on channel
    // 3; false means that neither fired.
    EXPECT_FALSE (feed (param, { juce::MidiMessage::noteOff (2, 60), juce::MidiMessage::noteOn (3, 60, (juce::uint8) 10) }));
}

TEST (MidiLearn, KeyTriggersRespectModifiers)
{
    struct Case { juce::KeyPress mapped; juce::KeyPress pressed; bool fires; };
    // Shift may be added to a plain mapped key, even though the typed character becomes 'A', but a
    // mapped Ctrl must be held for the key to fire.
    const Case cases[] = {
        { juce::KeyPress ('a'), juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A'), true },
        { juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress ('a'), false },
        { juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0), true },
        { juce::KeyPress ('a'), juce::KeyPress ('b'), false },
    };
    for (const auto& c : cases)
    {
        // A fresh parameter for each case keeps a value of 1 from one case out of the next.
        MidiParam param ("Key", { 0.0f, 1.0f });
        param.setMappedKey (c.mapped);
        EXPECT_EQ (param.handleKeyPress (c.pressed, true), c.fires) << c.mapped.getTextDescription();
        EXPECT_FLOAT_EQ (param.getValue(), c.fires ? 1.0f : 0.0f);
    }

    NotificationRecorder notifications;
    MidiParam learner ("Key", { 0.0f, 1.0f });
    // With no key mapped and no wait open, the press is not taken, so the caller can pass it on.
    EXPECT_FALSE (learner.handleKeyPress (juce::KeyPress ('q'), true));
    learner.setLearningKey (true);
    // The same press is now taken as the new mapping, and it ends the wait at once, without
    // pumping messages.
    EXPECT_TRUE (learner.handleKeyPress (juce::KeyPress ('q'), true));
    EXPECT_EQ (learner.getMappedKey(), juce::KeyPress ('q'));
    EXPECT_FALSE (learner.isLearningKey());
    EXPECT_EQ (learner.getSettings().getChildWithName ("Key")["mappedKey"].toString(), "Q");
    EXPECT_TRUE (learner.handleKeyPress (juce::KeyPress ('q'), false)); // momentary release
    EXPECT_FLOAT_EQ (learner.getValue(), 0.0f);
}

TEST (MidiLearn, MapsRoundTripThroughSettingsWithoutDoubling)
{
    juce::ValueTree settings ("settings");
    {
        MidiParam param ("Cutoff", { 0.0f, 1.0f });
        // Loading from the still empty tree ties the parameter to it; the mappings added
        // afterwards are written there and outlive the parameter.
        param.loadMidiMap (settings);
        param.addMapping (MidiMapEntry (cc (74, 100), juce::String()));
        param.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), juce::String ("Pads")));
        param.setMappedKey (juce::KeyPress ('x'));
        // The mapping is found by its controller, not its value: this message carries 0 while the
        // stored one carries 100.
        param.setFine (cc (74, 0), true);
    }

    const auto map = settings.getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 2);
    EXPECT_EQ (map.getChild (0)["type"].toString(), "NoteOn"); // newest first
    EXPECT_TRUE ((bool) map.getChild (1)["fine"]);

    MidiParam restored ("Cutoff", { 0.0f, 1.0f });
    restored.loadMidiMap (settings);
    // The second load meets entries that are already mapped, and the count must stay at 2.
    restored.loadMidiMap (settings);
    ASSERT_EQ (restored.getMappings().size(), 2);
    EXPECT_EQ (restored.getMappedKey(), juce::KeyPress ('x'));
    // Loading keeps the order of the tree, so the note added last is at index 0 here too.
    const auto* note = &restored.getMappings().getReference (0);
    EXPECT_TRUE (note->message.isNoteOn());
    EXPECT_EQ (note->message.getNoteNumber(), 36);
    EXPECT_EQ (note->device, "Pads");
    const auto* control = &restored.getMappings().getReference (1);
    EXPECT_EQ (control->message.getControllerNumber(), 74);
    EXPECT_EQ (control->message.getControllerValue(), 100);
    EXPECT_TRUE (control->fine);
}

TEST (MidiLearn, ARepeatedEntrySkipsOnlyItself)
{
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    // The tree is filled by hand with controller 10 twice. Loading must drop the second 10 and
    // still go on to 11, which ends up at index 1.
    for (int number : { 10, 10, 11 })
    {
        juce::ValueTree entry ("mapEntry");
        entry.setProperty ("type", "Control", nullptr).setProperty ("channel", 1, nullptr)
             .setProperty ("number", number, nullptr).setProperty ("controllerValue", 5, nullptr);
        map.appendChild (entry, nullptr);
    }
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.loadMidiMap (settings);
    ASSERT_EQ (param.getMappings().size(), 2);
    EXPECT_EQ (param.getMappings().getReference (1).message.getControllerNumber(), 11);
}

TEST (MidiLearn, ClearTriggersEmptiesTheStoredMap)
{
    juce::ValueTree settings ("settings");
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.loadMidiMap (settings);
    param.addMapping (MidiMapEntry (cc (74, 100), juce::String()));
    param.setMappedKey (juce::KeyPress ('x'));

    // Result 222 clears the MIDI mappings and the key together, in memory and in the settings.
    param.handleLearnMenuResult (222);
    EXPECT_FALSE (param.hasMappings());
    const auto entry = settings.getChildWithName ("Cutoff");
    EXPECT_EQ (entry.getChildWithName ("midiMap").getNumChildren(), 0);
    // The property is removed, not left blank, so a reload finds no key to restore.
    EXPECT_FALSE (entry.hasProperty ("mappedKey"));

    MidiParam reloaded ("Cutoff", { 0.0f, 1.0f });
    reloaded.loadMidiMap (settings);
    EXPECT_FALSE (reloaded.hasMappings());
}

TEST (MidiLearn, ClearTriggersEndsAWaitForMidiOrAKey)
{
    NotificationRecorder notifications;
    MidiParam master ("Cutoff", { 0.0f, 1.0f }), shared ("Cutoff", { 0.0f, 1.0f });
    shared.shareValueWith (&master, true, true);
    for (auto* param : { &master, &shared })
    {
        struct Counter : juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
            int changes = 0;
        } counter;
        param->addChangeListener (&counter);
        // Results 221 and 223 each open a wait, and 222 has to end either kind.
        for (const int learn : { 221, 223 })
        {
            param->handleLearnMenuResult (learn);
            // Change messages are delivered later, on the message thread. Those from opening the
            // wait must arrive before the count is taken, or they could pass for the ones expected
            // from clearing.
            testsupport::pumpMessages (20);
            const int changesBefore = counter.changes;
            param->handleLearnMenuResult (222);
            testsupport::pumpMessages (20);
            EXPECT_GT (counter.changes, changesBefore) << learn; // the control stops showing the wait
            EXPECT_FALSE (param->isLearningMidi()) << learn;
            EXPECT_FALSE (param->isLearningKey()) << learn;
            // A later controller is not learnt.
            feed (*param, { cc (74, 100) });
            // A learnt mapping would appear only after pumping, so checking straight away would
            // prove nothing.
            testsupport::pumpMessages (20);
            EXPECT_FALSE (param->hasMappings()) << learn;
        }
        // The counter is a local of this loop pass, so it must be unregistered before it goes out
        // of scope.
        param->removeChangeListener (&counter);
    }
}

TEST (MidiLearn, LearnMenuListsMappingsLastFirst)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.addMapping (MidiMapEntry (cc (1, 0), juce::String()));
    param.addMapping (MidiMapEntry (cc (2, 0), juce::String()));
    param.setMappedKey (juce::KeyPress ('k'));

    juce::Array<int> ids;
    juce::StringArray texts;
    const auto menu = param.getLearnMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        texts.add (it.getItem().text);
    }
    // JUCE keeps id 0 for entries that cannot be chosen. Ids and texts share their indices: 9999
    // at index 4 is the key, and 4 at index 6 is controller 2, the mapping added last.
    EXPECT_EQ (ids, juce::Array<int> ({ 221, 223, 222, 0, 9999, 0, 4, 3 }));
    EXPECT_EQ (texts[4], "Key: K");
    EXPECT_EQ (texts[6], cc (2, 0).getDescription());
}

TEST (MidiLearn, ClearingWhileTheAudioThreadMatchesIsSafe)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        const auto block = bufferOf ({ cc (74, 10), cc (74, 20) });
        juce::MidiBuffer scratch;
        while (running)
            param.handleIncomingMidi (block, scratch, {}, 0.0f);
    });

    // Each round adds a mapping and removes it while the other thread is matching controller 74,
    // so the list keeps changing under the reader.
    for (int i = 0; i < 2000; ++i)
    {
        param.addMapping (MidiMapEntry (cc (74, 0), juce::String()));
        param.clearMappings();
    }
    // The thread uses param and running by reference, so it must be stopped and joined before
    // either goes away.
    running = false;
    audio.join();
    EXPECT_FALSE (param.hasMappings());
}

TEST (MidiLearn, TheAudioThreadPathAllocatesNothing)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.triggerMode = MidiParam::momentaryTrigger;
    param.addMapping (MidiMapEntry (cc (74, 0), juce::String()));
    // Done before any counting, as are the two blocks and the scratch space, so that setup is not
    // charged to the audio work.
    param.getValueObject()->enableAudioRate();
    const auto learning = bufferOf ({ cc (75, 3) });
    const auto block = bufferOf ({ cc (74, 127), cc (74, 0), juce::MidiMessage::noteOn (1, 1, 0.5f) });
    juce::MidiBuffer scratch;
    scratch.ensureSize (1024);

    const auto audioThreadWork = [&]
    {
        // Declared first so that it covers all the calls below; the count is read while it is
        // still in scope.
        testsupport::ScopedAllocationCounter counter;
        param.handleIncomingMidi (block, scratch, {}, param.getValue());
        param.setValue (0.3f);
        param.setNormalisedValue (0.6f, true, 0.0);
        param.getValueObject()->prepareAudioRateBuffer (512);
        param.getValueObject()->renderAudioRateValues (512);
        param.handleIncomingMidi (learning, scratch, {}, param.getValue());
        return counter.count();
    };

    // Starts at 1 so that the check for 0 fails unless the thread has really stored its count.
    std::size_t mapped = 1;
    std::thread first ([&] { mapped = audioThreadWork(); }); // the audio thread is not the message thread
    first.join();
    EXPECT_EQ (mapped, 0u);
    param.startLearningMidi(); // message thread
    std::size_t whileLearning = 1;
    std::thread audio ([&] { whileLearning = audioThreadWork(); });
    audio.join();
    EXPECT_EQ (whileLearning, 0u);
    // The second run had a wait open, so the message it handed over becomes the second mapping
    // once the message thread runs.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return param.getMappings().size() == 2; }));
}
