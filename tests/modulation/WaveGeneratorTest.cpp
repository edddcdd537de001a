/*
 * Checks how a wave generator turns a phase into a sample, and how it chooses table rows, reads
 * whole blocks, previews a synced cycle and keeps its state. Some tests fill a grid by hand so
 * that the right answer is known from a formula; others read sets rendered once into a service
 * that the suite shares. A set has to be requested and then rendered before a generator sees it,
 * and until then the generator reads a one-frame sine. With no table at all the shapes are
 * computed from the phase. Block reads must equal single reads exactly, and plainTableWave
 * supplies an independent reference for the table path.
 */
#include "modulation/WaveGenerator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr int size = WavetableManager::frameSize;

/** A set whose rows are filled by value (octave, frame, sample). */
template <typename Fill>
WavetableGrid makeGrid (int numFrames, Fill&& fill)
{
    WavetableGrid grid;
    grid.setSize (size, numFrames);
    for (int octave = 0; octave < WavetableGrid::numOctaves; ++octave)
        for (int frame = 0; frame < numFrames; ++frame)
            for (int s = 0; s < size; ++s)
                grid.getRow (octave, frame)[s] = fill (octave, frame, s);
    // Set by hand after the rows are filled, because no service renders this grid.
    grid.ready = true;
    return grid;
}

// The row holds a whole number of cycles, so interpolation across its end meets the start without
// a jump. Octave and frame are ignored, so the row choice cannot affect the result.
WavetableGrid harmonicGrid (int harmonic)
{
    return makeGrid (1, [=] (int, int, int s) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * harmonic * s / size); });
}

// Position in master cycles, running from -0.25 up to just below 1.25, so a preview passes the
// master's wrap twice, at 0 and at 1. With 400 samples the wraps fall between samples 66 and 67
// and between 333 and 334.
float phaseAt (int n, int numSamples) { return 1.5f * (float) n / (float) numSamples - 0.25f; }
} // namespace

class WaveGeneratorTest : public ::testing::Test
{
protected:
    /** A service of our own with every algorithmic set rendered, shared by the tests. */
    static void SetUpTestSuite()
    {
        service = std::make_shared<WavetableManager>();
        for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
            service->requestTable (type);
        // Renders on this thread until no request is left, so the sets are complete before the
        // first test and no test has to wait for a background thread.
        while (service->renderNextRequest()) {}
    }

    static void TearDownTestSuite() { service.reset(); }

    static inline std::shared_ptr<WavetableManager> service;
    // GoogleTest builds a new fixture for each test, so skew, depth, volume and wave type changed
    // by one test do not reach the next; the rendered tables are what they share.
    WaveGenerator generator { service };
};

TEST_F (WaveGeneratorTest, InterpolationFollowsAnalyticSinesFarCloserThanStraightLines)
{
    // The fixed seed gives the same phases on every run, so a failure can be repeated.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> anyPhase (0.0f, twoPi);

    for (int harmonic : { 1, 16, 64 })
    {
        const auto grid = harmonicGrid (harmonic);
        // The angle, in radians of the harmonic, between neighbouring table samples. Straight
        // lines err by up to its square over 8; the limit below multiplies that by the step once
        // more, so it asks for an error that shrinks with the cube of the step.
        const double step = juce::MathConstants<double>::twoPi * harmonic / size;
        const double linearError = step * step / 8.0;  // worst case of straight lines between samples
        double worst = 0.0;

        for (int i = 0; i < 2000; ++i)
        {
            const float phase = anyPhase (random);
            // The reference uses the same rounded float phase that the generator receives, so
            // rounding in the random draw does not count as interpolation error.
            worst = std::max (worst, std::abs (generator.sampleWave (&grid, phase, 1.0f) - std::sin ((double) harmonic * phase)));
        }

        SCOPED_TRACE (harmonic);
        // Floats just below a full turn are about 4.8e-7 apart; times harmonic 64 that is about
        // 3e-5, which the phase arithmetic alone can cost.
        EXPECT_LT (worst, std::max (linearError * step, 3.0e-5));  // the floor: float phase resolution
    }
}

