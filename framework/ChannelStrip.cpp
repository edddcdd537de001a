/*
 * Scales up to two channels in place by a gain made from mute, volume and pan, then measures the
 * result. For each channel process() asks settledGain() whether one constant will do; if not,
 * computeGain() fills gainBuffer piece by piece while smoothedGain carries the slew from one piece
 * and block to the next. The meters see the samples after the gain, and only once levelOf() has
 * raised meteringWanted. Display calls read just the two values a Meter publishes, while its rings
 * and indices belong to the thread that runs process().
 */
#include "ChannelStrip.h"

#include "framework/MySharedData.h"

#include <cmath>

namespace
{
/** 0 at -100 dB and below (only modulation reaches there), and for anything not a number. */
float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

/** Linear balance: the centre passes both channels at unity, panning fades the other one. */
float balanceFor (int channel, float panProportion) noexcept
{
    const float p = juce::jlimit (0.0f, 1.0f, panProportion);
    // At p = 0.75 the left channel gets 2 * (1 - 0.75) = 0.5 and the right stays at 1.
    if (channel == 0)
        return p <= 0.5f ? 1.0f : 2.0f * (1.0f - p);
    return p >= 0.5f ? 1.0f : 2.0f * p;
}
} // namespace

//==============================================================================
ChannelStrip::ChannelStrip (const juce::String& stripName)
    : volume (addParam ("Volume", { -80.0f, 6.0f })),
      pan (addParam ("Pan", { -100.0f, 100.0f })),
      mute (addParam ("Mute", { 0.0f, 1.0f, 1.0f })),
      solo (addParam ("Solo", { 0.0f, 1.0f, 1.0f })),
      name (stripName),
      shared (MySharedData::getInstance())
{
    shared->installLookAndFeel();

    volume.setUnits ("dB");
    volume.setSkewForCentre (-12.0);
    volume.setDefaultValue (0.0f, false);
    // 0 dB is a gain of exactly 1, the value smoothedGain starts from, so at centre pan and
    // unmuted a new strip begins settled, without a fade.
    volume.setPlainValue (0.0f);
    volume.acceptsAudioRate = true;
    volume.getValueObject()->enableAudioRate(); // allocated here, never on the audio thread

    pan.setUnits ("%");
    // The centre of -100 to 100 as a proportion: (0 + 100) / 200 = 0.5, where balanceFor() passes
    // both channels at unity.
    pan.setDefaultValue (0.5f, true);
    pan.setPlainValue (0.0f);

    for (auto* toggle : { &mute, &solo })
    {
        toggle->getValueObject()->wholeNumbers = true;
        toggle->triggerMode = MidiParam::toggleTrigger;
        toggle->setDefaultValue (0.0f, true);
        toggle->setPlainValue (0.0f);
    }
    solo.setName ("S");
}

ChannelStrip::~ChannelStrip() = default;

MidiParam& ChannelStrip::addParam (const juce::String& paramName, juce::NormalisableRange<float> range)
{
    // Called from the constructor's initialiser list: params belongs to the base class, which is
    // built before the reference members that bind to the result.
    return *params.add (new MidiParam (paramName, range));
}

//==============================================================================
void ChannelStrip::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const float sampleRate = shared->getSampleRate();
    // Written as a negated comparison so that a NaN rate is turned away along with zero and
    // negative ones.
    if (! (sampleRate > 0.0f))
        return;

    // A tenth of a second, 4800 samples at 48 kHz. An unchanged length returns at once, so calling
    // this every block does not restart the meters.
    for (auto& meter : meters)
        meter.setWindow ((int) (sampleRate / 10.0f));

    const bool metering = meteringWanted.load (std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        // A settled gain with no per-sample modulation is one constant: no slew to run.
        const float settled = settledGain (channel);
        if (settled >= 0.0f)
        {
            // At unity the samples are left bit for bit as they came.
            if (settled != 1.0f)
                juce::FloatVectorOperations::multiply (samples, settled, numSamples);
            if (metering)
                for (int offset = 0; offset < numSamples; offset += maxBlockSize)
                    meters[channel].update (samples + offset, juce::jmin (maxBlockSize, numSamples - offset));
            continue;
        }

        // Longer blocks than the gain buffer are done in pieces.
        for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        {
            // A block of 20000 samples runs as 8192, 8192 and 3616.
            const int n = juce::jmin (maxBlockSize, numSamples - offset);
            // Moves smoothedGain[channel] on, so the pieces must run in order and once each.
            // gainBuffer is shared by both channels and holds only the current piece.
            computeGain (channel, offset, n, sampleRate);
            juce::FloatVectorOperations::multiply (samples + offset, gainBuffer, n);

            if (metering)
                meters[channel].update (samples + offset, n);
        }
    }
}

