/*
 * Turns file-style preset names into display names by spacing them out first and then capitalising
 * each word.
 */
#include "web/TextForms.h"

namespace TextForms
{
juce::String presetDisplayName (const juce::String& name)
{
    juce::String spaced;
    juce::juce_wchar previous = 0;
    for (auto c : name.replaceCharacter ('_', ' '))
    {
        // Runs of capitals stay together, since the previous letter must be lower case: "myEDM"
        // becomes "my EDM".
        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (previous))
            spaced << ' ';
        spaced << juce::String::charToString (c);
        previous = c;
    }

    juce::StringArray words;
    words.addTokens (spaced, " \t\r\n", {});
    words.removeEmptyStrings();
    for (auto& word : words)
        word = word.substring (0, 1).toUpperCase() + word.substring (1);
    return words.joinIntoString (" ");
}
} // namespace TextForms
