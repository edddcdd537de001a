/*
 * Drives the envelope follower, and at the end the meta modulator, by calling process directly on
 * a state. The fixture registers one state with one follower; run sets block length and input
 * level on it, processes it and hands back the last output sample. The state carries phase, last
 * target and hold counter between blocks, so consecutive run calls act as one continuous signal,
 * and some tests write those fields to start from a chosen point.
 */
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/ModulatorFactory.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"

#include <cmath>

class EnvFollModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        follower.addModState (state);
    }

    /** One block of a constant input level; returns the last output value. */
    float run (int numSamples, float level)
    {
        state->numSamples = numSamples;
        state->inputLevel = level;
        follower.process (state);
        return state->output.isEmpty() ? 0.0f : state->output.getLast();
    }

    EnvFollMod follower;
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

TEST_F (EnvFollModTest, TheStepResponseReachesOneMinusOneOverEAfterTheAttackTime)
{
    // At 48 kHz these times span 48, 480 and 12000 samples, so the longest takes 25 blocks of 480
    // and also shows that the envelope carries over block borders.
    for (float attackMs : { 1.0f, 10.0f, 250.0f })
    {
        state->phase = 0.0f;
        state->lastTarget = 0.0f;
        follower.attackParam->setPlainValue (attackMs);
        float level = 0.0f;
        for (int left = (int) std::lround (attackMs * 48.0f); left > 0; left -= 480)
            level = run (std::min (left, 480), 1.0f);
        EXPECT_NEAR (level, 1.0 - std::exp (-1.0), 2.0e-3) << attackMs << " ms";
    }

    // With no hold left, the release falls to 1/e of the level after the release time.
    follower.releaseParam->setPlainValue (100.0f);
    // The state is placed at full level with an expired hold, so 4800 silent samples are exactly
    // 100 ms of release, ending near 0.368.
    state->phase = 1.0f;
    state->lastTarget = 1.0f;
    state->holdCounter = 0.0f;
    EXPECT_NEAR (run (4800, 0.0f), std::exp (-1.0), 2.0e-3);
}

TEST_F (EnvFollModTest, LevelsMapThroughTheDecibelWindow)
{
    // The level 0.0316 is -30 dB, halfway through both -60..0 and -40..-20. 4.0 is about +12 dB
    // and stops at 1, while 0.3 is about -10.5 dB and just misses the closed window at -10.
    struct Case { float minDb, maxDb, level, target; };
    const Case cases[] = { { -60, 0, 1.0f, 1.0f }, { -60, 0, 0.001f, 0.0f }, { -60, 0, 0.031622777f, 0.5f },
                           { -60, 0, 0.0f, 0.0f }, { -40, -20, 0.031622777f, 0.5f }, { -60, 0, 4.0f, 1.0f },
                           // A closed window is a threshold; a reversed one is read in order.
                           { -10, -10, 0.3162278f, 1.0f }, { -10, -10, 0.3f, 0.0f }, { 0, -60, 0.031622777f, 0.5f } };
    follower.attackParam->setPlainValue (0.1f);
    for (const auto& c : cases)
    {
        follower.envRangeMin = c.minDb;
        follower.envRangeMax = c.maxDb;
        // targetFor takes decibels, so silence is floored at 1.0e-9, or -180 dB, to keep log10
        // away from zero.
        EXPECT_NEAR (follower.targetFor (20.0f * std::log10 (std::max (c.level, 1.0e-9f))), c.target, 1.0e-4)
            << c.minDb << ".." << c.maxDb << " at " << c.level;
    }

    EXPECT_EQ (EnvFollMod::coefficientFor (0.01f, 48000.0f), 1.0f);  // 0.01 ms or less is immediate
    EXPECT_NEAR (EnvFollMod::coefficientFor (1.0f, 48000.0f), 1.0 - std::exp (-1.0 / 48.0), 1.0e-6);
}

TEST_F (EnvFollModTest, APeakIsHeldForTheHoldTimeBeforeTheReleaseStarts)
{
    // An attack of 0.1 ms is about 5 samples, so the bursts of 100 samples below settle at the top
    // before the input drops.
    follower.attackParam->setPlainValue (0.1f);
    follower.holdParam->setPlainValue (10.0f);  // 480 samples at 48 kHz
    follower.releaseParam->setPlainValue (1.0f);

    run (100, 1.0f);
    const float peak = state->output.getLast();
    EXPECT_NEAR (run (480, 0.0f), peak, 1.0e-6f);  // held all through the hold
    EXPECT_LT (run (1, 0.0f), peak);               // then released

    // Any input as high as the held target restarts the hold.
    run (100, 1.0f);
    // This uses up 300 of the 480 held samples. Without the restart by the single high sample that
    // follows, release would begin 180 samples into the last run and be almost at zero by its end.
    run (300, 0.0f);
    run (1, 1.0f);
    EXPECT_NEAR (run (480, 0.0f), 1.0f, 1.0e-3f);
}

