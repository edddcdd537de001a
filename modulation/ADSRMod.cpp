#include "modulation/ADSRMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "modulation/TransportTerms.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float fallbackRate = 44100.0f;
constexpr int bisectionSteps = 12;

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

float lastOutput (const AutoMod::ModState& state) noexcept
{
    return state.output.isEmpty() ? 0.0f : state.output.getLast();
}

/** The storage was reserved for a full block, so adding the first value never allocates. */
void setLastOutput (AutoMod::ModState& state, float level) noexcept
{
    if (state.output.isEmpty())
        state.output.add (level);
    else
        state.output.getReference (state.output.size() - 1) = level;
}

MidiParam* addParam (ObjectWithParamArray& holder, const juce::String& name, float start, float end, const juce::String& units)
{
    auto* param = holder.params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    param->setUnits (units);
    return param;
}

MidiParam* addTime (ObjectWithParamArray& holder, const juce::String& name, float start, float end,
                    float defaultProportion)
{
    auto* param = addParam (holder, name, start, end, "ms");
    param->setSkew (0.3);
    param->setDefaultValue (defaultProportion, true);
    return param;
}

MidiParam* addSlope (ObjectWithParamArray& holder, const juce::String& name, float defaultProportion)
{
    auto* param = addParam (holder, name, -100.0f, 100.0f, "%");
    param->setDefaultValue (defaultProportion, true);
    param->setNormalisedValue (0.5f, false, 0.0);
    return param;
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
    : AutoMod (adsrType)
{
    for (auto& units : timeUnits)
        units = Units::milliseconds;

    attackParam = addTime (*this, "Attack", 0.1f, 6000.0f, 0.05f);
    attackParam->setNormalisedValue (0.3f, false, 0.0);
    decayParam = addTime (*this, "Decay", 0.1f, 5000.0f, 0.1f);
    decayParam->setNormalisedValue (0.3f, false, 0.0);

    sustainParam = addParam (*this, "Sustain", 0.0f, 100.0f, "%");
    sustainParam->setDefaultValue (0.5f, true);
    sustainParam->setPlainValue (50.0f);

    releaseParam = addTime (*this, "Release", 1.0f, 5000.0f, 0.3f);
    releaseParam->setPlainValue (500.0f);

    attackSlopeParam = addSlope (*this, "Attack Slope", 0.3f);
    decaySlopeParam = addSlope (*this, "Decay Slope", 0.7f);
    releaseSlopeParam = addSlope (*this, "Release Slope", 0.7f);

    createOwnState();

    listenToParameters();
    updateTimes();
}

ADSRMod::~ADSRMod()
{
    masterReference.clear();
    for (auto* param : ownParams())
        param->removeChangeListener (this);
}

std::array<MidiParam*, 7> ADSRMod::ownParams() const noexcept
{
    return { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam };
}

void ADSRMod::listenToParameters()
{
    const auto registerWith = [] (ADSRMod& envelope)
    {
        for (auto* param : envelope.ownParams())
            param->addChangeListener (&envelope);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        registerWith (*this);
        return;
    }

    // Listeners are registered on the message thread; the envelope may be gone by then.
    juce::WeakReference<ADSRMod> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, registerWith]
    {
        if (auto* envelope = weakThis.get())
            registerWith (*envelope);
    });
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateTimes();
    sendChangeMessage();
}

//==============================================================================
void ADSRMod::setSampleRate (double rate)
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    ownSampleRate = (float) rate;
    updateTimes();
}

float ADSRMod::getSampleRate() const noexcept
{
    const float own = ownSampleRate.load();
    if (own > 0.0f)
        return own;
    const float shared = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    return shared > 0.0f && std::isfinite (shared) ? shared : fallbackRate;
}

void ADSRMod::readUnits()
{
    const auto timeUnitsOf = [] (const MidiParam& param)
    {
        const auto units = param.getUnits();
        return units == "ms" ? Units::milliseconds : (units == "meas" ? Units::measures : Units::other);
    };
    timeUnits[0] = timeUnitsOf (*attackParam);
    timeUnits[1] = timeUnitsOf (*decayParam);
    timeUnits[2] = timeUnitsOf (*releaseParam);

    const auto units = sustainParam->getUnits();
    sustainUnits = units == "dB" ? Units::decibels : (units == "%" ? Units::percent : Units::other);
}

void ADSRMod::updateTimes()
{
    // Not the audio thread: the transport is the audio thread's; its last reading is ours.
    readUnits();
    computeTimesAt (unpackMeter (meterSeen.load (std::memory_order_acquire)));
}

