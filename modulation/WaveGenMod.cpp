#include "modulation/WaveGenMod.h"

#include "framework/MySharedData.h"
#include "modulation/TransportTerms.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double shortestBeatLength = 1.0 / 256.0;  // measures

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
    const float value = freqParam->getPlainValue();
    float rate = value;

    if (isInBeatMode (*freqParam))
    {
        const auto transport = TransportTerms::of (sharedData->playHead);
        const double measures = juce::jmax (shortestBeatLength, (double) finiteOr (value, 1.0f));
        rate = (float) (transport.tempo / (transport.numerator * 60.0) / measures);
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

double WaveGenMod::syncedPhase (float rateHz) const noexcept
{
    // Quarter notes per cycle at this rate; the tempo is never 0 here (TransportTerms).
    const auto transport = TransportTerms::of (sharedData->playHead);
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
    const float rate = getRateHz();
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
    double phase = synced ? syncedPhase (rate) : wrapPhase (state.phase);

    // The angles first, then the wave over the whole block, then its level.
    for (auto& sample : state.output)
    {
        double angle = phase + shift;
        if (angle >= twoPi)
            angle -= twoPi;
        sample = (float) angle;

        phase += increment;
        if (phase >= twoPi)
            phase = wrapPhase (phase);
    }
    const auto table = generator->getWavetable();
    generator->sampleWaves (table.get(), state.output.data(), (int) state.output.size());
    for (auto& sample : state.output)
        sample = (sample + offset) * 0.5f * amplitude;

    state.phase = (float) phase;
    state.sampleCount += juce::jmax (0, state.numSamples);

    pushDisplayValue (statePtr);
    generator->phase = (float) wrapPhase (phase + shift);
}

//==============================================================================
void WaveGenMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { freqParam, ampParam, offsetParam, phaseParam, skewParam, rangeParam, syncParam })
        param->loadState (tree);

    const auto child = tree.getChildWithName ("WaveGenProcessor");
    generator->loadState (child.isValid() ? child : tree);

    updateRate();
}

void WaveGenMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { freqParam, ampParam, skewParam, phaseParam, offsetParam, rangeParam, syncParam })
        param->saveState (tree);

    generator->saveState (tree);
}
