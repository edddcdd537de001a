/*
 * Turns the input level into a smoothed 0..1 modulation signal. For each output sample, process()
 * converts the input to decibels, maps it through the window, holds peaks, and moves the envelope
 * towards the result by a fraction that depends on direction. The envelope, the last target and
 * the hold count live in the ModState between blocks, so the follower continues smoothly from one
 * block to the next. The window bounds are atomics and may change while a block runs.
 */
#include "modulation/EnvFollMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "modulation/ModulatorParams.h"

#include <cmath>

using modparams::finiteOr;

namespace
{
constexpr float silenceDb = -100.0f;

MidiParam* addTime (ObjectWithParamArray& holder, const juce::String& name, const juce::String& shortName,
                    float start, float end, float normalisedDefault)
{
    auto* param = modparams::add (holder, name, start, end, "ms");
    param->setSkew (0.3);
    param->setDefaultValue (normalisedDefault, true);
    param->setName (shortName);
    return param;
}

MidiParam* addSlope (ObjectWithParamArray& holder, const juce::String& name, float normalisedDefault)
{
    auto* param = modparams::add (holder, name, -100.0f, 100.0f, "%");
    param->setDefaultValue (normalisedDefault, true);
    // The start value is separate from the default: 0.5 of -100..100 is 0 %, while a default of
    // 0.3 is -40 %.
    param->setNormalisedValue (0.5f, false, 0.0);
    param->setName ("slope");
    return param;
}

float decibelsOf (float sample) noexcept
{
    const float magnitude = std::abs (sample);
    // Written as a negated test so that NaN fails it too. Zero would give a logarithm of minus
    // infinity.
    if (! (magnitude > 0.0f) || ! std::isfinite (magnitude))
        return silenceDb;
    // A sample of 0.5 gives about -6 dB, and one of 0.000001 would give -120 dB but is raised to
    // the -100 dB floor.
    return std::max (silenceDb, 20.0f * std::log10 (magnitude));
}
} // namespace

EnvFollMod::EnvFollMod()
    : AutoMod (envelopeFollowerType)
{
    attackParam = addTime (*this, "Attack", "A", 0.1f, 6000.0f, 0.05f);
    attackParam->setNormalisedValue (0.3f, false, 0.0);
    releaseParam = addTime (*this, "Release", "R", 1.0f, 5000.0f, 0.3f);
    releaseParam->setPlainValue (500.0f);
    attackSlopeParam = addSlope (*this, "Attack Slope", 0.3f);
    releaseSlopeParam = addSlope (*this, "Release Slope", 0.7f);
    holdParam = addTime (*this, "Hold", "hold", 0.1f, 100.0f, 0.05f);
    holdParam->setNormalisedValue (0.3f, false, 0.0);

    createOwnState();
}

EnvFollMod::~EnvFollMod()
{
    // Weak references are cut before the members go, so a holder sees null instead of a
    // half-destroyed object.
    masterReference.clear();
}

//==============================================================================
float EnvFollMod::coefficientFor (float ms, float sampleRate) noexcept
{
    // A coefficient of 1 makes the envelope jump straight to its target. The negated tests send
    // NaN here as well.
    if (! (ms > 0.01f) || ! (sampleRate > 0.0f))
        return 1.0f;
    // One-pole smoothing: after the given time the envelope has covered about 63 % of a step. For
    // 10 ms at 48000 Hz that is 480 samples, so the coefficient is 1 - exp(-1/480), about 0.0021.
    const float coefficient = 1.0f - std::exp (-1.0f / (ms * sampleRate * 0.001f));
    return std::isfinite (coefficient) ? juce::jlimit (0.0f, 1.0f, coefficient) : 1.0f;
}

