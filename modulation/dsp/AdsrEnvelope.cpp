#include "AdsrEnvelope.h"

#include <cmath>

namespace
{
constexpr int bisectionSteps = 12;
constexpr float fallbackRate = 44100.0f;

/** Rising quadratic Bezier from 0 to 1; a slope of 0.5 is a straight line. */
float attackCurve (float f, float slope) noexcept { return 2.0f * f * (1.0f - f) * (1.0f - slope) + f * f; }

/** The falling stages run 1 - bend from their start level to their end level. */
float bend (float f, float slope) noexcept { return 2.0f * f * (1.0f - f) * slope + f * f; }

float fraction (float position, float stageMs) noexcept { return juce::jlimit (0.0f, 1.0f, position / stageMs); }

float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

// The level within each moving stage at a position (ms into the stage).
template <typename Shape>
float attackLevel (float position, const Shape& shape) noexcept
{
    return attackCurve (fraction (position, shape.attackMs), shape.attackSlope);
}

template <typename Shape>
float decayLevel (float position, const Shape& shape) noexcept
{
    return (1.0f - bend (fraction (position, shape.decayMs), shape.decaySlope)) * (1.0f - shape.sustain) + shape.sustain;
}

template <typename Shape>
float releaseLevel (float position, const Shape& shape, float startLevel) noexcept
{
    return (1.0f - bend (fraction (position, shape.releaseMs), shape.releaseSlope)) * startLevel;
}

/** Applies a moving stage's curve sample by sample while the stage lasts, with the same
    arithmetic as stepping one sample at a time (position += ms per sample, then the level).
    Returns how many samples it applied and leaves position and level at the last of them. */
template <typename LevelAt>
int applyCurveWhileInStage (float* const* channels, int numChannels, int count, float stageMs, float msPerSample,
                            float& position, float& level, LevelAt levelAt) noexcept
{
    int k = 0;
    for (; k < count; ++k)
    {
        const float next = position + msPerSample;
        if (next >= stageMs)
            break;
        position = next;
        level = levelAt (position);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][k] *= level;
    }
    return k;
}
} // namespace

AdsrEnvelope::AdsrEnvelope() noexcept
{
    setSettings (Settings());
}

AdsrEnvelope::AdsrEnvelope (const Settings& settings) noexcept
{
    setSettings (settings);
}

void AdsrEnvelope::setSettings (const Settings& settings) noexcept
{
    // Stage times are kept at or above minStageMs, so fractions never divide by zero.
    const auto atLeastMin = [] (float ms) { return juce::jmax (minStageMs, finiteOr (ms, minStageMs)); };
    const auto slope = [] (float value) { return juce::jlimit (0.0f, 1.0f, finiteOr (value, 0.5f)); };
    const float rate = settings.sampleRate > 0.0f && std::isfinite (settings.sampleRate) ? settings.sampleRate : fallbackRate;

    shape = { atLeastMin (settings.attackMs), atLeastMin (settings.decayMs), atLeastMin (settings.releaseMs),
              juce::jlimit (0.0f, 1.0f, finiteOr (settings.sustain, 0.0f)),
              slope (settings.attackSlope), slope (settings.decaySlope), slope (settings.releaseSlope),
              1000.0f / rate };
}

void AdsrEnvelope::putOut (Run& run, float level) noexcept
{
    run.level = level;
    run.hasLevel = true;
}

//==============================================================================
float AdsrEnvelope::levelOf (const Run& run) const noexcept
{
    switch (run.stage)
    {
        case attack:  return attackLevel (run.position, shape);
        case decay:   return decayLevel (run.position, shape);
        case sustain: return shape.sustain;
        case release: return releaseLevel (run.position, shape, finiteOr (run.releaseLevel, 0.0f));
        default:      return 0.0f;
    }
}

float AdsrEnvelope::timeForLevel (const Run& run) const noexcept
{
    const float level = finiteOr (run.level, 0.0f);

    const auto search = [] (float stageMs, auto&& curve, bool rising)
    {
        // The curves are monotonic, so bisection finds where they cross the level.
        float lo = 0.0f, hi = stageMs;
        for (int i = 0; i < bisectionSteps; ++i)
        {
            const float mid = (lo + hi) * 0.5f;
            const bool past = rising ? curve (mid) > 0.0f : curve (mid) < 0.0f;
            (past ? hi : lo) = mid;
        }
        const float atLo = curve (lo), atHi = curve (hi);
        const bool bracketed = rising ? atLo < atHi : atLo > atHi;
        return bracketed ? lo + (0.0f - atLo) / (atHi - atLo) * (hi - lo) : lo;
    };

    if (run.stage == attack)
    {
        if (level <= 0.001f) return 0.0f;
        if (level >= 0.999f) return shape.attackMs;
        return search (shape.attackMs, [&] (float ms) { return attackCurve (ms / shape.attackMs, shape.attackSlope) - level; }, true);
    }

    if (run.stage == release)
    {
        const float from = finiteOr (run.releaseLevel, 0.0f);
        if (level >= 0.999f * from) return 0.0f;
        if (level <= 0.001f) return shape.releaseMs;
        return search (shape.releaseMs, [&] (float ms) { return (1.0f - bend (ms / shape.releaseMs, shape.releaseSlope)) * from - level; }, false);
    }

    return 0.0f;
}

//==============================================================================
void AdsrEnvelope::noteOn (Run& run, bool restart) const noexcept
{
    run.stage = attack;
    run.gate = true;

    if (restart)
    {
        run.position = 0.0f;
        putOut (run, 0.0f);
    }
    else
    {
        run.position = timeForLevel (run);
    }
}

