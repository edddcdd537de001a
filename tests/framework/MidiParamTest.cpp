#include "ParamTestProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <future>
#include <set>
#include <thread>

namespace
{
struct CountingListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject*) override { ++calls; }
    int calls = 0;
};

struct ScopedMasterHolders
{
    explicit ScopedMasterHolders (juce::Array<ObjectWithParamArray*> holders)
    {
        MasterParamHolders::setSource ([holders] (const MasterParamHolders::Visitor& visit)
        {
            for (auto* holder : holders)
                if (visit (*holder))
                    return;
        });
    }
    ~ScopedMasterHolders() { MasterParamHolders::setSource ({}); }
};
} // namespace

TEST (MidiParam, IdentifierKeepsOnlyLettersDigitsAndUnderscores)
{
    MidiParam gain ("Gain (dB)", { 0.0f, 1.0f });
    EXPECT_EQ (gain.getIdentifier().toString(), "GaindB");
    EXPECT_EQ (gain.getName(), "Gain (dB)");
    EXPECT_EQ (gain.getName (3), "Gain (dB)"); // the host name is never shortened

    MidiParam punctuation ("(-)", { 0.0f, 1.0f });
    EXPECT_EQ (punctuation.getIdentifier().toString(), "none");
}

TEST (MidiParam, WritesMapThroughRangeQuantisationAndCurrentRange)
{
    MidiParam param ("Freq", { 0.0f, 100.0f });
    param.setNormalisedValue (0.25f, true, 0.0);
    EXPECT_FLOAT_EQ (param.getPlainValue(), 25.0f);
    EXPECT_FLOAT_EQ (param.getValue(), 0.25f);

    param.setRange (10.0f, 50.0f); // narrows the current range, keeps the max range
    param.setNormalisedValue (0.9f, true, 0.0);
    EXPECT_FLOAT_EQ (param.getPlainValue(), 50.0f);
    EXPECT_FLOAT_EQ (param.getValue(), 0.9f); // the host keeps its position

    param.getValueObject()->modulationOffset = -0.5f;
    param.setNormalisedValue (0.7f, true, 0.0);
    EXPECT_FLOAT_EQ (param.getPlainValue(), 20.0f); // 0.7 - 0.5 of 0..100, inside 10..50
}

TEST (MidiParam, BeatQuantisedWritesStoreTheDivisionAndNotifyOnce)
{
    MidiParam param ("Length", { 0.015625f, 1.0f });
    param.setModeRange (beatRangeMode, { 0.015625f, 1.0f }, 0, false);
    param.setBeatQuantisation (3);

    CountingListener listener;
    param.getValueObject()->addListener (&listener);

    for (float measures : { 0.2f, 0.26f, 0.3f, 0.34f })
    {
        param.setNormalisedValue (param.getMaxRange().convertTo0to1 (measures), true, 0.0);
        EXPECT_FLOAT_EQ (param.getPlainValue(), 0.25f) << measures;
    }
    EXPECT_EQ (listener.calls, 1);
    param.getValueObject()->removeListener (&listener);
}

TEST (MidiParam, TheFirstWriteOfAnUnchangedValueTakesEffect)
{
    MidiParam param ("P", { -1.0f, 1.0f });
    // The value object starts at normalised 0 but plain 0 (the middle of -1..1).
    param.setNormalisedValue (0.0f, false, 0.0);
    EXPECT_FLOAT_EQ (param.getPlainValue(), -1.0f);

    param.getValueObject()->plainValue = 0.5f;
    param.setNormalisedValue (0.0f, false, 0.0); // the second one is not carried out
    EXPECT_FLOAT_EQ (param.getPlainValue(), 0.5f);
}

TEST (MidiParam, SetRangeWidensTheMaximumWhenNeeded)
{
    MidiParam unit ("A", { 0.0f, 1.0f });
    unit.setRange (0.2f, 0.8f);
    EXPECT_FLOAT_EQ (unit.getMaxRange().start, 0.2f);
    EXPECT_FLOAT_EQ (unit.getMaxRange().end, 0.8f);

    MidiParam bipolar ("B", { -1.0f, 1.0f });
    bipolar.setRange (-2.0f, 0.5f);
    EXPECT_FLOAT_EQ (bipolar.getMaxRange().start, -2.0f);
    EXPECT_FLOAT_EQ (bipolar.getMaxRange().end, 0.5f);

    MidiParam inside ("C", { -1.0f, 1.0f });
    inside.setPlainValue (0.9f);
    inside.setRange (-0.5f, 0.5f);
    EXPECT_FLOAT_EQ (inside.getMaxRange().start, -1.0f);
    EXPECT_FLOAT_EQ (inside.getPlainValue(), 0.5f);
}

