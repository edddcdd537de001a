#include "FilterTestSupport.h"
#include "engines/dsp/FilterEngine.h"
#include "engines/dsp/LevelGuard.h"
#include <gtest/gtest.h>

#include <cmath>

/*  Resonance and boost may lift the filter's level, but nothing may run away: a full-scale
    input leaves the filter engine at most at +12 dBFS, for every topology, every mode a state
    can name (unknown ones included) and the knobs at their ends, at every usual sample rate. */
namespace
{
const float twelveDbfs = std::pow (10.0f, 12.0f / 20.0f);
const double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
/** Every mode a state can hold: the ten the engine knows and some it does not. */
const int stateModes[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };

struct Knobs
{
    float cutoff, resonance, drive, slope;
};

juce::String describe (Topology::Index topology, int mode, double rate, const Knobs& k)
{
    return juce::String (topologyTable[(size_t) topology].className) + " mode " + juce::String (mode) + " at "
         + juce::String (rate) + " Hz, knobs " + juce::String (k.cutoff) + ", " + juce::String (k.resonance) + ", "
         + juce::String (k.drive) + ", " + juce::String (k.slope);
}

/** The knob corners to try: at the lowest rate every corner of the four knobs' ranges
    (and the cutoff in the middle at full resonance), at the others the corners where levels peak: the
    resonance or boost at its top, the cutoff at either end, drive and slope at either end. */
std::vector<Knobs> cornersFor (Topology::Index topology, int mode, double rate)
{
    const auto probe = createTopology (topology);
    TopologyParamInfo info[4];
    for (int k = 0; k < 4; ++k)
        info[k] = probe->getParamInfoForMode (mode, k);

    std::vector<Knobs> corners;
    const bool every = rate < 45000.0;
    for (float cutoff : { info[0].minValue, 1000.0f, info[0].maxValue })
        for (float resonance : { info[1].maxValue, info[1].minValue })
            for (float drive : { info[2].maxValue, info[2].minValue })
                for (float slope : { info[3].maxValue, info[3].minValue })
                {
                    const bool worst = resonance == info[1].maxValue && cutoff != 1000.0f
                                    && (drive == info[2].maxValue || slope == info[3].maxValue);
                    if ((every && (cutoff != 1000.0f || resonance == info[1].maxValue)) || worst)
                        corners.push_back ({ cutoff, resonance, drive, slope });
                }
    return corners;
}

/** The loudest output sample of a freshly set engine fed, one after another, a full-scale
    low sine, a 997 Hz sine, a sine near Nyquist and full-scale white noise. */
float loudestOutput (Topology::Index topology, int mode, double rate, const Knobs& k)
{
    constexpr int blockSize = 256;
    FilterEngine engine;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.setFilterMode (mode);
    engine.setCutoff (k.cutoff);
    engine.setResonance (k.resonance);
    engine.setDrive (k.drive);
    engine.setOrder (k.slope);
    engine.setType (topology);
    engine.prepareIncoming (topology);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::dsp::AudioBlock<float> block (buffer);
    buffer.clear();
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));   // takes the new pair
    engine.reset();

    const double frequencies[] { 40.0, 997.0, juce::jmin (0.45 * rate, 21000.0), 0.0 };
    const int partLength = (int) (0.02 * rate);
    juce::Random random (11);
    float loudest = 0.0f;
    for (double hz : frequencies)
        for (int done = 0; done < partLength; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const double n = done + i;
                const float x = hz > 0.0 ? (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate)
                                         : random.nextFloat() * 2.0f - 1.0f;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, hz > 0.0 ? x : random.nextFloat() * 2.0f - 1.0f);
            }
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    loudest = std::isfinite (y) ? juce::jmax (loudest, std::abs (y)) : std::numeric_limits<float>::infinity();
                }
        }
    return loudest;
}