TEST_F (WaveGeneratorTest, SkewPicksTheFrameAndDepthAndPitchPickTheOctave)
{
    // A row holds one constant value, so interpolation returns it unchanged and the result names
    // the row: 532 would mean octave 5, frame 32.
    const auto grid = makeGrid (WavetableManager::numMorphFrames, [] (int octave, int frame, int) { return (float) (octave * 100 + frame); });
    const auto oneFrame = makeGrid (1, [] (int octave, int, int) { return (float) (octave * 100); });

    struct Case { float skew; float depth; float ratio; int octave; int frame; };
    // Skew -1 to 1 spans frames 0 to 64, so 0.5 gives 0.75 x 64 = 48. Depth 50 gives octave 5 at
    // ratio 1, but 4 as soon as the ratio passes 1, and 1 at ratio 4. The octave stops at 0, and a
    // ratio below 1 does not raise it.
    const Case cases[] = {
        { -1.0f, 50.0f, 1.0f, 5, 0 }, { 1.0f, 50.0f, 1.0f, 5, 64 }, { 0.0f, 50.0f, 1.0f, 5, 32 }, { 0.5f, 50.0f, 1.0f, 5, 48 },
        { 0.0f, 0.0f, 1.0f, 0, 32 }, { 0.0f, 100.0f, 1.0f, 10, 32 }, { 0.0f, 50.0f, 1.0001f, 4, 32 },
        { 0.0f, 50.0f, 4.0f, 1, 32 }, { 0.0f, 20.0f, 4.0f, 0, 32 }, { 0.0f, 50.0f, 0.5f, 5, 32 },
    };

    for (const auto& c : cases)
    {
        generator.skew = c.skew;
        generator.blepOvertoneDepth = c.depth;
        SCOPED_TRACE (testing::Message() << c.skew << " " << c.depth << " " << c.ratio);
        EXPECT_FLOAT_EQ (generator.sampleWave (&grid, 1.0f, c.ratio), (float) (c.octave * 100 + c.frame));
        // The same skews on a one-frame set must all land on frame 0, leaving just the octave in
        // the value.
        EXPECT_FLOAT_EQ (generator.sampleWave (&oneFrame, 1.0f, c.ratio), (float) (c.octave * 100));
    }
}

TEST_F (WaveGeneratorTest, PhaseIsWarpedOnlyAtTheUnityRatio)
{
    WavetableGrid sine;
    WavetableManager::fillWithSine (sine);
    generator.skew = 0.5f;

    // The range goes past a turn on both sides, so the warp is also checked on phases that have to
    // be reduced.
    for (float phase = -7.0f; phase < 7.0f; phase += 0.37f)
    {
        EXPECT_NEAR (generator.sampleWave (&sine, phase, 1.0f), std::sin (phase + 0.5f * std::cos (phase)), 1.0e-5f) << phase;
        // The skew is still 0.5 here, yet a ratio barely above 1 must read the plain sine: at
        // phase 0 that is 0, where the unity ratio gives sin(0.5), about 0.48.
        EXPECT_NEAR (generator.sampleWave (&sine, phase, 1.0001f), std::sin (phase), 1.0e-5f) << phase;
    }
}

TEST_F (WaveGeneratorTest, AnyPhaseIsReducedAndNonFinitePhasesStayFinite)
{
    const auto table = service->getTable (WaveGenerator::fallingSaw);
    const float reference = generator.sampleWave (table.get(), 1.3f, 1.0f);

    for (int turns : { -3, -1, 1, 3 })
        EXPECT_NEAR (generator.sampleWave (table.get(), 1.3f + (float) turns * twoPi, 1.0f), reference, 1.0e-4f) << turns;

    // A phase that is not finite must read exactly as phase 0, both from a table and from the
    // computed shape.
    const float atZero = generator.sampleWave (table.get(), 0.0f, 1.0f);
    for (float phase : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (generator.sampleWave (table.get(), phase, 1.0f), atZero);
        EXPECT_EQ (generator.sampleWave (nullptr, phase, 1.0f), generator.sampleWave (nullptr, 0.0f, 1.0f));
    }

    // Floats near 1e30 lie far more than a turn apart, so no particular value can be expected,
    // just a finite one.
    EXPECT_TRUE (std::isfinite (generator.sampleWave (table.get(), 1.0e30f, 1.0f)));
    // Skew and depth select the frame and the octave. Converting a NaN or infinite float to an
    // integer index is undefined in C++, so they have to be brought into range before the lookup.
    generator.skew = std::numeric_limits<float>::quiet_NaN();
    generator.blepOvertoneDepth = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isfinite (generator.sampleWave (table.get(), 2.0f, std::numeric_limits<float>::quiet_NaN())));
}