TEST (MidiParam, HostFacingAnswers)
{
    MidiParam param ("Freq", { 20.0f, 20000.0f });
    EXPECT_NEAR (param.getValueForText (param.getText (0.5f, 10)), 0.5f, 1.0e-4f);
    EXPECT_NEAR (param.getValueForText ("20000"), 1.0f, 1.0e-6f);
    EXPECT_GE (param.getValueForText ("-5"), 0.0f);

    MidiParam toggle ("Enabled", { 0.0f, 1.0f });
    toggle.setBeatQuantisation (6);
    EXPECT_TRUE (toggle.isBoolean());
    EXPECT_EQ (toggle.getNumSteps(), 2);

    MidiParam steps ("Steps", { 1.0f, 16.0f });
    steps.setBeatQuantisation (6);
    EXPECT_EQ (steps.getNumSteps(), 16);
    EXPECT_TRUE (steps.isDiscrete());

    MidiParam semis ("Pitch", { -24.0f, 24.0f });
    semis.setPitchQuantisation (4095);
    EXPECT_EQ (semis.getLabel(), "semis");

    param.setPlainValue (1234.5678f);
    EXPECT_EQ (param.getCurrentValueAsText(), "1234.57");
}

TEST (MidiParam, HostValuesAreIgnoredDuringAUserGesture)
{
    ParamTestProcessor processor;
    auto* param = processor.addHostParam ("Mix");
    ParamTestProcessor::Recorder recorder;
    processor.addListener (&recorder);

    param->beginGesture();
    param->setValue (0.8f);
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
    param->setNormalisedValue (0.3f, true, 0.0);
    param->endGesture();
    param->setValue (0.8f);
    EXPECT_FLOAT_EQ (param->getValue(), 0.8f);

    EXPECT_EQ (recorder.gestures.joinIntoString (","), "begin0,end0");
    ASSERT_EQ (recorder.changes.size(), 1); // the user's write; host writes are not echoed
    EXPECT_FLOAT_EQ (recorder.changes[0].second, 0.3f);
    processor.removeListener (&recorder);
}

TEST (MidiParam, DeferredGesturesEndAHundredMillisecondsAfterTheLastWrite)
{
    ParamTestProcessor processor;
    auto* param = processor.addHostParam ("Mix");
    ParamTestProcessor::Recorder recorder;
    processor.addListener (&recorder);
    directHostGestures = false;

    param->beginGesture();
    testsupport::pumpUntil ([&] { return recorder.gestures.size() == 1; });
    param->setNormalisedValue (0.4f, true, 0.0);
    param->endGesture();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return recorder.gestures.size() == 2; }, 60000));
    EXPECT_EQ (recorder.gestures.joinIntoString (","), "begin0,end0");
    EXPECT_GE (juce::Time::getMillisecondCounter() - param->lastWriteTime.load(), 100u);

    directHostGestures = true;
    processor.removeListener (&recorder);
}

TEST (MidiParam, InvertedParametersMirrorTheHostValue)
{
    MidiParam param ("Depth", { 0.0f, 10.0f });
    param.setInverted (true);
    param.setNormalisedValue (0.2f, true, 0.0);
    EXPECT_FLOAT_EQ (param.getValue(), 0.2f);
    EXPECT_FLOAT_EQ (param.getPlainValue(), 8.0f);
    EXPECT_TRUE (param.isOrientationInverted());
}

TEST (MidiParam, SharedParametersMoveTogetherAndUnlinkingKeepsTheRanges)
{
    MidiParam source ("Cutoff", { 20.0f, 2000.0f });
    source.setPlainValue (200.0f);
    source.valuePrefix = "1/";

    MidiParam link ("Link", &source);
    EXPECT_EQ (link.getValueObject(), source.getValueObject());
    EXPECT_EQ (link.getName(), "Cutoff");
    EXPECT_EQ (link.getName (0), "Link");
    EXPECT_EQ (link.valuePrefix, "1/");

    link.setPlainValue (500.0f);
    EXPECT_FLOAT_EQ (source.getPlainValue(), 500.0f);

    MidiParam byName (&source);
    EXPECT_EQ (byName.getName (0), "Cutoff");

    link.shareValueWith (nullptr, false, true);
    EXPECT_NE (link.getValueObject(), source.getValueObject());
    EXPECT_FLOAT_EQ (link.getMaxRange().end, 2000.0f);
    EXPECT_FLOAT_EQ (link.getPlainValue(), 500.0f);
    EXPECT_TRUE (link.getName().isEmpty());
    link.setPlainValue (50.0f);
    EXPECT_FLOAT_EQ (source.getPlainValue(), 500.0f);
}

