#include "FilterTestSupport.h"
#include "AllocationCounter.h"
#include "engines/dsp/FilterEngine.h"
#include <gtest/gtest.h>

#include <map>

using namespace filtertest;

/*  One suite over every index of the topology table, so a topology added to the factory
    is covered without touching this file. Knob values come from each topology's own
    descriptors (default, minimum, maximum), so their units never need to be known here. */
namespace
{
constexpr double sampleRates[] { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int fixedModes[] { 1, 2, 3, 4, 5, 6, 7 };
constexpr int morphModes[] { 9, 10, 11 };

/** Topologies whose drawn curve is not their small-signal response, and why. */
const std::map<int, const char*> curveExceptions {
    { Topology::saturatedStageSVF, "the curve leaves out the biased clipper's small-signal slope (0.8 per stage); "
         "StateVariableTopologiesTest checks it with that factor" },
};

std::vector<int> modesOf (Topology::Index index)
{
    std::vector<int> modes (std::begin (fixedModes), std::end (fixedModes));
    if (createTopology (index)->isMorphing())
        modes.insert (modes.end(), std::begin (morphModes), std::end (morphModes));
    return modes;
}

struct Knobs
{
    float v[FilterTopology::numKnobs];
};

enum class Pick { defaults, minimum, maximum, lowCutoffHighRest, beyondRange };

Knobs knobsFor (const FilterTopology& t, int mode, Pick pick)
{
    Knobs k {};
    for (int i = 0; i < FilterTopology::numKnobs; ++i)
    {
        const auto& info = t.getParamInfoForMode (mode, i);
        switch (pick)
        {
            case Pick::defaults:          k.v[i] = info.defaultValue; break;
            case Pick::minimum:           k.v[i] = info.minValue; break;
            case Pick::maximum:           k.v[i] = info.maxValue; break;
            case Pick::lowCutoffHighRest: k.v[i] = i == 0 ? info.minValue : info.maxValue; break;
            case Pick::beyondRange:       k.v[i] = i % 2 == 0 ? info.maxValue * 4.0f + 10.0f : info.minValue * 4.0f - 10.0f; break;
        }
    }
    return k;
}

std::unique_ptr<FilterTopology> configured (Topology::Index index, double rate, int mode, const Knobs& k, float side = 0.0f)
{
    return makeConfigured (index, rate, mode, k.v[0], k.v[1], k.v[2], k.v[3], side);
}

std::vector<float> noise (int length, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    for (auto& s : x)
        s = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

/** Runs the signal through processBlock in 256-sample blocks, as the engine does. */
void runBlocks (FilterTopology& t, std::vector<float>& signal)
{
    for (size_t start = 0; start < signal.size(); start += 256)
        t.processBlock (signal.data() + start, (int) juce::jmin<size_t> (256, signal.size() - start));
}

double rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) juce::jmax<size_t> (1, x.size() - from));
}

class AllTopologies : public ::testing::TestWithParam<int>
{
protected:
    Topology::Index index() const { return static_cast<Topology::Index> (GetParam()); }
    juce::String where (int mode, double rate) const
    {
        return juce::String (topologyTable[(size_t) index()].className) + " mode " + juce::String (mode)
             + " at " + juce::String (rate) + " Hz";
    }
};
} // namespace

// Impulses, silence and full-scale noise at every rate, in every mode, with the knobs at
// their defaults, their ends and well beyond: every output sample is finite and below
// +80 dB (resonant settings ring loudly, nothing may run away).
TEST_P (AllTopologies, FiniteForImpulsesSilenceNoiseAndExtremeKnobsAtEveryRate)
{
    const auto probe = createTopology (index());

    for (double rate : sampleRates)
        for (int mode : modesOf (index()))
            for (Pick pick : { Pick::defaults, Pick::minimum, Pick::maximum, Pick::lowCutoffHighRest, Pick::beyondRange })
            {
                auto t = configured (index(), rate, mode, knobsFor (*probe, mode, pick));

                std::vector<float> signal (2048, 0.0f);
                signal[0] = 1.0f;
                const auto loud = noise (4096, 1.0f, 7);
                signal.insert (signal.end(), loud.begin(), loud.end());
                signal.resize (signal.size() + 2048, 0.0f);
                runBlocks (*t, signal);

                for (size_t i = 0; i < signal.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (signal[i])) << where (mode, rate) << " knobs " << (int) pick << " sample " << i;
                    ASSERT_LT (std::abs (signal[i]), 1.0e4f) << where (mode, rate) << " knobs " << (int) pick << " sample " << i;
                }
            }
}