TEST_F (WaveGeneratorTest, WithoutATableTheShapesAreComputed)
{
    struct Case { int type; float phase; float skew; float expected; };
    // The falling saw drops in a straight line from 1 to -1 over a turn, so a quarter turn gives
    // 0.5. The triangle starts at -1 and peaks at half a turn. Type 7 expects the sine's value.
    const Case cases[] = {
        { WaveGenerator::sine, 0.5f * pi, 0.0f, 1.0f },
        { WaveGenerator::fallingSaw, 0.5f * pi, 0.0f, 0.5f }, { WaveGenerator::fallingSaw, 1.5f * pi, 0.0f, -0.5f },
        { WaveGenerator::risingSaw, 0.5f * pi, 0.0f, -0.5f },
        { WaveGenerator::triangle, 0.0f, 0.0f, -1.0f }, { WaveGenerator::triangle, 0.5f * pi, 0.0f, 0.0f }, { WaveGenerator::triangle, pi, 0.0f, 1.0f },
        { WaveGenerator::square, 1.0f, 0.0f, 1.0f }, { WaveGenerator::square, 4.0f, 0.0f, -1.0f },
        { 7, 0.5f * pi, 0.0f, 1.0f },
        // The warp applies whatever the ratio: sin(0 + 0.5 cos 0) = sin(0.5).
        { WaveGenerator::sine, 0.0f, 0.5f, std::sin (0.5f) },
    };

    for (const auto& c : cases)
    {
        generator.waveType = c.type;
        generator.skew = c.skew;
        EXPECT_NEAR (generator.sampleWave (nullptr, c.phase, 2.0f), c.expected, 1.0e-5f) << c.type << " at " << c.phase;
        float block[] = { c.phase };
        generator.sampleWaves (nullptr, block, 1);
        EXPECT_NEAR (block[0], c.expected, 1.0e-5f) << "block: " << c.type << " at " << c.phase;
    }

    // A block of computed shapes (the type and warp read once for it) is exactly the samples
    // one by one, stray angles included.
    const float angles[] = { 0.0f, 0.3f, 1.9f, pi, 4.4f, 6.2f, -0.5f, 40.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() };
    // The noise type is included, so without a table it must return the same value whenever it is
    // given the same angle.
    for (int type = 0; type <= WaveGenerator::noise; ++type)
        for (float skew : { 0.0f, 0.37f, -1.0f })
        {
            generator.waveType = type;
            generator.skew = skew;
            float block[std::size (angles)];
            std::copy (std::begin (angles), std::end (angles), block);
            generator.sampleWaves (nullptr, block, (int) std::size (block));
            // NaN compares unequal even to itself, so this exact check also fails if one of the
            // stray angles produces NaN.
            for (size_t n = 0; n < std::size (angles); ++n)
                EXPECT_EQ (block[n], generator.sampleWave (nullptr, angles[n], 1.0f)) << type << " skew " << skew << " at " << angles[n];
        }
}

TEST_F (WaveGeneratorTest, AGeneratorPicksUpItsSetOnceItIsRendered)
{
    auto freshService = std::make_shared<WavetableManager>();
    WaveGenerator waiting (freshService);
    waiting.waveType = WaveGenerator::triangle;
    waiting.requestWavetable();

    EXPECT_EQ (waiting.getWavetable()->numFrames, 1);  // the stand-in sine
    ASSERT_TRUE (freshService->renderNextRequest());

    const auto rendered = waiting.getWavetable();
    EXPECT_EQ (rendered->numFrames, WavetableManager::numMorphFrames);
    // Compares the pointers: the generator must hand out the service's own set, not a copy of it.
    EXPECT_EQ (rendered, freshService->getTable (WaveGenerator::triangle));
    EXPECT_EQ (waiting.getWavetable(), rendered);

    // A new shape waits on the sine again until its set arrives.
    waiting.waveType = WaveGenerator::square;
    EXPECT_EQ (waiting.getWavetable()->numFrames, 1);
    // A request is for the wave type set at that moment, so after changing the shape it has to be
    // made again.
    waiting.requestWavetable();
    ASSERT_TRUE (freshService->renderNextRequest());
    EXPECT_EQ (waiting.getWavetable(), freshService->getTable (WaveGenerator::square));
}

