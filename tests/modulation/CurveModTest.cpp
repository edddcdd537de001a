/*
 * Plays a curve as a modulator and checks each output against the phase expected at that sample.
 * The fixture gives the curve a known bend and registers one state; run() sets the block size and
 * input level on that state, processes a block and copies the output. The state holds the playing
 * position, so consecutive blocks continue each other, and a one-shot moves from idle through
 * running to finished. Other tests cover polling from a second thread, odd transports, allocation
 * and the stored curve.
 */
#include "modulation/CurveMod.h"
#include "modulation/CurveState.h"
#include "modulation/ModulatorFactory.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** The single segment from (0, 0) to (1, 1) bent to 2t - t^2, so phases are told apart. */
double bulge (double t) { return 2.0 * t - t * t; }
} // namespace

class CurveModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        // Registered before any block, as the one-shot test expects this state to become the
        // modulator's current one.
        curve.addModState (state);
        curve.rangeParam->setPlainValue (0.0f);  // unipolar: the output is the curve's y
        // Points are edited under their lock, and rebuildPath follows while it is still held. The
        // tests below that change points keep to the same order.
        const juce::ScopedLock sl (curve.curve.points.getLock());
        // A middle height of 1 gives 2t(1 - t) x 1 + t * t = 2t - t * t, the function bulge
        // computes. A height of 0.5 would give plain t, the diagonal used in later tests.
        curve.curve.points[0]->curve_y = 1.0f;
        curve.curve.rebuildPath (0.0f, 1.0f);
    }

    // Returns a copy, so one block's values can still be compared after the next has run. The
    // default input level of 0 does not start a one-shot.
    std::vector<float> run (int numSamples, float inputLevel = 0.0f)
    {
        state->numSamples = numSamples;
        state->inputLevel = inputLevel;
        curve.process (state);
        return { state->output.begin(), state->output.end() };
    }

    CurveMod curve;
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

TEST_F (CurveModTest, SyncedLoopsReadThePhaseAtTheTestPlayHeadsPosition)
{
    curve.syncParam->setPlainValue (1.0f);
    struct Case { float length; double ppq; double phase; };
    // The phase is the fractional part of ppq / (4 x length). Length 4 at 20 gives 20 / 16 = 1.25,
    // so 0.25; length 1 at -1 gives -0.25, which wraps up to 0.75.
    const Case cases[] = { { 2.0f, 4.0, 0.5 }, { 1.0f, 6.0, 0.5 }, { 0.5f, 1.0, 0.5 }, { 0.25f, 0.5, 0.5 },
                           { 1.0f, 3.0, 0.75 }, { 4.0f, 20.0, 0.25 }, { 1.0f, -1.0, 0.75 } };
    for (const auto& c : cases)
    {
        curve.lengthParam->setPlainValue (c.length);
        ASSERT_FLOAT_EQ (curve.lengthParam->getPlainValue(), c.length);
        setTransport (120.0, 4, c.ppq);

        const auto out = run (64);
        EXPECT_NEAR (curve.getPhase (state.get()), c.phase, 1.0e-6) << "length " << c.length << " at " << c.ppq;
        // A synced loop holds one phase for the whole block. Moving on with each sample would
        // shift the phase by about 0.0007 over 64 samples, far beyond this tolerance.
        for (float value : out)
            ASSERT_NEAR (value, bulge (c.phase), 1.0e-5) << "length " << c.length << " at " << c.ppq;
    }
}

TEST_F (CurveModTest, TheEditorReadsThePhaseTheAudioThreadLastWorkedOut)
{
    curve.syncParam->setPlainValue (1.0f);
    curve.lengthParam->setPlainValue (1.0f);
    setTransport (120.0, 4, 3.0);
    EXPECT_EQ (curve.getCurrentPhase(), 0.0f) << "no block yet";

    // The editor's play line polls while the audio thread runs blocks: never a phase outside 0..1.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int block = 0; block < 2000; ++block)
            run (64);
        done = true;
    });
    int outside = 0;
    // The test is written as a negated range, so a phase that is not a number counts as outside
    // too.
    while (! done.load())
        if (const float phase = curve.getCurrentPhase(); ! (phase >= 0.0f && phase <= 1.0f))
            ++outside;
    audio.join();
    EXPECT_EQ (outside, 0);
    // Position 3 in a loop of 4 beats is 0.75, and the last block's phase stays readable after the
    // thread has ended.
    EXPECT_NEAR (curve.getCurrentPhase(), 0.75f, 1.0e-6);
}

