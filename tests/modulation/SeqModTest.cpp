/*
 * Exercises the step sequencer through its table, 128 entries by default, which holds the step
 * values and the precomputed glides between them. Edits go in by setValueAt and fillSteps, the
 * table is rebuilt when glide settings change, and process reads it at a position taken from the
 * transport or from a running sample count. Later tests cover saved data, what the editor and
 * audio threads share, and recording a parameter gesture into the steps.
 */
#include "modulation/ModulatorFactory.h"
#include "modulation/SeqMod.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace
{
/** Every entry 0 but the step starting at `stepIndex`; then the glides are rebuilt. */
void setSingleStep (SeqMod& seq, int stepIndex, float value)
{
    seq.fillSteps (0.0f);
    // Ending the stroke makes the next edit stand alone; while drawing, setValueAt would also fill
    // the steps between the previous position and this one.
    seq.setDrawing (false);
    seq.setValueAt ((float) stepIndex / 128.0f, value);
}
} // namespace

class SeqModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        seq.addModState (state);
        seq.shapeParam->setPlainValue (1.0f);  // linear
        seq.destParam->setPlainValue (1.0f);   // next
        seq.rebuildShapeTable();
    }

    float runOne (int numSamples = 1)
    {
        state->numSamples = numSamples;
        seq.process (state);
        return state->output.getLast();
    }

    SeqMod seq;
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

TEST_F (SeqModTest, LinearGlidesToTheNextStepAndWrapsIntoTheFirst)
{
    ASSERT_EQ (seq.getTableSize(), 128);
    setSingleStep (seq, 0, 1.0f);
    for (int d = 1; d < 8; ++d)
        EXPECT_NEAR (seq.getTableEntry (d), 1.0f - d / 8.0f, 1.0e-6f) << d;
    EXPECT_NEAR (seq.getTableEntry (4), 0.5f, 1.0e-6f);
    for (int d = 9; d < 120; ++d)
        ASSERT_EQ (seq.getTableEntry (d), 0.0f) << d;
    // The last step starts at entry 120 and its next step is step 0, so it climbs towards 1 across
    // the loop end; entry 124 is 0.5.
    for (int d = 121; d < 128; ++d)
        EXPECT_NEAR (seq.getTableEntry (d), (d - 120) / 8.0f, 1.0e-6f) << d;

    seq.amtParam->setPlainValue (0.0f);  // no glide: a flat step
    seq.rebuildShapeTable();
    for (int d = 1; d < 8; ++d)
        EXPECT_EQ (seq.getTableEntry (d), 1.0f) << d;
}

TEST_F (SeqModTest, DestinationsAndShapesFollowTheirClosedForms)
{
    // Since the step value is 0, an entry is just fraction times target, where b runs from 0 to 1
    // across the step. At b = 0.5 the b^4 curve gives 0.0625 and b^0.25 about 0.84.
    struct Case { int dest; int shape; float skew; double (*fraction) (double); double target; const char* name; };
    const Case cases[] = {
        { SeqMod::toMax, SeqMod::linear, 0.0f, [] (double b) { return b; }, 1.0, "max linear" },
        { SeqMod::toMin, SeqMod::linear, 0.0f, [] (double b) { return b; }, -1.0, "min linear" },
        { SeqMod::toMax, SeqMod::linear, 50.0f, [] (double b) { return 2.0 * b; }, 1.0, "linear, skew doubles" },
        { SeqMod::toMax, SeqMod::bezier, 0.0f, [] (double b) { return b; }, 1.0, "bezier, straight" },
        { SeqMod::toMax, SeqMod::bezier, 100.0f, [] (double b) { return 2.2 * b * (1 - b) + b * b; }, 1.0, "bezier, c 1.1" },
        { SeqMod::toMax, SeqMod::quad, 0.0f, [] (double b) { return b; }, 1.0, "quad, straight" },
        { SeqMod::toMax, SeqMod::exponential, 100.0f, [] (double b) { return std::pow (b, 4.0); }, 1.0, "exp, b^4" },
        { SeqMod::toMax, SeqMod::exponential, -100.0f, [] (double b) { return std::pow (b, 0.25); }, 1.0, "exp, b^0.25" },
    };
    for (const auto& c : cases)
    {
        seq.destParam->setPlainValue ((float) c.dest);
        seq.shapeParam->setPlainValue ((float) c.shape);
        seq.skewParam->setPlainValue (c.skew);
        // The value written is the one already there; the call serves to rebuild the glides with
        // the new settings.
        setSingleStep (seq, 16, 0.0f);  // every step at 0
        for (int d = 17; d < 24; ++d)
        {
            // Some closed forms overshoot: at entry 23 the linear one with skew 50 reaches 1.75
            // and the bezier with skew 100 about 1.006, so the expectation is limited to the
            // table's range.
            const double expected = juce::jlimit (-1.0, 1.0, c.fraction ((d - 16) / 8.0) * c.target);
            EXPECT_NEAR (seq.getTableEntry (d), expected, 1.0e-5) << c.name << " entry " << d;
        }
    }
}

