#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  How the account views read the service's answers about a user. */
namespace AccountAnswers
{
/** True for a successful answer that names the signed-in user ("id"). */
bool signsIn (int status, const juce::ValueTree& answer);

/** A copy of the answer without passwords, tokens or secrets: what may join the user data. */
juce::ValueTree profileFields (const juce::ValueTree& answer);
} // namespace AccountAnswers