TEST_F (CurveModTest, AFreeLoopAt120BpmLastsTwoSecondsAMeasure)
{
    {
        const juce::ScopedLock sl (curve.curve.points.getLock());
        curve.curve.points[0]->curve_y = 0.5f;  // the diagonal: the output is the phase
        curve.curve.rebuildPath (0.0f, 1.0f);
    }
    std::vector<float> all;
    // The 200 blocks make 100000 samples, enough to pass the end of the loop. Unlike a synced
    // loop, a free one moves on with each sample, also within a block.
    for (int block = 0; block < 200; ++block)
        for (float value : run (500))
            all.push_back (value);

    ASSERT_EQ (all.size(), 100000u);
    for (int n : { 0, 1, 24000, 48000, 95999 })
        EXPECT_NEAR (all[(size_t) n], n / 96000.0, 1.0e-6) << n;
    // One measure of 4 beats at 120 bpm lasts 2 s. The wrap falls on the first sample of block
    // 192, since 192 x 500 = 96000.
    EXPECT_EQ (all[96000], 0.0f);  // the loop lasts 96000 samples at 48 kHz
    EXPECT_NEAR (all[96001], 1.0 / 96000.0, 1.0e-6);
}

TEST_F (CurveModTest, TheDiagonalRampsFromMinusOneToOneWhenBipolar)
{
    curve.rangeParam->setPlainValue (1.0f);
    {
        const juce::ScopedLock sl (curve.curve.points.getLock());
        curve.curve.points[0]->curve_y = 0.5f;
        curve.curve.rebuildPath (0.0f, 1.0f);
    }
    const auto out = run (8);
    EXPECT_FLOAT_EQ (out.front(), -1.0f);
    for (int block = 0; block < 191; ++block)
        run (500);
    // So far 8 + 191 x 500 = 95508 samples have run; 491 more make 95999, so the last index is
    // 95998. Its phase maps to 2 x 95998 / 96000 - 1, just under 1.
    EXPECT_NEAR (run (491).back(), 1.0f, 1.0e-4f);  // sample 95998 of a 96000-sample loop
}

TEST_F (CurveModTest, AOneShotPlaysForTwoSecondsThenHoldsUntilTheInputFalls)
{
    curve.loopModeParam->setPlainValue (0.0f);
    EXPECT_DOUBLE_EQ (curve.getOneShotMs(), 2000.0);

    // At the trigger level exactly nothing starts; the output is left alone.
    run (480, 0.5f);
    EXPECT_EQ (state->stage, CurveMod::idle);

    // Going above the level starts the shot within the same block, and its first sample is the
    // start of the curve.
    const auto first = run (480, 0.9f);
    EXPECT_EQ (state->stage, CurveMod::running);
    EXPECT_TRUE (state->gate);
    EXPECT_EQ (curve.currentState, state);
    EXPECT_NEAR (first[0], 0.0f, 1.0e-6f);
    EXPECT_NEAR (first[240], bulge (240.0 / 96000.0), 1.0e-5);

    // 2000 ms at 48 kHz is 96000 samples: 200 blocks of 480 in all.
    std::vector<float> last;
    // With the block above, these 199 complete the 96000 samples, so the last value belongs to
    // sample 95999. The input jumps back and forth across the level, which must neither stop nor
    // restart the shot.
    for (int block = 1; block < 200; ++block)
        last = run (480, block % 2 == 0 ? 0.0f : 0.9f);  // the input may fall while it runs
    EXPECT_NEAR (last.back(), bulge (95999.0 / 96000.0), 1.0e-5);
    // The shot has played its last sample but still counts as running; the next block is the one
    // that finds it finished.
    EXPECT_EQ (state->stage, CurveMod::running);

    const auto held = run (480, 0.9f);
    EXPECT_EQ (state->stage, CurveMod::finished);
    EXPECT_FALSE (state->gate);
    EXPECT_FLOAT_EQ (held.back(), 1.0f);
    EXPECT_FLOAT_EQ (run (480, 0.9f).front(), 1.0f);
    // The position counts milliseconds, not samples, and rests at the full length while the end
    // value is held.
    EXPECT_FLOAT_EQ (state->position, 2000.0f);

    // An input at the level re-arms a finished one; the next rise starts it again.
    EXPECT_FLOAT_EQ (run (480, 0.5f).back(), 1.0f);
    EXPECT_EQ (state->stage, CurveMod::idle);
    // A level of 0.6 is enough after the re-arming, although 0.9 did nothing while the shot was
    // finished.
    EXPECT_NEAR (run (480, 0.6f)[0], 0.0f, 1.0e-6f);
    EXPECT_EQ (state->stage, CurveMod::running);
}