TEST_F (SeqModTest, StrokesFillTheStepsTheyCrossTheShorterWayRound)
{
    seq.fillSteps (0.5f);
    seq.setDrawing (true);
    seq.setValueAt (0.0f, 0.0f);
    seq.setValueAt (16.0f / 128.0f, 1.0f);
    // The stroke rises by 1/16 for each entry. Step 1 covers entries 8 to 15 and keeps the last
    // value written, 15/16 or 0.9375, not the 0.5 at its start.
    EXPECT_NEAR (seq.getTableEntry (8), 0.9375f, 1.0e-6f);
    EXPECT_EQ (seq.getTableEntry (16), 1.0f);

    // Every entry walked writes its step, so the last one in step 0 decides its value.
    struct Case { int from, to; int written; float value; };
    // Both strokes run 16 entries through the loop end, not 112 across the middle, and change by
    // 1/8 per entry. Going up, the last entry in step 0 is 7, the 15th walked: -1 + 15/8 = 0.875.
    // Going down it is entry 0, the 8th walked: -1 + 8/8 = 0.
    for (const Case c : { Case { 120, 8, 0, 0.875f }, Case { 8, 120, 0, 0.0f } })
    {
        seq.setDrawing (false);
        seq.fillSteps (0.5f);
        seq.setDrawing (true);
        seq.setValueAt (c.from / 128.0f, -1.0f);
        seq.setValueAt (c.to / 128.0f, 1.0f);
        for (int step = 0; step < 128; step += 8)
        {
            const float expected = step == c.from ? -1.0f : step == c.to ? 1.0f : step == c.written ? c.value : 0.5f;
            EXPECT_NEAR (seq.getTableEntry (step), expected, 1.0e-6f) << c.from << " to " << c.to << " step " << step;
        }
    }

    // Positions outside the graph are clamped before the table is touched.
    seq.setDrawing (false);
    seq.setValueAt (-3.0f, 0.25f);
    EXPECT_EQ (seq.getTableEntry (0), 0.25f);
    seq.setValueAt (std::nanf (""), -0.25f);
    EXPECT_EQ (seq.getTableEntry (0), -0.25f);
    seq.setValueAt (7.0f, INFINITY);  // the end of the graph is the start of the loop
    EXPECT_EQ (seq.getTableEntry (0), 0.0f);
}

