#include "modulation/ADSRMod.h"
#include "modulation/ModulatorFactory.h"
#include "modulation/WaveGenMod.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** A service with every algorithmic table rendered, so the LFO reads real tables. */
std::shared_ptr<WavetableManager> renderedService()
{
    static auto service = []
    {
        auto created = std::make_shared<WavetableManager>();
        for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
            created->requestTable (type);
        while (created->renderNextRequest()) {}
        return created;
    }();
    return service;
}

void setBeatLength (WaveGenMod& lfo, float measures)
{
    lfo.freqParam->setBeatQuantisation (3);
    lfo.freqParam->setPlainValue (measures);
}
} // namespace

class WaveGenModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        lfo.addModState (state);
        lfo.ampParam->setPlainValue (100.0f);
    }

    /** One block as the host runs it. */
    std::vector<float> run (int numSamples)
    {
        state->numSamples = numSamples;
        lfo.process (state);
        return { state->output.begin(), state->output.end() };
    }

    /** The frequency from the rising zero crossings of `seconds` of output (free running). */
    double measureRate (float sampleRate, double seconds)
    {
        std::vector<double> crossings;
        float previous = 0.0f;
        int sample = 0;
        for (int block = 0; block < (int) (seconds * sampleRate / 1000.0); ++block)
            for (float value : run (1000))
            {
                if (sample > 0 && previous < 0.0f && value >= 0.0f)
                    crossings.push_back (sample - 1 + previous / (previous - value));
                previous = value;
                ++sample;
            }
        if (crossings.size() < 2)
            return 0.0;
        return (double) (crossings.size() - 1) / ((crossings.back() - crossings.front()) / sampleRate);
    }

    WaveGenMod lfo { renderedService() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

TEST_F (WaveGenModTest, SineFollowsStdSinWithAmplitudeRangeAndPhaseKnobs)
{
    struct Case { float amp; bool bipolar; float phaseDegrees; };
    const Case cases[] = { { 100, true, 0 }, { 100, false, 0 }, { 50, true, 90 }, { 30, false, -135 }, { 0, true, 45 }, { 0, false, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.amp) + (c.bipolar ? " bipolar " : " unipolar ") + juce::String (c.phaseDegrees));
        lfo.ampParam->setPlainValue (c.amp);
        lfo.rangeParam->setPlainValue (c.bipolar ? 1.0f : 0.0f);
        lfo.phaseParam->setPlainValue (c.phaseDegrees);
        lfo.freqParam->setPlainValue (9.0f);  // 1.5 cycles over the two blocks
        state->phase = 0.0f;

        // Two blocks: the second continues the first's phase.
        std::vector<float> output = run (3000);
        const auto second = run (5000);
        output.insert (output.end(), second.begin(), second.end());

        double worst = 0.0, low = 1.0, high = -1.0;
        for (size_t k = 0; k < output.size(); ++k)
        {
            const double wave = std::sin (2.0 * pi * 9.0 * (double) k / 48000.0 + c.phaseDegrees / 180.0 * pi);
            const double expected = (wave + (c.bipolar ? 0.0 : 1.0)) * 0.5 * c.amp / 100.0;
            worst = std::max (worst, std::abs (output[k] - expected));
            low = std::min (low, (double) output[k]);
            high = std::max (high, (double) output[k]);
        }
        EXPECT_LT (worst, 2.0e-5);
        EXPECT_NEAR (high - low, c.amp / 100.0, 1.0e-4);
        EXPECT_GE (low, c.bipolar ? -0.5 * c.amp / 100.0 - 1.0e-6 : 0.0);
    }
}

TEST_F (WaveGenModTest, RateByZeroCrossingsInHertzAndInMeasures)
{
    setRate (2000.0f);
    struct Case { double bpm; int numerator; float value; bool beats; double expectedHz; int denominator = 4; };
    const Case cases[] = {
        { 120, 4, 0.1f, false, 0.1 },
        { 120, 4, 7.5f, false, 7.5 },
        { 120, 4, 1.0f, true, 0.5 },    // one cycle per 4/4 measure at 120 bpm
        { 90, 3, 0.25f, true, 2.0 },    // a quarter of a 3/4 measure at 90 bpm
        { 0, 0, 0.5f, true, 1.0 },      // no tempo or signature counts as 120 bpm in 4/4
        { 120, 6, 1.0f, true, 2.0 / 3.0, 8 }, // a 6/8 measure is three quarter notes: 1.5 s
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedHz);
        state->phase = 0.0f;
        lfo.freqParam->setBeatQuantisation (0);
        setTransport (c.bpm, c.numerator, 0.0, c.denominator);
        if (c.beats)
            setBeatLength (lfo, c.value);
        else
            lfo.freqParam->setPlainValue (c.value);

        EXPECT_NEAR (lfo.getRateHz(), c.expectedHz, c.expectedHz * 1.0e-5);
        EXPECT_NEAR (measureRate (2000.0f, 32.0), c.expectedHz, c.expectedHz * 1.0e-3);
    }
}