TEST_F (WaveGeneratorTest, GetSampleAtReadsTheCurrentShape)
{
    generator.waveType = WaveGenerator::sine;
    EXPECT_NEAR (generator.getSampleAt (1.0f, 1.0f), std::sin (1.0f), 1.0e-5f);

    generator.waveType = WaveGenerator::square;
    // The square gets a much wider tolerance than the sine because its table row only approximates
    // the flat levels of 1 and -1.
    EXPECT_NEAR (generator.getSampleAt (0.5f * pi, 1.0f), 1.0f, 0.03f);
    EXPECT_NEAR (generator.getSampleAt (1.5f * pi, 1.0f), -1.0f, 0.03f);
}

TEST_F (WaveGeneratorTest, StateRoundTripsAndLoadingRepairsBadValues)
{
    generator.waveType = WaveGenerator::square;
    generator.volume = 0.25f;
    generator.pan = 0.75f;
    generator.skew = -0.5f;
    generator.blepOvertoneDepth = 80.0f;
    generator.phaseAngleTarget = 1.5f;
    generator.stereo = true;
    // Saved as false but expected to be true after loading: this setting does not follow the saved
    // state.
    generator.hardSync = false;
    generator.setToneOffset (7.0f);

    juce::ValueTree tree ("mod");
    generator.saveState (tree);
    EXPECT_TRUE (tree.getProperty ("volume").isDouble());
    EXPECT_TRUE (tree.getProperty ("stereo").isBool());
    EXPECT_NEAR ((double) tree.getProperty ("toneOffset"), 7.0, 1.0e-5);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    WaveGenerator loaded (service);
    loaded.addChangeListener (&counter);
    loaded.loadState (tree);
    EXPECT_EQ (loaded.waveType.load(), (int) WaveGenerator::square);
    EXPECT_FLOAT_EQ (loaded.volume, 0.25f);
    EXPECT_FLOAT_EQ (loaded.pan, 0.75f);
    EXPECT_FLOAT_EQ (loaded.skew, -0.5f);
    EXPECT_FLOAT_EQ (loaded.blepOvertoneDepth, 80.0f);
    EXPECT_FLOAT_EQ (loaded.phaseAngleTarget, 1.5f);
    EXPECT_TRUE (loaded.stereo);
    EXPECT_TRUE (loaded.hardSync);
    EXPECT_NEAR (loaded.toneRatio, std::pow (2.0f, 7.0f / 12.0f), 1.0e-5f);
    // A JUCE ChangeBroadcaster delivers its messages later, on the message loop, so the loop has
    // to run before the count can rise.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return counter.count > 0; }));
    loaded.removeChangeListener (&counter);

    juce::ValueTree broken ("mod");
    broken.setProperty ("waveType", 42, nullptr);
    broken.setProperty ("volume", std::numeric_limits<double>::quiet_NaN(), nullptr);
    broken.setProperty ("skew", 5.0, nullptr);
    broken.setProperty ("toneOffset", "not a number", nullptr);
    // Loads into the generator that already holds the values above, which tells keeping apart from
    // resetting: the volume stays at 0.25, while the missing depth returns to 50 and the missing
    // stereo flag to false. Skew 5 is clamped to 1, type 42 becomes the sine, and the text tone
    // offset counts as 0, a ratio of 1.
    loaded.loadState (broken);
    EXPECT_EQ (loaded.waveType.load(), (int) WaveGenerator::sine);
    EXPECT_FLOAT_EQ (loaded.volume, 0.25f);  // a missing or broken volume keeps the current one
    EXPECT_FLOAT_EQ (loaded.skew, 1.0f);
    EXPECT_FLOAT_EQ (loaded.blepOvertoneDepth, 50.0f);
    EXPECT_FLOAT_EQ (loaded.toneRatio, 1.0f);
    EXPECT_FALSE (loaded.stereo);
}

