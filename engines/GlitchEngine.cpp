// The per-block work of GlitchProcessor: the engine's glitches (GlitchDsp, fed the parameters and
// the transport once per block) through the filter, the envelope and the strips.

#include "GlitchProcessor.h"

#include "engines/dsp/SilenceScan.h"
#include "framework/MySharedData.h"

#include <cmath>

namespace
{
bool isSilent (const juce::AudioBuffer<float>& buffer, int from, int to) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! isAllZero (buffer.getReadPointer (c) + from, to - from))
            return false;
    return true;
}
} // namespace

// The order counts: the glitches are rendered from the untouched input, before the dry strip works
// on that same buffer, so the dry volume doesn't reach the recording.
void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    renderGlitches (buffer);

    filterProcessor.processBlock (glitchBuffer, midi);
    dryStrip.process (buffer);
    applyEnvelope (n);
    wetStrip.process (glitchBuffer);

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        // On a buffer flagged as cleared the glitches can be copied instead of summed. Copying
        // unflagged data drops the flag, so channel 1 then takes the add branch; the result is the
        // same, as a cleared buffer holds zeros.
        if (buffer.hasBeenCleared())
            buffer.copyFrom (c, 0, glitchBuffer, c, 0, n);
        else
            buffer.addFrom (c, 0, glitchBuffer, c, 0, n);
    }
}

void GlitchProcessor::processWhileBypassed (juce::AudioBuffer<float>& buffer)
{
    // A host that gives no position counts as stopped.
    const auto position = sharedData->playHead.getPosition();
    glitches.recordWhileBypassed (buffer, position.hasValue() && position->getIsPlaying());
}

void GlitchProcessor::resumeAfterBypass()
{
    glitches.resumeAfterBypass();
    envelope->noteOff (false);
    filterProcessor.getEngine().reset();
}

void GlitchProcessor::renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept
{
    glitchBuffer.setSize (2, buffer.getNumSamples(), false, false, true); // within the prepared size: no allocation
    glitches.process (buffer, glitchBuffer, currentSettings(), currentTransport());
}

GlitchSettings GlitchProcessor::currentSettings() const noexcept
{
    GlitchSettings settings;
    settings.length = params[lengthIndex]->getPlainValue();
    settings.repeats = params[repeatsIndex]->getPlainValue();
    settings.decay = params[decayIndex]->getPlainValue();
    // The two chances and the ramp go over as normalised values from 0 to 1, the other settings in
    // their own units: a ramp of 50 % arrives as 0.5.
    settings.reverseChance = params[reverseChanceIndex]->getValue();
    settings.pitchChance = params[pitchChanceIndex]->getValue();
    settings.pitchShift = params[pitchShiftIndex]->getPlainValue();
    settings.pitchRamp = params[pitchRampIndex]->getValue();
    return settings;
}

GlitchTransport GlitchProcessor::currentTransport() const noexcept
{
    GlitchTransport transport;
    transport.sampleRate = sharedData->getSampleRate();
    transport.hostSampleRate = hostSampleRate;
    transport.measureLength = sharedData->getMeasureLengthInSamples();
    if (const auto position = sharedData->playHead.getPosition())
    {
        transport.playing = position->getIsPlaying();
        transport.bpm = position->getBpm().orFallback (120.0);
        if (const auto ppq = position->getPpqPosition())
            transport.ppqPosition = *ppq;
        transport.ppqOfLastBarStart = position->getPpqPositionOfLastBarStart().orFallback (0.0);
        if (const auto samples = position->getTimeInSamples())
            transport.timeInSamples = *samples;
    }
    return transport;
}

// Cuts the block at the note events. With n = 512, a note on at 100 and a note off at 300, the
// stretches are 0 to 100, 100 to 300 and 300 to 512.
void GlitchProcessor::applyEnvelope (int n)
{
    const auto applyTo = [this] (int from, int to)
    {
        // Two events on one sample, or one at sample 0, leave an empty stretch.
        if (to <= from)
            return;
        // Silence stays silent under any level: only the envelope's course matters then.
        if (skipsInaudibleWork && isSilent (glitchBuffer, from, to))
        {
            envelope->applyToSilence (to - from);
            return;
        }
        // Refers to the glitch buffer's own memory, so the envelope works in place.
        juce::AudioBuffer<float> part (glitchBuffer.getArrayOfWritePointers(), 2, from, to - from);
        envelope->applyToBuffer (part);
    };

    int from = 0;
    for (int e = 0; e < glitches.getNumEnvelopeEvents(); ++e)
    {
        const auto event = glitches.getEnvelopeEvent (e);
        // Keeps the stretches in order and inside the block: after an event at 100, one marked 90
        // acts at 100, and one past the end acts at n.
        const int at = juce::jlimit (from, n, event.sample);
        // The samples before the event still belong to the envelope's old state, so this must
        // precede the note change.
        applyTo (from, at);
        from = at;
        if (event.noteOn)
            envelope->noteOn (envelope->getCurrentLevel() <= 0.0f); // a sounding envelope goes on from its level
        else
            envelope->noteOff (true);
    }
    applyTo (from, n);
}