void AdsrEnvelope::noteOff (Run& run, bool withRelease) const noexcept
{
    if (! withRelease)
    {
        putOut (run, 0.0f);
        run.stage = idle;
        run.position = 0.0f;
        run.gate = false;
        return;
    }

    if (run.stage == release)
        return;

    run.releaseLevel = run.level;
    run.stage = release;
    run.position = timeForLevel (run);
}

void AdsrEnvelope::step (Run& run, float ms) const noexcept
{
    run.position = finiteOr (run.position, 0.0f) + ms;

    // Each pass leaves a stage or stops, so this runs at most three times.
    for (;;)
    {
        if (run.stage == attack && run.position >= shape.attackMs)
        {
            run.position -= shape.attackMs;
            run.stage = decay;
        }
        else if (run.stage == decay && run.position >= shape.decayMs)
        {
            run.position -= shape.decayMs;
            run.stage = sustain;
        }
        else if (run.stage == release && run.position >= shape.releaseMs)
        {
            run.stage = idle;
            run.position = 0.0f;
            run.gate = false;
            putOut (run, 0.0f);
            return;
        }
        else
        {
            if (run.stage == idle)
                run.gate = false;
            return;
        }
    }
}

float AdsrEnvelope::advance (Run& run, int numSamples) const noexcept
{
    if (run.stage == idle)
        return 0.0f;

    step (run, (float) numSamples * shape.msPerSample);
    const float level = levelOf (run);
    putOut (run, level);
    return level;
}

//==============================================================================
void AdsrEnvelope::apply (Run& run, juce::AudioBuffer<float>& buffer) const noexcept
{
    buffer.setNotClear();
    if (run.level == 0.0f && run.stage == idle)
    {
        buffer.clear();
        return;
    }

    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    const auto applyGain = [&] (int from, int count, float gain)
    {
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, from), gain, count);
    };

    for (int k = 0; k < n;)
    {
        // The level holds from here to the buffer's end: the sustain, a decay to a full sustain
        // (1 all the way), or the end of a release. One gain for the stretch, the same values
        // as a level per sample.
        if (holdsLevelsInOneGo && run.stage == idle)
        {
            applyGain (k, n - k, 0.0f);
            break;
        }
        if (holdsLevelsInOneGo && (run.stage == sustain || (run.stage == decay && shape.sustain == 1.0f)))
        {
            stepSamples (run, n - k);
            putOut (run, shape.sustain);
            applyGain (k, n - k, shape.sustain);
            break;
        }

        if (holdsLevelsInOneGo)
            if (const int applied = applyMovingStage (run, buffer, k, channels); applied > 0)
            {
                k += applied;
                continue;
            }

        const float gain = advance (run, 1);
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[k] *= gain;
        ++k;
    }
}

int AdsrEnvelope::applyMovingStage (Run& run, juce::AudioBuffer<float>& buffer, int from, int numChannels) const noexcept
{
    // Up to the sample that ends the stage, which the per-sample step takes (with its stage change).
    if (! std::isfinite (run.position))
        return 0;

    float* channels[2] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch, from);
    const int count = buffer.getNumSamples() - from;
    float position = run.position, level = 0.0f;
    int applied = 0;
    const auto& s = shape;
    switch (run.stage)
    {
        case attack:
            applied = applyCurveWhileInStage (channels, numChannels, count, s.attackMs, s.msPerSample, position, level,
                                              [&s] (float p) { return attackLevel (p, s); });
            break;
        case decay:
            applied = applyCurveWhileInStage (channels, numChannels, count, s.decayMs, s.msPerSample, position, level,
                                              [&s] (float p) { return decayLevel (p, s); });
            break;
        case release:
        {
            const float startLevel = finiteOr (run.releaseLevel, 0.0f);
            applied = applyCurveWhileInStage (channels, numChannels, count, s.releaseMs, s.msPerSample, position, level,
                                              [&s, startLevel] (float p) { return releaseLevel (p, s, startLevel); });
            break;
        }
        default:
            return 0;
    }
    if (applied > 0)
    {
        run.position = position;
        putOut (run, level);
    }
    return applied;
}

void AdsrEnvelope::stepSamples (Run& run, int numSamples) const noexcept
{
    int stepped = 0;
    while (stepped < numSamples && run.stage != idle)
    {
        // The sustain has no end and no level that depends on the position: move it on at once.
        if (run.stage == sustain)
        {
            run.position = finiteOr (run.position, 0.0f) + shape.msPerSample * (float) (numSamples - stepped);
            return;
        }

        // Within a stage only the position moves: add it up here, sample by sample as step()
        // would, and leave each stage change to step().
        const float stageEnd = run.stage == attack ? shape.attackMs
                             : run.stage == decay ? shape.decayMs
                                                  : shape.releaseMs;
        float position = run.position;
        if (stageEnd > 0.0f && std::isfinite (position))
            for (; stepped < numSamples && position + shape.msPerSample < stageEnd; ++stepped)
                position += shape.msPerSample;
        run.position = position;

        if (stepped < numSamples)
        {
            step (run, shape.msPerSample);
            ++stepped;
        }
    }
}

void AdsrEnvelope::applyToSilence (Run& run, int numSamples) const noexcept
{
    if (run.level == 0.0f && run.stage == idle)
        return;

    // The level depends on the stage and position only, so the last sample's level is the one
    // that stays.
    if (numSamples > 0 && run.stage != idle)
    {
        stepSamples (run, numSamples);
        putOut (run, levelOf (run));
    }
}
