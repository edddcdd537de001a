// The per-block algorithm of GlitchProcessor: the step clock and the glitch playback.

#include "GlitchProcessor.h"

#include "engines/dsp/SilenceScan.h"
#include "framework/MySharedData.h"

#include <cmath>

namespace
{
float decibelsToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

/** a - b on a circle of `size` samples, in [0, size). */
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

/** The edge fade's gain at `position` of a ring of `size` samples: -100 dB on the segment's
    edges, rising exponentially to 1 at fadeLength from the nearer one. */
float edgeFadeAt (float position, float start, float end, int size, float fadeLength) noexcept
{
    // Distances are measured around the ring, so a segment across the ring's end fades too.
    const auto distance = [size] (float a, float b)
    {
        const float d = circularDifference (a, b, size);
        return juce::jmin (d, (float) size - d);
    };
    const float d = juce::jmin (distance (position, end), distance (position, start));
    if (fadeLength > d)
        return decibelsToGain ((1.0f - d / fadeLength) * -100.0f);
    return 1.0f;
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int from, int to) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! isAllZero (buffer.getReadPointer (c) + from, to - from))
            return false;
    return true;
}

/** A host position that strays from the running count by less than this is taken as the
    running count: ppq rounding and sample-level jitter never fire a step twice. */
constexpr double positionJitter = 2.0;
} // namespace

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
        if (buffer.hasBeenCleared())
            buffer.copyFrom (c, 0, glitchBuffer, c, 0, n);
        else
            buffer.addFrom (c, 0, glitchBuffer, c, 0, n);
    }
}

void GlitchProcessor::processWhileBypassed (juce::AudioBuffer<float>& buffer)
{
    const auto position = sharedData->playHead.getPosition();
    if (position.hasValue() && position->getIsPlaying())
        ring.write (buffer, 0, buffer.getNumSamples());
}

void GlitchProcessor::resumeAfterBypass()
{
    chances.activeStep = -1;
    lastVoiceGain = 0.0f;
    lastStep = -1;
    wasPlaying = false; // the step clock takes the host's position again
    envelope->noteOff (false);
    filterProcessor.getEngine().reset();
}

void GlitchProcessor::renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const auto position = sharedData->playHead.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    const int measure = measureLength();
    const int reach = juce::jmin (measure, ring.getLongestMeasure());
    const float tf = (float) measure;

    // The edge fades use the segment's length at the block start, or that of a glitch started within it.
    fadeSegmentLength = (int) circularDifference ((float) segmentEnd.load(), (float) segmentStart.load(), ring.getCapacity());

    numEnvelopeEvents = 0;
    glitchBuffer.setSize (2, n, false, false, true); // within the prepared size: no allocation
    glitchBuffer.clear();

    double measurePosition = measurePositionAtBlockStart (position, measure, playing);
    const int blockWrite = ring.getWriteIndex();
    if (playing)
        ring.write (buffer, 0, n);
    else
        lastStep = -1; // a stopped transport starts no glitch; the next start fires its step

    // The block goes in runs between the samples on which the step changes: only those can
    // start or release a glitch, and between them the running glitch plays on undisturbed.
    const int stepLength = juce::jmax (1, (int) ((float) measure * 0.0625f));
    const BlockClock clock { measurePosition, measure, stepLength };
    float speed = startSpeed;
    for (int i = 0; i < n;)
    {
        int next = n;
        if (playing)
        {
            if (nextStepChange (clock, i, n) == i)
                updateStep (i, clock, ring.wrap ((juce::int64) blockWrite + i), reach);
            next = nextStepChange (clock, i + 1, n);
        }

        renderVoice (i, next, n, tf, reach, speed);
        if (ring.isCrossfading())
        {
            auto* left = glitchBuffer.getWritePointer (0);
            auto* right = glitchBuffer.getWritePointer (1);
            for (int k = i; k < next && ring.isCrossfading(); ++k)
                ring.addCrossfadeSample (left[k], right[k]);
        }
        i = next;
    }
    if (playing)
        measurePosition = clock.positionAt (n);
    startSpeed = speed;
    runningPosition = measurePosition;
    wasPlaying = playing;
}

double GlitchProcessor::BlockClock::positionAt (int i) const noexcept
{
    if (i == 0)
        return start;
    const double length = (double) measure;
    double position = start + (double) i;
    if (position >= 2.0 * length)
        position = std::fmod (position, length);
    else if (position >= length)
        position -= length;
    return position;
}

int GlitchProcessor::BlockClock::stepAt (int i) const noexcept
{
    // A thousandth of a sample of slack: a host position computed from ppq lands a hair before
    // the sample it means.
    return juce::jmin (ChanceSequence::numSteps - 1, (int) ((positionAt (i) + 1.0e-3) / stepLength));
}

