/*
 * Follows one channel of audio and turns it into a control signal for linked parameters. For a
 * block, processAudio looks up the selected source, reads the parameters into a Settings, runs the
 * samples through follow into followBuffer, and hands that buffer to writeTargets for the links
 * and to publishDisplay for the views. The smoothed value, the held value and the hold counter
 * carry over from block to block, so blocks have to arrive in order.
 */
#include "modulation/AudioMod.h"

#include "framework/PropertyIds.h"
#include "modulation/ModulatorParams.h"

#include <cmath>

using modparams::finiteOr;

// One block's parameter values, converted once so that follow reads no parameter per sample. The
// defaults pass a sample through unchanged: a rise or fall of 1 covers the whole distance to the
// input at once.
struct AudioMod::Settings
{
    bool logMode = false;
    bool rectify = false;
    float exponent = 1.0f;   // 1: no skew
    float rise = 1.0f, fall = 1.0f;
    bool smoothing = false;
    float holdSamples = 0.0f;
};

namespace
{
float signOf (float x) noexcept { return x < 0.0f ? -1.0f : 1.0f; }

/** One-pole coefficient of a time in milliseconds at a rate. */
float smootherCoefficient (double ms, double sampleRate) noexcept
{
    // The share of the remaining distance covered per sample: 1 ms at 48 kHz gives 1 - exp(-1/48),
    // about 0.021. The floor of 0.001 ms keeps a time of 0 from dividing by zero and makes it
    // practically instant.
    const double coefficient = 1.0 - std::exp (-1.0 / (std::max (ms, 0.001) * 0.001 * sampleRate));
    return std::isfinite (coefficient) ? (float) juce::jlimit (0.0, 1.0, coefficient) : 1.0f;
}
} // namespace

AudioMod::AudioMod()
    : AutoMod (audioType)
{
    depthParam = modparams::add (*this, "Depth", 0.0f, 100.0f, "%");
    depthParam->setDefaultValue (50.0f, false);
    depthParam->setPlainValue (50.0f);

    skewParam = modparams::add (*this, "Skew", -100.0f, 100.0f);
    skewParam->setDefaultValue (0.0f, false);
    skewParam->setPlainValue (0.0f);

    shapeParam = modparams::add (*this, "Shape", -100.0f, 100.0f);
    shapeParam->setDefaultValue (0.0f, false);
    shapeParam->setPlainValue (0.0f);

    timeParam = modparams::add (*this, "Speed", 0.0f, 10.0f, "ms");
    timeParam->setSkewForCentre (2.5);
    timeParam->setDefaultValue (0.0f, false);
    timeParam->setPlainValue (0.0f);
    timeParam->setName ("Time");

    stepParam = modparams::add (*this, "Step", 0.0f, 0.25f);
    stepParam->setBeatQuantisation (3);  // beat mode: its own range block, set next
    stepParam->setFullRange (0.0f, 0.25f);
    stepParam->setRange (0.0f, 0.25f);
    stepParam->setUnits ({});
    stepParam->setValueLabels ({ "Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4" }, false);
    stepParam->setDefaultValue (0.0f, false);
    stepParam->setPlainValue (0.0f);

    logModeParam = modparams::add (*this, "Log Mode", 0.0f, 1.0f);
    logModeParam->setValueLabels ({ "Lin", "Log" }, false);
    logModeParam->setDefaultValue (1.0f, true);
    logModeParam->setPlainValue (0.0f);

    createOwnState();
}

AudioMod::~AudioMod()
{
    masterReference.clear();
}

//==============================================================================
void AudioMod::setSources (const juce::Array<AudioSourceInfo>& newSources)
{
    // The new list is in place before the index is lowered; a lookup in between still lands on a
    // valid source because getSelectedTap clamps too.
    sources.reset (newSources);
    const int last = lastValidSourceIndex();
    if (sourceIndex.load() > last)
        sourceIndex = last;
}

int AudioMod::lastValidSourceIndex() const noexcept
{
    return juce::jmax (0, sources.current().size() - 1);
}