TEST_F (WaveGeneratorTest, IsSilentExactlyAtZeroVolume)
{
    for (auto [volume, silent] : { std::pair { 0.0f, true }, std::pair { 1.0e-6f, false }, std::pair { 1.0f, false } })
    {
        generator.volume = volume;
        // There is no threshold: a volume of 1e-6 still counts as sounding.
        EXPECT_EQ (generator.isSilent(), silent) << volume;
    }
}

TEST_F (WaveGeneratorTest, PreviewCyclesFollowTheMasterPhaseWithoutCorrectionUpToUnityRatio)
{
    generator.blepOvertoneDepth = 100.0f;  // the fullest band
    juce::AudioBuffer<float> out;
    const int numSamples = 400;

    for (float semitones : { 0.0f, -12.0f })
    {
        generator.setToneOffset (semitones);
        generator.renderCycle (out, numSamples, WaveGenerator::sine);
        ASSERT_EQ (out.getNumSamples(), numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            const float cycles = phaseAt (n, numSamples);
            // Subtracting the floor also wraps negative positions: the first sample, at -0.25,
            // becomes 0.75. An octave down halves that to 0.375 of a cycle, where the sine is
            // about 0.707.
            const float masterPhase = cycles - std::floor (cycles);
            const float syncedCycles = masterPhase * generator.toneRatio;  // restarts with the master
            EXPECT_NEAR (out.getSample (0, n), std::sin (twoPi * syncedCycles), 4.0e-3f) << semitones << " at " << n;
        }
    }

    // The buffer still has 400 samples from the loop above, so a length of zero has to shrink it
    // rather than return early and leave it.
    generator.renderCycle (out, 0);
    EXPECT_EQ (out.getNumSamples(), 0);
}

TEST_F (WaveGeneratorTest, HardSyncAboveUnityRatioFadesTheJumpOut)
{
    const float ratio = 1.25f;  // the synced square is a quarter into its cycle (at +1) when the master wraps
    generator.setToneOffset (12.0f * std::log2 (ratio));
    juce::AudioBuffer<float> out;
    const int numSamples = 4096;
    generator.renderCycle (out, numSamples, WaveGenerator::square);

    const auto* row = service->getTable (WaveGenerator::square)->getRow (3, 32);  // depth 50, skew 0
    // Finds the first sample at or after the master's second wrap: 1.25 / 1.5 x 4096 is 3413.3, so
    // sample 3414. The first wrap, near sample 683, is passed over.
    int wrap = 1;
    while (phaseAt (wrap, numSamples) < 1.0f)
        ++wrap;

    // The table index of the uncorrected wave, rounded down without interpolation. At ratio 1.25
    // the synced wave runs past the end of its row once the master phase reaches 0.8, hence the
    // modulo.
    const auto indexAt = [&] (int n)
    {
        const float cycles = phaseAt (n, numSamples);
        return (int) ((cycles - std::floor (cycles)) * ratio * size) % size;
    };

    // Uncorrected, the synced square would jump from +1 back to its start at 0.
    ASSERT_GT (std::abs (row[indexAt (wrap - 1)] - row[indexAt (wrap)]), 0.8f);
    EXPECT_NEAR (out.getSample (0, wrap), out.getSample (0, wrap - 1), 0.05f);

    // Step table 3 is 718 entries read 125 at a time: six corrected samples, then the plain wave.
    for (int n = wrap + 6; n < wrap + 40; ++n)
        EXPECT_EQ (out.getSample (0, n), row[indexAt (n)]) << n;
}