TEST_F (WaveGenModTest, SyncedBlocksStartAtTheTransportPhase)
{
    lfo.syncParam->setPlainValue (1.0f);
    struct Case { double bpm; double ppq; float measures; float hz; float phaseDegrees; double cycles; };
    const Case cases[] = {
        { 120, 2.0, 1.0f, 0, 0, 0.5 },          // half a measure into a one-measure cycle
        { 120, 3.0, 1.0f, 0, 90, 0.75 + 0.25 },
        { 120, 7.5, 0.5f, 0, -45, 3.75 - 0.125 },
        { 120, -1.0, 1.0f, 0, 0, -0.25 },       // pre-roll before the song start
        { 100, 5.0, 0, 1.5f, 0, 4.5 },          // a rate in hertz: 5 quarters at 100 bpm is 3 s
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ppq);
        lfo.freqParam->setBeatQuantisation (0);
        if (c.measures > 0)
            setBeatLength (lfo, c.measures);
        else
            lfo.freqParam->setPlainValue (c.hz);
        lfo.phaseParam->setPlainValue (c.phaseDegrees);
        setTransport (c.bpm, 4, c.ppq);
        state->phase = 1.0f;  // ignored while synced

        const auto output = run (64);
        const double increment = 2.0 * pi * lfo.getRateHz() / 48000.0;
        for (int k : { 0, 63 })
            EXPECT_NEAR (output[(size_t) k], 0.5 * std::sin (2.0 * pi * c.cycles + k * increment), 2.0e-5) << k;
    }
}

TEST_F (WaveGenModTest, ZeroTempoAndBrokenPhasesStayFinite)
{
    setTransport (0.0, 4, 1.0e9);
    lfo.syncParam->setPlainValue (1.0f);
    setBeatLength (lfo, 1.0f / 64.0f);

    for (float broken : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f })
        for (float sync : { 0.0f, 1.0f })
        {
            lfo.syncParam->setPlainValue (sync);
            state->phase = broken;
            for (float value : run (512))
                ASSERT_TRUE (std::isfinite (value) && std::abs (value) <= 0.5f + 1.0e-4f) << sync;
            EXPECT_TRUE (std::isfinite (state->phase));
        }
}

TEST_F (WaveGenModTest, PicksUpTheRenderedTableOnceItArrives)
{
    auto service = std::make_shared<WavetableManager>();  // its thread never runs: we render by hand
    WaveGenMod square (service);
    square.addModState (state);
    square.generator->waveType = WaveGenerator::square;
    square.ampParam->setPlainValue (100.0f);
    square.freqParam->setPlainValue (10.0f);

    const auto meanMagnitude = [&]
    {
        state->numSamples = 4800;  // one cycle
        square.process (state);
        double sum = 0.0;
        for (float value : state->output)
            sum += std::abs (value);
        return sum / 4800.0;
    };

    EXPECT_NEAR (meanMagnitude(), 1.0 / pi, 1.0e-3);  // the stand-in sine: 0.5 x 2 / pi

    while (service->renderNextRequest()) {}
    EXPECT_TRUE (service->isStored (WaveGenerator::square));  // the LFO asked for it itself
    EXPECT_NEAR (meanMagnitude(), 0.5, 0.02);
}

TEST_F (WaveGenModTest, ALoadedOrPreparedLfoHasItsShapeReadyFromItsFirstBlock)
{
    // Its set is rendered on the loading or preparing thread, not in the background while it
    // plays: a render does not depend on how soon the background thread got to it.
    auto service = std::make_shared<WavetableManager>(); // its thread never runs
    WaveGenMod lfo (service);
    juce::ValueTree saw ("mod");
    saw.setProperty ("waveType", (int) WaveGenerator::risingSaw, nullptr);
    lfo.loadState (saw);
    EXPECT_TRUE (service->isStored (WaveGenerator::risingSaw));

    lfo.generator->waveType = WaveGenerator::triangle; // as the editor's shape chooser sets it
    EXPECT_FALSE (service->isStored (WaveGenerator::triangle));
    lfo.prepareToPlay();
    EXPECT_TRUE (service->isStored (WaveGenerator::triangle));
}

