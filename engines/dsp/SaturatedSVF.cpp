#include "engines/dsp/SaturatedSVF.h"
#include "engines/dsp/FilterTopologyFactory.h"
#include "engines/dsp/TopologyShaping.h"
#include "engines/dsp/LevelGuard.h"

SaturatedSVF::SaturatedSVF() : SaturatedSVF (juce::Random().nextInt64())   // seeded from the clock and a counter
{
}

SaturatedSVF::SaturatedSVF (juce::int64 toleranceSeed)
{
    useKnobsOf (Topology::saturatedSVF);

    juce::Random random (toleranceSeed);
    for (auto& t : tolerance)
        t = 1.0f + (2.0f * random.nextFloat() - 1.0f) * 0.015f;

    fillButterworthQTable (cascade.qTable);
    SaturatedSVF::setFilterMode (filterMode);
    SaturatedSVF::applyParameters();
    SaturatedSVF::updateCoefficients();
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    SaturatedSVF::setFilterMode (filterMode);
    fillButterworthQTable (cascade.qTable);
    reset();
}

void SaturatedSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
    // Each stage starts from its linear solution, as a long silence leaves it: a filter
    // that skipped silence then sounds as one that filtered it.
    for (int k = 0; k < maxStages; ++k)
        guess[k] = 1.0 / (1.0 + K[k] * (double) stageG[k]);
}

bool SaturatedSVF::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2);
}

void SaturatedSVF::flushStates() noexcept
{
    flushTiny (s1);
    flushTiny (s2);
}

void SaturatedSVF::setFilterMode (int mode)
{
    filterMode = mode;
    ModeMix::writeShortTable (mode, modeMix);
    updateCoefficients();   // the output weights follow from the next sample on
}

void SaturatedSVF::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = newResonance;
    // The tanh works on the signal over a headroom of 3, as the other saturating topologies'
    // clippers do: a full-scale signal at low drive passes nearly clean, and "Drive" decides
    // how hard the stages saturate.
    constexpr double saturationHeadroom = 3.0;
    driveGain = shaping::driveGainFromPercent (drive);
    tanhGain = driveGain / saturationHeadroom;
    inverseTanhGain = 1.0 / tanhGain;

    if (updates.isFullUpdateDue())
    {
        cascade.deriveFromKnobs (filterMode, newResonance, slopeDb);
        applyParameters();
    }

    updateCoefficients();
    updates.step();
}

void SaturatedSVF::applyParameters()
{
    cascade.apply (stageA);

    for (int k = cascade.activeStages; k < maxStages; ++k)
    {
        s1[k] *= 0.5;
        s2[k] *= 0.5;
    }

    factorRow = -1;   // the resonance root depends on the stage count
}

float SaturatedSVF::resonanceFactor() noexcept
{
    if (FilterMode::usesShelfSet (filterMode))
        return 1.0f;

    // Whole-cascade resonance gain 10^((3r - 3)/20), shared out as its n-th root per
    // stage from the root table. Read whenever the resonance moves, not only on the
    // 64-call layout refresh, so the knob never lags.
    const int row = juce::jlimit (0, 7, (int) clampSafe (cascade.stageCount, 0.001f, 8.0f) - 1);
    if (row != factorRow || resonance != factorResonance)
    {
        factorRow = row;
        factorResonance = resonance;
        const float gain = std::pow (10.0f, (3.0f * clampSafe (resonance, -100.0f, 100.0f) - 3.0f) / 20.0f);
        const float column = (gain - 0.1f) * 0.05025f;
        const int j = column < 0.0f ? 0 : juce::jmin (255, (int) (juce::jmin (column, 1.0f) * 255.0f + 0.5f));
        cachedFactor = getRootTable()[row * 256 + j];
    }

    return cachedFactor;
}

void SaturatedSVF::updateCoefficients()
{
    const float fc = clampSafe (cutoff, 20.0f, (float) (0.49 * sampleRate));
    const float g = tangentApprox (fc / (float) sampleRate);
    const bool peakMode = filterMode == FilterMode::peak;
    const float factor = resonanceFactor();
    const float peakQ = peakMode ? cascade.peakModeQ() : 0.0f;

    for (int k = 0; k < cascade.activeStages; ++k)   // the layout refresh brings the others in
    {
        const float q = peakMode ? peakQ : cascade.stageQ[k] * factor;
        stageG[k] = g * tolerance[k];
        stageR[k] = juce::jmax (1.0f / (2.0f * q), 0.01f);
        K[k] = 2.0 * stageR[k] + stageG[k];

        const double boost = (double) stageA[k] - 1.0;
        cLP[k] = boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp];
        cBP[k] = (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]) * 2.0 * stageR[k];
        cHP[k] = boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp];
    }
}


double SaturatedSVF::fastTanh (double x) noexcept
{
    // Single precision: the division is the costly step of the stage's solve.
    const float c = (float) juce::jlimit (-4.97, 4.97, x);
    const float c2 = c * c;
    const float t = c * (135135.0f + c2 * (17325.0f + c2 * (378.0f + c2)))
                  / (135135.0f + c2 * (62370.0f + c2 * (3150.0f + 28.0f * c2)));
    return juce::jlimit (-1.0f, 1.0f, t);
}