TEST (MidiParam, TheMasterIsTheSharingParameterOfALiveMasterProcessor)
{
    ParamTestProcessor masterProcessor;
    auto* inMaster = masterProcessor.addHostParam ("Freq");
    ScopedMasterHolders holders (juce::Array<ObjectWithParamArray*> { &masterProcessor });

    MidiParam follower ("Follower", inMaster);
    EXPECT_EQ (follower.getMaster(), inMaster);
    EXPECT_TRUE (inMaster->isInMasterProcessor());
    EXPECT_FALSE (follower.isInMasterProcessor());

    // Learner operations go to the master.
    follower.setMappedKey (juce::KeyPress ('k'));
    EXPECT_EQ (inMaster->getMappedKey(), juce::KeyPress ('k'));

    follower.shareValueWith (nullptr, false, true);
    EXPECT_EQ (follower.getMaster(), nullptr);
}

TEST (MidiParam, SkewForCentrePutsTheCentreAtMidTravel)
{
    MidiParam param ("Time", { 1.0f, 1000.0f });
    param.setSkewForCentre (100.0);
    param.setNormalisedValue (0.5f, false, 0.0);
    EXPECT_NEAR (param.getPlainValue(), 100.0f, 0.01f);
    EXPECT_NEAR (param.applySkew (0.5f), std::pow (0.5f, param.getMaxRange().skew), 1.0e-6f);
    EXPECT_EQ (param.applySkew (std::nanf ("")), 0.0f);
}

