#include "FilterTestSupport.h"
#include "engines/dsp/FilterEngine.h"
#include "engines/dsp/LevelGuard.h"
#include "engines/dsp/SaturatedSVF.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace filtertest;

/*  The engine's shortcuts over every topology of the table: what it plays with moving
    controls and across silences is checked against the topologies driven directly, one
    sample at a time, as a host would drive a plain filter. */
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** The topology as the factory builds it, but repeatable: "Analog" draws its stage tolerances
    from one fixed seed, so every instance (the engine's and the reference's) sounds alike. */
std::unique_ptr<FilterTopology> repeatableTopology (Topology::Index index)
{
    if (index == Topology::saturatedSVF)
        return std::make_unique<SaturatedSVF> (juce::int64 { 36 });
    return createTopology (index);
}

/** Topologies that never declare themselves at rest, so silence is always filtered. */
const std::map<int, const char*> neverRests {
    { Topology::combResonator, "the state of its delay line is not tracked" },
    { Topology::advancedComb, "the state of its delay line is not tracked" },
};

struct KnobValues
{
    float cutoff, resonance, drive, slope;
};

KnobValues defaultsOf (Topology::Index index, int mode)
{
    const auto t = createTopology (index);
    const auto knob = [&] (int k) { return t->getParamInfoForMode (mode, k).defaultValue; };
    return { 1000.0f, knob (1), knob (2), knob (3) };
}

/** An engine whose pair is of one topology from the start (no crossfade to wait for). */
std::unique_ptr<FilterEngine> engineFor (Topology::Index index, int mode, const KnobValues& k, bool skipsSilence)
{
    auto engine = std::make_unique<FilterEngine> ([index] (Topology::Index) { return repeatableTopology (index); });
    engine->setFilterMode (mode);
    engine->setCutoff (k.cutoff);
    engine->setResonance (k.resonance);
    engine->setDrive (k.drive);
    engine->setOrder (k.slope);
    engine->setSkipsSilence (skipsSilence);
    engine->prepare ({ rate, (juce::uint32) blockSize, 2 });
    return engine;
}

/** A left and right instance driven sample by sample by the rules the engine documents:
    a control is re-sent when it moved by more than 1 Hz (cutoff) or 0.01 (the others),
    and a block's modulation ends with the knob values sent as a full update. */
struct SampleBySample
{
    SampleBySample (Topology::Index index, int mode, const KnobValues& k) : knobs (k), sent (k)
    {
        for (int side = 0; side < 2; ++side)
        {
            auto& t = pair[side];
            t = repeatableTopology (index);
            t->setStereoSide ((float) side);
            t->prepare ({ rate, (juce::uint32) blockSize, 2 });
            t->setFilterMode (mode);
            t->requestUpdate();
            t->setParameters (k.cutoff, k.resonance, k.drive, k.slope);
        }
    }

    void process (float* left, float* right, int n, const float* cutoffs)
    {
        for (int i = 0; i < n; ++i)
        {
            if (cutoffs != nullptr && std::abs (cutoffs[i] - sent.cutoff) > 1.0f)
            {
                sent.cutoff = cutoffs[i];
                send (false);
            }
            left[i] = filter (*pair[0], left[i]);
            right[i] = filter (*pair[1], right[i]);
        }

        if (cutoffs != nullptr)
        {
            sent = knobs;
            send (true);
        }
    }

    static float filter (FilterTopology& t, float x)
    {
        const float y = t.processSample (x);
        if (std::isfinite (y))
            return levelguard::guardSample (y);   // the engine's output guard
        t.reset();
        return 0.0f;
    }

    void send (bool full)
    {
        for (auto& t : pair)
        {
            if (full)
                t->requestUpdate();
            t->setParameters (sent.cutoff, sent.resonance, sent.drive, sent.slope);
        }
    }

    KnobValues knobs, sent;
    std::unique_ptr<FilterTopology> pair[2];
};

/** Noise in bursts of 4096 samples, one in every `period` stretches of that length. */
std::vector<float> burstsOfNoise (int length, int seed, int period = 6)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
        if ((i / 4096) % period == 0)
            v[(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    return v;
}

/** A sweep of the cutoff for one block: slow at first (few re-sends), then fast. */
std::vector<float> sweep (int block)
{
    std::vector<float> c ((size_t) blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const double phase = (block * blockSize + i) * (i < blockSize / 2 ? 1.0e-4 : 2.0e-3);
        c[(size_t) i] = (float) (1000.0 * std::exp2 (2.0 * std::sin (phase)));
    }
    return c;
}

/** The largest difference over the reference's RMS, in dB (-inf when identical). */
double worstDifferenceDb (const std::vector<float>& actual, const std::vector<float>& reference)
{
    double squares = 0.0, worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        squares += (double) reference[i] * reference[i];
        worst = std::max (worst, std::abs ((double) actual[i] - reference[i]));
    }
    const double rms = std::sqrt (squares / (double) reference.size());
    return worst == 0.0 ? -HUGE_VAL : 20.0 * std::log10 (worst / juce::jmax (rms, 1.0e-30));
}

class FilterEngineTopologies : public ::testing::TestWithParam<int> {};
} // namespace

