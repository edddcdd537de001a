#include "engines/dsp/SallenKeyFilter.h"
#include "engines/dsp/FilterTopologyFactory.h"

#include "engines/dsp/StepResponse.h"

SallenKeyFilter::SallenKeyFilter()
{
    useKnobsOf (Topology::sallenKey);
    SallenKeyFilter::setFilterMode (mode);
    SallenKeyFilter::updateCoefficients();
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (mode);
    reset();
}

void SallenKeyFilter::reset()
{
    s[0] = s[1] = 0.0;   // the envelope keeps its value
}

bool SallenKeyFilter::isAtRest() const noexcept
{
    return isTiny (s) && isTiny (envelope);
}

void SallenKeyFilter::setFilterMode (int newMode)
{
    mode = newMode;
    double* w = weights;
    std::fill (w, w + ModeMix::count, 0.0);

    switch (newMode)
    {
        case FilterMode::highPass:  w[ModeMix::hp] = 1.0; break;
        case FilterMode::bandPass:  w[ModeMix::bp] = 1.0; break;
        case FilterMode::notch:
        case FilterMode::morphLpNotchHp: w[ModeMix::lp] = 1.0; w[ModeMix::hp] = 1.0; break;
        case FilterMode::lowShelf:  w[ModeMix::dry] = 1.0; w[ModeMix::lowShelf] = 1.0; break;
        case FilterMode::highShelf: w[ModeMix::dry] = 1.0; w[ModeMix::highShelf] = 1.0; break;
        case FilterMode::peak:      w[ModeMix::dry] = 1.0; w[ModeMix::peak] = 1.0; break;
        case FilterMode::morphLpBpHp: w[ModeMix::lp] = 0.5; w[ModeMix::bp] = 1.0; w[ModeMix::hp] = 0.5; break;
        default: w[ModeMix::lp] = 1.0; break;
    }

    updateCoefficients();
}

void SallenKeyFilter::setParameters (float cutoffHz, float p2, float p3, float saturation)
{
    cutoff = cutoffHz;
    saturationGain = 1.0f + 0.09f * clampSafe (saturation, 0.0f, 100.0f);

    if (inShelfMode())
    {
        // Boost in dB sets the shelf's gain; Shape raises the transition's Q (0.707 .. 3.7).
        shelfGain = std::pow (10.0, clampSafe (p2, -48.0f, 48.0f) / 20.0);
        resonance = 0.707f + 0.03f * clampSafe (p3, 0.0f, 100.0f);
        driveGain = 1.0f;
    }
    else
    {
        resonance = p2;
        driveGain = clampSafe (1.0f + 0.09f * p3, 0.1f, 20.0f);
        shelfGain = 1.0;
    }

    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = tangentApprox (clampSafe (cutoff, 20.0f, (float) (0.48 * sampleRate)) / (float) sampleRate);
    k = juce::jlimit (0.0, 2.95, 3.0 - 1.0 / juce::jmax ((double) clampSafe (resonance, -1.0e6f, 1.0e6f), 0.5));
}

float SallenKeyFilter::processSample (float x)
{
    const double f = softSaturate (saturationGain * x);

    if (! (std::abs (s[0]) <= 50.0 && std::abs (s[1]) <= 50.0))
        s[0] = s[1] = 0.0;

    const double level = std::abs (f);
    envelope += (level - envelope) * (envelope < level ? 0.05 : 0.001);

    // Drive lets a loud input open the resonance further (none at 0 % drive).
    double kf = juce::jmin (k, maxFeedback) + 0.5 * (driveGain - 1.0) * envelope * juce::jmin (5.0 * envelope, 1.0);
    const double z = kf * s[1];
    if (z != 0.0)
        kf *= softSaturate ((float) z) / z;   // the feedback signal is soft-clipped (clean to about 1)
    // Past 3 the loop's damping turns negative and the stage grows until its states are cleared,
    // so loud notes open the resonance up to the same edge the knob stops at, never past it.
    kf = juce::jmin (kf, maxFeedback);

    return guarded ((float) step (f, { g, kf, leak() }, s, s));
}

double SallenKeyFilter::leak() const noexcept
{
    return 1.0 - juce::jlimit (0.0, 8.0, (double) resonance - 2.0) * 1.5e-4;
}

double SallenKeyFilter::step (double f, Loop loop, const double* state, double* next) const noexcept
{
    const double g = loop.g, kf = loop.feedback;
    const double lp = (g * g * f + g * state[0] + (2.0 * g + 1.0) * state[1]) / ((3.0 - kf) * g + 1.0 + g * g);
    const double w1 = ((kf + g) * lp + g * f + state[0]) / (2.0 * g + 1.0);
    next[1] = (2.0 * lp - state[1]) * loop.leak;
    next[0] = (2.0 * (w1 - kf * lp) - state[0]) * loop.leak;
    const double bp = (w1 - lp) * (3.0 - kf);
    const double hp = f - bp - lp;

    const double* w = weights;
    const double N = shelfGain - 1.0;
    return (w[ModeMix::lp] + w[ModeMix::lowShelf] * N) * lp + w[ModeMix::dry] * f
         + (w[ModeMix::bp] + w[ModeMix::peak] * N) * bp
         + (w[ModeMix::hp] + w[ModeMix::highShelf] * N) * hp;
}

float SallenKeyFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const double gc = tangentApprox (clampSafe (cutoff, 20.0f, 0.48f * rate) / rate);
    if (gc < 0.001)
        return 1.0f;

    // What a small signal meets: the waveshaper's slope S at rest, the loop at its resting
    // feedback (no envelope, the clipper's slope 1) and the states' leak.
    const Loop loop { gc, juce::jmin (k, maxFeedback), leak() };
    const double omega = juce::MathConstants<double>::twoPi * clampSafe (hz, 0.0f, 0.49f * rate) / rate;
    const double m = saturationGain * std::abs (stepResponse<2> ([this, loop] (const double* state, double f, double* next)
                                                                  { return step (f, loop, state, next); }, omega));
    return std::isfinite (m) ? (float) m : 1.0f;
}
