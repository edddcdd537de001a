/*
 * Turns a drawn curve into one control value per sample, either as a repeating loop or as a
 * one-shot. Each block enters through process, which picks the mode from loopModeParam and then
 * evaluates the curve's audio points at a phase from 0 to 1. The one-shot is a small state machine
 * kept in ModState (stage, gate, position), started by trigger or by the input level rising above
 * triggerLevel. Both modes end by publishing the phase and a display value for the editors.
 */
#include "modulation/CurveMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "modulation/CurveState.h"
#include "modulation/ModulatorParams.h"
#include "modulation/TransportTerms.h"

#include <cmath>

using modparams::finiteOr;

namespace
{
constexpr float fallbackRate = 44100.0f;

/** A dot followed by an arrow: the one-shot icon of "Loop Mode". */
juce::Path oneShotIcon()
{
    juce::Path icon;
    icon.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    icon.startNewSubPath (11.0f, 8.0f);
    icon.lineTo (18.0f, 8.0f);
    icon.startNewSubPath (14.0f, 4.0f);
    icon.lineTo (19.0f, 8.0f);
    icon.startNewSubPath (14.0f, 12.0f);
    icon.lineTo (19.0f, 8.0f);
    return icon;
}
} // namespace

CurveMod::CurveMod()
    : AutoMod (curveType)
{
    lengthParam = modparams::addLoopLength (*this);

    loopModeParam->getValueObject()->setIcon (oneShotIcon());
    loopModeParam->getValueObject()->setColour (juce::Colour (0xff9acd32), true);

    // The curve is headless; its rebuilds reach the editors as this modulator's change messages.
    curve.onChange = [this] { sendChangeMessage(); };
    // All four pointers must be set by this point: the destructor, loadState and saveState go
    // through the same list without a null check.
    modparams::listenOnMessageThread (*this, { lengthParam, loopModeParam, syncParam, rangeParam });

    createOwnState();
}

CurveMod::~CurveMod()
{
    // Weak references to this object read null from here on, before the rest is taken apart.
    masterReference.clear();
    // The callback captures this, and the curve member outlives the destructor's body, so it is
    // dropped first.
    curve.onChange = nullptr;
    for (auto* param : { lengthParam, loopModeParam, syncParam, rangeParam })
        param->removeChangeListener (this);
}

//==============================================================================
double CurveMod::lengthMeasures() const noexcept
{
    return TransportTerms::loopMeasures (lengthParam->getPlainValue());
}

double CurveMod::getOneShotMs() const noexcept
{
    return getOneShotMs (TransportTerms::published (sharedData->playHead));
}

double CurveMod::getOneShotMs (const TransportTerms& transport) const noexcept
{
    return transport.measuresToMs (lengthMeasures());
}

float CurveMod::mapped (float y, bool bipolar) noexcept
{
    // Bipolar stretches 0..1 to -1..1, so a y of 0.25 becomes -0.5 and 0.5 becomes 0.
    return bipolar ? 2.0f * y - 1.0f : y;
}

float CurveMod::getPhase (const ModState* state) const noexcept
{
    if (state == nullptr)
        return 0.0f;

    const auto transport = transportOf (state);
    const double measures = lengthMeasures();

    if (modparams::isOn (syncParam))
        return (float) transport.syncedLoopPhase (measures);
    if (modparams::isOn (loopModeParam))
        return (float) transport.freeLoopPhase (state->sampleCount, measures, sharedData->getSampleRate());

    const double duration = transport.measuresToMs (measures);
    // Written as a negated test so that NaN is caught along with zero and negative lengths, before
    // the division.
    if (! (duration > 0.0))
        return 0.0f;
    // For a one-shot, position is in milliseconds: 500 of a 2000 ms pass gives 0.25.
    return juce::jlimit (0.0f, 1.0f, (float) (finiteOr (state->position, 0.0f) / duration));
}

//==============================================================================
void CurveMod::startOneShot (ModState& state) noexcept
{
    state.position = 0.0f;
    state.gate = true;
    state.stage = running;
}

void CurveMod::trigger (ModState::Ptr state, bool restart)
{
    // The overload called below works on currentState, so the given state has to be made current
    // first; a null state leaves the present one in place.
    if (state != nullptr)
        makeStateCurrent (state.get());
    trigger (restart);
}

// The flag is ignored: a one-shot already running starts over from 0 either way. In loop mode a
// trigger does nothing.
void CurveMod::trigger (bool)
{
    if (auto* state = currentState.get(); state != nullptr && ! modparams::isOn (loopModeParam))
        startOneShot (*state);
}

void CurveMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    const auto& points = curve.getAudioPoints();
    const bool bipolar = modparams::isOn (rangeParam); // read once: the block shares one range

    if (modparams::isOn (loopModeParam))
    {
        // The size is clamped, so the loops run over the output itself and not up to numSamples.
        state.setOutputSize (state.numSamples);
        const double measures = lengthMeasures();
        const auto transport = transportOf (statePtr.get());

        if (modparams::isOn (syncParam))
        {
            // The transport moves once per block, so the whole block shares one phase.
            const float value = mapped (Curve::evaluate (points, (float) transport.syncedLoopPhase (measures)), bipolar);
            for (auto& sample : state.output)
                sample = value;
        }
        else
        {
            const double rate = sharedData->getSampleRate();
            for (auto& sample : state.output)
            {
                sample = mapped (Curve::evaluate (points, (float) transport.freeLoopPhase (state.sampleCount, measures, rate)), bipolar);
                // The count carries over between blocks, which keeps the free-running loop
                // continuous across their boundaries.
                ++state.sampleCount;
            }
        }
        // In loop mode, position holds a phase from 0 to 1, not milliseconds.
        state.position = getPhase (&state);
    }
    else
    {
        runOneShot (state, points, bipolar, finiteOr (state.inputLevel, 0.0f));
    }

    // The editor reads the phase from here, never the state the audio thread is writing.
    shownPhase.store (getPhase (&state), std::memory_order_relaxed);
    pushDisplayValue (statePtr);
}

void CurveMod::runOneShot (ModState& state, const Curve::PointSet& points, bool bipolar, float input) noexcept
{
    const float threshold = triggerLevel.load();

    // A stage outside the enum's range is treated as idle.
    if (state.stage == idle || state.stage < idle || state.stage > finished)
    {
        // The level must be exceeded: an input of 0.5 against a level of 0.5 stays idle.
        if (! (input > threshold))
        {
            state.stage = idle;
            return; // the output is left as it was
        }
        // The stage is now running, so the first pass begins in this same block, at position 0.
        startOneShot (state);
        makeStateCurrent (&state);
    }

    state.setOutputSize (state.numSamples);
    const double duration = getOneShotMs (transportOf (&state));

    if (state.stage == running)
    {
        const float rate = sharedData->getSampleRate();
        // An unusable sample rate falls back to 44100. At 48000 Hz each sample advances about
        // 0.0208 ms.
        const double msPerSample = 1000.0 / (rate > 0.0f && std::isfinite (rate) ? rate : fallbackRate);
        double position = finiteOr (state.position, 0.0f);

        for (auto& sample : state.output)
        {
            // A pass without a positive length counts as done at once, so its first sample already
            // has the end value.
            double done = duration > 0.0 ? position / duration : 1.0;
            if (done >= 1.0)
            {
                state.gate = false;
                state.stage = finished;
                done = 1.0;
            }
            sample = mapped (Curve::evaluate (points, (float) done), bipolar);
            // Once the gate has dropped, position stands still and the rest of the block repeats
            // the end value.
            if (state.gate)
                position += msPerSample;
        }
        // The last step can overshoot the length by a fraction of a sample; the next block then
        // finishes on its first sample.
        state.position = (float) std::min (position, duration);
        return;
    }

    // Finished: hold the end value; an input at or below the level re-arms the one-shot.
    if (! (input > threshold))
    {
        // While the input stays above the level, the stage stays finished, so one long loud
        // passage plays the curve once.
        state.stage = idle;
        state.gate = false;
    }
    const float end = mapped (Curve::evaluate (points, 1.0f), bipolar);
    for (auto& sample : state.output)
        sample = end;
    state.position = (float) duration;
}

//==============================================================================
void CurveMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { lengthParam, loopModeParam, syncParam, rangeParam })
        param->loadState (tree);

    // A tree without the property keeps the present level, and so does a non-finite stored value.
    const auto level = (float) (double) tree.getProperty (ID::triggerLevel, (double) triggerLevel.load());
    triggerLevel = finiteOr (level, triggerLevel.load());

    if (const auto child = tree.getChildWithName (ID::curve); child.isValid())
        loadCurveState (curve, child);
}

void CurveMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { lengthParam, loopModeParam, syncParam, rangeParam })
        param->saveState (tree);

    tree.setProperty (ID::triggerLevel, (double) triggerLevel.load(), nullptr);

    juce::ValueTree child (ID::curve);
    saveCurveState (curve, child);
    tree.appendChild (child, nullptr);
}