TEST_F (CurveModTest, TriggersRestartOnlyTheOneShot)
{
    AutoMod::ModState::Ptr other (new AutoMod::ModState());
    curve.addModState (other);
    curve.trigger (other, true);
    EXPECT_EQ (curve.currentState, other);
    EXPECT_EQ (other->stage, 0);  // a loop is only made current

    curve.loopModeParam->setPlainValue (0.0f);
    // A finished shot normally waits for the input to fall first; an explicit trigger starts it
    // over without that.
    other->stage = CurveMod::finished;
    other->position = 2000.0f;
    curve.trigger (other, false);
    EXPECT_EQ (other->stage, CurveMod::running);
    EXPECT_TRUE (other->gate);
    EXPECT_EQ (other->position, 0.0f);
}

TEST_F (CurveModTest, OddTransportsAndStatesGiveFiniteValuesAndDefinedPhases)
{
    struct Case { double bpm; int numerator; double ppq; float rate; float length; bool sync; bool loop; };
    // The cases include a tempo, numerator, sample rate and length of 0, each a possible divisor,
    // as well as negative values and a position so far out that its fraction is easily lost.
    const Case cases[] = { { 0.0, 4, 0.0, 48000.0f, 1.0f, false, true },   { 120.0, 0, 0.0, 48000.0f, 1.0f, false, true },
                           { -30.0, -3, -7.5, 48000.0f, 1.0f, true, true }, { 120.0, 4, 1.0e12, 48000.0f, 1.0f, true, true },
                           { 120.0, 4, 0.0, 0.0f, 1.0f, false, true },      { 120.0, 4, 0.0, 0.0f, 1.0f, false, false },
                           { 0.0, 0, 0.0, 48000.0f, 0.0f, false, false },   { 120.0, 4, -3.0, 48000.0f, 0.125f, false, false } };
    for (const auto& c : cases)
    {
        setTransport (c.bpm, c.numerator, c.ppq);
        setRate (c.rate);
        curve.syncParam->setPlainValue (c.sync ? 1.0f : 0.0f);
        curve.loopModeParam->setPlainValue (c.loop ? 1.0f : 0.0f);
        curve.lengthParam->setPlainValue (c.length);
        // The state is spoiled before every case, so process has to recover from a negative count,
        // a position that is not a number and a stage of 17.
        state->sampleCount = -12345;
        state->position = std::nanf ("");
        state->stage = 17;

        // The input level of 1 lies above the trigger level, so the one-shot cases get to play.
        // The range stays unipolar, which is why 0 to 1 is the bound.
        for (int block = 0; block < 3; ++block)
            for (float value : run (256, 1.0f))
                ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << c.bpm << " " << c.numerator;
        const float phase = curve.getPhase (state.get());
        EXPECT_TRUE (phase >= 0.0f && phase <= 1.0f) << c.bpm << " " << c.numerator;
    }
}

TEST_F (CurveModTest, ProcessAllocatesNothing)
{
    for (float loop : { 1.0f, 0.0f })
    {
        curve.loopModeParam->setPlainValue (loop);
        state->numSamples = 8192;
        state->inputLevel = 1.0f;
        // The first block is left uncounted so that the output can reach its full size. In
        // one-shot mode the five blocks make 40960 of 96000 samples, so the counted ones all fall
        // while the shot is running.
        curve.process (state);
        testsupport::ScopedAllocationCounter counter;
        for (int block = 0; block < 4; ++block)
            curve.process (state);
        EXPECT_EQ (counter.count(), 0u);
    }
}

