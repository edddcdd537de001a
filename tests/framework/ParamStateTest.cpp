/*
 * Checks what a MidiParam writes to a state or settings tree and what a second parameter makes of
 * it when loading. Most tests save from one instance, or build an entry by hand, then load and
 * compare ranges, quantisation and the plain value, which can differ from the host value when the
 * parameter is inverted. The last test loads on a worker thread while the test thread keeps
 * reading, to show that a range pair is never seen half updated.
 */
#include "framework/MidiParam.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

TEST (ParamState, EntryHoldsRangesQuantisationUnitsAndValue)
{
    MidiParam param ("Length", { 0.0f, 8.0f });
    param.setModeRange (beatRangeMode, { 0.015625f, 4.0f }, 0, false);
    param.setRange (1.0f, 6.0f);
    param.setPlainValue (3.0f);

    juce::ValueTree parent ("state");
    param.saveState (parent);
    const auto entry = parent.getChildWithName ("Length");
    ASSERT_TRUE (entry.isValid());
    EXPECT_DOUBLE_EQ ((double) entry["UnQ_Prop_CurrentRange_min"], 1.0);
    EXPECT_DOUBLE_EQ ((double) entry["UnQ_Prop_CurrentRange_max"], 6.0);
    EXPECT_DOUBLE_EQ ((double) entry["UnQ_Prop_MaxRange_min"], 0.0);
    EXPECT_DOUBLE_EQ ((double) entry["UnQ_Prop_MaxRange_max"], 8.0);
    EXPECT_EQ ((int) entry["QIndex"], 0);
    EXPECT_EQ ((int) entry["pitch_QIndex"], 1);
    EXPECT_DOUBLE_EQ ((double) entry["value"], 3.0);
    EXPECT_TRUE (entry.getChildWithName ("Automator").isValid());
    EXPECT_FALSE (entry.hasProperty ("Beat_Prop_CurrentRange_min")); // only once the beat range is narrowed

    param.setBeatQuantisation (3);
    // With beat quantisation on, the range set here belongs to the beat mode, so the next save
    // writes 0.25 under the "Beat_Prop" name.
    param.getValueObject()->setCurrentRange (0.25f, 2.0f);
    // Saving again must update the existing child: entry is a handle to that same node, and the
    // checks below read the new values through it without another lookup.
    param.saveState (parent);
    EXPECT_DOUBLE_EQ ((double) entry["Beat_Prop_CurrentRange_min"], 0.25);
    EXPECT_EQ ((int) entry["QIndex"], 3);
    EXPECT_EQ (entry["units"].toString(), "meas");
}

TEST (ParamState, RoundTripRestoresRangesQuantisationAndValue)
{
    juce::ValueTree parent ("state");
    {
        MidiParam saved ("Pitch", { -12.0f, 12.0f });
        saved.setModeRange (pitchRangeMode, { -24.0f, 24.0f }, 0, true);
        saved.setUnits ("st");
        // Set before pitch quantisation is switched on, so it lands in the plain mode's block. The
        // check on plainRangeMode below shows that this range survives although the parameter is
        // restored in pitch mode.
        saved.setRange (-6.0f, 6.0f);
        // In binary, 2741 has bits 0, 2, 4, 5, 7, 9 and 11 set, the semitones of a major scale.
        // The value 3.2 lies between the allowed steps 2 and 4 and is nearer to 4.
        saved.setPitchQuantisation (2741);
        saved.setPlainValue (3.2f);
        saved.saveState (parent);
    }

    MidiParam restored ("Pitch", { -12.0f, 12.0f });
    restored.setModeRange (pitchRangeMode, { -24.0f, 24.0f }, 0, true);
    restored.loadState (parent);
    EXPECT_EQ (restored.getValueObject()->pitchMask, 2741);
    EXPECT_EQ (restored.getValueObject()->mode, pitchRangeMode);
    EXPECT_FLOAT_EQ (restored.getValueObject()->getBlock (plainRangeMode).currentRange.start, -6.0f);
    EXPECT_FLOAT_EQ (restored.getPlainValue(), 4.0f); // 3.2 moved up to the next major-scale step
    EXPECT_EQ (restored.paramState["value"], parent.getChildWithName ("Pitch")["value"]);
}

TEST (ParamState, InvertedParametersRestoreTheSamePlainValue)
{
    juce::ValueTree parent ("state");
    MidiParam saved ("Depth", { 0.0f, 10.0f });
    saved.setInverted (true);
    // Host position 0.3 on a range of 0 to 10 is stored as 3.0, without the mirroring. The second
    // parameter therefore has to be inverted before it loads, or the same entry would give it a
    // different plain value.
    saved.setNormalisedValue (0.3f, true, 0.0);
    const float plain = saved.getPlainValue();
    saved.saveState (parent);
    EXPECT_NEAR ((double) parent.getChildWithName ("Depth")["value"], 3.0, 1.0e-6); // the mirrored position

    MidiParam restored ("Depth", { 0.0f, 10.0f });
    restored.setInverted (true);
    restored.loadState (parent);
    EXPECT_NEAR (restored.getPlainValue(), plain, 1.0e-5f);
}

