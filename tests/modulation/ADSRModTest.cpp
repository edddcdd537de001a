/*
 * Checks an envelope's levels, stages and times against closed-form curves and hand-worked values.
 * One envelope is driven in two ways: hosted, where process reads an input level and writes one
 * output value per sample, and by notes, where noteOn and noteOff change the stage and advance or
 * applyToBuffer moves time on. Parameters take effect on the times through updateTimes, so the
 * tests call it after changing them. Times in measures also need a process call, which reads the
 * transport.
 */
#include "modulation/ADSRMod.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"
#include "TestSupport.h"

#include <cmath>

namespace
{
/** The stage curves written out independently: quadratic Beziers through (0, 0), (1/2, c), (1, 1). */
double bezier (double f, double control) { return 2.0 * f * (1.0 - f) * control + f * f; }
// A slope of 0.5 puts the control point at 0.5, and 2f(1 - f) x 0.5 + f x f is just f, a straight
// line. A slope of 0 bends the attack upwards: halfway through it is already at 0.75.
double attackLevel (double f, double slope) { return bezier (f, 1.0 - slope); }
// Decay and release share this shape between two levels. With slope 0.5, a quarter of the way from
// 1 to 0.4 gives 0.4 + 0.6 x 0.75 = 0.85.
double fallingLevel (double f, double slope, double from, double to) { return to + (from - to) * (1.0 - bezier (f, slope)); }

constexpr float rate = 48000.0f;
// 48000 samples per second x 0.1 s; it must change along with the rate.
constexpr int samplesPer100Ms = 4800;
} // namespace

class ADSRModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        envelope.setSampleRate (rate);
        envelope.addModState (state);
        // The base shape of the tests: 100 ms stages, sustain at half level, and straight lines
        // throughout.
        setShape (100.0f, 100.0f, 50.0f, 100.0f, 0.5f, 0.5f, 0.5f);
    }

    void setShape (float attack, float decay, float sustainPercent, float release,
                   float attackSlope, float decaySlope, float releaseSlope)
    {
        envelope.attackParam->setPlainValue (attack);
        envelope.decayParam->setPlainValue (decay);
        envelope.sustainParam->setPlainValue (sustainPercent);
        envelope.releaseParam->setPlainValue (release);
        // Slopes are given in the normalised range of 0 to 1, while times and sustain above are in
        // their own units.
        envelope.attackSlopeParam->setNormalisedValue (attackSlope, false, 0.0);
        envelope.decaySlopeParam->setNormalisedValue (decaySlope, false, 0.0);
        envelope.releaseSlopeParam->setNormalisedValue (releaseSlope, false, 0.0);
        // Applies the new values at once; otherwise they would arrive only with later messages,
        // which most tests never pump.
        envelope.updateTimes();
    }

    /** One hosted block with the given input level. */
    const AutoMod::ModState::Samples& run (float inputLevel, int numSamples = samplesPer100Ms)
    {
        state->inputLevel = inputLevel;
        state->numSamples = numSamples;
        envelope.process (state);
        // A reference to the state's own buffer, which the next call overwrites. Tests that
        // compare blocks copy it with const auto.
        return state->output;
    }

    /** Puts the current state at a level, as its last output value. */
    void setLevel (float level)
    {
        // The last output value is where the envelope reads its current level from, so writing it
        // there is enough to place the envelope at any height.
        auto& output = envelope.currentState->output;
        if (output.isEmpty())
            output.add (level);
        else
            output.getReference (output.size() - 1) = level;
    }

    ADSRMod envelope;
    // Reference counted, so the fixture and the envelope can both hold it.
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