float ChannelStrip::targetGain (int channel) const noexcept
{
    if (mute.getPlainValue() != 0.0f)
        return 0.0f;
    return decibelsToGain (volume.getPlainValue()) * balanceFor (channel, pan.getNormalisedValue());
}

float ChannelStrip::settledGain (int channel) const noexcept
{
    const auto* object = volume.getValueObject();
    const bool perSample = object->audioRateValuesReady && object->audioRateValues != nullptr;
    const float target = targetGain (channel);
    // Exact equality works because the slew ends by assigning the target itself. -1 can't be
    // mistaken for a gain, since volume and balance factors are never negative.
    return ! perSample && smoothedGain[channel] == target ? target : -1.0f;
}

void ChannelStrip::computeGain (int channel, int offset, int numSamples, float sampleRate) noexcept
{
    const bool muted = mute.getPlainValue() != 0.0f;
    const float balance = balanceFor (channel, pan.getNormalisedValue());
    const float gain = targetGain (channel);
    // This fill is the fallback: samples the loop below does not reach, those from
    // ParamModulation::maxBlockSize on, keep the block's single gain, and a muted strip keeps 0
    // throughout.
    std::fill_n (gainBuffer, numSamples, gain);

    // Audio-rate modulation gives a volume per sample. Those values already hold the knob's
    // own volume, so they replace it rather than multiply it in a second time.
    const auto* object = volume.getValueObject();
    if (! muted && object->audioRateValuesReady && object->audioRateValues != nullptr)
        for (int i = 0; i < numSamples && offset + i < ParamModulation::maxBlockSize; ++i)
            gainBuffer[i] = decibelsToGain (object->audioRateValues[(size_t) (offset + i)]) * balance;

    // Linear slew: a full-scale change takes 20 ms.
    const float step = 1.0f / (sampleRate * 0.020000001f);
    // At 48 kHz a step is 1/960, so going from 0 to 1 takes 960 samples. The slew covers mute, pan
    // and audio-rate volume alike, as they all arrive through gainBuffer.
    float state = smoothedGain[channel];
    for (int i = 0; i < numSamples; ++i)
    {
        const float target = gainBuffer[i];
        // Falls by a whole step while the target is further below than that; otherwise it rises by
        // at most a step or lands on the target exactly. With a step of 0.001, 0.5 heading for
        // 0.4995 becomes 0.4995, not 0.499.
        state = target < state - step ? state - step : juce::jmin (target, state + step);
        gainBuffer[i] = state;
    }
    smoothedGain[channel] = state;
}

//==============================================================================
float ChannelStrip::levelOf (int channel, float (Meter::*reading)() const noexcept)
{
    // Never cleared again, so metering goes on once any level has been read. Until the next block
    // has run, the first reading is the meter's reset value, 0.
    meteringWanted = true;
    if (channel == 0 || channel == 1)
        return (meters[channel].*reading)();
    if (channel == -1)
        return 0.5f * ((meters[0].*reading)() + (meters[1].*reading)());
    return 0.0f;
}

float ChannelStrip::getRMSLevel (int channel) { return levelOf (channel, &Meter::getRMS); }
float ChannelStrip::getPeakLevel (int channel) { return levelOf (channel, &Meter::getPeak); }