TEST (ParamState, MissingEntryReturnsToTheDefaultAndCreatesTheEntry)
{
    MidiParam param ("Gain", { 0.0f, 10.0f });
    param.setDefaultValue (2.5f, false);
    // Moves the value away from the default, so that the return to 2.5 can only come from the
    // load.
    param.setPlainValue (9.0f);

    juce::ValueTree parent ("state");
    param.loadState (parent);
    EXPECT_TRUE (parent.getChildWithName ("Gain").isValid());
    EXPECT_FLOAT_EQ (param.getPlainValue(), 2.5f);

    // Away from the default again: if an invalid tree were treated like a missing entry, the value
    // would drop to 2.5.
    param.setPlainValue (9.0f);
    param.loadState (juce::ValueTree()); // invalid: nothing happens
    EXPECT_FLOAT_EQ (param.getPlainValue(), 9.0f);
}

TEST (ParamState, MixAndPanParametersLoadWithTheirFixedRanges)
{
    struct Case { const char* name; const char* units; float start; float end; };
    for (const auto& c : { Case { "Dry Mix", "%", 0.0f, 100.0f }, Case { "PAN", "", -100.0f, 100.0f } })
    {
        MidiParam param (c.name, { 0.0f, 1.0f });
        param.setUnits (c.units);
        juce::ValueTree parent ("state");
        auto entry = parent.getOrCreateChildWithName (param.getIdentifier(), nullptr);
        // The stored maximum of 0 to 1 and the beat index of 3 both contradict what these
        // parameters must end up with, so the checks show that the load overrides the entry
        // instead of taking it over.
        entry.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr).setProperty ("UnQ_Prop_MaxRange_max", 1.0, nullptr)
             .setProperty ("QIndex", 3, nullptr).setProperty ("value", 0.5, nullptr);

        param.loadState (parent);
        EXPECT_FLOAT_EQ (param.getMaxRange().start, c.start) << c.name;
        EXPECT_FLOAT_EQ (param.getMaxRange().end, c.end) << c.name;
        EXPECT_EQ (param.getValueObject()->beatIndex, 0) << c.name;
    }
}

TEST (ParamState, SettingsEntryKeepsInversionMidiMapAndStoredValuesByStorage)
{
    juce::ValueTree settings ("settings");
    for (int storage : { storedInState, storedInSession, storedInSettings })
    {
        // The storage number in the name gives each of the three parameters its own entry in the
        // shared settings tree. The second loop builds the same names to find them again.
        MidiParam param ("Level" + juce::String (storage), { 0.0f, 1.0f });
        param.storage = storage;
        param.loadSettings (settings);
        param.setInverted (true);
        param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
        param.setNormalisedValue (0.25f, true, 0.0);
        param.saveSettings (settings);
    }

    for (int storage : { storedInState, storedInSession, storedInSettings })
    {
        MidiParam param ("Level" + juce::String (storage), { 0.0f, 1.0f });
        param.storage = storage;
        param.loadSettings (settings);
        EXPECT_TRUE (param.isInverted());
        EXPECT_EQ (param.getMappings().size(), 1);
        // Storage 0 keeps its value in the state only: a fresh inverted parameter stands at host value 1.
        EXPECT_FLOAT_EQ (param.getValue(), storage == storedInState ? 1.0f : 0.25f) << storage;
    }
}

TEST (ParamState, ASwitchComesBackFromTheSettingsOnItsStep)
{
    // A host reads back the position it wrote between a switch's steps; the next instance,
    // which takes the switch from the settings, gets the step that position stood for.
    struct Case { float written; bool inverted; float hostValue; float plain; };
    // The expected host value is the nearest step, with 0.5 going up: 0.0329706 gives 0 and 0.7
    // gives 1. In the inverted case 0.2 goes to host step 0, which stands for plain value 1.
    for (const auto& c : { Case { 0.0329706f, false, 0.0f, 0.0f }, Case { 0.7f, false, 1.0f, 1.0f },
                           Case { 0.5f, false, 1.0f, 1.0f }, Case { 0.2f, true, 0.0f, 1.0f } })
    {
        juce::ValueTree settings ("settings");
        {
            MidiParam written ("Switch", { 0.0f, 1.0f });
            written.getValueObject()->wholeNumbers = true;
            written.storage = storedInSession;
            written.setInverted (c.inverted);
            written.setValue (c.written);
            ASSERT_FLOAT_EQ (written.getValue(), c.written) << "the host reads back what it wrote";
            written.saveSettings (settings);
        }

        MidiParam next ("Switch", { 0.0f, 1.0f });
        next.getValueObject()->wholeNumbers = true;
        next.storage = storedInSession;
        // This instance is never told that it is inverted. The last case still expects plain value
        // 1 at host value 0, so the inversion has to come from the settings along with the value.
        next.loadSettingsValues (settings);
        EXPECT_EQ (next.getValue(), c.hostValue) << c.written;
        EXPECT_EQ (next.getPlainValue(), c.plain) << c.written;

        juce::ValueTree state ("state");
        next.saveState (state);
        // The state holds the host-side step, not the plain value: the inverted case stores 0
        // while the plain value is 1.
        EXPECT_EQ ((double) state.getChildWithName ("Switch")["value"], (double) c.hostValue) << c.written;
    }
}