juce::uint64 ADSRMod::packMeter (const TransportTerms& transport) noexcept
{
    // The tempo and the measure's length in quarter notes, as two floats in one word.
    const float values[2] { (float) transport.tempo, (float) transport.quartersPerMeasure };
    juce::uint64 packed = 0;
    static_assert (sizeof (values) == sizeof (packed));
    std::memcpy (&packed, values, sizeof (packed));
    return packed;
}

TransportTerms ADSRMod::unpackMeter (juce::uint64 packed) noexcept
{
    float values[2] {};
    std::memcpy (values, &packed, sizeof (packed));
    TransportTerms transport;
    if (values[0] > 0.0f && std::isfinite (values[0]))
        transport.tempo = values[0];
    if (values[1] > 0.0f && std::isfinite (values[1]))
        transport.quartersPerMeasure = values[1];
    return transport;
}

void ADSRMod::computeTimes() noexcept
{
    const auto transport = TransportTerms::of (sharedData->playHead);
    meterSeen.store (packMeter (transport), std::memory_order_release);
    computeTimesAt (transport);
}

void ADSRMod::computeTimesAt (const TransportTerms& transport) noexcept
{
    const auto stageTime = [&] (const MidiParam& param, Units units, const std::atomic<float>& previous)
    {
        // Beat mode is read from the value object's mode, an int, rather than its units string.
        if (param.getValueObject()->mode == beatRangeMode)
            units = Units::measures;

        const double value = param.getPlainValue();
        double ms;
        if (units == Units::milliseconds)
            ms = value;
        else if (units == Units::measures)
            ms = transport.measuresToMs (value);
        else
            return previous.load();

        return std::isfinite (ms) ? juce::jlimit (minStageMs, maxStageMs, (float) ms) : previous.load();
    };

    attackMs = stageTime (*attackParam, timeUnits[0], attackMs);
    decayMs = stageTime (*decayParam, timeUnits[1], decayMs);
    releaseMs = stageTime (*releaseParam, timeUnits[2], releaseMs);

    const float value = sustainParam->getPlainValue();
    float level = value;
    if (sustainUnits == Units::decibels)
        level = value > -100.0f ? std::pow (10.0f, value * 0.05f) : 0.0f;
    else if (sustainUnits == Units::percent)
        level = value / 100.0f;

    level = juce::jlimit (0.0f, 1.0f, finiteOr (level, sustainLevel.load()));
    if (level != sustainLevel.load())
        sustainLevel = level;
}

ADSRMod::Shape ADSRMod::takeShape() const noexcept
{
    // Stage times are kept at or above minStageMs, so fractions never divide by zero.
    const auto atLeastMin = [] (const std::atomic<float>& ms) { return juce::jmax (minStageMs, finiteOr (ms.load(), minStageMs)); };
    const auto slope = [] (const MidiParam* param) { return juce::jlimit (0.0f, 1.0f, finiteOr (param->getNormalisedValue(), 0.5f)); };

    return { atLeastMin (attackMs), atLeastMin (decayMs), atLeastMin (releaseMs),
             juce::jlimit (0.0f, 1.0f, finiteOr (sustainLevel.load(), 0.0f)),
             slope (attackSlopeParam), slope (decaySlopeParam), slope (releaseSlopeParam),
             1000.0f / getSampleRate() };
}

//==============================================================================
float ADSRMod::levelFor (const ModState& state, const Shape& shape) const noexcept
{
    switch (state.stage)
    {
        case attack:  return attackLevel (state.position, shape);
        case decay:   return decayLevel (state.position, shape);
        case sustain: return shape.sustain;
        case release: return releaseLevel (state.position, shape, finiteOr (state.releaseLevel, 0.0f));
        default:      return 0.0f;
    }
}

float ADSRMod::getLevel (const ModState& state) const noexcept
{
    return levelFor (state, takeShape());
}

float ADSRMod::timeForLevel (const ModState& state) const noexcept
{
    return timeForLevel (state, takeShape());
}

float ADSRMod::timeForLevel (const ModState& state, const Shape& shape) const noexcept
{
    const float level = finiteOr (lastOutput (state), 0.0f);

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

    if (state.stage == attack)
    {
        if (level <= 0.001f) return 0.0f;
        if (level >= 0.999f) return shape.attackMs;
        return search (shape.attackMs, [&] (float ms) { return attackCurve (ms / shape.attackMs, shape.attackSlope) - level; }, true);
    }

    if (state.stage == release)
    {
        const float from = finiteOr (state.releaseLevel, 0.0f);
        if (level >= 0.999f * from) return 0.0f;
        if (level <= 0.001f) return shape.releaseMs;
        return search (shape.releaseMs, [&] (float ms) { return (1.0f - bend (ms / shape.releaseMs, shape.releaseSlope)) * from - level; }, false);
    }

    return 0.0f;
}