TEST_F (EnvFollModTest, PerSampleInputsDriveTheFollowerWhereGiven)
{
    follower.attackParam->setPlainValue (0.1f);
    follower.holdParam->setPlainValue (0.1f);
    follower.releaseParam->setPlainValue (1.0f);
    // The given samples cover 64 of the 96 processed, 32 high and 32 low; the last 32 fall back to
    // the level 1.0 passed to run. Indices 31, 63 and 95 are the ends of those three stretches.
    state->inputSamples.clearQuick();
    for (int i = 0; i < 64; ++i)
        state->inputSamples.add (i < 32 ? 1.0f : 0.0f);
    run (96, 1.0f);
    EXPECT_GT (state->output[31], 0.99f);
    EXPECT_LT (state->output[63], state->output[31]);
    EXPECT_GT (state->output[95], state->output[63]);  // past the given samples, inputLevel counts
    state->inputSamples.clearQuick();
}

TEST_F (EnvFollModTest, OddStatesAndRatesNeverGiveNonFiniteValues)
{
    // The bad fields are set once and the window stays unusable throughout, so the first level
    // meets a spoiled state and the later ones meet whatever the follower made of it.
    state->phase = std::nanf ("");
    state->lastTarget = INFINITY;
    state->holdCounter = -INFINITY;
    follower.envRangeMin = std::nanf ("");
    follower.envRangeMax = -INFINITY;
    for (float level : { std::nanf (""), INFINITY, -1.0f, 0.0f, 1.0e30f })
    {
        run (64, level);
        for (float value : state->output)
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << level;
    }
}

TEST_F (EnvFollModTest, BoundsComeBackInOrderAndTheStateRoundTrips)
{
    // A minimum above the maximum is pulled down to it, so 10 and -10 load as -10 and -10 instead
    // of being swapped. A NaN minimum becomes -60 and leaves the maximum alone.
    struct Case { double minDb, maxDb, expectedMin, expectedMax; };
    const Case cases[] = { { 10, -10, -10, -10 }, { -40, -6, -40, -6 }, { -20, -20, -20, -20 }, { std::nan (""), 3, -60, 3 } };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("mod0");
        tree.setProperty ("envRange_min", c.minDb, nullptr);
        tree.setProperty ("envRange_max", c.maxDb, nullptr);
        EnvFollMod loaded;
        loaded.loadState (tree);
        EXPECT_FLOAT_EQ (loaded.envRangeMin.load(), (float) c.expectedMin) << c.minDb << " " << c.maxDb;
        EXPECT_FLOAT_EQ (loaded.envRangeMax.load(), (float) c.expectedMax) << c.minDb << " " << c.maxDb;
    }

    follower.attackParam->setPlainValue (42.0f);
    follower.holdParam->setPlainValue (7.0f);
    follower.releaseSlopeParam->setPlainValue (25.0f);
    follower.envRangeMin = -48.0f;
    follower.envRangeMax = -12.0f;
    juce::ValueTree saved ("mod0");
    follower.saveState (saved);

    auto restored = createModulatorOfType (AutoMod::envelopeFollowerType);
    auto* copy = dynamic_cast<EnvFollMod*> (restored.get());
    ASSERT_NE (copy, nullptr);
    copy->loadState (saved);
    EXPECT_NEAR (copy->attackParam->getPlainValue(), 42.0f, 1.0e-3f);
    EXPECT_NEAR (copy->holdParam->getPlainValue(), 7.0f, 1.0e-3f);
    EXPECT_NEAR (copy->releaseSlopeParam->getPlainValue(), 25.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (copy->envRangeMin.load(), -48.0f);
    EXPECT_FLOAT_EQ (copy->envRangeMax.load(), -12.0f);
    EXPECT_EQ (static_cast<MidiLearner*> (copy->attackParam)->getName(), "A");
    EXPECT_EQ (copy->attackParam->getHostName(), "Attack");
}

TEST_F (EnvFollModTest, ProcessAllocatesNothing)
{
    state->numSamples = 8192;
    state->inputLevel = 0.5f;
    // This uncounted pass lets the buffers reach 8192 samples, so the counter sees only the steady
    // state.
    follower.process (state);
    testsupport::ScopedAllocationCounter counter;
    follower.process (state);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (MetaMod, TheKnobIsTheValueAndItsPositionRoundTrips)
{
    auto modulator = createMetaModulator();
    auto* meta = dynamic_cast<MetaMod*> (modulator.get());
    ASSERT_NE (meta, nullptr);
    EXPECT_EQ (meta->getType(), AutoMod::metaType);
    EXPECT_TRUE (meta->metaParam->acceptsAudioRate);
    EXPECT_EQ (meta->params.getLast(), meta->metaParam);

    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    meta->addModState (state);
    // The output is the knob value divided by 100 with its sign kept, so -50 gives -0.5 on every
    // sample.
    meta->metaParam->setPlainValue (-50.0f);
    state->numSamples = 32;
    meta->process (state);
    ASSERT_EQ (state->output.size(), 32);
    for (float value : state->output)
        EXPECT_FLOAT_EQ (value, -0.5f);

    juce::ValueTree saved ("metaMod0");
    meta->saveState (saved);
    MetaMod copy;
    copy.loadState (saved);
    EXPECT_FLOAT_EQ (copy.metaParam->getPlainValue(), -50.0f);

    EXPECT_EQ (createModulatorOfType (AutoMod::metaType), nullptr);  // not a slot kind
}
