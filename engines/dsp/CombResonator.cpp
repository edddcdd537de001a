#include "engines/dsp/CombResonator.h"
#include "engines/dsp/FilterTopologyFactory.h"

CombResonator::CombResonator()
{
    useKnobsOf (Topology::combResonator);
}

void CombResonator::prepare (const juce::dsp::ProcessSpec& spec)
{
    loop.prepare (spec.sampleRate, spec.maximumBlockSize);
    z = 0.0f;
}

void CombResonator::reset()
{
    loop.reset();
    z = 0.0f;
}

void CombResonator::setTargetPitch (float hz)
{
    if (loop.setPitch (hz))
        z = 0.0f;
    retune();
}

std::complex<double> CombResonator::dampingResponse (double omega) const
{
    // The damping low-pass feeds on the blocker's output: b = a B d / (1 - (1 - a) B z^-1).
    using C = std::complex<double>;
    const C blocker = loop.dcBlockerResponse (omega);
    return (double) a * blocker / (1.0 - (1.0 - (double) a) * blocker * std::polar (1.0, -omega));
}

void CombResonator::retune()
{
    // The damping and the DC blocker shift the loop's phase: take their delay at the pitch
    // off the delay line, so the loop rings at the pitch itself.
    loop.compensation = loop.phaseDelayAtPitch (dampingResponse (loop.pitchOmega()));
}

void CombResonator::setParameters (float cutoffHz, float r, float drive, float brightness)
{
    setTargetPitch (cutoffHz);   // the cutoff knob is the comb's pitch
    resonance = r;
    feedback = (clampSafe (r, 0.1f, 20.0f) - 0.1f) * 0.999f / 19.9f;

    // Both spread over the whole travel, evenly in decibels: input gain 0.1 .. 10 (unity
    // at 50 %), damping 20 Hz .. 20 kHz.
    inputGain = exponentialKnob (drive, 0.1f, 10.0f);
    const double fs = loop.getSampleRate();
    dampingCutoff = juce::jlimit (20.0f, (float) (0.45 * fs), exponentialKnob (brightness, 20.0f, 20000.0f));

    const double w = juce::MathConstants<double>::twoPi * dampingCutoff / fs;
    a = (float) (w / (1.0 + w));
    retune();
}

float CombResonator::processSample (float x)
{
    const float d = loop.read (minimumDelay);
    z += (d - z) * a;
    const float b = loop.blockDc (z);
    z = b;

    // What is heard is what circulates: the damped echo plus the input, through the clipper.
    const float w = softSaturate (feedback * b + x * inputGain);
    loop.write (w);

    if (! isFinite (w))
    {
        reset();
        return 0.0f;
    }

    return w;
}

void CombResonator::processBlock (float* samples, int numSamples)
{
    FilterTopology::processBlock (samples, numSamples);
    z = flushTiny (z);
    loop.flushDcBlocker();
}

float CombResonator::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    using C = std::complex<double>;
    const double omega = juce::MathConstants<double>::twoPi * clampSafe (hz, 0.0f, 0.5f * rate) / rate;
    const C damped = dampingResponse (omega);
    const C h = (double) inputGain / (1.0 - (double) feedback * damped * loop.delayResponse (omega, minimumDelay));
    const double m = std::abs (h);
    return std::isfinite (m) ? (float) m : 1.0f;
}
