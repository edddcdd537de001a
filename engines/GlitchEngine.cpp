// The per-block algorithm of GlitchProcessor: the step clock and the glitch playback.

#include "GlitchProcessor.h"

#include "framework/MySharedData.h"

#include <cmath>

namespace
{
float decibelsToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

/** a - b on a circle of `size` samples, in [0, size). The positions lie within a turn or two
    of the ring, so a wrap or two does it; fmod only for anything further out. */
float circularDifference (float a, float b, int size) noexcept
{
    const float length = (float) size;
    float d = a - b;
    if (d < 0.0f) d += length;
    if (d >= length) d -= length;
    if (d < 0.0f || d >= length)
    {
        d = std::fmod (d, length);
        if (d < 0.0f) d += length;
        if (! (d >= 0.0f && d < length)) d = 0.0f;
    }
    return d;
}

int wrapIndex (int index, int size) noexcept
{
    return ((index % size) + size) % size;
}
} // namespace

void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    renderGlitches (buffer);

    filterProcessor.processBlock (glitchBuffer, midi);
    dryStrip.process (buffer);
    envelope->applyToBuffer (glitchBuffer);
    wetStrip.process (glitchBuffer);

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        if (buffer.hasBeenCleared())
            buffer.copyFrom (c, 0, glitchBuffer, c, 0, n);
        else
            buffer.addFrom (c, 0, glitchBuffer, c, 0, n);
    }
}

void GlitchProcessor::renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const auto position = sharedData->playHead.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    const int measure = measureLength();
    blockMeasure = measure;
    const float tf = (float) measure;

    auto* current = ring.load();
    const int previousSize = current != nullptr ? current->getLength() : 1;
    int segmentLength = segmentEnd.load() - segmentStart.load();
    if (segmentLength < 0)
        segmentLength += previousSize;

    glitchBuffer.setSize (2, n, false, false, true);
    glitchBuffer.clear();

    if (! takeRingOfLength (ringLengthFor (measure)))
    {
        // A new measure length: the ring for it is being built. Silence, as a cleared ring plays.
        chances.activeStep = -1;
        writePosition = 0;
        return;
    }

    const int size = ring.load()->getLength();
    if (playing)
        record (buffer, n, size);
    else
        writePosition = 0;

    float speed = startSpeed;
    for (int i = 0; i < n; ++i)
    {
        updateStep();
        if (chances.activeStep.load (std::memory_order_relaxed) >= 0)
            renderGlitchSample (i, n, size, tf, segmentLength, speed);
    }
    startSpeed = speed;
}

void GlitchProcessor::record (const juce::AudioBuffer<float>& block, int n, int size) noexcept
{
    // A block longer than the ring keeps only its newest `size` samples.
    const int kept = juce::jmin (n, size);
    const int sourceStart = n - kept;
    const int start = wrapIndex (writePosition + sourceStart, size);
    const int firstPart = juce::jmin (kept, size - start);
    auto& ringBuffer = ring.load()->buffer;

    for (int c = 0; c < juce::jmin (block.getNumChannels(), ringBuffer.getNumChannels()); ++c)
    {
        ringBuffer.copyFrom (c, start, block, c, sourceStart, firstPart);
        if (kept > firstPart)
            ringBuffer.copyFrom (c, 0, block, c, sourceStart + firstPart, kept - firstPart);
    }
    writePosition = wrapIndex (writePosition + n, size);
}

float GlitchProcessor::edgeFade (float position, int segmentLength, int size) const noexcept
{
    // Distances are measured around the ring, so a segment that ends at index 0 fades too.
    const auto distance = [size] (float a, float b)
    {
        const float d = circularDifference (a, b, size);
        return juce::jmin (d, (float) size - d);
    };
    const float d = juce::jmin (distance (position, (float) segmentEnd.load()), distance (position, (float) segmentStart.load()));
    const float fadeLength = juce::jmin ((float) segmentLength / 10.0f, sharedData->getSampleRate() / 50.0f);
    if (fadeLength > d)
        return decibelsToGain ((1.0f - d / fadeLength) * -100.0f);
    return 1.0f;
}