TEST_F (ADSRModTest, LinearStagesReachTheirLevelsAtTheSamplePositions)
{
    // Attack and decay of 100 ms each at 48 kHz: level 1 after 4800 samples, 0.5 after 9600.
    const auto attack = run (1.0f);
    // Value k is the level after k + 1 samples: index 1199 gives 1200 / 4800 = 0.25.
    for (int k : { 0, 1199, 2399, 4798 })
        EXPECT_NEAR (attack[k], (k + 1) / 4800.0, 1.0e-4) << k;
    EXPECT_NEAR (attack.getLast(), 1.0f, 1.0e-4);

    const auto decay = run (1.0f);
    // The fall is 0.5 over 4800 samples, so index 2399 lies at 0.75.
    for (int k : { 0, 2399, 4798 })
        EXPECT_NEAR (decay[k], 1.0 - 0.5 * (k + 1) / 4800.0, 1.0e-4) << k;
    EXPECT_NEAR (decay.getLast(), 0.5f, 1.0e-4);

    // Exact, unlike the checks above: sustain holds the level itself and no longer computes a
    // curve.
    for (float value : run (1.0f))
        ASSERT_FLOAT_EQ (value, 0.5f);
    EXPECT_EQ (state->stage, ADSRMod::sustain);

    // Input at exactly the trigger level changes nothing; below it releases from the current level.
    run (envelope.triggerLevel.load());
    EXPECT_EQ (state->stage, ADSRMod::sustain);

    const auto release = run (0.0f, 2400);
    // Half of the 100 ms release from 0.5 leaves 0.25.
    EXPECT_NEAR (release.getLast(), 0.25f, 1.0e-4);
    // Keeps the level at which the release began, not the current one; the curve is measured from
    // it.
    EXPECT_FLOAT_EQ (state->releaseLevel, 0.5f);

    // Only 2400 samples of release are left, so the envelope comes to rest in the middle of this
    // block.
    const auto end = run (0.0f);
    EXPECT_FLOAT_EQ (end.getLast(), 0.0f);
    EXPECT_EQ (state->stage, ADSRMod::idle);
    EXPECT_FALSE (state->gate);

    // Idle blocks leave the last open block's values as they were.
    const std::vector<float> before (state->output.begin(), state->output.end());
    run (0.0f);
    EXPECT_EQ (std::vector<float> (state->output.begin(), state->output.end()), before);
}

TEST_F (ADSRModTest, CurvedStagesFollowTheirBezierClosedForm)
{
    for (float slope : { 0.0f, 0.3f, 0.5f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (slope);
        // The decay gets the opposite slope of the attack, so mixing the two up would show at
        // every slope but 0.5.
        setShape (100.0f, 200.0f, 40.0f, 50.0f, slope, 1.0f - slope, slope);

        for (int samples : { 960, 2400, 4320 })  // 20, 50 and 90 % of the attack
        {
            // Restarts from 0 each time, so each sample count is measured from the beginning of
            // the attack.
            envelope.noteOn (true);
            EXPECT_NEAR (envelope.advance (samples), attackLevel (samples / 4800.0, slope), 2.0e-4) << samples;
        }

        envelope.noteOn (true);
        // The decay lasts 9600 samples here, and 2400 of them are a quarter.
        envelope.advance (samplesPer100Ms + 2400);  // a quarter into the 200 ms decay
        EXPECT_NEAR (envelope.getCurrentLevel(), fallingLevel (0.25, 1.0 - slope, 1.0, 0.4), 2.0e-4);

        // 7200 samples of decay remain and 14400 pass, so the note off starts from a settled 0.4.
        envelope.advance (3 * samplesPer100Ms);  // into the sustain
        envelope.noteOff (true);
        // The release is 50 ms, or 2400 samples, so 1200 is its halfway point.
        EXPECT_NEAR (envelope.advance (1200), fallingLevel (0.5, slope, 0.4, 0.0), 2.0e-4);
    }
}

TEST_F (ADSRModTest, SoftNoteOnContinuesTheAttackFromTheCurrentLevel)
{
    struct Case { float slope; float level; };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 0.5f, 0.1f }, Case { 0.0f, 0.75f }, Case { 0.9f, 0.3f } })
    {
        SCOPED_TRACE (juce::String (c.slope) + " " + juce::String (c.level));
        setShape (100.0f, 100.0f, 50.0f, 100.0f, c.slope, 0.5f, 0.5f);
        // Brings the envelope to rest first, so that the level set next is all the new note has to
        // start from.
        envelope.noteOff (false);
        setLevel (c.level);

        // Without a restart the envelope has to solve the attack curve backwards: it looks for the
        // time at which the curve passes through the current level.
        envelope.noteOn (false);
        const float position = envelope.currentState->position;
        // The position is in milliseconds, hence the division by the 100 ms attack. Feeding it
        // back into the curve must give the level it came from.
        EXPECT_NEAR (attackLevel (position / 100.0, c.slope), c.level, 1.0e-4);
        if (c.slope == 0.5f)
            EXPECT_NEAR (position, c.level * 100.0f, 0.01f);  // a straight attack: level x time
        // One sample is 1000 / 48000, about 0.021 ms, further along the same curve.
        EXPECT_NEAR (envelope.advance (1), attackLevel ((position + 1000.0 / rate) / 100.0, c.slope), 1.0e-4);
    }

    // Restarting always begins from 0.
    envelope.noteOn (true);
    EXPECT_FLOAT_EQ (envelope.getCurrentLevel(), 0.0f);
    EXPECT_EQ (envelope.currentState->sampleCount, 0);
}