void ADSRMod::step (ModState& state, const Shape& shape, float ms) noexcept
{
    state.position = finiteOr (state.position, 0.0f) + ms;

    // Each pass leaves a stage or stops, so this runs at most three times.
    for (;;)
    {
        if (state.stage == attack && state.position >= shape.attackMs)
        {
            state.position -= shape.attackMs;
            state.stage = decay;
        }
        else if (state.stage == decay && state.position >= shape.decayMs)
        {
            state.position -= shape.decayMs;
            state.stage = sustain;
        }
        else if (state.stage == release && state.position >= shape.releaseMs)
        {
            state.stage = idle;
            state.position = 0.0f;
            state.gate = false;
            setLastOutput (state, 0.0f);
            return;
        }
        else
        {
            if (state.stage == idle)
                state.gate = false;
            return;
        }
    }
}

//==============================================================================
void ADSRMod::startNote (ModState& state, const Shape& shape, bool restart) noexcept
{
    state.stage = attack;
    state.gate = true;

    if (restart)
    {
        state.sampleCount = 0;
        state.position = 0.0f;
        setLastOutput (state, 0.0f);
    }
    else
    {
        state.position = timeForLevel (state, shape);
    }
}

void ADSRMod::noteOn (bool restart, ModState::Ptr state)
{
    auto* target = state != nullptr ? state.get() : currentState.get();
    if (target != nullptr)
        startNote (*target, takeShape(), restart);
}

void ADSRMod::noteOff (bool withRelease)
{
    auto* state = currentState.get();
    if (state == nullptr)
        return;

    if (! withRelease)
    {
        setLastOutput (*state, 0.0f);
        state->stage = idle;
        state->position = 0.0f;
        state->gate = false;
        return;
    }

    if (state->stage == release)
        return;

    state->releaseLevel = lastOutput (*state);
    state->stage = release;
    state->position = timeForLevel (*state, takeShape());
}

void ADSRMod::trigger (ModState::Ptr state, bool restart)
{
    if (isEnabled() && getType() != emptyType)
    {
        if (state != nullptr)
            makeStateCurrent (state.get());
        noteOn (restart, state);
    }
    else if (state != nullptr)
    {
        state->gate = false;
        state->position = 0.0f;
    }
}

void ADSRMod::trigger (bool restart)
{
    if (isEnabled() && getType() != emptyType)
        noteOn (restart, nullptr);
}

//==============================================================================
void ADSRMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    computeTimes();
    const Shape shape = takeShape();

    const float input = finiteOr (state.inputLevel, 0.0f);
    const float threshold = triggerLevel.load();
    lastInputLevel = input;

    if (input > threshold && (! state.gate || state.stage == idle || state.stage == release))
    {
        startNote (state, shape, true);
        makeStateCurrent (statePtr.get());
    }
    else if (state.gate && state.stage >= attack && state.stage <= sustain && input < threshold)
    {
        state.stage = release;
        state.releaseLevel = lastOutput (state);
        state.position = 0.0f;
    }

    if (state.gate)
    {
        state.setOutputSize (state.numSamples);
        for (auto& sample : state.output)
        {
            step (state, shape, shape.msPerSample);
            sample = state.gate ? levelFor (state, shape) : 0.0f;
        }
    }

    if (! state.gate)
        state.stage = idle;

    pushDisplayValue (statePtr);
}

float ADSRMod::advance (int numSamples)
{
    const float level = advance (takeShape(), numSamples);
    pushDisplayValue (currentState);
    return level;
}

float ADSRMod::advance (const Shape& shape, int numSamples) noexcept
{
    auto* state = currentState.get();
    if (state == nullptr || state->stage == idle)
        return 0.0f;

    step (*state, shape, (float) numSamples * shape.msPerSample);
    const float level = levelFor (*state, shape);
    setLastOutput (*state, level);
    return level;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    computeTimes();
    const Shape shape = takeShape();
    buffer.setNotClear();

    auto* state = currentState.get();
    if (state == nullptr || (lastOutput (*state) == 0.0f && state->stage == idle))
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
        if (holdsLevelsInOneGo && state->stage == idle)
        {
            applyGain (k, n - k, 0.0f);
            break;
        }
        if (holdsLevelsInOneGo && (state->stage == sustain || (state->stage == decay && shape.sustain == 1.0f)))
        {
            stepSamples (*state, shape, n - k);
            setLastOutput (*state, shape.sustain);
            applyGain (k, n - k, shape.sustain);
            break;
        }

        if (holdsLevelsInOneGo)
            if (const int applied = applyMovingStage (*state, shape, buffer, k, channels); applied > 0)
            {
                k += applied;
                continue;
            }

        const float gain = advance (shape, 1);
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[k] *= gain;
        ++k;
    }

    // One display value per buffer: per-sample values would fill the display queue within
    // 100 samples and leave it showing the start of the buffer.
    pushDisplayValue (state);
}