AudioMod::Tap AudioMod::getSelectedTap() const noexcept
{
    const AudioReadable<juce::Array<AudioSourceInfo>>::Reader reader (sources);
    Tap tap;
    if (! reader || reader->isEmpty())
        return tap;

    // loadState accepts an index up to 1000 without checking the sources, so index 5 with two
    // sources reads source 1 here.
    const auto& source = reader->getReference (juce::jlimit (0, reader->size() - 1, sourceIndex.load()));
    tap.exists = true;
    tap.firstChannel = source.firstChannel;
    tap.external = source.external;
    tap.buffer = source.buffer;
    return tap;
}

//==============================================================================
AudioMod::Settings AudioMod::readSettings (double sampleRate, double tempo) const noexcept
{
    Settings settings;
    settings.logMode = logModeParam->getPlainValue() > 0.5f;
    settings.rectify = ! modparams::isOn (rangeParam);

    const float skew = finiteOr (skewParam->getPlainValue(), 0.0f);
    // A skew of 50 gives exponent 0.5 and lifts 0.25 to 0.5; -50 gives 1.5 and lowers it to 0.125.
    // From a skew of 85 upwards the exponent stays at 0.15 instead of sinking to 0.
    settings.exponent = skew != 0.0f ? juce::jlimit (0.15f, 2.0f, 1.0f - skew / 100.0f) : 1.0f;

    const double timeMs = finiteOr (timeParam->getPlainValue(), 0.0f);
    const double shape = juce::jlimit (-1.0f, 1.0f, finiteOr (shapeParam->getPlainValue() / 100.0f, 0.0f));
    if (timeMs > 0.0)
    {
        // A positive shape slows the rise and speeds the fall.
        settings.rise = smootherCoefficient ((1.0 + shape) * timeMs, sampleRate);
        settings.fall = smootherCoefficient ((1.0 - shape) * timeMs, sampleRate);
    }

    const double step = finiteOr (stepParam->getPlainValue(), 0.0f);
    // At 48 kHz and 120 BPM a step of 0.25 holds for 6000 samples. Without a usable tempo the hold
    // stays off.
    if (step > 0.0 && tempo > 0.0 && std::isfinite (tempo))
        settings.holdSamples = (float) juce::jlimit (1.0, 1.0e9, sampleRate * 60.0 / tempo * step);

    if (settings.holdSamples > 0.0f)
    {
        // Held steps are smoothed by at most half a millisecond.
        const float edge = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.0005)));
        // The larger coefficient is the faster one: with 10 ms at 48 kHz and no shape, 0.0021
        // gives way to 0.0408. With a time of 0 both are already 1, so the steps jump.
        settings.rise = std::max (settings.rise, edge);
        settings.fall = std::max (settings.fall, edge);
    }

    settings.smoothing = timeMs > 0.0 || settings.holdSamples > 0.0f;
    return settings;
}

float AudioMod::follow (float x, const Settings& settings) noexcept
{
    if (settings.logMode)
    {
        // The tiny offset keeps log10 finite at 0. An input of -0.1 is -20 dB and becomes -0.75;
        // anything at or below -80 dB becomes 0.
        const float decibels = 20.0f * std::log10 (std::abs (x) + 1.0e-10f);
        x = signOf (x) * (std::max (decibels, -80.0f) + 80.0f) / 80.0f;
    }

    peakInput.store (std::max (peakInput.load (std::memory_order_relaxed), std::abs (x)), std::memory_order_relaxed);

    if (settings.rectify)
        x = std::abs (x);
    // The sign is set aside because pow of a negative base with a fractional exponent is NaN.
    if (settings.exponent != 1.0f)
        x = signOf (x) * std::pow (std::abs (x), settings.exponent);

    if (settings.holdSamples > 0.0f)
    {
        // A step of 2.5 samples is held for 3, as the counter runs 2.5, 1.5, 0.5. A changed step
        // length takes effect only when the running hold ends.
        if (holdCounter <= 0.0f)
        {
            holdCounter = settings.holdSamples;
            heldValue = x;
        }
        x = heldValue;
        holdCounter -= 1.0f;
    }

    if (settings.smoothing)
    {
        // Magnitudes choose the coefficient, so a move from -0.2 to -0.8 counts as a rise.
        x = smoothed + (x - smoothed) * (std::abs (x) >= std::abs (smoothed) ? settings.rise : settings.fall);
        smoothed = x;
    }
    return x;
}

