#include "FilterTestSupport.h"
#include "engines/dsp/CleanSVF.h"
#include "engines/dsp/LinearSVF.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;
constexpr int irLength = 1 << 15;

/** The whole cascade's resonance scale is sqrt2 * 10^((2.7 r - 3)/20): the Q of a single
    stage at slope 12 dB is that times the Butterworth Q of one section (1/sqrt2). */
double singleStageQ (double resonance)
{
    return std::sqrt (2.0) * std::pow (10.0, (2.7 * resonance - 3.0) / 20.0) / std::sqrt (2.0);
}

/** Analytic peaking stage: 1 + (A - 1) * (jW/Q) / (1 - W^2 + jW/Q), warped frequency. */
double peakGainDb (double hz, double centre, double boostDb, double q)
{
    const double w = std::tan (juce::MathConstants<double>::pi * hz / rate)
                   / std::tan (juce::MathConstants<double>::pi * centre / rate);
    const double a = std::pow (10.0, boostDb / 20.0);
    const double boostedQ = q * std::pow (10.0, boostDb / 40.0);   // the peak narrows when boosted
    const std::complex<double> d (1.0 - w * w, w / boostedQ);
    return 20.0 * std::log10 (std::abs (d + (a - 1.0) * std::complex<double> (0.0, w / boostedQ)) / std::abs (d));
}

double butterworth (double hz, double cutoff, int stages)
{
    const double w = std::tan (juce::MathConstants<double>::pi * hz / rate)
                   / std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    return 1.0 / std::sqrt (1.0 + std::pow (w, 4.0 * stages));
}
}

// One stage against JUCE's TPT state-variable filter with the same Q: sample by sample
// on white noise. The only differences are the rational tangent (< 2e-4 relative below
// fs/5) and the 1e-6 leak of the second integrator: 2e-3 of full scale times the peak
// gain (Q) is ample.
TEST (StateVariableTopologies, OneStageMatchesJuceStateVariableFilter)
{
    using JuceType = juce::dsp::StateVariableTPTFilterType;
    struct Case { int mode; JuceType type; };
    const Case modes[] { { 1, JuceType::lowpass }, { 2, JuceType::highpass }, { 3, JuceType::bandpass } };

    for (const auto& m : modes)
        for (float cutoff : { 80.0f, 1000.0f, 6000.0f })
            for (float resonance : { 0.707f, 3.0f, 8.0f })
                for (auto index : { Topology::cleanSVF, Topology::linearSVF })
                {
                    const double q = singleStageQ (resonance);
                    juce::dsp::StateVariableTPTFilter<float> reference;
                    reference.prepare ({ rate, 512, 1 });
                    reference.setType (m.type);
                    reference.setCutoffFrequency (cutoff);
                    reference.setResonance ((float) q);

                    auto t = makeConfigured (index, rate, m.mode, cutoff, resonance, 0.0f, 12.0f);
                    juce::Random random (42);
                    double worst = 0.0;

                    for (int n = 0; n < 20000; ++n)
                    {
                        const float x = random.nextFloat() * 2.0f - 1.0f;
                        // Our band-pass is normalised to unity at the cutoff: JUCE's times 1/Q.
                        const double expected = reference.processSample (0, x) * (m.mode == 3 ? 1.0 / q : 1.0);
                        worst = std::max (worst, std::abs (t->processSample (x) - expected));
                    }

                    EXPECT_LT (worst, 2.0e-3 * std::max (1.0, q)) << "topology " << index << " mode " << m.mode << " cutoff " << cutoff
                                              << " resonance " << resonance;
                }
}

// At the lowest resonance (0.01) the cascade is within 0.4 % of a Butterworth design;
// measured on the impulse response it must stay within 0.1 dB of 1/sqrt(1 + W^4N)
// wherever the ideal response is above -100 dB.
TEST (StateVariableTopologies, CascadeAtMinimumResonanceIsButterworth)
{
    for (auto index : { Topology::cleanSVF, Topology::linearSVF })
        for (int stages : { 1, 2, 4, 8 })
            for (float cutoff : { 500.0f, 4000.0f })
            {
                auto t = makeConfigured (index, rate, 1, cutoff, 0.01f, 0.0f, 12.0f * (float) stages);
                const auto h = impulseResponse (*t, irLength);

                for (double ratio : { 0.1, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0 })
                {
                    const double f = cutoff * ratio;
                    const double ideal = butterworth (f, cutoff, stages);
                    if (toDb (ideal) < -100.0)
                        continue;
                    EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (ideal), 0.1)
                        << "topology " << index << " stages " << stages << " cutoff " << cutoff << " at " << f;
                }
            }
}