int GlitchProcessor::nextStepChange (const BlockClock& clock, int from, int n) const noexcept
{
    if (from >= n || lastStep < 0 || clock.stepAt (from) != lastStep)
        return juce::jmin (from, n);

    // Within a measure the step only grows with the position: aim at the next step's first
    // sample (or the measure's end), then settle on the exact sample by the same test updateStep
    // makes, so the result is the sample a test on every sample would find.
    const double position = clock.positionAt (from);
    const double toMeasureEnd = std::ceil ((double) clock.measure - position);
    const double toNextStep = lastStep < ChanceSequence::numSteps - 1
                                ? std::ceil ((double) ((lastStep + 1) * clock.stepLength) - 1.0e-3 - position)
                                : toMeasureEnd;
    const double ahead = juce::jlimit (1.0, (double) (n - from), juce::jmin (toNextStep, toMeasureEnd));
    int change = from + (int) ahead;

    for (int tries = 0; tries < 4; ++tries)
    {
        if (change > from + 1 && clock.stepAt (change - 1) != lastStep)
            --change;
        else if (change < n && clock.stepAt (change) == lastStep)
            ++change;
        else
            return change;
    }

    // Never reached with a sane clock; a plain search keeps the answer exact regardless.
    for (change = from + 1; change < n && clock.stepAt (change) == lastStep; ++change) {}
    return change;
}
double GlitchProcessor::measurePositionAtBlockStart (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                                     int measure, bool playing) noexcept
{
    const double length = (double) measure;
    if (! playing)
        return 0.0;

    const double rate = sharedData->getSampleRate();
    const double bpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;

    double fromHost = -1.0;
    if (position.hasValue() && rate > 0.0 && bpm > 0.0 && std::isfinite (bpm))
    {
        const double samplesPerQuarter = 60.0 / bpm * rate;
        if (const auto ppq = position->getPpqPosition())
        {
            // Counted from the bar start when the host gives one, so the grid follows its bars.
            const double barStart = position->getPpqPositionOfLastBarStart().orFallback (0.0);
            const double quarters = *ppq - (barStart <= *ppq ? barStart : 0.0);
            fromHost = quarters * samplesPerQuarter;
        }
        else if (const auto samples = position->getTimeInSamples())
        {
            fromHost = (double) *samples * rate / juce::jmax (1.0, (double) hostSampleRate);
        }
    }

    if (! std::isfinite (fromHost) || fromHost < 0.0)
        return wasPlaying ? runningPosition : 0.0; // no usable host position: count on ourselves

    fromHost = std::fmod (fromHost, length);
    if (wasPlaying)
    {
        double drift = fromHost - runningPosition;
        if (drift > length * 0.5) drift -= length;
        if (drift < -length * 0.5) drift += length;
        if (std::abs (drift) < positionJitter)
            return runningPosition;
    }
    return fromHost;
}

void GlitchProcessor::updateStep (int i, const BlockClock& clock, int writeHead, int reach)
{
    const int step = clock.stepAt (i);
    if (step == lastStep)
        return;

    // Only the sample on which a step begins fires it: a start, loop or locate into the middle
    // of a step waits for the next one, so every onset lies on the grid (with the clock's slack).
    const bool onset = clock.positionAt (i) + 1.0e-3 - (double) (step * clock.stepLength) < 1.0;
    lastStep = step;
    if (! onset)
        return;

    const float probability = chances.probabilities[step];
    if (! (probability > chances.chanceRandom.nextFloat()))
    {
        addEnvelopeEvent (i, false);
        return;
    }

    addEnvelopeEvent (i, true);
    startGlitch (step, clock.measure, writeHead, reach);
}

void GlitchProcessor::startGlitch (int step, int measure, int writeHead, int reach)
{
    // The running glitch (or its release) fades out under the new one instead of jumping.
    if (lastVoiceGain > 0.0f)
        ring.startCrossfade (readPosition.load (std::memory_order_relaxed), lastVoiceSpeed, lastVoiceGain,
                             juce::jmax (1, (int) (restartFadeSeconds * sharedData->getSampleRate())));

    chances.activeStep = step;
    const int length = (int) (params[lengthIndex]->getPlainValue() * (float) measure);

    currentSpeed = startSpeed = params[reverseChanceIndex]->getValue() >= variationRandom.nextFloat() ? -1.0f : 1.0f;
    if (params[pitchChanceIndex]->getValue() > variationRandom.nextFloat())
        currentSpeed = startSpeed = (float) std::pow (2.0, (double) params[pitchShiftIndex]->getPlainValue() / 12.0);

    // The same step one measure ago: the measure that is not being written. The segment never
    // reaches past the write head, so a pitched full-length glitch plays the whole measure.
    const int start = ring.wrap ((juce::int64) writeHead - reach);
    const int covered = juce::jlimit (1, reach, (int) (std::abs (currentSpeed) * (float) length));
    const int end = ring.wrap ((juce::int64) start + covered);

    segmentStart = start;
    segmentEnd = end;
    fadeSegmentLength = covered;
    repeatCount = 0;
    readPosition = currentSpeed > 0.0f ? (float) start : (float) end;
    lastVoiceGain = 0.0f;
}