// After a burst of noise and 20 s of silence (without flush-to-zero) the output holds no
// subnormal numbers: a filter whose decay sticks in the subnormal range costs the host
// many times its normal load.
TEST_P (AllTopologies, NoSubnormalsAfterTwentySecondsOfSilence)
{
    const auto probe = createTopology (index());

    for (double rate : { 44100.0, 192000.0 })
        for (int mode : { 1, 3, 5 })
        {
            auto knobs = knobsFor (*probe, mode, Pick::defaults);
            knobs.v[0] = probe->getParamInfoForMode (mode, 0).minValue;   // the slowest decay
            auto t = configured (index(), rate, mode, knobs);

            auto burst = noise ((int) rate / 10, 0.5f, 3);
            runBlocks (*t, burst);

            const int silence = (int) (20.0 * rate);
            std::vector<float> block (4096);
            int subnormals = 0;
            for (int done = 0; done < silence; done += (int) block.size())
            {
                std::fill (block.begin(), block.end(), 0.0f);
                t->processBlock (block.data(), (int) block.size());
                if (done >= silence - (int) rate)   // the last second
                    for (float y : block)
                        subnormals += isSubnormal (y) ? 1 : 0;
            }

            EXPECT_EQ (subnormals, 0) << where (mode, rate);
        }
}

// The response curve against the response measured with a small impulse (so saturating
// stages stay linear): within 0.5 dB wherever the curve is above -60 dB, over every mode
// and a spread of knob settings taken from the descriptors.
TEST_P (AllTopologies, DisplayedCurveFollowsTheSmallSignalResponse)
{
    if (const auto exception = curveExceptions.find (index()); exception != curveExceptions.end())
        GTEST_SKIP() << exception->second;

    constexpr double rate = 48000.0;
    const auto probe = createTopology (index());

    for (int mode : modesOf (index()))
        for (int variant = 0; variant < 3; ++variant)
        {
            auto knobs = knobsFor (*probe, mode, Pick::defaults);
            knobs.v[0] = 1200.0f;
            const auto& second = probe->getParamInfoForMode (mode, 1);
            const auto& fourth = probe->getParamInfoForMode (mode, 3);
            if (variant == 1)   // more resonance (or boost), a steeper slope
            {
                knobs.v[1] = second.minValue + 0.3f * (second.maxValue - second.minValue);
                knobs.v[3] = fourth.minValue + 0.25f * (fourth.maxValue - fourth.minValue);
            }
            else if (variant == 2)   // a cut, the steepest slope
            {
                knobs.v[1] = second.minValue + 0.7f * (second.maxValue - second.minValue);
                knobs.v[3] = fourth.maxValue;
            }

            auto t = configured (index(), rate, mode, knobs);
            const auto h = impulseResponse (*t, 1 << 15, 1.0e-3);

            for (double f : { 100.0, 400.0, 900.0, 1200.0, 1600.0, 3000.0, 7000.0 })
            {
                const double curve = t->getMagnitudeForFrequency ((float) f, (float) rate);
                if (toDb (curve) < -60.0)
                    continue;
                EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (curve), 0.5)
                    << where (mode, rate) << " variant " << variant << " at " << f << " Hz";
            }
        }
}

