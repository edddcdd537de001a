/*
 * Keeps a comb loop in tune: prepare sizes the delay line, setPitch turns Hz into a length in
 * samples, and the response methods describe the same delay and DC blocker as complex gains for
 * the curves.
 */
#include "engines/dsp/TunedDelay.h"

void TunedDelay::prepare (double rate, juce::uint32 maximumBlockSize)
{
    sampleRate = rate;
    maximumDelay = juce::jmax (4, (int) rate);
    delay.prepare ({ rate, juce::jmax (maximumBlockSize, (juce::uint32) 1), 1 });
    delay.setMaximumDelayInSamples (maximumDelay);
    delay.reset();
    dcBlocker.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 20.0);
    dcBlocker.reset();
    // Keeps a length set earlier, cut to the same four samples of headroom that setPitch leaves.
    delayLength = juce::jmin (delayLength, (float) maximumDelay - 4.0f);
}

void TunedDelay::reset()
{
    if (isPrepared())
        delay.reset();
    dcBlocker.reset();
}

bool TunedDelay::setPitch (float hz)
{
    const float f = hz >= 20.0f ? juce::jmin (hz, (float) (0.45 * sampleRate)) : 20.0f;   // NaN: 20 Hz
    const float newLength = (float) (sampleRate / f);
    bool cleared = false;

    if (delayLength > 0.0f)
    {
        // A ratio of lengths, not pitches: 440 to 460 Hz gives 0.957 and keeps ringing, 440 to 470
        // Hz gives 0.936 and clears.
        const float ratio = newLength / delayLength;
        if ((ratio < 0.94f || ratio > 1.06f) && isPrepared())
        {
            delay.reset();
            dcBlocker.reset();
            cleared = true;
        }
    }

    pitch = f;
    delayLength = juce::jmin (newLength, (float) juce::jmax (maximumDelay - 4, 4));
    return cleared;
}

std::complex<double> TunedDelay::delayResponse (double omega, float minimumDelay) const
{
    // Must use the same length as read(), or the curve would drift from the sound.
    return std::polar (1.0, -omega * (double) juce::jmax (delayLength - compensation, minimumDelay));
}

float TunedDelay::phaseDelayAtPitch (std::complex<double> loopFilterAtPitch) const
{
    const double omega = juce::MathConstants<double>::twoPi * pitch / sampleRate;
    const double phase = std::arg (loopFilterAtPitch);
    // The phase lies within half a turn, so the result stays within half a period; a non-finite
    // response gives no compensation.
    return std::isfinite (phase) && omega > 0.0 ? (float) (-phase / omega) : 0.0f;
}

std::complex<double> TunedDelay::dcBlockerResponse (double omega) const
{
    if (dcBlocker.coefficients == nullptr || dcBlocker.coefficients->coefficients.size() < 5)
        return 1.0;

    const auto* c = dcBlocker.coefficients->coefficients.begin();   // b0 b1 b2 a1 a2 (a0 = 1)
    const std::complex<double> z1 = std::polar (1.0, -omega), z2 = z1 * z1;
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
}