TEST_F (ADSRModTest, TimesInMeasuresFollowTheTransportAndAreClamped)
{
    auto& attack = *envelope.attackParam;
    // Lets the attack be given in measures, from a 64th of one up to 16.
    attack.setModeRange (beatRangeMode, { 1.0f / 64.0f, 16.0f }, 0, false);
    attack.setBeatQuantisation (3);

    // The denominator comes last so that rows in quarter notes can leave it out.
    struct Case { double bpm; int numerator; float measures; float expectedMs; int denominator = 4; };
    // A measure lasts numerator x 4 / denominator quarter notes of 60000 / bpm ms each. At 90 bpm
    // in 3/4 that is 3 x 666.7 = 2000 ms; in 7/8 at 120 bpm it is 3.5 x 500 = 1750 ms, so two
    // measures take 3500 ms.
    const Case cases[] = {
        { 120, 4, 1.0f, 2000.0f },
        { 90, 3, 1.0f, 2000.0f },
        { 120, 4, 8.0f, 10000.0f },    // 16 s, clamped
        { 0, 4, 0.5f, 1000.0f },       // no tempo counts as 120 bpm
        { 120, 4, 1.0f / 64.0f, 31.25f },
        { 120, 6, 1.0f, 1500.0f, 8 },  // a 6/8 measure is three quarter notes
        { 120, 7, 2.0f, 3500.0f, 8 },
    };
    for (const auto& c : cases)
    {
        setTransport (c.bpm, c.numerator, 0.0, c.denominator);
        attack.setPlainValue (c.measures);
        envelope.updateTimes();                     // the units, on the message thread
        envelope.process (envelope.currentState);   // the audio thread reads the transport
        EXPECT_NEAR (envelope.attackMs.load(), c.expectedMs, c.expectedMs * 1.0e-5) << c.measures;
    }

    // Off the audio thread the times follow the tempo and signature that thread read last,
    // never the transport it may be writing at that moment.
    setTransport (120.0, 4, 0.0);
    envelope.process (envelope.currentState);
    setTransport (60.0, 4, 0.0);
    attack.setPlainValue (1.0f);
    envelope.updateTimes();
    EXPECT_NEAR (envelope.attackMs.load(), 2000.0f, 0.1f);   // still 120 bpm in 4/4
    envelope.process (envelope.currentState);
    // The new tempo counts once process has read it: four quarter notes of 1000 ms.
    EXPECT_NEAR (envelope.attackMs.load(), 4000.0f, 0.1f);

    // Milliseconds are clamped to 0.1 ms; units that are neither keep the last time.
    envelope.decayParam->setFullRange (0.0f, 50000.0f);
    for (auto [ms, expected] : { std::pair { 0.0f, 0.1f }, { 20000.0f, 10000.0f } })
    {
        envelope.decayParam->setPlainValue (ms);
        envelope.updateTimes();
        EXPECT_FLOAT_EQ (envelope.decayMs.load(), expected);
    }
    envelope.decayParam->setUnits ("s");
    envelope.decayParam->setPlainValue (3.0f);
    envelope.updateTimes();
    // The last accepted time, from the second pair in the loop above, and neither 3 nor 3000 ms.
    EXPECT_FLOAT_EQ (envelope.decayMs.load(), 10000.0f);
}

TEST_F (ADSRModTest, SustainLevelsInPercentDecibelsAndPlainUnits)
{
    auto& sustain = *envelope.sustainParam;
    struct Case { const char* units; float value; float level; };
    // -6 dB is 10 to the power of -6 / 20, or 0.50119. From -100 dB down the level is exactly 0,
    // and a plain 2.0 is held to 1.
    const Case cases[] = { { "%", 50.0f, 0.5f }, { "%", 100.0f, 1.0f }, { "dB", -6.0f, 0.50119f }, { "dB", 0.0f, 1.0f },
                           { "dB", -100.0f, 0.0f }, { "dB", -120.0f, 0.0f }, { "", 0.3f, 0.3f }, { "", 2.0f, 1.0f } };
    for (const auto& c : cases)
    {
        sustain.setUnits (c.units);
        // Wide enough for the values of every unit, so the parameter itself clips none of them.
        sustain.setFullRange (-120.0f, 100.0f);
        sustain.setPlainValue (c.value);
        envelope.updateTimes();
        EXPECT_NEAR (envelope.sustainLevel.load(), c.level, 1.0e-5) << c.units << " " << c.value;
    }
}