void ChannelStrip::saveState (juce::ValueTree tree) const
{
    // A ValueTree is a handle to shared data, so passing it by value still writes into the
    // caller's tree.
    for (const auto* param : { &volume, &pan, &mute, &solo })
        param->saveState (tree);
}

void ChannelStrip::loadState (juce::ValueTree tree)
{
    for (auto* param : { &volume, &pan, &mute, &solo })
        param->loadState (tree);
}

void ChannelStrip::handleIncomingMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch)
{
    for (auto* param : { &volume, &pan, &mute, &solo })
        param->handleIncomingMidi (midi, scratch, {}, -1.0f);
}

//==============================================================================
ChannelStrip::Meter::Meter()
    : history ((size_t) maxWindow + 1), squares ((size_t) maxWindow + 1), peakQueue ((size_t) maxWindow + 1)
{
    // Gives the meter a valid window before the sample rate is known; the arrays already have room
    // for the longest ring, maxWindow + 1.
    setWindow (1024);
}

void ChannelStrip::Meter::setWindow (int windowLength) noexcept
{
    windowLength = juce::jmin (windowLength, maxWindow);
    if (windowLength == window || windowLength <= 0)
        return;

    // The indices wrap at window + 1, so old contents would be misplaced under a new length and
    // everything starts afresh. peakQueue needs no clearing: equal head and tail mean it is empty.
    window = windowLength;
    writeIndex = queueHead = queueTail = peakIndex = 0;
    sumOfSquares = 0.0;
    std::fill_n (history.begin(), length(), 0.0f);
    std::fill_n (squares.begin(), length(), 0.0);
    publishedRms = 0.0f;
    publishedPeak = 0.0f;
}

void ChannelStrip::Meter::update (const float* samples, int numSamples) noexcept
{
    if (window < 1)
        return;

    const int ringLength = length();
    const auto magnitude = [this] (int index) { return std::abs (history[(size_t) index]); };

    for (int i = 0; i < numSamples; ++i)
    {
        // One NaN or infinity would otherwise sit in the history and spoil the running sum, so it
        // counts as silence.
        const float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        // The sample that is exactly one window old. With window 4 the ring has 5 slots; at
        // writeIndex 1 this gives 1 - 4 = -3, wrapped to 2, the slot that is overwritten next.
        int leaving = writeIndex - window;
        if (leaving < 0)
            leaving += ringLength;

        const float square = x * x;
        // Adding the new square and taking off the leaving one keeps the cost independent of the
        // window length. Rounding could push the sum just below zero, hence the clamp before the
        // square root.
        sumOfSquares = std::max (0.0, sumOfSquares - squares[(size_t) leaving] + square);
        squares[(size_t) writeIndex] = square;
        history[(size_t) writeIndex] = x;

        // Monotonic queue: magnitudes fall from head to tail, so the head is the window's peak.
        if (queueHead != queueTail && peakQueue[(size_t) queueHead] == leaving)
            queueHead = (queueHead + 1) % ringLength;
        // Drops entries no larger than the new sample, as they leave the window sooner and can't
        // be the peak again. After 0.5 and 0.2, a 0.3 removes 0.2 and leaves 0.5, 0.3. The queue
        // holds at most window entries in window + 1 slots, so a full one never looks empty.
        while (queueHead != queueTail)
        {
            const int last = (queueTail + ringLength - 1) % ringLength;
            if (magnitude (peakQueue[(size_t) last]) > std::abs (x))
                break;
            queueTail = last;
        }
        peakQueue[(size_t) queueTail] = writeIndex;
        queueTail = (queueTail + 1) % ringLength;
        peakIndex = peakQueue[(size_t) queueHead];

        writeIndex = (writeIndex + 1) % ringLength;
    }

    // Divides by the full window even while it is still filling, so after a reset the RMS climbs
    // from zero: a steady 0.5 reads 0.25 after a quarter of the window.
    publishedRms.store ((float) std::sqrt (std::max (0.0, sumOfSquares) / window), std::memory_order_relaxed);
    publishedPeak.store (magnitude (peakIndex), std::memory_order_relaxed);
}
