#pragma once

#include "engines/dsp/SoftClip.h"

#include <complex>

/**
    The tuned loop of the comb topologies: a delay of up to one second (allocated in
    prepare) read with third-order Lagrange interpolation, the loop's 20 Hz DC blocker,
    and the pitch that sets the delay length. A pitch jump of more than 6 % clears the
    delay so that it starts from silence; small glides keep ringing.
*/
class TunedDelay
{
public:
    void prepare (double sampleRate, juce::uint32 maximumBlockSize);
    void reset();

    /** Sets the pitch (20 Hz .. 0.45 fs); returns true when the jump cleared the delay. */
    bool setPitch (float hz);

    /** The loop's delayed sample (silence until prepared). */
    float read (float minimumDelay) noexcept
    {
        return isPrepared() ? delay.popSample (0, juce::jmax (delayLength - compensation, minimumDelay)) : 0.0f;
    }
    /** Writes the loop's next sample; one that has decayed below -300 dB goes in as 0, so
        a dying ring empties the loop instead of circulating as subnormal numbers. */
    void write (float x) noexcept          { if (isPrepared()) delay.pushSample (0, flushTiny (x)); }
    float blockDc (float x) noexcept       { return (float) dcBlocker.processSample ((double) x); }
    void resetDcBlocker() noexcept         { dcBlocker.reset(); }
    /** Clears the DC blocker's decayed states (called at block ends). */
    void flushDcBlocker() noexcept         { dcBlocker.snapToZero(); }

    /** e^(-jw * delay) and the DC blocker's response, for the response curves. */
    std::complex<double> delayResponse (double omega, float minimumDelay) const;
    std::complex<double> dcBlockerResponse (double omega) const;

    /** The delay in samples that a loop filter with this response at the pitch adds there
        (its phase over the pitch's angular frequency; negative for a phase lead). */
    float phaseDelayAtPitch (std::complex<double> loopFilterAtPitch) const;
    double pitchOmega() const noexcept     { return juce::MathConstants<double>::twoPi * pitch / sampleRate; }

    double getSampleRate() const noexcept  { return sampleRate; }
    float getPitch() const noexcept        { return pitch; }
    bool isPrepared() const noexcept       { return maximumDelay > 0; }

    float compensation = 0.0f;   // samples taken off the delay for the loop filter's own delay

private:
    double sampleRate = 44100.0;
    int maximumDelay = 0;
    float pitch = 440.0f;
    float delayLength = 100.0f;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delay;
    // In double: a 20 Hz high-pass in float rounds into a low-frequency noise floor only
    // some 50 dB under the signal, far above what the loop's response leaves there.
    juce::dsp::IIR::Filter<double> dcBlocker;
};