float GlitchProcessor::fadeLengthFor (int segmentLength) const noexcept
{
    return juce::jmin ((float) segmentLength / 10.0f, sharedData->getSampleRate() / 50.0f);
}

float GlitchProcessor::edgeFade (float position, int segmentLength) const noexcept
{
    return edgeFadeAt (position, (float) segmentStart.load(), (float) segmentEnd.load(), ring.getCapacity(),
                       fadeLengthFor (segmentLength));
}

void GlitchProcessor::updateRepeatGain() noexcept
{
    // The repeat's gain changes only with the repeat and the knob: no power per sample.
    const float decay = params[decayIndex]->getPlainValue();
    if (repeatCount != gainRepeatCount || decay != gainDecay)
    {
        gainRepeatCount = repeatCount;
        gainDecay = decay;
        repeatGain = repeatCount == 0 ? 1.0f : decibelsToGain (-decay * (float) repeatCount);
    }
}

float GlitchProcessor::rampedSpeed (int i, int n) const noexcept
{
    const float target = currentSpeed < 0.0f ? -1.0f : 1.0f;
    const float ramp = params[pitchRampIndex]->getValue();
    return juce::jlimit (-4.0f, 4.0f, (float) ((double) startSpeed + ((double) target - startSpeed) * (ramp * 0.02) * i / n));
}

void GlitchProcessor::renderVoice (int from, int to, int n, float tf, int reach, float& speed) noexcept
{
    for (int i = from; i < to;)
    {
        if (chances.activeStep.load (std::memory_order_relaxed) < 0)
        {
            lastVoiceGain = 0.0f; // the rest of the run stays silent
            return;
        }

        // The speed is a linear ramp over the block: equal at both ends of the run, it is
        // constant on all of it, and the stretch between the edges plays in one go.
        const float first = rampedSpeed (i, n);
        if (skipsInaudibleWork && first == rampedSpeed (to - 1, n))
        {
            updateRepeatGain();
            if (const int clear = samplesClearOfEdges (first, to - i); clear > 0)
            {
                playBetweenEdges (i, clear, first, false);
                speed = first;
                i += clear;
                continue;
            }
            // In a fade: a stretch at a time, so the stretch between the edges, once reached,
            // goes the faster way above.
            constexpr int fadeStretch = 64;
            if (const int clear = samplesClearOfEdges (first, juce::jmin (fadeStretch, to - i), false); clear > 0)
            {
                playBetweenEdges (i, clear, first, true);
                speed = first;
                i += clear;
                continue;
            }
        }
        renderGlitchSample (i, n, tf, reach, speed);
        ++i;
    }
}

int GlitchProcessor::samplesClearOfEdges (float speed, int available, bool ofFades) const noexcept
{
    const float position = readPosition.load (std::memory_order_relaxed);
    const int capacity = ring.getCapacity();
    if (! std::isfinite (position) || position < 0.0f || position >= (float) capacity || speed == 0.0f)
        return 0;

    const double size = (double) capacity;
    const auto around = [size] (double a, double b) { return a - b < 0.0 ? a - b + size : a - b; };
    const double start = segmentStart.load (std::memory_order_relaxed);
    const double end = segmentEnd.load (std::memory_order_relaxed);
    const bool forwards = speed > 0.0f;

    // Going forwards the end comes nearer and the start falls behind; backwards the other way.
    const double ahead = forwards ? around (end, position) : around (position, start);
    const double behind = forwards ? around (position, start) : around (end, position);
    const double toRingEnd = forwards ? size - 2.0 - position : (double) position - 1.0;

    // A margin beyond the fade for the end test (up to 4 samples at the fastest speed), and the
    // most a float position can move per sample: the speed plus its rounding at the ring's size.
    const double fadeLength = ofFades ? fadeLengthFor (fadeSegmentLength) : 0.0f;
    const double clearance = fadeLength + 8.0;
    const double perSample = std::abs ((double) speed) + size * std::ldexp (1.0, -23);
    if (behind < clearance || size - ahead < clearance)
        return 0;

    const double room = juce::jmin (ahead - clearance, size - behind - clearance, toRingEnd);
    if (! (room > 0.0))
        return 0;
    return (int) juce::jmin ((double) available, std::floor (room / perSample));
}