void AudioMod::processAudio (juce::AudioBuffer<float>& block, double sampleRate, double tempo) noexcept
{
    peakInput = 0.0f;
    displayMin = 0.0f;
    displayMax = 0.0f;

    const int numSamples = juce::jmin (block.getNumSamples(), maxBlockSize);
    if (! isEnabled() || getType() == emptyType || numSamples <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    const auto tap = getSelectedTap();
    const auto* buffer = tap.buffer;
    // Without a buffer of its own the source is read from the block. A first channel past the end
    // falls back to the last one, and a source with no channels is followed as silence.
    const int channels = buffer != nullptr ? buffer->getNumChannels() : block.getNumChannels();
    const int available = buffer != nullptr ? juce::jmin (numSamples, buffer->getNumSamples()) : numSamples;
    const int channel = channels < 2 ? 0 : juce::jmin (tap.firstChannel, channels - 1);
    const float* input = channels > 0 ? (buffer != nullptr ? buffer->getReadPointer (channel) : block.getReadPointer (channel)) : nullptr;

    // The follower's state may have been left non-finite by an odd block; start it afresh then.
    if (! std::isfinite (smoothed)) smoothed = 0.0f;
    if (! std::isfinite (heldValue)) heldValue = 0.0f;
    if (! std::isfinite (holdCounter)) holdCounter = 0.0f;

    const auto settings = readSettings (sampleRate, tempo);
    for (int n = 0; n < numSamples; ++n)
    {
        float x = input != nullptr && n < available ? input[n] : 0.0f;
        x = std::isfinite (x) ? juce::jlimit (-1.0f, 1.0f, x) : 0.0f;
        followBuffer[n] = follow (x, settings);
    }

    const float depth = juce::jlimit (0.0f, 1.0f, finiteOr (depthParam->getPlainValue() / 100.0f, 0.0f));
    writeTargets (numSamples, depth);
    publishDisplay (numSamples, depth, settings.rectify);
}

void AudioMod::writeTargets (int numSamples, float depth) noexcept
{
    forEachLiveTarget ([&] (MidiParam& target, const ModLink& link)
    {
        auto* object = target.getValueObject();
        if (link.scalar == 0.0f || object == nullptr || ! object->audioRateEnabled
            || object->audioRateBuffer == nullptr || object->audioRateCapacity < numSamples)
            return;

        // Adding lets several followers share a target; nothing here clears the buffer, so that
        // has to happen before the block's first follower.
        juce::FloatVectorOperations::addWithMultiply (object->audioRateBuffer.get(), followBuffer, link.scalar * depth, numSamples);
        object->audioRateWritten = true;
    });
}

void AudioMod::publishDisplay (int numSamples, float depth, bool rectified) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (followBuffer, numSamples);
    const float lo = range.getStart() * depth, hi = range.getEnd() * depth;
    // A bipolar signal is shown by its spread around zero: 0.2 to 0.6 is published as -0.2 to 0.2.
    const float middle = (hi + lo) * 0.5f;
    displayMin = rectified ? lo : lo - middle;
    displayMax = rectified ? hi : hi - middle;
    displayValid = true;
}

//==============================================================================
void AudioMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { depthParam, rangeParam, syncParam })
        param->loadState (tree);

    // The follower's own settings came later; states without them keep the current values.
    for (auto* param : { skewParam, shapeParam, timeParam, stepParam, logModeParam })
        if (tree.getChildWithName (param->getIdentifier()).isValid())
            param->loadState (tree);

    // A stored string is parsed as a number, since trees read from XML hold their properties as
    // strings. Clamping as a double keeps the cast to int in range.
    const auto stored = tree.getProperty (ID::sourceIndex, sourceIndex.load());
    const double index = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
    if (std::isfinite (index))
        sourceIndex = (int) juce::jlimit (0.0, 1000.0, index);
}

void AudioMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { depthParam, rangeParam, syncParam, skewParam, shapeParam, timeParam, stepParam, logModeParam })
        param->saveState (tree);

    tree.setProperty (ID::sourceIndex, sourceIndex.load(), nullptr);
}