TEST_F (WaveGenModTest, StateRoundTripWithAndWithoutGeneratorChild)
{
    lfo.freqParam->setPlainValue (3.25f);
    lfo.ampParam->setPlainValue (70.0f);
    lfo.phaseParam->setPlainValue (45.0f);
    lfo.skewParam->setPlainValue (-20.0f);
    lfo.offsetParam->setPlainValue (0.4f);
    lfo.rangeParam->setPlainValue (0.0f);
    lfo.syncParam->setPlainValue (1.0f);
    lfo.generator->waveType = WaveGenerator::triangle;

    juce::ValueTree tree ("mod0");
    lfo.saveState (tree);
    EXPECT_FALSE (tree.getChildWithName ("WaveGenProcessor").isValid());
    EXPECT_EQ ((int) tree.getProperty ("waveType"), (int) WaveGenerator::triangle);

    WaveGenMod restored { renderedService() };
    restored.addLink (lfo.ampParam, 0.5f);
    restored.loadState (tree);
    EXPECT_TRUE (restored.getLinks().isEmpty());
    for (auto [a, b] : { std::pair { lfo.freqParam, restored.freqParam }, { lfo.ampParam, restored.ampParam },
                         { lfo.phaseParam, restored.phaseParam }, { lfo.skewParam, restored.skewParam },
                         { lfo.offsetParam, restored.offsetParam }, { lfo.rangeParam, restored.rangeParam },
                         { lfo.syncParam, restored.syncParam } })
        EXPECT_FLOAT_EQ (a->getPlainValue(), b->getPlainValue()) << a->getName (0);
    EXPECT_EQ (restored.generator->waveType.load(), (int) WaveGenerator::triangle);

    // An older layout keeps the generator's keys in a child of their own.
    juce::ValueTree withChild ("mod0");
    withChild.appendChild (juce::ValueTree ("WaveGenProcessor", { { "waveType", (int) WaveGenerator::square } }), nullptr);
    withChild.setProperty ("waveType", (int) WaveGenerator::triangle, nullptr);
    restored.loadState (withChild);
    EXPECT_EQ (restored.generator->waveType.load(), (int) WaveGenerator::square);
}

TEST_F (WaveGenModTest, ARestoreDuringPlaybackTakesItsSyncedRateFromOneWholeTransport)
{
    // The audio thread moves the shared transport between two songs while another thread
    // restores a tempo-synced LFO over and over: each restore's rate is one song's, never the
    // tempo of one with the measure of the other.
    lfo.syncParam->setPlainValue (1.0f);
    setBeatLength (lfo, 1.0f);
    juce::ValueTree saved ("mod0");
    lfo.saveState (saved);

    struct Song { double bpm; int numerator, denominator; };
    const Song songs[] { { 120.0, 4, 4 }, { 90.0, 7, 8 } };
    // One cycle per measure: the tempo in quarters per second over the quarters in a measure.
    const auto radiansPerSample = [] (double bpm, double quarters) { return (float) (bpm / 60.0 / quarters / 48000.0 * 2.0 * pi); };
    const float whole[] { radiansPerSample (120.0, 4.0), radiansPerSample (90.0, 3.5) };

    std::atomic<bool> restoring { true };
    std::atomic<int> moves { 0 };
    std::thread audio ([&]
    {
        for (int b = 0; restoring.load(); ++b, ++moves)
        {
            const auto& song = songs[b % 2];
            juce::AudioPlayHead::PositionInfo host;
            host.setBpm (song.bpm);
            host.setTimeSignature (juce::AudioPlayHead::TimeSignature { song.numerator, song.denominator });
            host.setPpqPosition (b * 0.25);
            host.setIsPlaying (true);
            shared->playHead.copyFrom (host, 0, 48000.0);
        }
    });

    // Enough rounds to overlap many moves, however the machine shares its cores (a hang guard
    // of minutes only).
    constexpr int rounds = 2000, wantedMoves = 20000;
    const auto guard = juce::Time::getMillisecondCounterHiRes() + 180000.0;
    int torn = 0, done = 0;
    WaveGenMod restored { renderedService() };
    for (; (done < rounds || moves.load() < wantedMoves) && juce::Time::getMillisecondCounterHiRes() < guard; ++done)
    {
        restored.loadState (saved);
        const float increment = restored.generator->phaseIncrement.load();
        if (std::abs (increment - whole[0]) > whole[0] * 1.0e-5f && std::abs (increment - whole[1]) > whole[1] * 1.0e-5f)
            ++torn;
    }
    restoring = false;
    audio.join();

    EXPECT_GE (done, rounds);
    EXPECT_GE (moves.load(), wantedMoves) << "the transport moved during the restores";
    EXPECT_EQ (torn, 0) << "of " << done << " restores";
}