float EnvFollMod::targetFor (float decibels) const noexcept
{
    // Each bound is loaded once, so a change by the editor cannot alter it halfway through the
    // formula.
    const float a = finiteOr (envRangeMin.load(), -60.0f);
    const float b = finiteOr (envRangeMax.load(), 0.0f);
    const float low = std::min (a, b), high = std::max (a, b);

    // A window without width is a threshold.
    if (! (high - low > 1.0e-6f))
        return decibels >= high ? 1.0f : 0.0f;
    // With the window at -60..0 dB, a level of -15 dB gives 45 / 60 = 0.75.
    return juce::jlimit (0.0f, 1.0f, (decibels - low) / (high - low));
}

void EnvFollMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    const float sampleRate = sharedData->getSampleRate();
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        return;

    auto& state = *statePtr;
    // The envelope feeds back into itself, so a NaN left in the state would otherwise persist
    // through all later blocks.
    float envelope = juce::jlimit (0.0f, 1.0f, finiteOr (state.phase, 0.0f));
    float previous = juce::jlimit (0.0f, 1.0f, finiteOr (state.lastTarget, 0.0f));
    int hold = (int) juce::jlimit (0.0f, 1.0e7f, finiteOr (state.holdCounter, 0.0f));

    const float attack = coefficientFor (attackParam->getPlainValue(), sampleRate);
    const float release = coefficientFor (releaseParam->getPlainValue(), sampleRate);
    // 10 ms at 48000 Hz is 480 samples. The limit of 1.0e7 keeps the count exact when it is stored
    // as a float in the state.
    const int holdSamples = (int) juce::jlimit (0.0f, 1.0e7f, finiteOr (holdParam->getPlainValue() * sampleRate * 0.001f, 0.0f));

    state.setOutputSize (state.numSamples);
    const int perSampleInputs = state.inputSamples.size();
    const float blockTarget = targetFor (decibelsOf (state.inputLevel));

    for (int k = 0; k < state.output.size(); ++k)
    {
        // Output samples beyond the supplied input samples use the level of the whole block.
        float target = k < perSampleInputs ? targetFor (decibelsOf (state.inputSamples.getUnchecked (k))) : blockTarget;

        // Peak hold: a fall waits holdSamples before the release starts.
        if (target >= previous)
            hold = holdSamples;
        else if (hold > 0)
        {
            --hold;
            // Holding the target also keeps previous at the peak, so the next sample is compared
            // with the peak and not with the fallen level. With holdSamples at 3, targets 1, 0.2,
            // 0.2, 0.2, 0.2 act as 1, 1, 1, 1, 0.2.
            target = previous;
        }

        // The coefficient is at most 1, so the envelope approaches the target without passing it.
        envelope = juce::jlimit (0.0f, 1.0f, envelope + (target - envelope) * (target > envelope ? attack : release));
        state.output.setUnchecked (k, envelope);
        previous = target;
    }

    state.phase = envelope;
    state.lastTarget = previous;
    state.holdCounter = (float) hold;

    pushDisplayValue (statePtr);
}

//==============================================================================
void EnvFollMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam, rangeParam, syncParam })
        param->loadState (tree);

    const auto number = [&tree] (const char* key, float fallback)
    {
        return finiteOr ((float) (double) tree.getProperty (key, (double) fallback), fallback);
    };

    // Each bound pushes the other along, so the window stays in order (it may close to a threshold).
    envRangeMin = number ("envRange_min", -60.0f);
    // Stored bounds of -20 and -40 end as a threshold at -40: the minimum becomes -20, then the
    // maximum of -40 pulls it down.
    if (envRangeMin.load() > envRangeMax.load())
        envRangeMax = envRangeMin.load();
    envRangeMax = number ("envRange_max", 0.0f);
    if (envRangeMax.load() < envRangeMin.load())
        envRangeMin = envRangeMax.load();
}

void EnvFollMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam, rangeParam, syncParam })
        param->saveState (tree);

    tree.setProperty (ID::envRange_min, (double) envRangeMin.load(), nullptr);
    tree.setProperty (ID::envRange_max, (double) envRangeMax.load(), nullptr);
}