TEST_F (SeqModTest, SyncedPositionsFollowTheTestPlayHead)
{
    seq.syncParam->setPlainValue (1.0f);
    seq.destParam->setPlainValue ((float) SeqMod::toNext);
    seq.amtParam->setPlainValue (0.0f);  // flat steps: each step plays its own value
    seq.fillSteps (0.0f);
    for (int step = 0; step < 16; ++step)
        seq.setValueAt (step / 16.0f, step / 16.0f);

    // Length counts measures of 4 beats, and the position is the fractional part of ppq / (4 *
    // length): 6 / 8 = 0.75 is step 12. A negative ppq wraps upwards, so -0.5 / 4 = -0.125 becomes
    // 0.875, step 14.
    struct Case { float length; double ppq; double position; int step; };
    const Case cases[] = { { 1.0f, 6.0, 0.5, 8 }, { 1.0f, 1.0, 0.25, 4 }, { 2.0f, 6.0, 0.75, 12 }, { 0.5f, 3.0, 0.5, 8 },
                           { 1.0f, 4.25, 0.0625, 1 }, { 1.0f, -0.5, 0.875, 14 } };
    for (const auto& c : cases)
    {
        seq.lengthParam->setPlainValue (c.length);
        setTransport (120.0, 4, c.ppq);
        const float value = runOne (32);
        // When synced, the position is that of the block's start; 32 samples later it would be
        // about 0.00033 further, well outside the tolerance.
        EXPECT_NEAR (seq.getPosition (state.get()), c.position, 1.0e-6) << c.length << " at " << c.ppq;
        EXPECT_EQ (seq.stepIndexAt (c.position), c.step * 8) << c.length << " at " << c.ppq;
        EXPECT_NEAR (value, c.step / 16.0f, 1.0e-6f) << c.length << " at " << c.ppq;
    }

    seq.rangeParam->setPlainValue (0.0f);  // unipolar: -1 maps to 0 and 1 to 1
    for (auto [stepValue, expected] : { std::pair { -1.0f, 0.0f }, std::pair { 1.0f, 1.0f }, std::pair { 0.0f, 0.5f } })
    {
        seq.fillSteps (stepValue);
        EXPECT_FLOAT_EQ (runOne (4), expected);
    }
}

TEST_F (SeqModTest, AFreeLoopLastsOneMeasureAndOddTransportsStayDefined)
{
    seq.fillSteps (0.0f);
    seq.setValueAt (0.5f, 1.0f);  // step 8 (position 0.5) at 1
    seq.amtParam->setPlainValue (0.0f);
    seq.rebuildShapeTable();
    for (int i = 0; i < 100; ++i)
        runOne (480);  // 48000 samples: half of the 96000-sample measure
    EXPECT_EQ (runOne (1), 1.0f);
    // Free running, the position already counts the sample just played, so it is one sample past
    // the half.
    EXPECT_NEAR (seq.getCurrentPosition(), 48001.0 / 96000.0, 1.0e-6);

    // Tempo, numerator and rate set the measure's length in samples, so zero or negative ones must
    // still give a position inside the loop. The very large ppq values strain the wrapping.
    struct Case { double bpm; int numerator; double ppq; float rate; bool sync; };
    const Case cases[] = { { 0.0, 4, 0.0, 48000.0f, false }, { 120.0, 0, 0.0, 48000.0f, false }, { -5.0, -2, -1.0e9, 48000.0f, true },
                           { 120.0, 4, 0.0, 0.0f, false }, { 120.0, 4, 1.0e15, 48000.0f, true } };
    for (const auto& c : cases)
    {
        setTransport (c.bpm, c.numerator, c.ppq);
        setRate (c.rate);
        seq.syncParam->setPlainValue (c.sync ? 1.0f : 0.0f);
        state->sampleCount = -777;
        for (int block = 0; block < 3; ++block)
        {
            runOne (128);
            for (float value : state->output)
                ASSERT_TRUE (std::isfinite (value) && std::abs (value) <= 1.0f) << c.bpm << " " << c.numerator;
        }
        const float position = seq.getPosition (state.get());
        EXPECT_TRUE (position >= 0.0f && position < 1.0f) << c.bpm << " " << c.numerator;
        const int index = seq.stepIndexAt (position);
        EXPECT_TRUE (index >= 0 && index < 128);
    }
    EXPECT_EQ (seq.stepIndexAt (-0.25), 96);
    EXPECT_EQ (seq.stepIndexAt (std::nan ("")), 0);
}