TEST_F (CurveModTest, StateRoundTripsThroughTheFactory)
{
    curve.lengthParam->setPlainValue (2.0f);
    curve.loopModeParam->setPlainValue (0.0f);
    curve.syncParam->setPlainValue (1.0f);
    curve.triggerLevel = 0.25f;
    {
        const juce::ScopedLock sl (curve.curve.points.getLock());
        // The new point goes between the two end points, keeping the list in order of x.
        auto* middle = curve.curve.points.insert (1, new CurvePoint());
        middle->x = 0.4f;
        middle->y = 0.7f;
        middle->curveType = 0;
        middle->active = true;
        curve.curve.rebuildPath (0.0f, 1.0f);
    }

    juce::ValueTree saved ("mod0");
    curve.saveState (saved);
    ASSERT_TRUE (saved.getChildWithName ("curve").isValid());
    EXPECT_EQ ((int) saved.getChildWithName ("curve")["numPts"], 3);

    auto restored = createModulatorOfType (AutoMod::curveType);
    auto* copy = dynamic_cast<CurveMod*> (restored.get());
    ASSERT_NE (copy, nullptr);
    copy->loadState (saved);
    EXPECT_FLOAT_EQ (copy->lengthParam->getPlainValue(), 2.0f);
    EXPECT_FALSE (copy->loopModeParam->getPlainValue() >= 0.5f);
    EXPECT_TRUE (copy->syncParam->getPlainValue() >= 0.5f);
    EXPECT_FLOAT_EQ (copy->triggerLevel.load(), 0.25f);
    EXPECT_EQ (copy->curve.points.size(), 3);
    EXPECT_TRUE (copy->curve.points[1]->active);
    // The positions lie on both sides of the middle point at x = 0.4 and right on it, so both
    // segments and their joint are compared.
    for (float x : { 0.0f, 0.2f, 0.4f, 0.55f, 0.9f })
        EXPECT_NEAR (copy->curve.evaluate (x, false), curve.curve.evaluate (x, false), 1.0e-6f) << x;
}

TEST (CurveState, LoadingKeepsBetweenOneAndTheMostPointsAndMendsFields)
{
    struct Case { juce::var numPts; int expected; };
    // Counts below 1 become 1 and huge ones stop at the maximum, while the text "7" is read as a
    // number. With no value, or one that is not a number, the curve keeps the two points it starts
    // with.
    const Case cases[] = { { 3, 3 }, { 0, 1 }, { -5, 1 }, { 1.0e9, Curve::maxPoints }, { "7", 7 },
                           { juce::var(), 2 }, { std::nan (""), 2 } };
    for (const auto& c : cases)
    {
        Curve curve;
        juce::ValueTree tree ("curve");
        tree.setProperty ("numPts", c.numPts, nullptr);
        loadCurveState (curve, tree);
        EXPECT_EQ (curve.points.size(), c.expected) << c.numPts.toString();
        for (float x : { 0.0f, 0.5f, 1.0f })
            EXPECT_TRUE (std::isfinite (Curve::evaluate (curve.getAudioPoints(), x)));
    }

    // Three into two: the new point takes the defaults and its missing child is added empty.
    Curve curve;
    juce::ValueTree tree ("curve");
    tree.setProperty ("numPts", 3, nullptr);
    // Only the first of the three points has a child here, and each of its fields is bad in a
    // different way.
    juce::ValueTree bad ("pt0");
    bad.setProperty ("x", std::nan (""), nullptr);
    bad.setProperty ("y", 7.0, nullptr);
    bad.setProperty ("curve_y", "junk", nullptr);
    tree.appendChild (bad, nullptr);
    loadCurveState (curve, tree);

    // Loading also fills in the tree it reads from, so the child of the added third point exists
    // afterwards.
    EXPECT_TRUE (tree.getChildWithName ("pt2").isValid());
    const juce::ScopedLock sl (curve.points.getLock());
    EXPECT_EQ (curve.points[0]->x, 0.0f);   // not a number: kept
    EXPECT_EQ (curve.points[0]->y, 1.0f);   // brought into 0..1
    EXPECT_EQ (curve.points[0]->curve_y, 0.0f);  // text that is no number reads as 0
    // The new point is looked for by its default position, so the test does not depend on its
    // index.
    bool hasDefault = false;
    for (auto* point : curve.points)
        hasDefault = hasDefault || (point->x == 0.5f && point->y == 0.5f);
    EXPECT_TRUE (hasDefault);
}