TEST (StateVariableTopologies, BandPassIsUnityAtTheCutoff)
{
    for (float resonance : { 0.01f, 1.0f, 5.0f, 10.0f })
        for (float slope : { 12.0f, 24.0f, 48.0f })
        {
            auto t = makeConfigured (Topology::linearSVF, rate, 3, 1500.0f, resonance, 0.0f, slope);
            const auto gain = sineGain ([&t] (float x) { return t->processSample (x); }, 1500.0, rate);
            EXPECT_NEAR (toDb (gain), 0.0, 0.05) << "resonance " << resonance << " slope " << slope;
        }
}

// Peak and shelves measured with steady sines. Peak: A at the centre, unity far away.
// Shelves: the boost on their side, unity on the other (0.15 dB: a shelf at 2 kHz still
// leaks a little at 20 Hz / 20 kHz; fractional stage counts miss the total by < 0.05 dB).
TEST (StateVariableTopologies, PeakAndShelfGains)
{
    struct Case { int mode; float boost; float slope; double hz; double expectedDb; double tolerance; };
    const Case cases[] {
        { 7, 12.0f, 12.0f, 2000.0, 12.0, 0.05 }, { 7, -9.0f, 48.0f, 2000.0, -9.0, 0.05 },
        { 7, 12.0f, 12.0f, 20.0, 0.0, 0.05 },    { 7, 12.0f, 96.0f, 2400.0, peakGainDb (2400.0, 2000.0, 12.0, 10.0), 0.05 },
        { 5, 12.0f, 96.0f, 20.0, 12.0, 0.15 },   { 5, 12.0f, 96.0f, 20000.0, 0.0, 0.15 },
        { 5, -18.0f, 12.0f, 20.0, -18.0, 0.15 }, { 6, 9.0f, 96.0f, 20000.0, 9.0, 0.15 },
        { 6, 9.0f, 60.0f, 20.0, 0.0, 0.15 },     { 6, -6.0f, 12.0f, 20000.0, -6.0, 0.15 },
        { 11, 6.0f, 12.0f, 300.0, 6.0, 0.05 },
    };

    for (const auto& c : cases)
        for (auto index : { Topology::cleanSVF, Topology::linearSVF })
        {
            auto t = makeConfigured (index, rate, c.mode, 2000.0f, c.boost, 0.0f, c.slope);
            const auto gain = sineGain ([&t] (float x) { return t->processSample (x); }, c.hz, rate);
            EXPECT_NEAR (toDb (gain), c.expectedDb, c.tolerance)
                << "topology " << index << " mode " << c.mode << " boost " << c.boost << " slope " << c.slope << " at " << c.hz;
        }
}

// Stereo spread: the left channel's cutoff is divided by 2^(spread/2), the right one's
// multiplied; found as where each channel's band-pass is unity.
TEST (StateVariableTopologies, SpreadOffsetsTheChannelsCutoffs)
{
    for (auto index : { Topology::cleanSVF, Topology::linearSVF })
    {
        auto left = makeConfigured (index, rate, 3, 2000.0f, 5.0f, 100.0f, 12.0f, 0.0f);
        auto right = makeConfigured (index, rate, 3, 2000.0f, 5.0f, 100.0f, 12.0f, 1.0f);
        const auto hl = impulseResponse (*left, irLength);
        const auto hr = impulseResponse (*right, irLength);
        EXPECT_NEAR (magnitudeAt (hl, 2000.0 / std::sqrt (2.0), rate), 1.0, 0.01) << index;
        EXPECT_NEAR (magnitudeAt (hr, 2000.0 * std::sqrt (2.0), rate), 1.0, 0.01) << index;
        EXPECT_LT (magnitudeAt (hl, 2000.0, rate), 0.5) << index;
    }
}