int ADSRMod::applyMovingStage (ModState& state, const Shape& shape, juce::AudioBuffer<float>& buffer, int from,
                               int numChannels) noexcept
{
    // Up to the sample that ends the stage, which the per-sample step takes (with its stage change).
    if (! std::isfinite (state.position))
        return 0;

    float* channels[2] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch, from);
    const int count = buffer.getNumSamples() - from;
    float position = state.position, level = 0.0f;
    int applied = 0;
    switch (state.stage)
    {
        case attack:
            applied = applyCurveWhileInStage (channels, numChannels, count, shape.attackMs, shape.msPerSample, position, level,
                                              [&shape] (float p) { return attackLevel (p, shape); });
            break;
        case decay:
            applied = applyCurveWhileInStage (channels, numChannels, count, shape.decayMs, shape.msPerSample, position, level,
                                              [&shape] (float p) { return decayLevel (p, shape); });
            break;
        case release:
        {
            const float startLevel = finiteOr (state.releaseLevel, 0.0f);
            applied = applyCurveWhileInStage (channels, numChannels, count, shape.releaseMs, shape.msPerSample, position, level,
                                              [&shape, startLevel] (float p) { return releaseLevel (p, shape, startLevel); });
            break;
        }
        default:
            return 0;
    }
    if (applied > 0)
    {
        state.position = position;
        setLastOutput (state, level);
    }
    return applied;
}

void ADSRMod::stepSamples (ModState& state, const Shape& shape, int numSamples) noexcept
{
    int stepped = 0;
    while (stepped < numSamples && state.stage != idle)
    {
        // The sustain has no end and no level that depends on the position: move it on at once.
        if (state.stage == sustain)
        {
            state.position = finiteOr (state.position, 0.0f) + shape.msPerSample * (float) (numSamples - stepped);
            return;
        }

        // Within a stage only the position moves: add it up here, sample by sample as step()
        // would, and leave each stage change to step().
        const float stageEnd = state.stage == attack ? shape.attackMs
                             : state.stage == decay ? shape.decayMs
                                                    : shape.releaseMs;
        float position = state.position;
        if (stageEnd > 0.0f && std::isfinite (position))
            for (; stepped < numSamples && position + shape.msPerSample < stageEnd; ++stepped)
                position += shape.msPerSample;
        state.position = position;

        if (stepped < numSamples)
        {
            step (state, shape, shape.msPerSample);
            ++stepped;
        }
    }
}

void ADSRMod::applyToSilence (int numSamples)
{
    computeTimes();
    const Shape shape = takeShape();

    auto* state = currentState.get();
    if (state == nullptr || (lastOutput (*state) == 0.0f && state->stage == idle))
        return;

    // The level depends on the stage and position only, so the last sample's level is the one
    // that stays.
    if (numSamples > 0 && state->stage != idle)
    {
        stepSamples (*state, shape, numSamples);
        setLastOutput (*state, levelFor (*state, shape));
    }

    pushDisplayValue (state);
}

float ADSRMod::getCurrentLevel() const noexcept
{
    const auto state = currentState;
    return state != nullptr ? juce::jlimit (0.0f, 1.0f, finiteOr (lastOutput (*state), 0.0f)) : 0.0f;
}

//==============================================================================
void ADSRMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { attackParam, decayParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam,
                         rangeParam, syncParam, sustainParam })
        param->loadState (tree);

    // The sustain always comes back in percent, whatever units were stored.
    sustainParam->setUnits ("%");
    sustainParam->setFullRange (0.0f, 100.0f);
    sustainParam->setPlainValue (juce::jlimit (0.0f, 100.0f, finiteOr (sustainParam->getPlainValue(), 50.0f)));

    const auto loadedTrigger = (float) (double) tree.getProperty (ID::triggerLevel, (double) triggerLevel.load());
    triggerLevel = finiteOr (loadedTrigger, triggerLevel.load());

    updateTimes();
}

void ADSRMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam,
                         releaseSlopeParam, rangeParam, syncParam })
        param->saveState (tree);

    tree.setProperty (ID::triggerLevel, (double) triggerLevel.load(), nullptr);
}