TEST_F (SeqModTest, AutoDataRoundTripsToFourPlacesAndOddDataKeepsAtLeastOneStep)
{
    seq.fillSteps (0.0f);
    seq.setValueAt (0.0f, 0.5f);
    seq.setValueAt (0.5f, -1.0f);
    // With 8 steps each one covers 16 entries, so the glide from 0.5 to 0 drops 1/32 per entry,
    // which gives the 0.4688 and 0.4375 looked for in the text.
    seq.stepsParam->setPlainValue (8.0f);
    seq.rebuildShapeTable();

    juce::ValueTree saved ("mod0");
    seq.saveState (saved);
    const auto text = saved["autoData"].toString();
    EXPECT_TRUE (text.startsWith ("0.5000 0.4688 0.4375 ")) << text.substring (0, 40);
    EXPECT_FALSE (text.endsWithChar (' '));
    EXPECT_EQ (juce::StringArray::fromTokens (text, " ", {}).size(), 128);

    auto restored = createModulatorOfType (AutoMod::sequencerType);
    auto* copy = dynamic_cast<SeqMod*> (restored.get());
    ASSERT_NE (copy, nullptr);
    copy->loadState (saved);
    EXPECT_EQ (copy->stepsParam->getPlainValue(), 8.0f);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (copy->getTableEntry (i), seq.getTableEntry (i), 5.0e-5f) << i;

    struct Case { juce::var data; int size; float first; };
    juce::Array<juce::var> numbers { 0.25, -0.5, 3.0, "0.75" };
    juce::Array<juce::var> none;
    juce::String huge;
    for (int i = 0; i < 5000; ++i)
        huge << "0.1 ";
    // Tokens that are not finite or exceed 1 still count as entries, so four tokens give a table
    // of four. Data without tokens falls back to 128 entries, and 5000 numbers are cut at
    // maxTableSize.
    const Case cases[] = { { juce::var (numbers), 4, 0.25f }, { "0.1 nan 7 -inf", 4, 0.1f }, { "", 128, 0.0f },
                           { juce::var (none), 128, 0.0f }, { juce::var(), 128, 0.0f }, { huge, SeqMod::maxTableSize, 0.1f },
                           { "   ", 128, 0.0f } };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("mod0");
        tree.setProperty ("autoData", c.data, nullptr);
        SeqMod loaded;
        loaded.loadState (tree);
        EXPECT_EQ (loaded.getTableSize(), c.size) << c.data.toString().substring (0, 20);
        EXPECT_NEAR (loaded.getTableEntry (0), c.first, 1.0e-6f) << c.data.toString().substring (0, 20);
        for (int i = 0; i < loaded.getTableSize(); ++i)
            ASSERT_TRUE (std::isfinite (loaded.getTableEntry (i)) && std::abs (loaded.getTableEntry (i)) <= 1.0f);
        AutoMod::ModState::Ptr s (new AutoMod::ModState());
        s->numSamples = 64;
        // A table of four entries is shorter than the default 16 steps, so a step's width in whole
        // entries would come to 0; processing has to cope with that too.
        loaded.process (s);
        for (float value : s->output)
            ASSERT_TRUE (std::isfinite (value));
    }

    // An older state keeps the length under "Len".
    juce::ValueTree old ("mod0");
    juce::ValueTree len ("Len");
    len.setProperty ("value", 4.0, nullptr);
    old.appendChild (len, nullptr);
    SeqMod migrated;
    migrated.loadState (old);
    EXPECT_FLOAT_EQ (migrated.lengthParam->getPlainValue(), 4.0f);
}

TEST_F (SeqModTest, TheAudioThreadNeverWaitsForTheTableLock)
{
    seq.fillSteps (0.5f);
    std::promise<void> locked, release;
    // The lock is held on a separate thread because a juce CriticalSection is re-entrant and would
    // let its own thread in again.
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (seq.getStepLock());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();

    // Run aside so that a process call stuck on the lock fails the test by timeout instead of
    // hanging it.
    auto block = std::async (std::launch::async, [&] { return runOne (256); });
    const bool answered = block.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    // Release and join come before the assertion: returning early would destroy a joinable thread,
    // which ends the program, and a stuck block could never finish.
    release.set_value();
    editor.join();
    ASSERT_TRUE (answered);
    EXPECT_EQ (block.get(), 0.5f);
}