// The response curve against the measured impulse response of the same settings, over
// modes, slopes (whole and fractional) and resonances: within 0.05 dB above -80 dB.
TEST (StateVariableTopologies, MagnitudeForFrequencyMatchesTheMeasuredResponse)
{
    struct Case { int mode; float resonance; float slope; };
    const Case cases[] {
        { 1, 0.707f, 12.0f }, { 1, 4.0f, 18.0f }, { 2, 2.0f, 36.0f }, { 3, 6.0f, 24.0f }, { 4, 1.0f, 12.0f },
        { 5, 9.0f, 30.0f }, { 6, -12.0f, 84.0f }, { 7, 10.0f, 40.0f }, { 1, 10.0f, 96.0f }, { 9, 3.0f, 24.0f },
        { 10, 2.0f, 12.0f }, { 11, 6.0f, 50.0f },
    };

    for (const auto& c : cases)
        for (auto index : { Topology::cleanSVF, Topology::linearSVF })
        {
            auto t = makeConfigured (index, rate, c.mode, 3000.0f, c.resonance, 0.0f, c.slope);
            const auto h = impulseResponse (*t, irLength);

            for (double f : { 100.0, 1000.0, 2000.0, 3000.0, 4500.0, 9000.0 })
            {
                const double curve = t->getMagnitudeForFrequency ((float) f, (float) rate);
                if (toDb (curve) < -80.0)
                    continue;
                EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (curve), 0.05)
                    << "topology " << index << " mode " << c.mode << " res " << c.resonance << " slope " << c.slope << " at " << f;
            }
        }
}

// The saturating stages' curve is what a quiet signal hears, the clipper's slope at its
// bias included: measured with a small impulse (so the clipper stays linear), within
// 0.1 dB above -40 dB.
TEST (SaturatedStageSVF, MagnitudeForFrequencyIsTheMeasuredSmallSignalResponse)
{
    struct Case { int mode; float resonance; float slope; int stages; };
    const Case cases[] {
        { 1, 0.707f, 12.0f, 1 }, { 2, 2.0f, 36.0f, 3 }, { 3, 6.0f, 24.0f, 2 }, { 1, 10.0f, 96.0f, 8 },
        { 4, 1.0f, 24.0f, 2 }, { 7, 10.0f, 40.0f, 1 }, { 5, 9.0f, 96.0f, 1 }, { 6, -6.0f, 96.0f, 1 },
    };

    for (const auto& c : cases)
    {
        auto t = makeConfigured (Topology::saturatedStageSVF, rate, c.mode, 3000.0f, c.resonance, 0.0f, c.slope);
        const auto h = impulseResponse (*t, irLength, 1.0e-2);

        for (double f : { 300.0, 1000.0, 2000.0, 3000.0, 4500.0, 9000.0 })
        {
            const double curve = t->getMagnitudeForFrequency ((float) f, (float) rate);
            if (toDb (curve) < -40.0)   // below that the clipper's float rounding shows
                continue;
            EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (curve), 0.1)
                << "mode " << c.mode << " res " << c.resonance << " slope " << c.slope << " at " << f;
        }
    }
}