TEST (ParamState, StoredRangesStayWithinTheParameterAndTheValueInsideThem)
{
    // The doubles are what the entry stores; the floats are the maximum range and plain value
    // expected after loading into a parameter that allows 0 to 1.
    struct Case { const char* name; double maxStart, maxEnd, currentStart, currentEnd, value; float start, end, plain; };
    const Case cases[] = {
        // a maximum narrowed above the stored value: the value moves into the range in force
        { "narrowedAboveValue", 0.8, 1.0, 0.8, 1.0, 0.0, 0.8f, 1.0f, 0.8f },
        { "denormalStart", 2.5e-39, 1.0, 2.5e-39, 1.0, 0.0, 0.0f, 1.0f, 0.0f },
        // a bound a hair from 0, where values are stored as 0
        { "nearZeroStart", 1.0e-12, 1.0, 1.0e-12, 1.0, 0.0, 0.0f, 1.0f, 0.0f },
        // a maximum wider than the parameter allows is cut back to what it allows
        { "widerThanAllowed", -50.0, 1.0e6, -50.0, 1.0e6, 1.0e6, 0.0f, 1.0f, 1.0f },
        // an empty maximum and a current range outside the maximum
        { "emptyMaximum", 0.7, 0.7, 5.0, 9.0, 0.5, 0.0f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        MidiParam param ("Solo", { 0.0f, 1.0f });
        param.setPlainValue (0.0f);
        juce::ValueTree parent ("state");
        juce::ValueTree entry ("Solo");
        entry.setProperty ("UnQ_Prop_MaxRange_min", c.maxStart, nullptr);
        entry.setProperty ("UnQ_Prop_MaxRange_max", c.maxEnd, nullptr);
        entry.setProperty ("UnQ_Prop_CurrentRange_min", c.currentStart, nullptr);
        entry.setProperty ("UnQ_Prop_CurrentRange_max", c.currentEnd, nullptr);
        entry.setProperty ("value", c.value, nullptr);
        parent.appendChild (entry, nullptr);

        param.loadState (parent);
        const auto& maxRange = param.getMaxRange();
        const auto& current = param.getCurrentRange();
        // This comparison tolerates only a few rounding steps, so a start left at 1.0e-12 or at a
        // denormal would not pass for 0.
        EXPECT_FLOAT_EQ (maxRange.start, c.start) << c.name;
        EXPECT_FLOAT_EQ (maxRange.end, c.end) << c.name;
        EXPECT_GE (current.start, maxRange.start) << c.name;
        EXPECT_LE (current.end, maxRange.end) << c.name;
        EXPECT_FLOAT_EQ (param.getPlainValue(), c.plain) << c.name;
        // Compared without tolerance, since even a tiny overshoot would put the value outside its
        // own range.
        EXPECT_GE (param.getPlainValue(), current.start) << c.name;
        EXPECT_LE (param.getPlainValue(), current.end) << c.name;
    }

    // A whole-number parameter keeps whole bounds, so its rounded value stays inside them.
    {
        MidiParam toggle ("Solo", { 0.0f, 1.0f });
        toggle.getValueObject()->wholeNumbers = true;
        toggle.setPlainValue (0.0f);
        juce::ValueTree parent ("state");
        // A minimum of 0.3 is no whole number. If it were kept, the stored 0 would either lie
        // below the range or be lifted to a value that is not whole.
        parent.appendChild (juce::ValueTree ("Solo", { { "UnQ_Prop_MaxRange_min", 0.3 }, { "UnQ_Prop_MaxRange_max", 1.0 },
                                                       { "value", 0.0 } }), nullptr);
        toggle.loadState (parent);
        EXPECT_GE (toggle.getPlainValue(), toggle.getMaxRange().start);
        EXPECT_LE (toggle.getPlainValue(), toggle.getMaxRange().end);
        EXPECT_EQ (toggle.getPlainValue(), std::round (toggle.getPlainValue()));
    }

    // A later load restores a wider stored range again: what the parameter allows does not shrink.
    MidiParam param ("Solo", { 0.0f, 1.0f });
    // Narrows the current range only. The entry below holds no current range, and its value 0.1
    // lies under 0.2, so it can come back only if the load opens the current range again.
    param.setRange (0.2f, 0.8f);
    juce::ValueTree parent ("state");
    juce::ValueTree entry ("Solo");
    entry.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr);
    entry.setProperty ("UnQ_Prop_MaxRange_max", 1.0, nullptr);
    entry.setProperty ("value", 0.1, nullptr);
    parent.appendChild (entry, nullptr);
    param.loadState (parent);
    EXPECT_FLOAT_EQ (param.getMaxRange().start, 0.0f);
    EXPECT_FLOAT_EQ (param.getPlainValue(), 0.1f);
}

