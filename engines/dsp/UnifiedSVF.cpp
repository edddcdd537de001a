#include "engines/dsp/UnifiedSVF.h"
#include "engines/dsp/TopologyShaping.h"

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}

void UnifiedSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

bool UnifiedSVF::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2);
}

void UnifiedSVF::flushStates() noexcept
{
    flushTiny (s1);
    flushTiny (s2);
}

void UnifiedSVF::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    shelfSet = FilterMode::usesShelfSet (filterMode);
    resonance = shelfSet ? shaping::qFromShape (drive) : clampSafe (newResonance, 0.01f, 10.0f);
    boostDb = shelfSet ? clampSafe (newResonance, -48.0f, 48.0f) : 0.0f;
    drivePercent = shelfSet ? 0.0f : clampSafe (drive, 0.0f, 100.0f);
    stageCount = clampSafe (slopeDb / 12.0f, 1.0f, (float) maxStages);
    updateCoefficients();
}

void UnifiedSVF::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const double fc = clampSafe (cutoff, 20.0f, (float) (0.48 * sampleRate));
    g = tangentApprox ((float) (fc / sampleRate));
    stages = juce::jmax (1, (int) std::ceil (stageCount - 1.0e-4f));
    wholeStages = juce::jmin ((int) stageCount, stages);
    fraction = juce::jlimit (0.0, 1.0, (double) stageCount - wholeStages);

    // The chain's resonance shared out over its stages, each stage's damping widened by
    // the bandwidth factor of n cascaded sections while the resonance is low.
    const double single = resonance > 0.01f ? juce::jmax (0.05, 1.0 / (2.0 * resonance)) : 1.0;
    const double c = stages > 1 ? 1.0 / std::sqrt (std::pow (2.0, 1.0 / stages) - 1.0) : 1.0;
    const double widen = 1.0 + (c - 1.0) / (1.0 + std::pow (resonance / 0.707, 2.0));
    k = juce::jmax (0.05, 0.5 * std::pow (2.0 * single, 1.0 / stages) * widen);
    d = 1.0 + 2.0 * k * g + g * g;

    // Mode outputs of one stage; shelves and peak each carry their share of the boost.
    const double share = std::pow (10.0, boostDb / (20.0 * stageCount)) - 1.0;
    weights = {};
    switch (filterMode)
    {
        case FilterMode::highPass:  weights = { 0.0, 0.0, 0.0, 1.0 }; break;
        case FilterMode::bandPass:  weights = { 0.0, 0.0, 2.0 * k, 0.0 }; break;
        case FilterMode::notch:     weights = { 0.0, 1.0, 0.0, 1.0 }; break;
        case FilterMode::lowShelf:  weights = { 1.0, share, 0.0, 0.0 }; break;
        case FilterMode::highShelf: weights = { 1.0, 0.0, 0.0, share }; break;
        case FilterMode::peak:      weights = { 1.0, 0.0, share * 2.0 * k, 0.0 }; break;
        default:                    break;   // low-pass
    }

    // Feedback 0.2 .. 0.995 over the drive's travel, even in the loop's lift 1/(1 - m)
    // (2 dB .. 46 dB), scaled into what keeps the loop stable: one stage always is;
    // longer chains keep a margin below the small-gain bound of their resonance peak.
    const double liftDb = 1.9382 + (46.0206 - 1.9382) * drivePercent * 0.01;
    const double amount = 1.0 - std::pow (10.0, -liftDb / 20.0);
    const double peak = k < 0.7071 ? 1.0 / (2.0 * k * std::sqrt (1.0 - k * k)) : 1.0;   // one low-pass section
    const double limit = stages == 1 ? 0.995 : juce::jmin (0.995, 0.8 / std::pow (peak, stages));
    feedback = shelfSet ? 0.0 : amount * limit / 0.995;

    inverseD = 1.0 / d;
    stageGain = weights.dry + (weights.hp + weights.bp * g + weights.lp * g * g) * inverseD;
    lowPassGain = g * g * inverseD;
    loopGain = lowPassGain * std::pow (stageGain, stages - 1);
    inverseLoop = 1.0 / (1.0 + feedback * loopGain);
}

float UnifiedSVF::filter (float x) noexcept
{
    // Every stage is linear in its input: hp = u / d + hp0 and so on, where the parts
    // hp0, bp0, lp0 come from the states alone. They need no pass through the chain, so
    // the feedback's state part and the chain itself are two short recurrences.
    double hp0[maxStages], bp0[maxStages], lp0[maxStages], carry[maxStages];
    for (int i = 0; i < stages; ++i)
    {
        hp0[i] = (-s2[i] - (2.0 * k + g) * s1[i]) * inverseD;
        bp0[i] = g * hp0[i] + s1[i];
        lp0[i] = g * bp0[i] + s2[i];
        carry[i] = weights.lp * lp0[i] + weights.bp * bp0[i] + weights.hp * hp0[i];
    }

    // The fed-back low-pass with a silent chain input, then the loop solved for the input
    // and what is fed back soft-limited.
    double silentInput = 0.0;
    for (int i = 0; i < stages - 1; ++i)
        silentInput = stageGain * silentInput + carry[i];
    const double lpLast = lowPassGain * silentInput + lp0[stages - 1];
    const double solved = (x - feedback * lpLast) * inverseLoop;
    double u = x - shaping::saturate ((float) (x - solved), 1.0f);

    double previous = x;
    for (int i = 0; i < stages; ++i)
    {
        const double hp = u * inverseD + hp0[i];
        const double bp = g * hp + s1[i];
        const double lp = g * bp + s2[i];
        s1[i] = 2.0 * bp - s1[i];
        s2[i] = (2.0 * lp - s2[i]) * 0.999999;
        previous = u;
        u = weights.of (u, lp, bp, hp);
    }

    // A partial last stage blends between the last two stage outputs.
    if (fraction > 0.0 && wholeStages < stages)
        return (float) ((1.0 - fraction) * previous + fraction * u);

    return (float) u;
}

float UnifiedSVF::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The exact small-signal response of the closed loop, as it is heard.
    const double top = 0.48 * rate;
    const double gr = tangentApprox ((float) (clampSafe (cutoff, 20.0f, (float) top) / rate));
    const auto r = shaping::sectionResponse (hz, rate, gr, 2.0 * k);
    const auto stage = weights.dry + weights.lp * r.lp + weights.bp * r.bp + weights.hp * r.hp;
    const auto toLast = std::pow (stage, stages - 1);
    const auto input = 1.0 / (1.0 + feedback * r.lp * toLast);
    const auto last = input * toLast * stage;
    const auto h = fraction > 0.0 && wholeStages < stages ? input * toLast * (1.0 - fraction + fraction * stage) : last;
    return (float) std::abs (h);
}
