// The glitch engine: the step clock on the host's bar, the recording and the glitch voice.

#include "GlitchDsp.h"

#include <cmath>
#include <limits>

namespace
{
float decibelsToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

/** a - b on a circle of `size` samples, in [0, size). */
double circularDifference (double a, double b, int size) noexcept
{
    const double length = (double) size;
    double d = a - b;
    if (d < 0.0) d += length;
    if (d >= length) d -= length;
    if (d < 0.0 || d >= length)
    {
        d = std::fmod (d, length);
        if (d < 0.0) d += length;
        if (! (d >= 0.0 && d < length)) d = 0.0;
    }
    return d;
}

/** The edge fade's gain at `position` of a ring of `size` samples: -100 dB on the segment's
    edges, rising exponentially to 1 at fadeLength from the nearer one. */
float edgeFadeAt (double position, double start, double end, int size, float fadeLength) noexcept
{
    // Distances are measured around the ring, so a segment across the ring's end fades too.
    const auto distance = [size] (double a, double b)
    {
        const double d = circularDifference (a, b, size);
        return juce::jmin (d, (double) size - d);
    };
    const auto d = (float) juce::jmin (distance (position, end), distance (position, start));
    if (fadeLength > d)
        return decibelsToGain ((1.0f - d / fadeLength) * -100.0f);
    return 1.0f;
}

/** Slack on the grid: a position computed from the host's quarter notes lands a hair before
    the sample it means (190199.99999999988 for 190200), and still counts as that sample. */
constexpr double gridSlack = 1.0e-3;

/** The least distance, in samples, within which a host position near the running count is
    taken as the running count (sample-level jitter). */
constexpr double positionJitter = 2.0;

/** Hosts count musical time in ticks (Ardour in 1/1920 of a quarter note) and round the
    position they report to them while their sample count stays exact: a reported position
    within two such ticks of the running count is taken as the running count. */
constexpr double hostTicksPerQuarter = 960.0;
} // namespace

GlitchDsp::GlitchDsp()
{
    ring.allocate (2, 1024); // until prepared: the editor may show it, and process read it
}

void GlitchDsp::prepare (double sampleRate, const GlitchTransport& now)
{
    transport = sanitised (now);
    // Room for two measures at the slowest tempo (or the current measure, when longer), so tempo
    // changes never need a new ring on the audio thread.
    const double rate = std::isfinite (sampleRate) ? juce::jlimit (0.0, (double) maxSampleRate, sampleRate) : 0.0;
    const int slowestMeasure = (int) (60.0 / slowestTempo * 4.0 * rate);
    const int capacity = 2 * juce::jmax (slowestMeasure, measureLength());
    if (ring.getCapacity() != capacity)
        ring.allocate (2, capacity);
    else
        ring.clear();
    lastStep = -1;
    wasPlaying = false;
    expectedHostSample.reset();
    chances.activeStep = -1;
    segmentStart = 0;
    segmentEnd = 0;
    lastVoiceGain = 0.0f;
}

void GlitchDsp::recordWhileBypassed (const juce::AudioBuffer<float>& input, bool playing) noexcept
{
    if (playing)
        ring.write (input, 0, input.getNumSamples());
}

void GlitchDsp::resumeAfterBypass() noexcept
{
    chances.activeStep = -1;
    lastVoiceGain = 0.0f;
    lastStep = -1;
    wasPlaying = false; // the step clock takes the host's position again
    expectedHostSample.reset();
}

GlitchTransport GlitchDsp::sanitised (const GlitchTransport& given) noexcept
{
    auto held = given;
    const auto holdRate = [] (float rate) { return std::isfinite (rate) ? juce::jlimit (0.0f, maxSampleRate, rate) : 0.0f; };
    held.sampleRate = holdRate (given.sampleRate);
    held.hostSampleRate = holdRate (given.hostSampleRate);
    // A filter's delay is a few samples; anything else is not a delay to place steps by.
    held.inputDelay = std::isfinite (given.inputDelay) ? juce::jlimit (0.0, 1024.0, given.inputDelay) : 0.0;
    return held;
}

int GlitchDsp::samplesPerMeasure() const noexcept
{
    const double length = transport.measureLength;
    if (! (length > 0.0))
        return 0;
    return (int) juce::jmin (length, (double) std::numeric_limits<int>::max()); // infinity too
}