class FilterLevelBound : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (FilterLevelBound, NoTopologyModeOrKnobCornerLeavesTheFilterAboveTwelveDbfs)
{
    const double rate = GetParam();
    for (auto topology : allTopologies())
        for (int mode : stateModes)
            for (const auto& knobs : cornersFor (topology, mode, rate))
            {
                const float loudest = loudestOutput (topology, mode, rate, knobs);
                ASSERT_LE (loudest, twelveDbfs) << describe (topology, mode, rate, knobs);
            }
}

INSTANTIATE_TEST_SUITE_P (Rates, FilterLevelBound, ::testing::ValuesIn (rates),
                          [] (const auto& info) { return juce::String ((int) info.param).toStdString() + "Hz"; });

// The guard itself: untouched up to +9 dBFS, then a smooth bend (no step in level or slope at
// the knee) that keeps rising with the input but never reaches +12 dBFS; silence for NaN.
TEST (LevelGuard, PassesUpToTheKneeAndBendsSmoothlyBelowTheCeiling)
{
    const float knee = std::pow (10.0f, 9.0f / 20.0f);
    for (float x : { 0.0f, 0.5f, -1.0f, 2.0f, -2.8f })
        EXPECT_EQ (levelguard::guardSample (x), x);

    // Just past the knee the slope is still about 1 (tanh's), and the bend is odd.
    const float h = 1.0e-3f;
    EXPECT_NEAR ((levelguard::guardSample (knee + h) - levelguard::guardSample (knee)) / h, 1.0f, 2.0e-2f);
    EXPECT_EQ (levelguard::guardSample (-5.0f), -levelguard::guardSample (5.0f));

    float previous = levelguard::guardSample (knee);
    for (float x = knee + 0.01f; x < 1.0e6f; x *= 1.05f)
    {
        const float y = levelguard::guardSample (x);
        ASSERT_LE (y, twelveDbfs) << x;
        ASSERT_GE (y, previous) << x;   // never folds back
        previous = y;
    }
    EXPECT_GT (levelguard::guardSample (8.0f), 0.9f * twelveDbfs);
    EXPECT_EQ (levelguard::guardSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_LE (levelguard::guardSample (std::numeric_limits<float>::infinity()), twelveDbfs);
}

// Modes that no topology has, or that a state names for the wrong kind of topology, are brought
// to one the topology offers: the morph modes on the morphing ones, 1 to 7 on the others.
TEST (FilterModes, AStateModeIsBroughtToOneTheTopologyOffers)
{
    struct Case { bool morphing; int mode, expected; };
    const Case cases[] {
        { false, 1, 1 }, { false, 7, 7 }, { false, 9, 1 }, { false, 11, 1 }, { false, 8, 1 }, { false, 0, 1 }, { false, -3, 1 }, { false, 99, 1 },
        { true, 9, 9 }, { true, 10, 10 }, { true, 11, 11 }, { true, 1, 9 }, { true, 7, 9 }, { true, 8, 9 }, { true, 12, 9 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FilterMode::offeredFor (c.morphing, c.mode), c.expected) << c.morphing << " " << c.mode;

    for (auto topology : allTopologies())
        EXPECT_EQ (FilterEngine::isMorphingTopology (topology), topology == Topology::metamorph || topology == Topology::morph) << topology;
}

// The biquad chain in a mode without a design of its own is the low-pass, with the low-pass's
// hold on its eight resonance peaks (+24 dB at most), not eight undamped sections.
TEST (FilterModes, TheBiquadChainRunsAnUnknownModeAsItsLowPass)
{
    constexpr double rate = 48000.0;
    for (int mode : { 0, 8, 9, 10, 11, 12 })
    {
        auto odd = filtertest::makeConfigured (Topology::biquad, rate, mode, 1000.0f, 10.0f, -24.0f, 96.0f);
        auto lowPass = filtertest::makeConfigured (Topology::biquad, rate, FilterMode::lowPass, 1000.0f, 10.0f, -24.0f, 96.0f);
        const auto h = filtertest::impulseResponse (*odd, 8192);
        const auto reference = filtertest::impulseResponse (*lowPass, 8192);
        for (double hz : { 100.0, 1000.0, 5000.0 })
            EXPECT_NEAR (filtertest::magnitudeAt (h, hz, rate), filtertest::magnitudeAt (reference, hz, rate), 1.0e-6) << mode << " " << hz;
        // Eight Q-10 sections peak at 10^8 undamped; the hold keeps the chain to +24 dB.
        EXPECT_LT (filtertest::toDb (filtertest::magnitudeAt (h, 1000.0, rate)), 24.5) << mode;
    }
}

/** The loudest output of one topology, without the engine's guard, for the signal of
    loudestOutput's given part (0 low sine, 1 997 Hz, 2 near Nyquist, 3 noise). */
static float loudestOfTopology (Topology::Index topology, int mode, double rate, const Knobs& k, int part)
{
    auto t = filtertest::makeConfigured (topology, rate, mode, k.cutoff, k.resonance, k.drive, k.slope);
    const double hz = part == 0 ? 40.0 : part == 1 ? 997.0 : juce::jmin (0.45 * rate, 21000.0);
    juce::Random random (5);
    float loudest = 0.0f;
    for (int n = 0; n < (int) (0.2 * rate); ++n)
    {
        const float x = part == 3 ? random.nextFloat() * 2.0f - 1.0f
                                  : (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate);
        const float y = t->processSample (x);
        loudest = std::isfinite (y) ? juce::jmax (loudest, std::abs (y)) : std::numeric_limits<float>::infinity();
    }
    return loudest;
}

// The corners that ran away before the guard existed, mended in the topologies themselves:
// each stays within what its knobs ask for (the resonance's or boost's own lift).
TEST (FilterLevelBound, TheRunawayCornersAreMendedInTheTopologies)
{
    struct Case { Topology::Index topology; int mode; double rate; Knobs knobs; int part; float limit; const char* why; };
    const Case cases[] {
        // "Harsh" at full drive: the envelope's feedback stops short of 3, where the loop's
        // damping would vanish (it reached 1.9e3).
        { Topology::sallenKey, 1, 44100.0, { 20000.0f, 10.0f, 100.0f, 100.0f }, 3, 12.0f, "Harsh low-pass, full drive, near Nyquist" },
        { Topology::sallenKey, 3, 44100.0, { 20000.0f, 10.0f, 100.0f, 100.0f }, 3, 12.0f, "Harsh band-pass, full drive" },
        { Topology::sallenKey, 2, 96000.0, { 1000.0f, 10.0f, 100.0f, 100.0f }, 1, 12.0f, "Harsh high-pass, full drive, 997 Hz" },
        // "Mirror" with its cutoff far above the centre: the low-pass and the mirrored
        // high-pass both pass the band between; no longer twice per stage (it reached 5.7e2).
        { Topology::mirrorSVF, 1, 44100.0, { 20000.0f, 0.707f, 25.0f, 96.0f }, 3, 2.0f, "Mirror low-pass at 20 kHz, plain resonance" },
        { Topology::mirrorSVF, 2, 44100.0, { 20.0f, 0.707f, 75.0f, 96.0f }, 3, 2.0f, "Mirror high-pass at 20 Hz, plain resonance" },
        { Topology::mirrorSVF, 1, 44100.0, { 20000.0f, 10.0f, 25.0f, 96.0f }, 3, 20.0f, "Mirror low-pass at 20 kHz, full resonance" },
        { Topology::mirrorSVF, 5, 44100.0, { 20000.0f, 24.0f, 25.0f, 96.0f }, 3, 32.0f, "Mirror low shelf +24 dB at 20 kHz" },
        // The biquad chain in a morph mode: the low-pass with its hold (it reached 1e8).
        { Topology::biquad, 9, 44100.0, { 1000.0f, 10.0f, -24.0f, 96.0f }, 1, 16.5f, "Biquad chain in mode 9 at Slope 96" },
        { Topology::biquad, 11, 44100.0, { 1000.0f, -24.0f, 10.0f, 96.0f }, 1, 16.5f, "Biquad chain in mode 11 at Slope 96" },
    };
    for (const auto& c : cases)
        EXPECT_LT (loudestOfTopology (c.topology, c.mode, c.rate, c.knobs, c.part), c.limit) << c.why;
}