TEST_F (ADSRModTest, NoteOnAndNoteOffDriveTheStages)
{
    envelope.noteOn (true);
    // Attack and decay take 9600 samples; the 10 extra ones make sure that the sustain has begun.
    envelope.advance (2 * samplesPer100Ms + 10);
    EXPECT_EQ (envelope.currentState->stage, ADSRMod::sustain);

    // true lets the note fade through its release; false, used further down, ends it at once.
    envelope.noteOff (true);
    EXPECT_EQ (envelope.currentState->stage, ADSRMod::release);
    EXPECT_FLOAT_EQ (envelope.currentState->releaseLevel, 0.5f);
    EXPECT_FLOAT_EQ (envelope.currentState->position, 0.0f);

    envelope.advance (1200);
    // A quarter of the way into the release, which makes a second start visible: it would take
    // this lower level as its release level.
    const float halfway = envelope.getCurrentLevel();
    envelope.noteOff (true);  // already releasing: nothing restarts
    EXPECT_FLOAT_EQ (envelope.getCurrentLevel(), halfway);
    EXPECT_FLOAT_EQ (envelope.currentState->releaseLevel, 0.5f);

    envelope.noteOff (false);
    EXPECT_EQ (envelope.currentState->stage, ADSRMod::idle);
    EXPECT_FALSE (envelope.currentState->gate);
    EXPECT_FLOAT_EQ (envelope.getCurrentLevel(), 0.0f);
    EXPECT_FLOAT_EQ (envelope.advance (100), 0.0f);

    // A hosted envelope restarts from 0 when the input rises again during its release.
    run (1.0f);
    run (1.0f);
    run (1.0f, 10);
    run (0.0f, 1200);
    EXPECT_EQ (state->stage, ADSRMod::release);
    // One sample of a fresh attack gives 1 / 4800. Going on from the release would start near
    // 0.375, three quarters of the sustain level.
    EXPECT_NEAR (run (1.0f, 1)[0], 1.0f / 4800.0f, 1.0e-5);
    EXPECT_EQ (state->stage, ADSRMod::attack);
}

TEST_F (ADSRModTest, ApplyToBufferShapesTheSignalOrClearsItAtRest)
{
    juce::AudioBuffer<float> buffer (2, samplesPer100Ms);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 2.0f, buffer.getNumSamples());

    envelope.applyToBuffer (buffer);  // at rest
    // The flag that AudioBuffer sets in clear, so the buffer was really cleared and not multiplied
    // by zero.
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 2.0f, buffer.getNumSamples());
    // Starts the attack, which fills this block exactly: 100 ms are 4800 samples.
    envelope.noteOn (true);
    envelope.applyToBuffer (buffer);
    EXPECT_FALSE (buffer.hasBeenCleared());
    for (int ch = 0; ch < 2; ++ch)
        for (int k : { 0, 2399, 4798 })
            EXPECT_NEAR (buffer.getSample (ch, k), 2.0 * (k + 1) / 4800.0, 2.0e-4) << ch << " " << k;

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    envelope.applyToBuffer (mono);  // one channel is enough
    // The attack was used up by the stereo block, so these 64 samples belong to the decay.
    EXPECT_EQ (envelope.currentState->stage, ADSRMod::decay);
}