double GlitchDsp::BlockClock::positionAt (int i) const noexcept
{
    // A position within the slack of the bar's end is the next bar's first sample.
    double position = start + (double) i;
    if (position >= 2.0 * measure - gridSlack)
        position = std::fmod (position + gridSlack, measure) - gridSlack;
    else if (position >= measure - gridSlack)
        position -= measure;
    return position;
}

int GlitchDsp::BlockClock::stepAt (int i) const noexcept
{
    return juce::jlimit (0, ChanceSequence::numSteps - 1, (int) ((positionAt (i) + gridSlack) / stepLength));
}

bool GlitchDsp::BlockClock::beginsStep (int i, int step) const noexcept
{
    return positionAt (i) + gridSlack - (double) step * stepLength < 1.0;
}

int GlitchDsp::nextStepChange (const BlockClock& clock, int from, int n) const noexcept
{
    if (from >= n || lastStep < 0 || clock.stepAt (from) != lastStep)
        return juce::jmin (from, n);

    // Within a measure the step only grows with the position: aim at the next step's first
    // sample (or the measure's end), then settle on the exact sample by the same test updateStep
    // makes, so the result is the sample a test on every sample would find.
    const double position = clock.positionAt (from);
    const double toMeasureEnd = std::ceil (clock.measure - gridSlack - position);
    const double toNextStep = lastStep < ChanceSequence::numSteps - 1
                                ? std::ceil ((double) (lastStep + 1) * clock.stepLength - gridSlack - position)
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

double GlitchDsp::samplesPerQuarter() const noexcept
{
    double bpm = transport.bpm;
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = 120.0;
    return 60.0 / bpm * juce::jmax (1.0, (double) transport.sampleRate);
}

double GlitchDsp::hostSamplesToEngine (juce::int64 hostSamples) const noexcept
{
    return (double) hostSamples * transport.sampleRate / juce::jmax (1.0, (double) transport.hostSampleRate);
}

std::optional<double> GlitchDsp::hostRounding (double ppq, double quarter) const noexcept
{
    // Hosts round the musical position to their ticks but count samples exactly: where the
    // sample count at the current tempo lands within a tick or two of the reported position,
    // the song has kept that tempo from its start and the count is the exact place. Further
    // off, the tempo changed on the way (or the count means something else): trust the ppq.
    const auto samples = transport.timeInSamples;
    if (! samples.has_value() || ! (quarter > 0.0))
        return std::nullopt;
    const double fromSamples = hostSamplesToEngine (*samples) / quarter;
    const double difference = fromSamples - ppq;
    if (std::abs (difference) <= 1.0 / hostTicksPerQuarter)
        return difference * quarter;
    return std::nullopt;
}

bool GlitchDsp::hostCountJumped() const noexcept
{
    const auto samples = transport.timeInSamples;
    return samples.has_value() && expectedHostSample.has_value()
           && ! (std::abs (hostSamplesToEngine (*samples) - *expectedHostSample) < 0.5);
}

double GlitchDsp::measurePositionAtBlockStart (double measure) noexcept
{
    if (! transport.playing)
        return 0.0;

    const double quarter = samplesPerQuarter();
    const double running = runningQuarters * quarter;
    // Positions before the song's start (a host's pre-roll reports them negative) lie in the
    // measures before its first downbeat, like any other.
    const auto intoMeasure = [measure] (double samples)
    {
        double wrapped = std::fmod (samples, measure);
        if (wrapped < 0.0)
            wrapped += measure;
        return wrapped >= measure - gridSlack ? 0.0 : wrapped; // a hair before the bar line is on it
    };

    // Where the host puts the block's start, and whether that is exact to the sample (its
    // sample count, alone or agreeing with its musical position) or rounded to its ticks.
    double fromHost = std::numeric_limits<double>::quiet_NaN();
    bool exact = false;
    if (const auto ppq = transport.ppqPosition)
    {
        // Counted from the bar start when the host gives one, so the grid follows its bars.
        const double barStart = transport.ppqOfLastBarStart;
        const double quarters = *ppq - (barStart <= *ppq ? barStart : 0.0);
        fromHost = quarters * quarter;
        if (const auto rounding = hostRounding (*ppq, quarter))
        {
            fromHost += *rounding;
            exact = true;
        }
    }
    else if (const auto samples = transport.timeInSamples)
    {
        fromHost = hostSamplesToEngine (*samples);
        exact = true;
    }

    if (! std::isfinite (fromHost))
        return wasPlaying ? intoMeasure (running) : 0.0; // no usable host position: count on ourselves

    fromHost = intoMeasure (fromHost - transport.inputDelay);
    // A host whose exact sample count jumped (a locate or loop, however short) is followed.
    if (wasPlaying && ! (exact && hostCountJumped()))
    {
        // A block that follows on from the last one keeps the count carried forward from the
        // samples played: a host's position rounded to its ticks is near it, and only a locate,
        // a loop or a change of tempo takes the host's position instead.
        const double carried = intoMeasure (running);
        double drift = fromHost - carried;
        if (drift > measure * 0.5) drift -= measure;
        if (drift < -measure * 0.5) drift += measure;
        if (std::abs (drift) < juce::jmax (positionJitter, quarter / hostTicksPerQuarter))
            return carried;
    }
    return fromHost;
}

void GlitchDsp::updateStep (int i, const BlockClock& clock, int writeHead, int measure, int reach) noexcept
{
    const int step = clock.stepAt (i);
    if (step == lastStep)
        return;

    // Only the sample on which a step begins fires it: a start, loop or locate into the middle
    // of a step waits for the next one, so every onset lies on the grid (with the clock's slack).
    const bool onset = clock.beginsStep (i, step);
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
    startGlitch (step, measure, writeHead, reach);
}

void GlitchDsp::startGlitch (int step, int measure, int writeHead, int reach) noexcept
{
    // The running glitch (or its release) fades out under the new one instead of jumping.
    if (lastVoiceGain > 0.0f)
        ring.startCrossfade ((float) readCursor, lastVoiceSpeed, lastVoiceGain,
                             juce::jmax (1, (int) (restartFadeSeconds * transport.sampleRate)));

    chances.activeStep = step;
    const int length = (int) (settings.length * (float) measure);

    currentSpeed = startSpeed = settings.reverseChance >= variationRandom.nextFloat() ? -1.0f : 1.0f;
    if (settings.pitchChance > variationRandom.nextFloat())
        currentSpeed = startSpeed = (float) std::pow (2.0, (double) settings.pitchShift / 12.0);

    // The same step one measure ago: the measure that is not being written.
    const int start = ring.wrap ((juce::int64) writeHead - reach);
    const int covered = segmentCoverage (currentSpeed, length, reach);
    const int end = ring.wrap ((juce::int64) start + covered);

    segmentStart = start;
    segmentEnd = end;
    fadeSegmentLength = covered;
    repeatCount = 0;
    moveReadCursor (currentSpeed > 0.0f ? start : end);
    lastVoiceGain = 0.0f;
}

int GlitchDsp::segmentCoverage (float speed, int length, int reach) const noexcept
{
    // The write head moves on by `length` while the glitch plays once, and a read that starts a
    // measure behind it at up to twice the speed never overtakes it: a glitch pitched up by as
    // much as an octave plays its whole length, reading into what is being recorded.
    const int readable = juce::jmax (1, juce::jmin (reach + length, ring.getCapacity() - 1));
    return juce::jlimit (1, readable, (int) (std::abs (speed) * (float) length));
}

float GlitchDsp::fadeLengthFor (int segmentLength) const noexcept
{
    return juce::jmin ((float) segmentLength / 10.0f, transport.sampleRate / 50.0f);
}

float GlitchDsp::edgeFade (double position, int segmentLength) const noexcept
{
    return edgeFadeAt (position, segmentStart.load(), segmentEnd.load(), ring.getCapacity(), fadeLengthFor (segmentLength));
}

void GlitchDsp::moveReadCursor (double position) noexcept
{
    readCursor = position;
    readPosition.store ((float) position, std::memory_order_relaxed);
}

void GlitchDsp::updateRepeatGain() noexcept
{
    // The repeat's gain changes only with the repeat and the knob: no power per sample.
    const float decay = settings.decay;
    if (repeatCount != gainRepeatCount || decay != gainDecay)
    {
        gainRepeatCount = repeatCount;
        gainDecay = decay;
        repeatGain = repeatCount == 0 ? 1.0f : decibelsToGain (-decay * (float) repeatCount);
    }
}

float GlitchDsp::rampedSpeed (int i, int n) const noexcept
{
    const float target = currentSpeed < 0.0f ? -1.0f : 1.0f;
    const float ramp = settings.pitchRamp;
    return juce::jlimit (-4.0f, 4.0f, (float) ((double) startSpeed + ((double) target - startSpeed) * (ramp * 0.02) * i / n));
}

void GlitchDsp::renderVoice (int from, int to, int n, float tf, int reach, float& speed) noexcept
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

int GlitchDsp::samplesClearOfEdges (float speed, int available, bool ofFades) const noexcept
{
    const double position = readCursor;
    const int capacity = ring.getCapacity();
    if (! std::isfinite (position) || position < 0.0 || position >= (double) capacity || speed == 0.0f)
        return 0;

    const double size = (double) capacity;
    const auto around = [size] (double a, double b) { return a - b < 0.0 ? a - b + size : a - b; };
    const double start = segmentStart.load (std::memory_order_relaxed);
    const double end = segmentEnd.load (std::memory_order_relaxed);
    const bool forwards = speed > 0.0f;

    // Going forwards the end comes nearer and the start falls behind; backwards the other way.
    const double ahead = forwards ? around (end, position) : around (position, start);
    const double behind = forwards ? around (position, start) : around (end, position);
    const double toRingEnd = forwards ? size - 2.0 - position : position - 1.0;

    // A margin beyond the fade for the end test (up to 4 samples at the fastest speed), and the
    // most the position can move per sample: the speed plus its rounding at the ring's size.
    const double fadeLength = ofFades ? fadeLengthFor (fadeSegmentLength) : 0.0f;
    const double clearance = fadeLength + 8.0;
    const double perSample = std::abs ((double) speed) + size * std::ldexp (1.0, -50);
    if (behind < clearance || size - ahead < clearance)
        return 0;

    const double room = juce::jmin (ahead - clearance, size - behind - clearance, toRingEnd);
    if (! (room > 0.0))
        return 0;
    return (int) juce::jmin ((double) available, std::floor (room / perSample));
}

void GlitchDsp::playBetweenEdges (int from, int count, float speed, bool throughFades) noexcept
{
    // The same arithmetic as the sample-by-sample path, without the end tests, which cannot
    // trigger here (nor, between the edges, the fades).
    const auto& recording = ring.getBuffer();
    const float* left = recording.getReadPointer (0);
    const float* right = recording.getReadPointer (juce::jmin (1, recording.getNumChannels() - 1));
    float* outLeft = output->getWritePointer (0, from);
    float* outRight = output->getWritePointer (1, from);
    double position = readCursor;
    float gain = repeatGain;

    const auto play = [&] (auto gainAt)
    {
        for (int k = 0; k < count; ++k)
        {
            position += speed;
            gain = gainAt (position);
            const int index = (int) position;
            const auto fraction = (float) (position - (double) index);
            outLeft[k] = (left[index] + fraction * (left[index + 1] - left[index])) * gain;
            outRight[k] = (right[index] + fraction * (right[index + 1] - right[index])) * gain;
        }
    };

    if (throughFades)
    {
        const double start = segmentStart.load (std::memory_order_relaxed);
        const double end = segmentEnd.load (std::memory_order_relaxed);
        const int size = ring.getCapacity();
        const float fadeLength = fadeLengthFor (fadeSegmentLength);
        const float repeat = repeatGain;
        play ([=] (double p) { return edgeFadeAt (p, start, end, size, fadeLength) * repeat; });
    }
    else
    {
        play ([gain] (double) { return gain; });
    }

    moveReadCursor (position);
    lastVoiceGain = gain;
    lastVoiceSpeed = speed;
}

void GlitchDsp::renderGlitchSample (int i, int n, float tf, int reach, float& speed) noexcept
{
    const int size = ring.getCapacity();
    const float target = currentSpeed < 0.0f ? -1.0f : 1.0f;
    updateRepeatGain();

    const float ramp = settings.pitchRamp;
    speed = rampedSpeed (i, n);

    double position = readCursor + speed;
    const float fade = edgeFade (position, fadeSegmentLength);

    // The end of the segment, measured around the ring: a read position that passes the end
    // within this sample (speed included) ends the play, wherever the end lies.
    const int start = segmentStart.load (std::memory_order_relaxed);
    const int end = segmentEnd.load (std::memory_order_relaxed);
    const bool atEnd = speed >= 0.0f ? circularDifference (position, end, size) <= speed
                                     : (circularDifference (start, position, size) > 0.0
                                        && circularDifference (start, position, size) <= -speed);
    if (atEnd)
    {
        ++repeatCount;
        const int length = (int) (settings.length * tf);
        speed = startSpeed + (target - startSpeed) * ramp;
        const int covered = segmentCoverage (speed, length, reach);
        const int newEnd = ring.wrap ((juce::int64) start + covered);
        segmentEnd.store (newEnd, std::memory_order_relaxed);
        position = currentSpeed > 0.0f ? start : newEnd;

        if (repeatCount >= (int) settings.repeats)
        {
            chances.activeStep = -1;
            moveReadCursor (position);
            lastVoiceGain = 0.0f;
            return;
        }
    }

    position = ring.wrap (position);
    moveReadCursor (position);

    const float gain = fade * repeatGain;
    output->setSample (0, i, ring.read (0, position) * gain);
    output->setSample (1, i, ring.read (1, position) * gain);
    lastVoiceGain = gain;
    lastVoiceSpeed = speed;
}

void GlitchDsp::addEnvelopeEvent (int sample, bool noteOn) noexcept
{
    if (numEnvelopeEvents < maxEnvelopeEvents)
        envelopeEvents[(size_t) numEnvelopeEvents++] = { sample, noteOn };
    else
        envelopeEvents[(size_t) (maxEnvelopeEvents - 1)] = { sample, noteOn }; // keep the latest
}

int GlitchDsp::measureLength() const noexcept
{
    // At least 16 samples, so every step is at least one sample long; at most 30 s, so a host
    // reporting a near-zero tempo cannot ask for an unbounded ring.
    const float rate = juce::jmax (1.0f, transport.sampleRate);
    return juce::jlimit (16, juce::jmax (16, (int) (30.0f * rate)), samplesPerMeasure());
}

void GlitchDsp::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& glitch,
                         const GlitchSettings& blockSettings, const GlitchTransport& now) noexcept
{
    const int n = input.getNumSamples();
    numEnvelopeEvents = 0;
    if (glitch.getNumChannels() < 2 || glitch.getNumSamples() < n)
    {
        glitch.clear(); // no room for the block's glitches: nothing is played or recorded
        return;
    }

    settings = blockSettings;
    transport = sanitised (now);
    output = &glitch;
    const bool playing = transport.playing;
    const int measure = measureLength();
    const int reach = juce::jmin (measure, ring.getLongestMeasure());
    const float tf = (float) measure;
    // Where the host's bars fall: the measure before truncation to whole samples.
    const double bar = measure == samplesPerMeasure() ? transport.measureLength : (double) measure;

    // The edge fades use the segment's length at the block start, or that of a glitch started within it.
    fadeSegmentLength = (int) circularDifference (segmentEnd.load(), segmentStart.load(), ring.getCapacity());

    glitch.clear (0, n);

    double measurePosition = measurePositionAtBlockStart (bar);
    const int blockWrite = ring.getWriteIndex();
    if (playing)
        ring.write (input, 0, n);
    else
        lastStep = -1; // a stopped transport starts no glitch; the next start fires its step

    // The block goes in runs between the samples on which the step changes: only those can
    // start or release a glitch, and between them the running glitch plays on undisturbed.
    // The steps lie on the host's sixteenths: step k begins on the first sample at or after
    // k / 16 of the bar.
    const BlockClock clock { measurePosition, bar, bar / ChanceSequence::numSteps };
    float speed = startSpeed;
    for (int i = 0; i < n;)
    {
        int next = n;
        if (playing)
        {
            if (nextStepChange (clock, i, n) == i)
                updateStep (i, clock, ring.wrap ((juce::int64) blockWrite + i), measure, reach);
            next = nextStepChange (clock, i + 1, n);
        }

        renderVoice (i, next, n, tf, reach, speed);
        if (ring.isCrossfading())
        {
            auto* left = glitch.getWritePointer (0);
            auto* right = glitch.getWritePointer (1);
            for (int k = i; k < next && ring.isCrossfading(); ++k)
                ring.addCrossfadeSample (left[k], right[k]);
        }
        i = next;
    }
    if (playing)
        measurePosition = clock.positionAt (n);
    startSpeed = speed;
    // Carried on in quarter notes, so a tempo change between blocks keeps the musical place.
    runningQuarters = measurePosition / samplesPerQuarter();
    wasPlaying = playing;
    expectedHostSample.reset();
    if (playing && transport.timeInSamples.has_value())
        expectedHostSample = hostSamplesToEngine (*transport.timeInSamples) + (double) n;
    output = nullptr;
}
