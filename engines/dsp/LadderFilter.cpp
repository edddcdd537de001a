#include "engines/dsp/LadderFilter.h"
#include "engines/dsp/FilterTopologyFactory.h"

#include "engines/dsp/InterleavedBlocks.h"

namespace
{
    constexpr double leak = 0.999999;
    constexpr double inputScale = 0.75;   // the loop's input level, leaving room for resonance
}

LadderCore::LadderCore (Flavour f) : flavour (f)
{
    useKnobsOf (Topology::ladder);   // the same knobs as ModernLadderFilter

    LadderCore::setFilterMode (filterMode);
    LadderCore::updateCoefficients();
}

void LadderCore::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void LadderCore::reset()
{
    s1 = s2 = s3 = s4 = 0.0;   // the noise keeps running
}

bool LadderCore::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2) && isTiny (s3) && isTiny (s4);
}

void LadderCore::skipSilence (int numSamples)
{
    reset();

    // The noise generator steps once per sample: n steps of seed -> a seed + c in one go,
    // by squaring the step (a, c) -> (a a, a c + c).
    uint32_t multiplier = 1103515245u, increment = 12345u;
    for (auto n = (uint32_t) juce::jmax (0, numSamples); n != 0; n >>= 1)
    {
        if ((n & 1u) != 0)
            seed = seed * multiplier + increment;
        increment = multiplier * increment + increment;
        multiplier *= multiplier;
    }
}

void LadderCore::setFilterMode (int mode)
{
    filterMode = mode;
    ModeMix::writeShortTable (mode, modeMix);
    mixValid = false;

    // Four-pole low- plus high-pass alone still passes half the signal at the cutoff;
    // (1 + s^2)^2 / (1 + s)^4 needs half the four-pole band-pass as well.
    if (mode == FilterMode::notch)
        modeMix[ModeMix::bp] = 0.5;

    updateMix();
}

void LadderCore::updateMix() noexcept
{
    // A cutoff move changes none of it: skip the work while sweeping.
    const double key[] { loopGain, (double) shelfGain, (double) stageBlend, shelfScale, (double) filterMode };
    if (mixValid && std::equal (std::begin (key), std::end (key), std::begin (mixKey)))
        return;
    std::copy (std::begin (key), std::end (key), std::begin (mixKey));
    mixValid = true;

    // Every mode's output is a fixed linear combination of the input, the loop's stage
    // input and the four stage outputs: evaluate the mix once per basis signal.
    for (int i = 0; i < 6; ++i)
    {
        double e[6] {};
        e[i] = 1.0;
        mix[i] = mixStages<double> (e[0], e[1], e[2], e[3], e[4], e[5]) * (flavour.compensateLoudness ? 1.0 + loopGain : 1.0);
    }
}

void LadderCore::setParameters (float cutoffHz, float p2, float p3, float p4)
{
    cutoff = cutoffHz;

    if (inShelfMode())
    {
        shelfGain = std::pow (10.0f, clampSafe (p2, -48.0f, 48.0f) / 20.0f);
        stages = clampSafe (p4, 0.0f, 100.0f) / 100.0f * 3.0f + 1.0f;
        resonance = 0.707f;
    }
    else
    {
        resonance = p2;
        stages = clampSafe (p4, 12.0f, 48.0f) / 12.0f;
    }

    driveGain = 1.0f + flavour.driveSlope * clampSafe (p3, 0.0f, 100.0f);
    updateCoefficients();
}

void LadderCore::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const double r = clampSafe (resonance, 0.0f, 10.0f) / 10.0;
    loopGain = flavour.loopScale * r * r;
    g = tangentApprox (clampSafe (cutoff, 20.0f, (float) (0.48 * sampleRate)) / (float) sampleRate);
    inv = 1.0 / (1.0 + g);
    G = (double) g * inv;
    G4 = G * G * G * G;
    linearGain = 1.0 / (1.0 + loopGain * G4);
    stageBlend = clampSafe (stages, 1.0f, 4.0f);
    shelfScale = (1.0 + loopGain) / (inputScale * driveGain);
    updateMix();
}

double LadderCore::solveLoop (double u0, double S, double& a) const noexcept
{
    // y = u0 G^4 + S - G^4 P (k y): the fourth stage's output. The clipper-free solution
    // is the first guess, which for all but loud resonant signals is already the answer.
    const double k = loopGain, Y = u0 * G4;
    double y = (Y + S) * linearGain;
    double lo = y - 2.0, hi = y + 2.0;

    for (int step = 0; step <= flavour.maxNewtonSteps; ++step)
    {
        a = rationalClip ((float) juce::jlimit (-20.0, 20.0, k * y));
        const double F = G4 * a + y - Y - S;

        if (std::abs (F) < 1.0e-10 || step == flavour.maxNewtonSteps || hi - lo < 1.0e-10)
            break;

        (F >= 0.0 ? hi : lo) = y;
        double slope = 1.0 + k * G4 * (1.0 - a * a);
        if (std::abs (slope) < 1.0e-6)
            slope = slope < 0.0 ? -1.0e-6 : 1.0e-6;

        y -= juce::jlimit (-0.25, 0.25, F / slope);
        if (y < lo || y > hi)
            y = 0.5 * (lo + hi);
    }

    if (! std::isfinite (y))
    {
        y = S;
        a = rationalClip ((float) juce::jlimit (-20.0, 20.0, k * y));
    }

    return y;
}