// Moving controls make the engine filter the runs between two re-sends as blocks; what
// comes out must be what the topology gives sample by sample with the same sends, in
// the two modes that use the normal and the shelf knob sets, on both channels.
TEST_P (FilterEngineTopologies, ModulatedBlocksSoundAsSampleBySample)
{
    const auto index = static_cast<Topology::Index> (GetParam());

    for (int mode : { FilterMode::bandPass, FilterMode::lowShelf })
    {
        const auto knobs = defaultsOf (index, mode);
        auto engine = engineFor (index, mode, knobs, true);
        SampleBySample reference (index, mode, knobs);

        const int blocks = 40;
        auto left = burstsOfNoise (blocks * blockSize, 1), right = burstsOfNoise (blocks * blockSize, 2);
        auto expectedLeft = left, expectedRight = right;

        for (int b = 0; b < blocks; ++b)
        {
            const auto offset = (size_t) (b * blockSize);
            const bool modulated = b % 4 != 3;   // every fourth block follows the knobs alone
            const auto cutoffs = sweep (b);

            float* channels[] { left.data() + offset, right.data() + offset };
            if (modulated)
                engine->setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, blockSize);
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) blockSize);
            engine->process (juce::dsp::ProcessContextReplacing<float> (block));

            reference.process (expectedLeft.data() + offset, expectedRight.data() + offset, blockSize,
                               modulated ? cutoffs.data() : nullptr);
        }

        EXPECT_LT (worstDifferenceDb (left, expectedLeft), -120.0) << "mode " << mode << ", left";
        EXPECT_LT (worstDifferenceDb (right, expectedRight), -120.0) << "mode " << mode << ", right";
    }
}

// Skipping silence must not be heard, with steady, ramping and modulated controls, in
// every topology, whether or not it ever comes to rest.
TEST_P (FilterEngineTopologies, SkippingSilenceSoundsTheSame)
{
    const auto index = static_cast<Topology::Index> (GetParam());
    const int mode = FilterMode::lowPass;
    const auto knobs = defaultsOf (index, mode);
    auto skipping = engineFor (index, mode, knobs, true);
    auto filtering = engineFor (index, mode, knobs, false);

    // 4.8 s: bursts with silences of 2 s, in which the slowest trackers (a DC tracker,
    // an envelope) fall below -300 dB too.
    const int blocks = 900;
    auto input = burstsOfNoise (blocks * blockSize, 3, 24);
    std::vector<float> outputs[2] { input, input };
    int restingBlocks = 0;

    for (int b = 0; b < blocks; ++b)
    {
        const auto cutoffs = sweep (b);
        for (int e = 0; e < 2; ++e)
        {
            auto& engine = e == 0 ? *skipping : *filtering;
            if (b == 500)
                engine.setCutoff (3000.0f);   // a ramp that starts in silence
            if (b % 3 == 0)
                engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, blockSize);

            std::vector<float> right (outputs[e].begin() + b * blockSize, outputs[e].begin() + (b + 1) * blockSize);
            float* channels[] { outputs[e].data() + b * blockSize, right.data() };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) blockSize);
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        restingBlocks += skipping->wasRestingOnSilence() ? 1 : 0;
    }

    EXPECT_LT (worstDifferenceDb (outputs[0], outputs[1]), -120.0) << restingBlocks << " blocks skipped";
    if (neverRests.count (index) == 0)
        EXPECT_GT (restingBlocks, 100) << "a rung-out filter should skip much of its silences";
}

INSTANTIATE_TEST_SUITE_P (Factory, FilterEngineTopologies, ::testing::Range (0, (int) Topology::count),
                          [] (const ::testing::TestParamInfo<int>& info)
                          {
                              return std::to_string (info.param) + "_" + topologyTable[(size_t) info.param].className;
                          });

// Resting needs every sample of the block to be 0 (-0 counts, a NaN does not), wherever in the
// block the one exception lies.
TEST (FilterEngineSilence, OneSampleAnywhereInTheBlockKeepsTheFilterAwake)
{
    struct Case { int position; float value; bool rests; };
    const Case cases[] = {
        { 0, 1.0e-30f, false }, { 63, 1.0e-30f, false }, { 64, -1.0e-30f, false },
        { 200, std::numeric_limits<float>::quiet_NaN(), false }, { blockSize - 1, 0.5f, false },
        { 100, -0.0f, true },
    };
    for (const auto& c : cases)
    {
        auto engine = engineFor (Topology::cleanSVF, FilterMode::lowPass, defaultsOf (Topology::cleanSVF, FilterMode::lowPass), true);
        for (int b = 0; b < 400 && ! engine->wasRestingOnSilence(); ++b)
        {
            std::vector<float> left ((size_t) blockSize, 0.0f), right ((size_t) blockSize, 0.0f);
            float* channels[] { left.data(), right.data() };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) blockSize);
            engine->process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        ASSERT_TRUE (engine->wasRestingOnSilence()) << "a silent filter comes to rest";

        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<float> left ((size_t) blockSize, 0.0f), right ((size_t) blockSize, 0.0f);
            (channel == 0 ? left : right)[(size_t) c.position] = c.value;
            float* channels[] { left.data(), right.data() };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) blockSize);
            engine->process (juce::dsp::ProcessContextReplacing<float> (block));
            EXPECT_EQ (engine->wasRestingOnSilence(), c.rests) << c.position << " " << c.value << " channel " << channel;
            if (! c.rests)
                break; // the filter is awake now
        }
    }
}
