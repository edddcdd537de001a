#include "modulation/WaveGenMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "modulation/TransportTerms.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double shortestBeatLength = 1.0 / 256.0;  // measures
constexpr juce::int64 exactCatchUpLimit = 1 << 22;   // samples stepped one by one (about 90 s at 48 kHz)

float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** Into [0, 2 pi); a non-finite phase restarts at 0. fmod, so no loop runs per cycle. */
double wrapPhase (double phase) noexcept
{
    if (! std::isfinite (phase))
        return 0.0;
    phase = std::fmod (phase, twoPi);
    if (phase < 0.0)
        phase += twoPi;
    return phase < twoPi ? phase : 0.0;
}

/** The angle sent to the wave for a phase: shifted, wrapped once. */
float angleFor (double phase, double shift) noexcept
{
    double angle = phase + shift;
    if (angle >= twoPi)
        angle -= twoPi;
    return (float) angle;
}

/** angleFor over the phases start + j * step, j = 0 .. count - 1. The angles rise with j, so
    they pass a turn at most once: the two sides run as loops without a test inside. */
void writeStretchAngles (double start, double step, double shift, float* angles, int count) noexcept
{
    const auto angleAt = [=] (int j) { return (start + (double) j * step) + shift; };
    int turn = step > 0.0 ? (int) juce::jlimit (0.0, (double) count, std::ceil ((twoPi - shift - start) / step)) : count;
    while (turn > 0 && angleAt (turn - 1) >= twoPi)
        --turn;
    while (turn < count && angleAt (turn) < twoPi)
        ++turn;

    for (int j = 0; j < turn; ++j)
        angles[j] = (float) angleAt (j);
    for (int j = turn; j < count; ++j)
        angles[j] = (float) (angleAt (j) - twoPi);
}

/** One step of the phase: the addition, then the wrap. */
double advance (double phase, double increment) noexcept
{
    phase += increment;
    return phase >= twoPi ? wrapPhase (phase) : phase;
}

/** How many steps from `phase` on are exactly `phase + j * step`: each addition of the
    increment lands on the same grid of doubles (the phase keeps its power of two, below the
    wrap), so each rounds by the same amount. `step` is that rounded step, 0 when the
    stretch cannot be taken. */
int exactStretch (double phase, double increment, int available, double& step) noexcept
{
    step = 0.0;
    if (! (phase > 0.0) || ! (increment >= 0.0))
        return 0;

    int exponent = 0;
    std::frexp (phase, &exponent);
    const double top = std::ldexp (1.0, exponent);  // the phase lies in [top / 2, top)

    // From a phase that an in-grid addition landed on, every step rounds alike (even a tie
    // rounds to the same side each time); a phase that came from below the grid may not
    // have, so the first two steps must agree.
    const double first = (phase + increment) - phase;
    const double second = ((phase + first) + increment) - (phase + first);
    if (first != second)
        return 0;

    // Every phase of the stretch and the sum that follows it stay in the grid and below the wrap.
    const double limit = std::min (twoPi, top - 2.0 * (increment + std::ldexp (top, -52)));
    if (! (phase < limit))
        return 0;
    int count = first > 0.0 ? (int) std::min ((double) available, (limit - phase) / first) : available;
    while (count > 0 && phase + (double) count * first >= limit)
        --count;

    step = first;
    return count;
}

/** The block's angles, sample by sample as the phase runs, and the phase after them. Where
    the phase steps alike, the angles of a stretch are worked out side by side. */
double writeAngles (double phase, double increment, double shift, float* angles, int count) noexcept
{
    for (int k = 0; k < count;)
    {
        angles[k++] = angleFor (phase, shift);
        phase = advance (phase, increment);

        double step = 0.0;
        const int stretch = exactStretch (phase, increment, count - k, step);
        writeStretchAngles (phase, step, shift, angles + k, stretch);
        phase += (double) stretch * step;
        k += stretch;
    }
    return phase;
}

MidiParam* addParam (ObjectWithParamArray& holder, const juce::String& name, float start, float end, const juce::String& units)
{
    auto* param = holder.params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    param->setUnits (units);
    return param;
}

bool isInBeatMode (const MidiParam& param) noexcept
{
    // The mode is an int; the units string is not read here because the editor may replace it.
    return param.getValueObject()->mode == beatRangeMode;
}
} // namespace