void GlitchProcessor::playBetweenEdges (int from, int count, float speed, bool throughFades) noexcept
{
    // The same arithmetic as the sample-by-sample path, without the end tests, which cannot
    // trigger here (nor, between the edges, the fades).
    const auto& recording = ring.getBuffer();
    const float* left = recording.getReadPointer (0);
    const float* right = recording.getReadPointer (juce::jmin (1, recording.getNumChannels() - 1));
    float* outLeft = glitchBuffer.getWritePointer (0, from);
    float* outRight = glitchBuffer.getWritePointer (1, from);
    float position = readPosition.load (std::memory_order_relaxed);
    float gain = repeatGain;

    const auto play = [&] (auto gainAt)
    {
        for (int k = 0; k < count; ++k)
        {
            position += speed;
            gain = gainAt (position);
            const int index = (int) position;
            const float fraction = position - (float) index;
            outLeft[k] = (left[index] + fraction * (left[index + 1] - left[index])) * gain;
            outRight[k] = (right[index] + fraction * (right[index + 1] - right[index])) * gain;
        }
    };

    if (throughFades)
    {
        const float start = (float) segmentStart.load (std::memory_order_relaxed);
        const float end = (float) segmentEnd.load (std::memory_order_relaxed);
        const int size = ring.getCapacity();
        const float fadeLength = fadeLengthFor (fadeSegmentLength);
        const float repeat = repeatGain;
        play ([=] (float p) { return edgeFadeAt (p, start, end, size, fadeLength) * repeat; });
    }
    else
    {
        play ([gain] (float) { return gain; });
    }

    readPosition.store (position, std::memory_order_relaxed);
    lastVoiceGain = gain;
    lastVoiceSpeed = speed;
}

void GlitchProcessor::renderGlitchSample (int i, int n, float tf, int reach, float& speed) noexcept
{
    const int size = ring.getCapacity();
    const float target = currentSpeed < 0.0f ? -1.0f : 1.0f;
    updateRepeatGain();

    const float ramp = params[pitchRampIndex]->getValue();
    speed = rampedSpeed (i, n);

    float position = readPosition.load (std::memory_order_relaxed) + speed;
    const float fade = edgeFade (position, fadeSegmentLength);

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
        const int covered = juce::jlimit (1, reach, (int) (std::abs (speed) * (float) length));
        const int newEnd = ring.wrap ((juce::int64) start + covered);
        segmentEnd.store (newEnd, std::memory_order_relaxed);
        position = currentSpeed > 0.0f ? (float) start : (float) newEnd;

        if (repeatCount >= (int) params[repeatsIndex]->getPlainValue())
        {
            chances.activeStep = -1;
            readPosition.store (position, std::memory_order_relaxed);
            lastVoiceGain = 0.0f;
            return;
        }
    }

    position = ring.wrap (position);
    readPosition.store (position, std::memory_order_relaxed);

    const float gain = fade * repeatGain;
    glitchBuffer.setSample (0, i, ring.read (0, position) * gain);
    glitchBuffer.setSample (1, i, ring.read (1, position) * gain);
    lastVoiceGain = gain;
    lastVoiceSpeed = speed;
}

void GlitchProcessor::addEnvelopeEvent (int sample, bool noteOn) noexcept
{
    if (numEnvelopeEvents < maxEnvelopeEvents)
        envelopeEvents[(size_t) numEnvelopeEvents++] = { sample, noteOn };
    else
        envelopeEvents[(size_t) (maxEnvelopeEvents - 1)] = { sample, noteOn }; // keep the latest
}

void GlitchProcessor::applyEnvelope (int n)
{
    const auto applyTo = [this] (int from, int to)
    {
        if (to <= from)
            return;
        // Silence stays silent under any level: only the envelope's course matters then.
        if (skipsInaudibleWork && isSilent (glitchBuffer, from, to))
        {
            envelope->applyToSilence (to - from);
            return;
        }
        juce::AudioBuffer<float> part (glitchBuffer.getArrayOfWritePointers(), 2, from, to - from);
        envelope->applyToBuffer (part);
    };

    int from = 0;
    for (int e = 0; e < numEnvelopeEvents; ++e)
    {
        const auto event = envelopeEvents[(size_t) e];
        const int at = juce::jlimit (from, n, event.sample);
        applyTo (from, at);
        from = at;
        if (event.noteOn)
            envelope->noteOn (envelope->getCurrentLevel() <= 0.0f); // a sounding envelope goes on from its level
        else
            envelope->noteOff (true);
    }
    applyTo (from, n);
    numEnvelopeEvents = 0;
}

int GlitchProcessor::measureLength() const noexcept
{
    // At least 16 samples, so every step is at least one sample long; at most 30 s, so a host
    // reporting a near-zero tempo cannot ask for an unbounded ring.
    const float rate = juce::jmax (1.0f, sharedData->getSampleRate());
    return juce::jlimit (16, juce::jmax (16, (int) (30.0f * rate)), sharedData->getSamplesPerMeasure());
}