TEST_F (WaveGenModTest, BlocksMatchThePhaseSteppedSampleBySample)
{
    // The plain evaluation: the phase advanced one addition at a time, wrapped when it passes a
    // turn, the wave read at each shifted angle, then scaled. Rates from a crawl to many table
    // entries per sample, rates that reach a turn within a block, all shapes, several blocks.
    struct Case { float sampleRate; float hz; float phaseDegrees; float skew; int type; bool bipolar; };
    const Case cases[] = {
        { 48000.0f, 1.0f, 0.0f, 0.0f, WaveGenerator::sine, true },
        { 96000.0f, 0.1f, 90.0f, 0.0f, WaveGenerator::triangle, false },
        { 44100.0f, 10.0f, -135.0f, 0.3f, WaveGenerator::square, true },
        { 192000.0f, 7.3f, 180.0f, -1.0f, WaveGenerator::fallingSaw, true },
        { 8000.0f, 9.9f, 45.0f, 0.0f, WaveGenerator::risingSaw, false },
        { 1000.0f, 10.0f, -180.0f, 0.0f, WaveGenerator::sine, true },   // a turn every 100 samples
        { 300.0f, 10.0f, 10.0f, 0.5f, WaveGenerator::triangle, true },  // a third of a turn per sample
    };
    const int blockSizes[] = { 1, 3, 64, 500, 1024 };

    for (const auto& c : cases)
        for (int numSamples : blockSizes)
        {
            SCOPED_TRACE (juce::String (c.sampleRate) + " Hz rate, " + juce::String (c.hz) + " Hz, block " + juce::String (numSamples));
            setRate (c.sampleRate);
            lfo.freqParam->setPlainValue (c.hz);
            lfo.phaseParam->setPlainValue (c.phaseDegrees);
            lfo.skewParam->setPlainValue (c.skew * 100.0f);
            lfo.rangeParam->setPlainValue (c.bipolar ? 1.0f : 0.0f);
            lfo.generator->waveType = c.type;
            state->phase = 0.7f;

            const auto table = lfo.generator->getWavetable();
            const double increment = (double) lfo.getRateHz() / (double) c.sampleRate * 2.0 * pi;
            const double shift = std::fmod (std::fmod ((double) c.phaseDegrees / 180.0 * pi, 2.0 * pi) + 2.0 * pi, 2.0 * pi);
            double phase = (double) 0.7f;   // as set; from there the phase runs on unrounded
            int mismatches = 0;

            for (int block = 0; block < 6; ++block)
            {
                const auto output = run (numSamples);
                for (float value : output)
                {
                    double angle = phase + shift;
                    if (angle >= 2.0 * pi)
                        angle -= 2.0 * pi;
                    const float wave = lfo.generator->sampleWave (table.get(), (float) angle, 1.0f);
                    mismatches += value != (wave + (c.bipolar ? 0.0f : 1.0f)) * 0.5f;

                    phase += increment;
                    if (phase >= 2.0 * pi)
                        phase = std::fmod (phase, 2.0 * pi);
                }
            }
            EXPECT_EQ (mismatches, 0);
            EXPECT_EQ (state->phase, (float) phase);
        }
}

TEST_F (WaveGenModTest, BlocksNeitherAllocateNorOutgrowTheReservedBuffer)
{
    lfo.syncParam->setPlainValue (1.0f);
    run (512);

    testsupport::ScopedAllocationCounter counter;
    for (int length : { 512, 20000 })
    {
        state->numSamples = length;
        lfo.process (state);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (state->output.size(), AutoMod::ModState::maxBlockSize);
}

TEST (ModulatorFactory, CreatesTheLfoAndTheEnvelope)
{
    const auto lfo = createModulatorOfType (AutoMod::lfoType);
    const auto envelope = createModulatorOfType (AutoMod::adsrType);
    EXPECT_NE (dynamic_cast<WaveGenMod*> (lfo.get()), nullptr);
    EXPECT_NE (dynamic_cast<ADSRMod*> (envelope.get()), nullptr);
    EXPECT_EQ (lfo->getType(), AutoMod::lfoType);
    EXPECT_EQ (envelope->getType(), AutoMod::adsrType);
}