template <typename T>
T LadderCore::mixStages (const T& x, const T& u, const T& y1, const T& y2, const T& y3, const T& y4) const
{
    const double* w = modeMix;
    const double N = (double) shelfGain - 1.0;
    const T hp4 = u - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const T bp4 = 4.0 * (y2 - 2.0 * y3 + y4);
    const T bp1 = 2.0 * (y1 - y2);

    if (inShelfMode())
    {
        // The stages run at the loop's level: scaled back, the shelf sits on the input's.
        const double V = (stageBlend - 1.0) / 3.0;
        const T shelf = w[ModeMix::lowShelf] * (V * y4 + (1.0 - V) * y1)
                      + w[ModeMix::peak] * ((1.0 - V) * bp1 + V * bp4)
                      + w[ModeMix::highShelf] * ((1.0 - V) * (u - y1) + V * hp4);
        return x + N * shelfScale * shelf;
    }

    const T full = w[ModeMix::dry] * x + (w[ModeMix::lp] + w[ModeMix::lowShelf] * N) * y4
                 + (w[ModeMix::bp] + w[ModeMix::peak] * N) * bp4
                 + (w[ModeMix::hp] + w[ModeMix::highShelf] * N) * hp4;

    // Fewer stages: the one- to three-stage outputs of the same kind, blended pairwise.
    T terms[5];
    if (filterMode == FilterMode::highPass)
    {
        terms[1] = u - y1; terms[2] = u - 2.0 * y1 + y2; terms[3] = u - 3.0 * y1 + 3.0 * y2 - y3;
    }
    else if (filterMode == FilterMode::bandPass)
    {
        terms[1] = bp1; terms[2] = bp1; terms[3] = 4.0 * (y2 - y3);
    }
    else
    {
        terms[1] = y1; terms[2] = y2; terms[3] = y3;
    }
    terms[4] = full;

    const int i = juce::jmin ((int) stageBlend, 3);
    const double f = (double) stageBlend - (double) i;
    return (1.0 - f) * terms[i] + f * terms[i + 1];
}

float LadderCore::filter (float x) noexcept
{
    if (! (std::abs (s1) < 1.0e6 && std::abs (s2) < 1.0e6 && std::abs (s3) < 1.0e6 && std::abs (s4) < 1.0e6))
        reset();

    const double gd = g;

    seed = seed * 1103515245u + 12345u;
    const double noise = (double) (seed & 0x7fffffffu) * 4.656612873077393e-10 - 0.5;

    // The fourth stage's output for a zero input, from the states alone.
    const double S = (((s1 * inv * gd + s2) * inv * gd + s3) * inv * gd + s4) * inv;

    double u0 = inputScale * softSaturate (driveGain * x);
    // A touch of noise that follows the signal. No constant floor: the loop gain stays
    // below the ladder's oscillation point (k = 4), so a floor would seed nothing and only
    // keep the output from ever falling silent (and blur the response the curve draws).
    u0 += std::abs (u0) * 1.0e-5 * (1.0 + 0.2 * driveGain) * noise;

    double clipped = 0.0;
    solveLoop (u0, S, clipped);
    const double u = u0 - clipped;

    const double y1 = G * u + s1 * inv;
    const double y2 = G * y1 + s2 * inv;
    const double y3 = G * y2 + s3 * inv;
    const double y4 = G * y3 + s4 * inv;
    s1 = (2.0 * y1 - s1) * leak;
    s2 = (2.0 * y2 - s2) * leak;
    s3 = (2.0 * y3 - s3) * leak;
    s4 = (2.0 * y4 - s4) * leak;

    const double out = mix[0] * x + mix[1] * u + mix[2] * y1 + mix[3] * y2 + mix[4] * y3 + mix[5] * y4;
    return guarded ((float) out);
}

void LadderCore::flushStates() noexcept
{
    s1 = flushTiny (s1);
    s2 = flushTiny (s2);
    s3 = flushTiny (s3);
    s4 = flushTiny (s4);
}

void LadderCore::processBlock (float* samples, int numSamples)
{
    filterBlock (*this, samples, numSamples);
    flushStates();
}

void LadderCore::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    if (! filterBlockPair (*this, right, leftSamples, rightSamples, numSamples))
    {
        FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
        return;
    }

    flushStates();
    static_cast<LadderCore&> (right).flushStates();
}

float LadderCore::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    using C = std::complex<double>;
    const double gc = tangentApprox (clampSafe (cutoff, 20.0f, 0.48f * rate) / rate);
    const double W = tangentApprox (clampSafe (hz, 0.0f, 0.49f * rate) / rate) / gc;
    const double k = loopGain;

    // Small-signal response of the loop as it runs: the input scaled and driven, the
    // stage input U = u0 (1 + jW)^4 / ((1 + jW)^4 + k) and the stage outputs U / (1 + jW)^n.
    const C p (1.0, W);
    const C p4 = p * p * p * p;
    const C U = inputScale * driveGain * p4 / (p4 + k);
    const C y1 = U / p, y2 = y1 / p, y3 = y2 / p, y4 = y3 / p;

    double m = std::abs (mixStages<C> (C (1.0), U, y1, y2, y3, y4));
    if (flavour.compensateLoudness)
        m *= 1.0 + k;
    if (flavour.compensateLoudness && inShelfMode())
        m = juce::jmin (m, 16.0);

    if (! std::isfinite (m))
        return inShelfMode() ? 1.0f : 0.0f;

    return (float) m;
}

//==============================================================================
LadderFilter::LadderFilter()
    : LadderCore ({ 3.75, 0.09f, 4, false, true })
{
}

ModernLadderFilter::ModernLadderFilter()
    : LadderCore ({ 3.0, 0.19f, 16, true, true })
{
}