TEST_F (SeqModTest, TheEditorShowsThePositionOfTheLastBlockNotTheOneBeingWritten)
{
    // The audio thread writes the state's transport for each block while the editor paints: the
    // play dot must show what the last finished block published, never read the state itself.
    seq.syncParam->setPlainValue (1.0f);
    seq.lengthParam->setPlainValue (1.0f);
    setTransport (120.0, 4, 1.0);  // a quarter into the measure
    runOne (64);
    EXPECT_NEAR (seq.getCurrentPosition(), 0.25, 1.0e-6);

    TransportTerms next;
    next.ppq = 3.0;
    state->transport = next;  // the next block's, not yet run
    EXPECT_NEAR (seq.getCurrentPosition(), 0.25, 1.0e-6);
    runOne (64);
    EXPECT_NEAR (seq.getCurrentPosition(), 0.75, 1.0e-6);

    // Painted while blocks run on another thread: every position read is one a block published.
    // The blocks go on until the reader has read beside them a while: on a busy machine the
    // reading thread may get no core until a fixed number of blocks is over.
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::thread audio ([&]
    {
        // Runs at least 20000 blocks, goes on while the reader has under 2000 reads, and is capped
        // so that it ends even if the reader never gets a turn.
        for (int block = 0; block < 20000 || (reads.load() < 2000 && block < 20000000); ++block)
        {
            TransportTerms moving;
            // Published positions are thus multiples of 1/16: block 5 gives 1.25 / 4 = 5/16. A
            // value mixed from two blocks could fall between them.
            moving.ppq = (block % 16) * 0.25;  // sixteenths of the measure
            state->transport = moving;
            runOne (32);
        }
        done = true;
    });
    while (! done.load())
    {
        const float position = seq.getCurrentPosition();
        const float sixteenths = position * 16.0f;
        EXPECT_NEAR (sixteenths, std::round (sixteenths), 1.0e-4f) << position;
        // EXPECT_NEAR does not leave the loop, so the check is repeated here to stop after one
        // failure instead of reporting thousands.
        if (std::abs (sixteenths - std::round (sixteenths)) > 1.0e-4f)
        {
            reads = 1 << 30;  // told once: the blocks may end
            break;
        }
        ++reads;
    }
    audio.join();
    EXPECT_GE (reads.load(), 2000);
}

TEST_F (SeqModTest, RecordingWritesTheGestureAroundTheArmedValueWithoutAllocating)
{
    MidiParam target ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    // Set before arming, because the value held at that moment is the centre the recording
    // measures from.
    target.setNormalisedValue (0.25f, false, 0.0);
    seq.fillSteps (0.0f);
    seq.syncParam->setPlainValue (1.0f);
    setTransport (120.0, 4, 2.0);  // position 0.5: step 8
    seq.setRecordTarget (&target);
    EXPECT_TRUE (seq.recordArmed.load());
    // Arming has to leave the range bipolar, as a gesture below the armed value is a negative
    // step.
    EXPECT_TRUE (seq.rangeParam->getPlainValue() >= 0.5f);

    target.beginGesture();
    target.setNormalisedValue (0.75f, false, 0.0);
    runOne (256);
    {
        testsupport::ScopedAllocationCounter counter;
        runOne (256);
        EXPECT_EQ (counter.count(), 0u);
    }
    // The gesture's 0.75 less the armed 0.25 is 0.5, written to the step at entry 0.5 * 128 = 64.
    EXPECT_NEAR (seq.getTableEntry (64), 0.5f, 1.0e-6f);
    target.endGesture();

    runOne (256);  // out of the gesture the target returns to its armed value
    EXPECT_NEAR (target.getNormalisedValue(), 0.25f, 1.0e-6f);

    // Disarmed before the end because target is a local, while seq belongs to the fixture and
    // outlives it.
    seq.setRecordTarget (nullptr);
    EXPECT_FALSE (seq.recordArmed.load());
}