// A NaN or an infinity in the input (one channel of a pair, or a lone instance) never
// leaves a state non-finite: the following audio comes out finite and filtered as a
// fresh instance filters it (correlation above 0.9 once the first block has passed).
TEST_P (AllTopologies, RecoversFromNonFiniteInput)
{
    const auto probe = createTopology (index());
    const auto knobs = knobsFor (*probe, 1, Pick::defaults);
    auto left = configured (index(), 48000.0, 1, knobs, 0.0f);
    auto right = configured (index(), 48000.0, 1, knobs, 1.0f);

    const auto correlation = [] (const std::vector<float>& a, const std::vector<float>& b, size_t from)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = from; i < a.size(); ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return ab / std::sqrt (juce::jmax (aa * bb, 1.0e-30));
    };

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        auto l = noise (512, 0.5f, 1), r = noise (512, 0.5f, 2);
        l[100] = bad;
        left->processBlockPair (*right, l.data(), r.data(), 512);
        left->processSample (bad);

        // A block may come out silent while the filter recovers; the next one must sound.
        const auto input = noise (8192, 0.5f, 3);
        auto after = input, afterRight = noise (8192, 0.5f, 4), reference = input;
        left->processBlockPair (*right, after.data(), afterRight.data(), 4096);
        left->processBlockPair (*right, after.data() + 4096, afterRight.data() + 4096, 4096);
        configured (index(), 48000.0, 1, knobs, 0.0f)->processBlock (reference.data(), 8192);

        for (float y : after)
            ASSERT_TRUE (std::isfinite (y)) << bad;
        EXPECT_GT (rms (after, 4096), 1.0e-3) << "the filter still passes sound after " << bad;
        EXPECT_GT (rms (afterRight, 4096), 1.0e-3) << bad;
        EXPECT_GT (correlation (after, reference, 6144), 0.9) << bad;
    }
}

// What the audio thread calls (mode changes, parameter updates, filtering one sample, a
// block or a pair) never allocates, whatever the knobs.
TEST_P (AllTopologies, NeverAllocatesOnTheAudioThread)
{
    const auto probe = createTopology (index());
    auto left = configured (index(), 48000.0, 1, knobsFor (*probe, 1, Pick::defaults), 0.0f);
    auto right = configured (index(), 48000.0, 1, knobsFor (*probe, 1, Pick::defaults), 1.0f);
    auto l = noise (512, 0.5f, 1), r = noise (512, 0.5f, 2);
    const auto modes = modesOf (index());

    const testsupport::ScopedAllocationCounter allocations;
    for (int mode : modes)
        for (Pick pick : { Pick::defaults, Pick::minimum, Pick::maximum })
        {
            const auto k = knobsFor (*probe, mode, pick);
            for (auto* t : { left.get(), right.get() })
            {
                t->setFilterMode (mode);
                t->requestUpdate();
                t->setParameters (k.v[0], k.v[1], k.v[2], k.v[3]);
                t->processSample (0.25f);
            }
            left->processBlock (l.data(), 512);
            left->processBlockPair (*right, l.data(), r.data(), 512);
        }
    EXPECT_EQ (allocations.count(), 0u);
}

// The engine switches to the topology and back with its crossfade; the output stays
// finite and sounding throughout.
TEST_P (AllTopologies, SwitchesInAndOutThroughTheEngine)
{
    FilterEngine engine;
    engine.prepare ({ 48000.0, 256, 2 });
    engine.setFilterMode (FilterMode::lowPass);

    juce::AudioBuffer<float> buffer (2, 256);
    double energy = 0.0;
    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::Random random (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

            juce::dsp::AudioBlock<float> block (buffer);
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                    energy += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
                }
        }
    };

    run (4);
    for (auto target : { index(), Topology::defaultIndex })
    {
        engine.setType (target);
        engine.prepareIncoming (target);
        energy = 0.0;
        run (8);
        EXPECT_EQ (engine.getCurrentTopologyIndex(), target);
        EXPECT_EQ (engine.getFadePosition(), 1.0f);
        EXPECT_GT (energy, 1.0e-3) << target;
    }
}

INSTANTIATE_TEST_SUITE_P (Factory, AllTopologies, ::testing::Range (0, (int) Topology::count),
                          [] (const ::testing::TestParamInfo<int>& info)
                          {
                              return std::to_string (info.param) + "_" + topologyTable[(size_t) info.param].className;
                          });