TEST_F (ADSRModTest, RunsAtItsOwnersRateOrElseTheSharedRate)
{
    // A separate envelope, because the fixture's has been given a rate of its own and would not
    // follow the shared one.
    ADSRMod hosted;
    setRate (96000.0f);
    EXPECT_FLOAT_EQ (hosted.getSampleRate(), 96000.0f);

    // Zero and negative rates are ignored, and the envelope keeps following the shared rate.
    hosted.setSampleRate (0.0);
    hosted.setSampleRate (-44100.0);
    EXPECT_FLOAT_EQ (hosted.getSampleRate(), 96000.0f);

    hosted.setSampleRate (32000.0);
    // Once the owner has given a valid rate, changes to the shared one no longer matter.
    setRate (44100.0f);
    EXPECT_FLOAT_EQ (hosted.getSampleRate(), 32000.0f);

    // 100 ms of linear attack is 3200 samples at the owner's rate.
    hosted.attackParam->setPlainValue (100.0f);
    hosted.attackSlopeParam->setNormalisedValue (0.5f, false, 0.0);
    hosted.updateTimes();
    hosted.noteOn (true);
    // Half of the 3200 samples, so half the level on a straight attack.
    EXPECT_NEAR (hosted.advance (1600), 0.5f, 1.0e-4);
}

TEST_F (ADSRModTest, ParameterChangesReachTheTimesAndTheEditors)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } editor;
    envelope.addChangeListener (&editor);

    envelope.releaseParam->setPlainValue (750.0f);
    // updateTimes is not called here: the change has to arrive through messages, and the listener
    // must hear of it too.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (envelope.releaseMs.load() - 750.0f) < 0.01f && editor.changes > 0; }));
    // The listener is a local object and the envelope outlives it, so it has to be taken off
    // before the test ends.
    envelope.removeChangeListener (&editor);
}

TEST_F (ADSRModTest, CurrentLevelStaysWithinZeroAndOne)
{
    // A stored level that is too high, negative or not a number must not reach the caller; NaN
    // counts as 0.
    for (auto [stored, expected] : { std::pair { 1.5f, 1.0f }, { -0.2f, 0.0f }, { std::nanf (""), 0.0f }, { 0.3f, 0.3f } })
    {
        setLevel (stored);
        EXPECT_FLOAT_EQ (envelope.getCurrentLevel(), expected);
    }
}