TEST (StateVariableTopologies, ResponseEdgeCases)
{
    auto t = makeConfigured (Topology::linearSVF, rate, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_EQ (t->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
    EXPECT_EQ (t->getMagnitudeForFrequency (5.0f, (float) rate), t->getMagnitudeForFrequency (20.0f, (float) rate));
}

TEST (SaturatedStageSVF, SilenceStaysSilentAndBadInputRecovers)
{
    auto t = makeConfigured (Topology::saturatedStageSVF, rate, 1, 1000.0f, 0.707f, 0.0f, 96.0f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (t->processSample (0.0f), 0.0f);

    // Pass-band small-signal gain: the clipper's slope at the bias, 3 P (a / 3) at 0.5
    // (0.976), and a full-scale signal is still nearly clean.
    auto oneStage = makeConfigured (Topology::saturatedStageSVF, rate, 1, 5000.0f, 0.707f, 0.0f, 12.0f);
    const auto gain = sineGain ([&oneStage] (float x) { return oneStage->processSample (x); }, 200.0, rate, 1.0e-3);
    EXPECT_NEAR (gain, 0.976, 0.003);
    const auto loud = sineGain ([&oneStage] (float x) { return oneStage->processSample (x); }, 200.0, rate, 1.0);
    EXPECT_NEAR (loud, 0.976, 0.08);

    EXPECT_EQ (t->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (t->processSample (std::numeric_limits<float>::infinity()), 0.0f);
    float last = 0.0f;
    for (int n = 0; n < 2000; ++n)
        last = t->processSample (0.5f);
    EXPECT_TRUE (std::isfinite (last));
    EXPECT_GT (std::abs (last), 1.0e-3f);   // it still filters after the bad samples
}

// Slope and stage layout: every part of the slope knob's travel changes the response
// (whole stages cut deeper, fractional ones blend in between), and slopes outside
// 12..96 dB stay safe.
TEST (StateVariableTopologies, WholeSlopeTravelChangesTheResponseAndExtremesStayFinite)
{
    const auto measure = [] (float slope)
    {
        auto t = makeConfigured (Topology::linearSVF, rate, 1, 1000.0f, 0.707f, 0.0f, slope);
        return magnitudeAt (impulseResponse (*t, 8192), 1500.0, rate);
    };

    for (float slope = 12.0f; slope < 96.0f; slope += 12.0f)
    {
        const double here = measure (slope), between = measure (slope + 6.0f), next = measure (slope + 12.0f);
        EXPECT_LT (next, here) << slope;
        EXPECT_GT (std::abs (between - here), 1.0e-3) << slope;
        EXPECT_GT (std::abs (between - next), 1.0e-3) << slope;
    }

    for (float slope : { -1000.0f, 0.0f, 6.0f, 200.0f, 1.0e9f })
        for (int mode : { 1, 5, 7 })
            for (auto index : { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF })
            {
                auto t = makeConfigured (index, rate, mode, 1000.0f, 1.0f, 50.0f, slope);
                for (int n = 0; n < 4000; ++n)
                    ASSERT_TRUE (std::isfinite (t->processSample (n % 100 == 0 ? 1.0f : 0.0f))) << slope;
            }
}

namespace
{
/** The cascade's stage arithmetic written out plainly, one stage after the other on one
    sample, on the instance's own coefficients and states: the reference for the paths that
    filter a stereo pair in blocks. */
class PlainStages : public LinearSVF
{
public:
    float plainSample (float x)
    {
        settleCoefficients();
        for (int k = 0; k < cascade.activeStages; ++k)
        {
            float& s1 = ic1[k];
            float& s2 = ic2[k];
            const float g = stageG[k];
            const float hp = (x - s2 - K[k] * s1) * a[k];
            const float bp = hp * g + s1;
            s1 = 2.0f * bp - s1;
            const float lp = bp * g + s2;
            s2 = (2.0f * lp - s2) * 0.999999f;
            const float out = cLP[k] * lp + dryWeight * x + cBP[k] * bp + cHP[k] * hp;
            x += (out - x) * cascade.weight[k];
        }
        return x;
    }
};

struct PairCase
{
    const char* name;
    int mode;
    float cutoff, resonance, slope, spread;
};

template <typename Topology>
void preparePair (std::unique_ptr<Topology> (&pair)[2], const PairCase& c)
{
    for (int side = 0; side < 2; ++side)
    {
        pair[side] = std::make_unique<Topology>();
        pair[side]->setStereoSide ((float) side);
        pair[side]->prepare ({ rate, 512, 2 });
        pair[side]->setFilterMode (c.mode);
        pair[side]->requestUpdate();
        pair[side]->setParameters (c.cutoff, c.resonance, c.spread, c.slope);
    }
}
} // namespace

// A stereo pair filtered in blocks, with new knob values sent every few samples (cutoff and
// resonance moving, the slope changing the stage count at the periodic full updates) or
// held for whole blocks, against the plain stage arithmetic driven sample by sample with
// the same sends: at the corners of cutoff, resonance (boost), slope and spread, in every mode.
TEST (StateVariableTopologies, PairFilteredInBlocksIsThePlainStagesSampleBySample)
{
    const float top = 0.49f * (float) rate;
    const PairCase cases[] {
        { "low-pass, lowest cutoff, highest resonance", 1, 20.0f, 10.0f, 12.0f, 0.0f },
        { "low-pass, lowest cutoff, resonance far past the knob", 1, 20.0f, 100.0f, 24.0f, 0.0f },
        { "low-pass, top cutoff, lowest resonance, steepest", 1, top, 0.01f, 96.0f, 0.0f },
        { "high-pass, low cutoff, partial stage, full spread", 2, 40.0f, 8.0f, 30.0f, 100.0f },
        { "band-pass, top cutoff, high resonance", 3, top, 10.0f, 48.0f, 50.0f },
        { "notch, mid cutoff", 4, 1000.0f, 5.0f, 36.0f, 0.0f },
        { "low shelf, lowest cutoff, full boost", 5, 20.0f, 24.0f, 12.0f, 0.0f },
        { "high shelf, top cutoff, full cut, steepest", 6, top, -24.0f, 96.0f, 0.0f },
        { "peak, lowest cutoff, full boost, narrowest", 7, 20.0f, 24.0f, 96.0f, 30.0f },
        { "morph low/band/high", 9, 300.0f, 9.0f, 60.0f, 0.0f },
        { "morph low/notch/high", 10, 5000.0f, 2.0f, 18.0f, 0.0f },
        { "morph shelf/peak/shelf", 11, 80.0f, 12.0f, 84.0f, 0.0f },
    };

    // Mostly whole blocks, some shorter than the distance between two stages of a pair.
    constexpr int block = 512, blocks = 24;
    const int lengths[] { block, 1, block, 2, block, 3, 4, block, 37 };

    for (const auto& c : cases)
    {
        std::unique_ptr<LinearSVF> tested[2];
        std::unique_ptr<PlainStages> reference[2];
        preparePair (tested, c);
        preparePair (reference, c);

        juce::Random random (7);
        std::vector<float> outputs[2][2];   // [tested, reference][channel]
        double squares = 0.0, worst = 0.0;

        size_t compared = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const int n = lengths[(size_t) b % std::size (lengths)];
            // Noise, then from the middle on silence, so the states ring out too.
            float left[block], right[block];
            for (int i = 0; i < n; ++i)
            {
                const float level = b < blocks / 2 ? 0.5f : 0.0f;
                left[i] = level * (random.nextFloat() * 2.0f - 1.0f);
                right[i] = level * (random.nextFloat() * 2.0f - 1.0f);
            }

            // Every fourth block holds the knobs; the others send every 1 to 9 samples.
            std::vector<FilterTopology::ParameterSend> sends;
            for (int at = random.nextInt (9); b % 4 != 3 && at < n; at += 1 + random.nextInt (9))
            {
                const float phase = (float) (b * block + at) * 1.0e-3f;
                const float cutoff = juce::jlimit (20.0f, top, c.cutoff * std::exp2 (std::sin (phase)));
                const float resonance = c.resonance * (1.0f - 0.1f * std::sin (3.0f * phase));
                const float slope = (b / 2) % 2 == 0 ? c.slope : std::min (96.0f, c.slope + 24.0f);
                sends.push_back ({ at, cutoff, resonance, c.spread, slope });
            }

            float testedLeft[block], testedRight[block];
            std::copy (left, left + n, testedLeft);
            std::copy (right, right + n, testedRight);
            if (sends.empty())
                tested[0]->processBlockPair (*tested[1], testedLeft, testedRight, n);
            else
                tested[0]->processPairWithSends (*tested[1], testedLeft, testedRight, n, sends.data(), (int) sends.size());

            size_t next = 0;
            for (int i = 0; i < n; ++i, ++compared)
            {
                for (; next < sends.size() && sends[next].at == i; ++next)
                    for (auto& t : reference)
                        t->setParameters (sends[next].cutoff, sends[next].resonance, sends[next].drive, sends[next].slope);

                const float expected[] { reference[0]->plainSample (left[i]), reference[1]->plainSample (right[i]) };
                const float actual[] { testedLeft[i], testedRight[i] };
                for (int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_TRUE (std::isfinite (expected[ch])) << c.name;
                    squares += (double) expected[ch] * expected[ch];
                    worst = std::max (worst, std::abs ((double) actual[ch] - expected[ch]));
                }
            }
        }

        const double rms = std::sqrt (squares / (2.0 * (double) compared));
        ASSERT_GT (rms, 1.0e-6) << c.name;
        EXPECT_LT (worst == 0.0 ? -400.0 : 20.0 * std::log10 (worst / rms), -120.0) << c.name;
    }
}
