#include "engines/dsp/AdvancedComb.h"
#include "engines/dsp/FilterTopologyFactory.h"

#include "engines/dsp/StepResponse.h"

AdvancedComb::AdvancedComb()
{
    useKnobsOf (Topology::advancedComb);
    AdvancedComb::setFilterMode (filterMode);
}

void AdvancedComb::prepare (const juce::dsp::ProcessSpec& spec)
{
    loop.prepare (spec.sampleRate, spec.maximumBlockSize);
    s[0] = s[1] = 0.0;
}

void AdvancedComb::reset()
{
    loop.reset();
    s[0] = s[1] = 0.0;
}

void AdvancedComb::setFilterMode (int mode)
{
    filterMode = mode;
    ModeMix::writeShortTable (mode, modeMix);
}

void AdvancedComb::setTargetPitch (float hz)
{
    if (loop.setPitch (hz))
        s[0] = s[1] = 0.0;
    retune();
}

void AdvancedComb::retune()
{
    // The loop filter's delay (estimated from its damping), and the DC blocker's phase
    // lead at the pitch, come off the delay line.
    loop.compensation = filterDelay + loop.phaseDelayAtPitch (loop.dcBlockerResponse (loop.pitchOmega()));
}

void AdvancedComb::setParameters (float cutoffHz, float tone, float p3, float tuning)
{
    const bool shelf = FilterMode::usesShelfSet (filterMode);
    float c;

    if (shelf)
    {
        // The boost's size is the loop filter's damping; a cut must damp it too, never
        // turn the damping negative.
        const float boost = clampSafe (p3, -48.0f, 48.0f);
        stageA[0] = std::pow (10.0f, boost / 20.0f);
        k = std::abs (boost);
        c = 2.0f * k;
    }
    else
    {
        k = 1.0f / clampSafe (p3, 0.01f, 10.0f);   // Shape is the filter's Q
        c = 2.0f * k;
    }

    const double fs = loop.getSampleRate();
    const float fc = clampSafe (cutoffHz, 20.0f, (float) (0.48 * fs));
    g = tangentApprox (fc / (float) fs);
    filterDelay = c / (float) (juce::MathConstants<double>::twoPi * fc / fs);

    const float t = clampSafe (tone, 0.0f, 100.0f) / 100.0f;
    feedbackAmount = t * t * t * 0.99f;

    const float note = 24.0f + 84.0f * clampSafe (tuning, 0.0f, 10.0f) / 10.0f;
    setTargetPitch (440.0f * std::exp2 ((note - 69.0f) / 12.0f));

    // The loop filter's largest gain, so that feedback x gain stays below 0.99: the
    // band-pass peaks at Q = 1/k, the low- and high-pass at Q / sqrt (1 - 1/(4 Q^2)).
    float peakGain;
    if (k < 1.0e-6f)
        peakGain = shelf ? std::numeric_limits<float>::infinity() : 1.0e6f;
    else
    {
        const float q = 1.0f / k;
        const float resonantPeak = q > 0.7072f ? q / std::sqrt (1.0f - 1.0f / (4.0f * q * q)) : 1.0f;
        peakGain = shelf ? 1.0f + std::abs (stageA[0] - 1.0f) * resonantPeak : resonantPeak;
    }

    feedback = juce::jmin (0.99f / peakGain, feedbackAmount);
}

double AdvancedComb::loopFilter (double d, const double* state, double* next) const noexcept
{
    const double gd = g, kd = k;

    const double hp = (d - state[1] - (gd + kd) * state[0]) / ((gd + kd) * gd + 1.0);
    const double bp = gd * hp + state[0];
    const double lp = gd * bp + state[1];
    next[0] = (2.0 * bp - state[0]) * 0.9999;   // the leak keeps a tuned loop from drifting
    next[1] = (2.0 * lp - state[1]) * 0.9999;

    const double* w = modeMix;
    const double N = (double) stageA[0] - 1.0;
    return w[ModeMix::lp] * lp + w[ModeMix::dry] * d + w[ModeMix::bp] * bp + w[ModeMix::hp] * hp
         + N * (w[ModeMix::lowShelf] * lp + w[ModeMix::peak] * bp + w[ModeMix::highShelf] * hp);
}

float AdvancedComb::processSample (float x)
{
    const double d = loop.read (minimumDelay);
    const double m = loopFilter (d, s, s);
    if (! (std::abs (s[0]) <= 10.0)) s[0] = 0.0;
    if (! (std::abs (s[1]) <= 10.0)) s[1] = 0.0;

    float b = loop.blockDc ((float) juce::jlimit (-2.0, 2.0, std::isfinite (m) ? m : 0.0));
    if (! isFinite (b))
    {
        loop.resetDcBlocker();
        b = 0.0f;
    }

    loop.write (softSaturate (x + feedback * b));
    return b;
}

void AdvancedComb::processBlock (float* samples, int numSamples)
{
    FilterTopology::processBlock (samples, numSamples);
    flushTiny (s);
    loop.flushDcBlocker();
}

float AdvancedComb::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    using C = std::complex<double>;
    const double f = clampSafe (hz, 0.0f, 0.49f * rate);
    const double omega = juce::MathConstants<double>::twoPi * f / rate;

    // The loop filter as it runs (its leak included), as the mode mixes it.
    const C filter = stepResponse<2> ([this] (const double* state, double d, double* next)
                                      { return loopFilter (d, state, next); }, omega);

    // Output b = B F z^-D (x + fb b): the filtered echo of the input, fed back.
    const C path = loop.dcBlockerResponse (omega) * filter * loop.delayResponse (omega, minimumDelay);
    const C h = path / (1.0 - (double) feedback * path);
    const double m = std::abs (h);
    return std::isfinite (m) ? (float) m : 1.0f;
}