TEST (ParamState, TheAudioThreadSeesALoadsRangesWholeAndWithoutAllocating)
{
    // A worker alternates two stored states with wholly different ranges while the audio thread
    // maps values through them: every reading is one state's range or the other's, never half
    // of each, and every value lands inside the current range of one of them.
    MidiParam param ("Span", { 0.0f, 1.0f });
    param.setFullRange (0.0f, 1000.0f); // what the parameter allows: both states fit
    struct Stored { double maxStart, maxEnd, currentStart, currentEnd; };
    // The two states share no bound and their current ranges do not overlap, so a mixed pair such
    // as 0 to 1000 matches neither. All bounds are whole numbers that a float holds exactly, which
    // lets isOneOf compare with ==.
    const Stored stored[] = { { 0.0, 10.0, 2.0, 8.0 }, { 500.0, 1000.0, 600.0, 900.0 } };
    juce::ValueTree states[2];
    for (int i = 0; i < 2; ++i)
    {
        const auto& s = stored[i];
        states[i] = juce::ValueTree ("state");
        states[i].appendChild (juce::ValueTree ("Span", { { "UnQ_Prop_MaxRange_min", s.maxStart }, { "UnQ_Prop_MaxRange_max", s.maxEnd },
                                                          { "UnQ_Prop_CurrentRange_min", s.currentStart },
                                                          { "UnQ_Prop_CurrentRange_max", s.currentEnd },
                                                          { "value", (s.currentStart + s.currentEnd) / 2.0 } }), nullptr);
    }
    // Has to come before the worker starts: the range of 0 to 1000 set above belongs to neither
    // state, and an early reading of it would count as torn.
    param.loadState (states[0]);

    std::atomic<bool> loading { true };
    std::thread worker ([&]
    {
        for (int i = 0; i < 3000; ++i)
            param.loadState (states[i % 2]);
        loading = false;
    });

    const auto isOneOf = [&] (float start, float end, bool current)
    {
        for (const auto& s : stored)
            if (start == (float) (current ? s.currentStart : s.maxStart) && end == (float) (current ? s.currentEnd : s.maxEnd))
                return true;
        return false;
    };
    // A mapping that took its start from one state and its end from the other would show up here:
    // halfway from 2 to 900 is 451, which lies in neither 2 to 8 nor 600 to 900.
    const auto inAnyCurrentRange = [&] (float value)
    {
        for (const auto& s : stored)
            if (value >= (float) s.currentStart && value <= (float) s.currentEnd)
                return true;
        return false;
    };
    int torn = 0, outside = 0, readings = 0;
    juce::int64 allocations = 0;
    // Reads for as long as the worker loads, and at least 1000 times even if the worker finishes
    // first.
    while (loading || readings < 1000)
    {
        testsupport::ScopedAllocationCounter counter;
        // Each range is copied in a call of its own, and a load may fall between the calls. The
        // maximum may then come from one state and the current range from the other, so each pair
        // is judged separately.
        const auto maxRange = param.getMaxRange();
        const auto current = param.getCurrentRange();
        // Steps through 0, 0.1 and so on up to 1.0, so both ends of the range are mapped as well
        // as points between them.
        const float value = param.plainValueAt ((float) (readings % 11) / 10.0f);
        allocations += counter.count();
        // The condition adds 0 or 1, so a reading with both pairs torn still counts once.
        torn += ! isOneOf (maxRange.start, maxRange.end, false) || ! isOneOf (current.start, current.end, true);
        outside += ! inAnyCurrentRange (value);
        ++readings;
    }
    // The worker uses param, states and loading by reference, so it must end before they go out of
    // scope. Destroying a thread that was not joined would also terminate the program.
    worker.join();
    EXPECT_EQ (torn, 0) << readings;
    EXPECT_EQ (outside, 0) << readings;
    EXPECT_EQ (allocations, 0);
}