WaveGenMod::WaveGenMod (std::shared_ptr<WavetableManager> service)
    : AutoMod (lfoType),
      generator (std::make_shared<WaveGenerator> (std::move (service)))
{
    freqParam = addParam (*this, "Freq", 0.1f, 10.0f, "Hz");
    freqParam->setSkew (0.5);
    // One cycle per 1/64 to 2 measures, with half a measure at mid travel.
    freqParam->setModeRange (beatRangeMode, { 1.0f / 64.0f, 2.0f, 0.0f, (float) (std::log (0.5) / std::log (0.24409449)) }, 0, false);
    freqParam->setDefaultValue (0.5f, true);
    freqParam->setPlainValue (1.0f);

    ampParam = addParam (*this, "Amp", 0.0f, 100.0f, "%");
    ampParam->setDefaultValue (50.0f, false);
    ampParam->setPlainValue (50.0f);

    offsetParam = addParam (*this, "Offset", 0.0f, 1.0f, {});
    offsetParam->setPlainValue (0.0f);

    phaseParam = addParam (*this, "Phase", -180.0f, 180.0f, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    phaseParam->setDefaultValue (0.0f, false);
    phaseParam->setNormalisedValue (0.0f, false, 0.0);
    phaseParam->setPlainValue (0.0f);

    skewParam = addParam (*this, "Skew", -100.0f, 100.0f, "%");
    skewParam->setDefaultValue (0.0f, false);
    skewParam->setPlainValue (0.0f);

    generator->requestWavetable();
    createOwnState();
}

WaveGenMod::~WaveGenMod()
{
    masterReference.clear();
}

//==============================================================================
float WaveGenMod::getRateHz() const noexcept
{
    return getRateHz (TransportTerms::published (sharedData->playHead));
}

float WaveGenMod::getRateHz (const TransportTerms& transport) const noexcept
{
    const float value = freqParam->getPlainValue();
    float rate = value;

    if (isInBeatMode (*freqParam))
    {
        const double measures = juce::jmax (shortestBeatLength, (double) finiteOr (value, 1.0f));
        rate = (float) (transport.tempo / (transport.quartersPerMeasure * 60.0) / measures);
    }

    return std::isfinite (rate) && rate > 0.0f ? rate : 0.0f;
}

double WaveGenMod::phaseIncrement (float rateHz) const noexcept
{
    const float sampleRate = sharedData->getSampleRate();
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        return 0.0;
    return (double) rateHz / (double) sampleRate * twoPi;
}

double WaveGenMod::syncedPhase (float rateHz, const TransportTerms& transport) noexcept
{
    // Quarter notes per cycle at this rate; the tempo is never 0 here (TransportTerms).
    const double quartersPerCycle = rateHz > 0.0f ? transport.tempo / 60.0 / (double) rateHz : 1.0;
    return wrapPhase (transport.ppq / quartersPerCycle * twoPi);
}

void WaveGenMod::updateRate()
{
    if (! isInBeatMode (*freqParam) && freqParam->getUnits() != "Hz")
        freqParam->setUnits ("Hz");

    if (sharedData->getSampleRate() > 0.0f)
        generator->setPhaseIncrement ((float) phaseIncrement (getRateHz()));
}

//==============================================================================
void WaveGenMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    const auto transport = transportOf (statePtr.get());
    const float rate = getRateHz (transport);
    const double increment = phaseIncrement (rate);
    if (increment > 0.0)
        generator->setPhaseIncrement ((float) increment);

    const float amplitude = juce::jlimit (0.0f, 1.0f, finiteOr (ampParam->getPlainValue() / 100.0f, 0.0f));
    const double phaseOffset = (double) finiteOr (phaseParam->getPlainValue(), 0.0f) / 180.0 * juce::MathConstants<double>::pi;
    generator->volume = amplitude;
    generator->skew = juce::jlimit (-1.0f, 1.0f, finiteOr (skewParam->getPlainValue() / 100.0f, 0.0f));
    generator->requestWavetable();
    generator->phaseAngleTarget = (float) phaseOffset;

    if (! (sharedData->getSampleRate() > 0.0f))
        return;

    state.setOutputSize (state.numSamples);

    const float offset = rangeParam->getPlainValue() >= 0.5f ? 0.0f : 1.0f;  // bipolar : unipolar
    const bool synced = syncParam->getPlainValue() >= 0.5f;
    const double shift = wrapPhase (phaseOffset);
    double phase = synced ? syncedPhase (rate, transport) : runningPhase (state);

    // The angles first, then the wave over the whole block, then its level.
    phase = writeAngles (phase, increment, shift, state.output.data(), (int) state.output.size());
    const auto table = generator->getWavetable();
    generator->sampleWaves (table.get(), state.output.data(), (int) state.output.size());
    for (auto& sample : state.output)
        sample = (sample + offset) * 0.5f * amplitude;

    state.phase = (float) phase;
    state.precisePhase = phase;
    state.sampleCount += juce::jmax (0, state.numSamples);

    pushDisplayValue (statePtr);
    generator->phase = (float) wrapPhase (phase + shift);
}

double WaveGenMod::runningPhase (const ModState& state) noexcept
{
    return (float) state.precisePhase == state.phase ? wrapPhase (state.precisePhase) : wrapPhase (state.phase);
}

void WaveGenMod::advanceSkipped (ModState& state, juce::int64 numSamples) noexcept
{
    AutoMod::advanceSkipped (state, numSamples);
    if (numSamples <= 0 || ! isEnabled() || getType() == emptyType || syncParam->getPlainValue() >= 0.5f)
        return; // switched off it does not run; synced it takes its phase from the transport

    // Sample by sample, as a block would have stepped it; a gap of minutes (a host that kept
    // the processor bypassed) is stepped at once.
    const double increment = phaseIncrement (getRateHz (transportOf (&state)));
    double phase = runningPhase (state);
    if (numSamples <= exactCatchUpLimit)
        for (juce::int64 i = 0; i < numSamples; ++i)
            phase = advance (phase, increment);
    else
        phase = wrapPhase (phase + increment * (double) numSamples);

    state.phase = (float) phase;
    state.precisePhase = phase;
}

//==============================================================================
void WaveGenMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { freqParam, ampParam, offsetParam, phaseParam, skewParam, rangeParam, syncParam })
        param->loadState (tree);

    const auto child = tree.getChildWithName (ID::WaveGenProcessor);
    generator->loadState (child.isValid() ? child : tree);
    // Loaded behind the load's fade: the wave is in its own shape from the first block it plays.
    generator->prepareWavetable();

    updateRate();
}

void WaveGenMod::prepareToPlay()
{
    generator->prepareWavetable();
}

void WaveGenMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { freqParam, ampParam, skewParam, phaseParam, offsetParam, rangeParam, syncParam })
        param->saveState (tree);

    generator->saveState (tree);
}