namespace
{
/** The table wave at one angle, worked out plainly from its definition: the warp, the remainder
    by fmod, the four neighbours by modulo and the Catmull-Rom curve through them. */
float plainTableWave (const WavetableGrid& grid, float angle, float skew, float depth)
{
    if (! std::isfinite (angle))
        angle = 0.0f;
    float phi = skew != 0.0f ? angle + skew * std::cos (angle) : angle;
    // std::fmod keeps the sign of its argument, so a negative angle needs a turn added: -0.5
    // becomes about 5.78.
    phi = std::isfinite (phi) ? std::fmod (phi, twoPi) : 0.0f;
    if (phi < 0.0f)
        phi += twoPi;
    // Adding a turn to a tiny negative value can round to exactly a turn, which belongs at the
    // start of the row.
    if (phi >= twoPi)
        phi = 0.0f;

    // Truncated, not rounded: with 65 frames, skew 0.37 gives 0.685 x 64 = 43.84, so frame 43.
    const int frame = (int) juce::jlimit (0.0f, (float) (grid.numFrames - 1), (skew + 1.0f) * 0.5f * (float) (grid.numFrames - 1));
    const auto* row = grid.getRow ((int) juce::jlimit (0.0f, 10.0f, depth / 10.0f), frame);
    const float position = phi / twoPi * (float) size;
    const int i = (int) std::floor (position) % size;
    const float t = position - std::floor (position);
    // Adding size before subtracting 1 keeps the left neighbour's index from going negative: for i
    // = 0 it is the row's last sample.
    const float a = row[(i + size - 1) % size], b = row[i], c = row[(i + 1) % size], d = row[(i + 2) % size];
    // The curve equals b at t = 0 and c at t = 1, so it passes through the table samples and joins
    // up from one interval to the next.
    return b + 0.5f * t * (c - a) + t * t * (a - 2.5f * b + 2.0f * c - 0.5f * d) + t * t * t * (1.5f * (b - c) + 0.5f * (d - a));
}
} // namespace

TEST_F (WaveGeneratorTest, BlocksReadTheSameWaveAsSampleBySample)
{
    // Angles as the LFO makes them (a start, a steady step, wrapped) for rates from a crawl to
    // several table entries per sample, plus stray ones: negative, past a turn, not finite.
    struct Sweep { float start, step; };
    // The second sweep starts 0.0032 below a full turn and wraps after about 25 steps, so even the
    // finest steps cross the end of the row inside a block; the last one wraps every two or three
    // samples.
    const Sweep sweeps[] = { { 0.0f, 1.0e-6f }, { 6.28f, 1.3e-4f }, { 1.0f, 2.6e-3f }, { 3.0f, 0.013f }, { 0.5f, 0.4f }, { 5.0f, 2.9f } };
    const int blockSizes[] = { 1, 5, 63, 64, 65, 200, 1024 };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
    {
        const auto table = service->getTable (type);
        // The reference indexes the rows directly, so the set has to be there before the loops
        // begin.
        ASSERT_TRUE (table->hasSamples());
        for (float skew : { 0.0f, 0.37f, -1.0f })
            for (float depth : { 0.0f, 50.0f, 100.0f })
                for (const auto& sweep : sweeps)
                    for (int numSamples : blockSizes)
                    {
                        SCOPED_TRACE (juce::String (type) + " skew " + juce::String (skew) + " depth " + juce::String (depth)
                                      + " step " + juce::String (sweep.step) + " block " + juce::String (numSamples));
                        generator.skew = skew;
                        generator.blepOvertoneDepth = depth;

                        std::vector<float> angles ((size_t) numSamples);
                        // Accumulated in double and rounded only when stored, so tiny steps such
                        // as 1e-6 do not gather float error over a long block.
                        double phase = sweep.start;
                        for (auto& angle : angles)
                        {
                            angle = (float) phase;
                            phase = std::fmod (phase + sweep.step, (double) twoPi);
                        }
                        // The last stray angle goes to index 39, so shorter blocks are left
                        // without any.
                        if (numSamples > 40)
                            for (auto [at, stray] : { std::pair { 3, -0.5f }, std::pair { 17, 7.0f }, std::pair { 30, nan }, std::pair { 31, inf }, std::pair { 39, -40.0f } })
                                angles[(size_t) at] = stray;

                        auto block = angles;
                        generator.sampleWaves (table.get(), block.data(), numSamples);

                        int mismatches = 0;
                        double worst = 0.0;
                        for (size_t n = 0; n < angles.size(); ++n)
                        {
                            mismatches += block[n] != generator.sampleWave (table.get(), angles[n], 1.0f);
                            // std::max keeps the old worst when the difference is NaN, so a NaN
                            // sample would not show here; the mismatch count above catches it,
                            // since NaN differs from everything.
                            worst = std::max (worst, (double) std::abs (block[n] - plainTableWave (*table, angles[n], skew, depth)));
                        }
                        EXPECT_EQ (mismatches, 0);
                        EXPECT_LT (worst, 1.0e-6);  // -120 dB of full scale
                    }
    }
}
