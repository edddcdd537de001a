/*
 * Seeds the random source and bounds edited chances before notifying the owner.
 */
#include "ChanceSequence.h"

#include <cmath>

ChanceSequence::ChanceSequence()
{
    chanceRandom.setSeed (juce::Time::getCurrentTime().getMilliseconds());
}

void ChanceSequence::editProbability (int step, float chance)
{
    // NaN would pass through jlimit, so non-finite chances become 0; 1.5 becomes 1.
    probabilities.set (step, std::isfinite (chance) ? juce::jlimit (0.0f, 1.0f, chance) : 0.0f);
    if (onUserEdit != nullptr)
        onUserEdit();
}