void GlitchProcessor::renderGlitchSample (int i, int n, int size, float tf, int segmentLength, float& speed) noexcept
{
    const float target = currentSpeed < 0.0f ? -1.0f : 1.0f;
    repeatGain = repeatCount == 0 ? 1.0f : decibelsToGain (-params[decayIndex]->getPlainValue() * (float) repeatCount);

    const float ramp = params[pitchRampIndex]->getValue();
    speed = juce::jlimit (-4.0f, 4.0f, (float) ((double) startSpeed + ((double) target - startSpeed) * (ramp * 0.02) * i / n));

    float position = readPosition.load (std::memory_order_relaxed) + speed;
    const float fade = edgeFade (position, segmentLength, size);

    // The end of the segment, measured around the ring: a read position that passes the end
    // within this sample (speed included) ends the play, wherever the end lies.
    const int start = segmentStart.load (std::memory_order_relaxed);
    const int end = segmentEnd.load (std::memory_order_relaxed);
    const bool atEnd = speed >= 0.0f ? circularDifference (position, (float) end, size) <= speed
                                     : (circularDifference ((float) start, position, size) > 0.0f
                                        && circularDifference ((float) start, position, size) <= -speed);
    if (atEnd)
    {
        ++repeatCount;
        const int length = (int) (params[lengthIndex]->getPlainValue() * tf);
        speed = startSpeed + (target - startSpeed) * ramp;
        const int newEnd = wrapIndex (start + (int) (std::abs (speed) * (float) length), size);
        segmentEnd.store (newEnd, std::memory_order_relaxed);
        position = currentSpeed > 0.0f ? (float) start : (float) newEnd;

        if (repeatCount >= (int) params[repeatsIndex]->getPlainValue())
        {
            chances.activeStep = -1;
            readPosition.store (position, std::memory_order_relaxed);
            return;
        }
    }

    if (position >= (float) size)
        position -= (float) size;
    else if (position < 0.0f)
        position += (float) size;
    if (! std::isfinite (position) || position < 0.0f || position >= (float) size)
        position = 0.0f;
    readPosition.store (position, std::memory_order_relaxed);

    const int index = (int) position;
    const float fraction = position - (float) index;
    const auto& ringBuffer = ring.load (std::memory_order_relaxed)->buffer;
    const float gain = fade * repeatGain;
    for (int c = 0; c < 2; ++c)
    {
        const float a = ringBuffer.getSample (c, index);
        const float b = index + 1 < size ? ringBuffer.getSample (c, index + 1) : a; // the last sample holds
        glitchBuffer.setSample (c, i, (a + fraction * (b - a)) * gain);
    }
}

int GlitchProcessor::measureLength() const noexcept
{
    // At least 16 samples, so every step is at least one sample long; at most 30 s, so a host
    // reporting a near-zero tempo cannot ask for an unbounded ring.
    const float rate = juce::jmax (1.0f, sharedData->getSampleRate());
    return juce::jlimit (16, juce::jmax (16, (int) (30.0f * rate)), sharedData->getSamplesPerMeasure());
}

void GlitchProcessor::updateStep()
{
    // The measure is read once per block (renderGlitches), not before every sample.
    const int measure = blockMeasure > 0 ? blockMeasure : measureLength();
    const float tf = (float) measure;
    const int stepLength = juce::jmax (1, (int) (tf * 0.0625f));
    const int step = (writePosition / stepLength) % ChanceSequence::numSteps;
    if (step == lastStep)
        return;

    lastStep = step;
    const float probability = chances.probabilities[step];
    if (! (probability > chances.chanceRandom.nextFloat()))
    {
        envelope->noteOff (true);
        return;
    }

    chances.activeStep = step;
    const int length = (int) (params[lengthIndex]->getPlainValue() * tf);
    envelope->noteOn (true);

    currentSpeed = startSpeed = params[reverseChanceIndex]->getValue() >= variationRandom.nextFloat() ? -1.0f : 1.0f;
    if (params[pitchChanceIndex]->getValue() > variationRandom.nextFloat())
        currentSpeed = startSpeed = (float) std::pow (2.0, (double) params[pitchShiftIndex]->getPlainValue() / 12.0);

    const int size = ring.load()->getLength();
    int start = (int) ((float) step * tf * 0.0625f);
    int end = wrapIndex (start + (int) (std::abs (currentSpeed) * (float) length), size);

    const bool holdsWriteHead = (start < end && start < writePosition && writePosition < end)
                             || (end < start && (writePosition > start || writePosition < end));
    if (holdsWriteHead)
    {
        // Replay the same step of the measure that is not being written.
        const int twoMeasures = juce::jmax (1, (int) (tf + tf));
        start = (int) ((float) start + tf) % twoMeasures;
        end = (int) ((float) end + tf) % twoMeasures;
    }

    segmentStart = start;
    segmentEnd = end;
    repeatCount = 0;
    readPosition = currentSpeed > 0.0f ? (float) start : (float) end;
}