TEST_F (ADSRModTest, AudioThreadCallsNeverAllocate)
{
    juce::AudioBuffer<float> buffer (2, 512);
    // Gives the state's output its full size before counting starts, as growing to 512 samples the
    // first time may allocate.
    run (1.0f, 512);

    // Counts from here to the end: both hosted directions, hard and soft note on, the release, and
    // applying the envelope to a buffer.
    testsupport::ScopedAllocationCounter counter;
    run (1.0f, 512);
    run (0.0f, 512);
    envelope.noteOn (true);
    envelope.applyToBuffer (buffer);
    envelope.noteOn (false);
    envelope.noteOff (true);
    envelope.applyToBuffer (buffer);
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (ADSRModTest, StateRoundTripKeepsTheShapeAndBringsSustainBackToPercent)
{
    setShape (250.0f, 800.0f, 30.0f, 1200.0f, 0.2f, 0.6f, 0.9f);
    envelope.triggerLevel = 0.125f;
    envelope.syncParam->setPlainValue (1.0f);
    envelope.rangeParam->setPlainValue (0.0f);

    juce::ValueTree tree ("mod0");
    envelope.saveState (tree);
    EXPECT_DOUBLE_EQ ((double) tree.getProperty ("triggerLevel"), 0.125);

    ADSRMod restored;
    // A link and a different sustain unit are set up on purpose, so that loading has something to
    // clear and something to turn back.
    restored.addLink (envelope.attackParam, 1.0f);
    restored.sustainParam->setUnits ("dB");
    restored.loadState (tree);

    EXPECT_TRUE (restored.getLinks().isEmpty());
    EXPECT_FLOAT_EQ (restored.triggerLevel.load(), 0.125f);
    EXPECT_EQ (restored.sustainParam->getUnits(), "%");
    for (auto [a, b] : { std::pair { envelope.attackParam, restored.attackParam }, { envelope.decayParam, restored.decayParam },
                         { envelope.sustainParam, restored.sustainParam }, { envelope.releaseParam, restored.releaseParam },
                         { envelope.attackSlopeParam, restored.attackSlopeParam }, { envelope.decaySlopeParam, restored.decaySlopeParam },
                         { envelope.releaseSlopeParam, restored.releaseSlopeParam }, { envelope.syncParam, restored.syncParam },
                         { envelope.rangeParam, restored.rangeParam } })
        EXPECT_FLOAT_EQ (a->getPlainValue(), b->getPlainValue()) << a->getName (0);
    EXPECT_FLOAT_EQ (restored.attackMs.load(), envelope.attackMs.load());
    // 30 % in the saved shape, and read as percent again although the unit was "dB" before
    // loading.
    EXPECT_FLOAT_EQ (restored.sustainLevel.load(), 0.3f);

    // A broken trigger level keeps the current one.
    tree.setProperty ("triggerLevel", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // Only the trigger level is broken; the rest of the tree is the same as before.
    restored.loadState (tree);
    EXPECT_FLOAT_EQ (restored.triggerLevel.load(), 0.125f);
}

TEST_F (ADSRModTest, StagesAppliedInOneGoMatchTheSampleBySamplePathExactly)
{
    struct Case { const char* name; float attack, decay, sustainPercent, release, attackSlope, decaySlope, releaseSlope; };
    const Case cases[] = {
        { "straight", 30.0f, 40.0f, 50.0f, 60.0f, 0.5f, 0.5f, 0.5f },
        { "curved", 7.3f, 13.1f, 20.0f, 25.7f, 0.1f, 0.9f, 0.8f },
        { "instant attack and decay", 0.0f, 0.0f, 70.0f, 5.0f, 0.5f, 0.5f, 0.2f },
        { "full sustain", 3.0f, 10.0f, 100.0f, 2.0f, 0.9f, 0.1f, 0.5f },
        { "silent sustain", 1.0f, 2.0f, 0.0f, 40.0f, 0.3f, 0.7f, 0.5f },
    };
    // Block sizes that end stages mid-block; a note off mid-attack, a retrigger mid-release.
    const int blocks[] = { 100, 512, 37, 1024, 1, 480, 2048, 256, 999, 4096 };

    for (const auto& c : cases)
    {
        setShape (c.attack, c.decay, c.sustainPercent, c.release, c.attackSlope, c.decaySlope, c.releaseSlope);
        // Index 0 applies stages in one go and index 1 goes sample by sample; everything else
        // about the two must be alike.
        ADSRMod envelopes[2];
        for (int way = 0; way < 2; ++way)
        {
            envelopes[way].setSampleRate (rate);
            envelopes[way].addModState (new AutoMod::ModState());
            // Pointers to members let one loop copy each shape parameter from the fixture's
            // envelope, where setShape has just put them.
            for (auto param : { &ADSRMod::attackParam, &ADSRMod::decayParam, &ADSRMod::sustainParam, &ADSRMod::releaseParam,
                                &ADSRMod::attackSlopeParam, &ADSRMod::decaySlopeParam, &ADSRMod::releaseSlopeParam })
                (envelopes[way].*param)->setPlainValue ((envelope.*param)->getPlainValue());
            envelopes[way].updateTimes();
            envelopes[way].setHoldsLevelsInOneGo (way == 0);
        }

        // A fixed seed gives each run the same noise, so a failure can be repeated.
        juce::Random noise (7);
        for (size_t b = 0; b < std::size (blocks); ++b)
        {
            juce::AudioBuffer<float> rendered[2];
            for (auto& buffer : rendered)
                buffer.setSize (2, blocks[b]);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blocks[b]; ++k)
                {
                    const float x = 2.0f * noise.nextFloat() - 1.0f;
                    // Both buffers get the same sample, so a difference can only come from the
                    // envelopes.
                    rendered[0].setSample (ch, k, x);
                    rendered[1].setSample (ch, k, x);
                }
            for (int way = 0; way < 2; ++way)
            {
                // The notes change between blocks. In the "straight" case the attack takes 1440
                // samples and blocks 0 and 1 hold 612, so the note off at block 2 falls inside it.
                // The last block of 4096 outlasts the longest release, 60 ms or 2880 samples.
                if (b == 0 || b == 7) envelopes[way].noteOn (true);
                if (b == 2 || b == 9) envelopes[way].noteOff (true);
                if (b == 5) envelopes[way].noteOn (false);
                envelopes[way].applyToBuffer (rendered[way]);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blocks[b]; ++k)
                    ASSERT_EQ (rendered[0].getSample (ch, k), rendered[1].getSample (ch, k)) << c.name << " block " << b << " ch " << ch << " at " << k;
            EXPECT_EQ (envelopes[0].currentState->stage, envelopes[1].currentState->stage) << c.name << " block " << b;
            // Equal sound could hide a different end state, which would only show in a later
            // block.
            EXPECT_EQ (envelopes[0].getLevel (*envelopes[0].currentState), envelopes[1].getLevel (*envelopes[1].currentState)) << c.name;
        }
    }
}