TEST (MidiParam, GriddedParametersDeclareTheStepsTheySnapTo)
{
    // Each host position the parameter can be written with, swept finely; the distinct values
    // it then holds are its steps, and the host's text for a position is the value held there.
    const auto sweep = [] (MidiParam& param)
    {
        std::set<float> held;
        param.setValue (0.5f); // so that the first position is a write too
        for (int i = 0; i <= 20000; ++i)
        {
            const float position = (float) i / 20000.0f;
            param.setValue (position);
            held.insert (param.getPlainValue());
            EXPECT_EQ (param.getText (position, 20), juce::String (param.getPlainValue())) << position;
        }
        return held;
    };

    struct Case { const char* name; juce::NormalisableRange<float> range; int beatIndex; int pitchMask; float skewCentre;
                  juce::Range<float> userRange; int steps; };
    const Case cases[] = {
        { "semitones", { -12.0f, 12.0f }, 0, 4095, 0.0f, { -12.0f, 12.0f }, 25 },
        { "two octaves", { -24.0f, 24.0f }, 0, 4095, 0.0f, { -24.0f, 24.0f }, 49 },
        { "a major scale", { -12.0f, 12.0f }, 0, 0xab5, 0.0f, { -12.0f, 12.0f }, 15 },
        // 1/64 to 4 measures travel with the user's range narrowed to 1/64 to 1: 1/64 ... 1
        { "powers of two", { 0.015625f, 1.0f }, 3, 1, 0.2f, { 0.015625f, 1.0f }, 7 },
    };
    for (const auto& c : cases)
    {
        MidiParam param (c.name, c.range);
        if (c.beatIndex != 0)
        {
            param.setBeatQuantisation (c.beatIndex);
            param.setSkewForCentre (c.skewCentre);
            param.setRange (c.userRange.getStart(), c.userRange.getEnd());
        }
        else
        {
            param.setModeRange (pitchRangeMode, c.range, 0, false);
            param.setPitchQuantisation (c.pitchMask);
        }
        const auto held = sweep (param);
        EXPECT_EQ ((int) held.size(), c.steps) << c.name;
        EXPECT_EQ (param.getNumSteps(), c.steps) << c.name;
        EXPECT_TRUE (param.isDiscrete()) << c.name;
        EXPECT_FLOAT_EQ (*held.rbegin(), c.userRange.getEnd()) << c.name;
    }

    MidiParam free ("Freq", { 20.0f, 20000.0f });
    EXPECT_EQ (free.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_FALSE (free.isDiscrete());
}

TEST (MidiParam, TheHostReadsBackTheValueInUseAndEveryViewOfAShare)
{
    ParamTestProcessor processor;
    auto* toggle = processor.addHostParam ("Enabled");
    toggle->setBeatQuantisation (6);
    toggle->setPlainValue (0.0f);
    auto* steps = processor.addHostParam ("Repeats", { 1.0f, 16.0f });
    steps->setBeatQuantisation (6);
    auto* view = processor.addSharedHostParam ("Enabled view", toggle);
    ParamTestProcessor::Recorder recorder;
    processor.addListener (&recorder);

    // A host's write is never told back as an edit (the host would record it as the user's);
    // when it moved the value, the host is asked to read every view again (the other view of
    // a share moved with it), once its writes have paused.
    struct Case { MidiParam* written; float value; float heldValue; float inUse; bool readAgain; };
    const Case cases[] = {
        // A switch keeps the host's position, as JUCE's own switches do, and is on from the
        // middle up.
        { toggle, 0.621f, 0.621f, 1.0f, true },
        { toggle, 0.0f, 0.0f, 0.0f, true },
        { toggle, 0.499f, 0.499f, 0.0f, true }, // still off, but the other view's position moved
        { view, 1.0f, 1.0f, 1.0f, true },
        { steps, 0.3f, 5.0f / 15.0f, 6.0f, false }, // rounded to the step in use, which it reads back
        { steps, 5.0f / 15.0f, 5.0f / 15.0f, 6.0f, false },
    };
    for (const auto& c : cases)
    {
        recorder.changes.clear();
        recorder.rereads = 0;
        std::thread audio ([&] // the host's automation, which comes with the audio
        {
            ParameterValueObject::noteAudioThread();
            c.written->setValue (c.value);
        });
        audio.join();
        // The host hears of a write from the notifiers' timer: wait until none is pending.
        const auto anyPending = [&] { return toggle->getValueObject()->hasPendingHostViews()
                                             || steps->getValueObject()->hasPendingHostViews(); };
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! anyPending(); }));
        // A request to read again is waited for; one that must not come is given a short span
        // (a busy machine can only make that check pass).
        if (c.readAgain)
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return recorder.rereads > 0; })) << c.written->getName (20) << " " << c.value;
        else
            EXPECT_FALSE (testsupport::pumpUntil ([&] { return recorder.rereads > 0; }, 60)) << c.written->getName (20) << " " << c.value;
        EXPECT_TRUE (recorder.changes.isEmpty()) << c.written->getName (20) << " " << c.value;
        EXPECT_FLOAT_EQ (c.written->getValue(), c.heldValue);
        EXPECT_FLOAT_EQ (c.written->getPlainValue(), c.inUse);
    }
    EXPECT_FLOAT_EQ (view->getValue(), toggle->getValue());
    processor.removeListener (&recorder);
}

TEST (MidiParam, AControllerNeverWaitsForTheHostListenersLock)
{
    ParamTestProcessor processor;
    auto* param = processor.addHostParam ("Cutoff");
    param->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), juce::String()));

    // A host listener that is busy while it holds the parameter's listener lock (JUCE calls
    // every listener under that lock), as a host is while the message thread turns a knob.
    struct BusyListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { lastValue = value; }
        void parameterGestureChanged (int, bool) override
        {
            inside.signal();
            release.wait (20000);
        }
        juce::WaitableEvent inside, release;
        std::atomic<float> lastValue { -1.0f };
    } busy;
    param->addListener (&busy);

    std::thread messageWork ([&] { param->beginChangeGesture(); });
    ASSERT_TRUE (busy.inside.wait (10000));

    // The audio thread applies a learnt controller while the lock is held.
    auto audioBlock = std::async (std::launch::async, [&]
    {
        juce::MidiBuffer midi, scratch;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 127), 0);
        return param->handleIncomingMidi (midi, scratch, {}, param->getValue());
    });
    const bool finishedWhileHeld = audioBlock.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    busy.release.signal();
    messageWork.join();
    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_TRUE (audioBlock.get());
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f);

    // The host still hears of the change, from the message thread.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return busy.lastValue.load() == 1.0f; }));
    param->removeListener (&busy);
}