forcedinline double SaturatedSVF::solveBandPass (int stage, double a, double s1k, double g, double k) noexcept
{
    // With v = (a - k bp) dg, the tanh's argument, the stage equation becomes
    // v + c tanh (v) = e0 with c = k g: one monotonic equation in one unknown.
    const double e0 = (a - k * s1k) * tanhGain;
    const double c = k * g;

    // Fully driven even after the largest possible move of bp: the tanh is at its rail.
    if (std::abs (e0) > 6.0 + c)
    {
        guess[stage] = 1.0 / (1.0 + c);
        return s1k + (e0 > 0.0 ? g : -g) * inverseTanhGain;
    }

    // Start from the solution with the tanh taken as the straight line through its last
    // working point (audio moves little from one sample to the next, so this is mostly
    // close already); Newton only while the residual is above the fast tanh's error.
    const double tolerance = 1.0e-4 * std::abs (e0) + 1.0e-10;   // the fast tanh's own accuracy
    double v = e0 * guess[stage];
    double t = fastTanh (v);
    for (int i = 0; i < 4; ++i)
    {
        const double residual = v + c * t - e0;
        if (std::abs (residual) < tolerance)
            break;
        v -= juce::jlimit (-0.5 * (1.0 + c), 0.5 * (1.0 + c), residual / (1.0 + c * juce::jmax (1.0 - t * t, 0.001)));
        t = fastTanh (v);
    }

    if (std::abs (v + c * t - e0) >= tolerance)
    {
        v = solveWithinBracket (e0, c, tolerance);
        t = fastTanh (v);
    }

    // 1 / (1 + c tanh (v) / v) for the next sample, without dividing twice.
    guess[stage] = std::abs (v) > 1.0e-9 ? v / (v + c * t) : 1.0 / (1.0 + c);
    const double bp = s1k + g * t * inverseTanhGain;
    return isFinite ((float) bp) ? bp : s1k;
}

double SaturatedSVF::solveWithinBracket (double e0, double c, double tolerance) noexcept
{
    // Near Nyquist c grows as g squared, and Newton from a stale start overshoots where the
    // tanh is flat: its steps can end far from the root, and the stage then sent a wrong
    // band-pass (hundreds of times full scale) on down the cascade. The root lies between 0
    // and e0 (v and c tanh (v) share e0's sign) and within c of e0; a step that would leave
    // that bracket halves it instead, so v stays within it and converges.
    double lo = e0 < 0.0 ? e0 : juce::jmax (0.0, e0 - c);
    double hi = e0 < 0.0 ? juce::jmin (0.0, e0 + c) : e0;
    double v = juce::jlimit (lo, hi, e0 / (1.0 + c));
    for (int i = 0; i < maxBracketSteps; ++i)
    {
        const double t = fastTanh (v);
        const double residual = v + c * t - e0;
        if (std::abs (residual) < tolerance)
            break;
        hi = residual > 0.0 ? v : hi;
        lo = residual > 0.0 ? lo : v;
        const double next = v - residual / (1.0 + c * juce::jmax (1.0 - t * t, 0.001));
        v = next > lo && next < hi ? next : 0.5 * (lo + hi);
    }
    return v;
}

float SaturatedSVF::filter (float x) noexcept
{
    constexpr double integratorHeadroom = 6.0;
    const double dry = modeMix[ModeMix::dry];
    double u = x;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const double g = stageG[k];
        const double a = u - s2[k];
        const double bp = solveBandPass (k, a, s1[k], g, K[k]);
        const double hp = a - K[k] * bp;
        const double lp = g * bp + s2[k];

        // Integrators soft-clipped (held at the clipper's peak, about +-5): the state update
        // 2y - s swings up to twice the output, so this leaves a full-scale signal clean.
        s1[k] = 0.999999 * integratorHeadroom * shaping::monotoneClip ((float) ((2.0 * bp - s1[k]) * (1.0 / integratorHeadroom)));
        s2[k] = 0.999999 * integratorHeadroom * shaping::monotoneClip ((float) ((2.0 * lp - s2[k]) * (1.0 / integratorHeadroom)));

        const double out = dry * u + cLP[k] * lp + cBP[k] * bp + cHP[k] * hp;
        const double w = cascade.weight[k];
        // The stage's output amplifier has rails: untouched up to +9 dBFS, it bends towards
        // +12 dBFS, which resonance and boost on a full-scale input (or a high-pass whose
        // tanh has cut the loop's feedback) would otherwise pass.
        u = w * (std::abs (out) > levelguard::knee ? levelguard::guardSample ((float) out) : out) + (1.0 - w) * u;
    }

    return (float) u;
}

float SaturatedSVF::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const float f = clampSafe (hz, 20.0f, 0.499f * rate);
    const double t = tangentApprox (f / rate);
    double product = 1.0;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        if (cascade.weight[k] < 0.001f)
            continue;

        const StageTerms stage { t / (double) stageG[k], stageR[k], cascade.weight[k], modeMix[ModeMix::dry],
                                 cLP[k], cBP[k] / (2.0 * stageR[k]), cHP[k] };
        if (! multiplyStageMagnitude (product, stage))
            break;
    }

    return (float) product;
}
