#include "CustomPlayHead.h"

#include <cmath>

namespace
{
constexpr double fallbackBpm = 120.0;
}

CustomPlayHead::CustomPlayHead()
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps30));
    position.setPpqPositionOfLastBarStart (0.0);
    position.setPpqPosition (0.0);
    position.setBpm (fallbackBpm);
    position.setIsPlaying (true);
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    if (const auto signature = position.getTimeSignature())
        return signature->numerator;
    return 4;
}

double CustomPlayHead::quarterNotesPerMeasure (int numerator, int denominator) noexcept
{
    // Signatures are powers of two below the bar line; anything stranger is held to a range
    // that keeps a measure finite and non-zero.
    const int below = denominator > 0 ? juce::jmin (denominator, 64) : 4;
    return (double) numerator * 4.0 / (double) below;
}

double CustomPlayHead::getQuarterNotesPerMeasure() const noexcept
{
    if (const auto signature = position.getTimeSignature())
        return quarterNotesPerMeasure (signature->numerator, signature->denominator);
    return 4.0;
}

void CustomPlayHead::setBpm (float bpm) noexcept
{
    position.setBpm ((double) bpm);
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    position.setIsPlaying (true);

    // Counted as a 64-bit integer: a float loses whole samples after a few minutes.
    const auto samples = position.getTimeInSamples().orFallback (0) + (juce::int64) numSamples;
    position.setTimeInSamples (samples);

    previousPpq = position.getPpqPosition().orFallback (0.0);
    const double bpm = position.getBpm().orFallback (fallbackBpm);
    if (sampleRate > 0.0f)
        position.setPpqPosition (previousPpq + bpm / 60.0 * (double) numSamples / (double) sampleRate);

    // A bar is numerator x 4 / denominator quarter notes long.
    const double ppq = position.getPpqPosition().orFallback (0.0);
    const double barStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    const double bar = getQuarterNotesPerMeasure() > 0.0 ? getQuarterNotesPerMeasure() : 4.0;
    if ((float) (ppq - barStart) > (float) bar)
        position.setPpqPositionOfLastBarStart (barStart + bar * std::floor ((ppq - barStart) / bar));

    if (sampleRate > 0.0f)
        position.setTimeInSeconds ((double) samples / (double) sampleRate);
}

void CustomPlayHead::copyFrom (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    const auto hostPosition = host->getPosition();
    if (! hostPosition.hasValue())
        return;

    if (const auto signature = hostPosition->getTimeSignature())
        position.setTimeSignature (*signature);

    position.setBpm (hostPosition->getBpm().orFallback (position.getBpm().orFallback (fallbackBpm)));

    position.setIsPlaying (hostPosition->getIsPlaying());
    position.setIsRecording (hostPosition->getIsRecording());
    position.setIsLooping (hostPosition->getIsLooping());

    position.setPpqPosition (hostPosition->getPpqPosition().orFallback (previousPpq));
    previousPpq = *position.getPpqPosition();

    position.setPpqPositionOfLastBarStart (hostPosition->getPpqPositionOfLastBarStart().orFallback (0.0));

    position.setFrameRate (hostPosition->getFrameRate());
    position.setTimeInSeconds (hostPosition->getTimeInSeconds());
    position.setTimeInSamples (hostPosition->getTimeInSamples());
}
