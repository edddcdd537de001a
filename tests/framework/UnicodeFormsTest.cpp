#include "framework/UnicodeForms.h"

#include <gtest/gtest.h>

TEST (UnicodeForms, OneTextInEveryEncodingOfItsAccentsGivesOneForm)
{
    const auto composed = juce::String::fromUTF8 ("Caf\xc3\xa9 \xc3\x85" "ngstr\xc3\xb6m");
    const auto decomposed = juce::String::fromUTF8 ("Cafe\xcc\x81 A\xcc\x8a" "ngstro\xcc\x88m");
    EXPECT_NE (composed, decomposed);
    EXPECT_EQ (UnicodeForms::composed (decomposed), composed);
    EXPECT_EQ (UnicodeForms::composed (composed), composed);
    EXPECT_EQ (UnicodeForms::composed ("Drift"), "Drift");
    EXPECT_EQ (UnicodeForms::composed ({}), juce::String());
}

TEST (UnicodeForms, LetterCaseFoldsToOneFormWhateverTheEncoding)
{
    const auto upper = juce::String::fromUTF8 ("CAF\xc3\x89"), lowerDecomposed = juce::String::fromUTF8 ("cafe\xcc\x81");
    EXPECT_EQ (UnicodeForms::caseFolded (upper), UnicodeForms::caseFolded (lowerDecomposed));
    EXPECT_EQ (UnicodeForms::caseFolded ("DRIFT"), UnicodeForms::caseFolded ("drift"));
    EXPECT_EQ (UnicodeForms::caseFolded ("STRASSE"), UnicodeForms::caseFolded (juce::String::fromUTF8 ("Stra\xc3\x9f" "e")));
    EXPECT_NE (UnicodeForms::caseFolded ("Drift"), UnicodeForms::caseFolded ("Drift Bass"));
}

TEST (UnicodeForms, BrokenUtf8IsLeftAsItIs)
{
    // A three-byte sequence cut short: never walked, never changed.
    const char broken[] = { 'A', 'b', (char) 0xe2, (char) 0x82, 0 };
    const juce::String text { juce::CharPointer_UTF8 (broken) };
    EXPECT_EQ (UnicodeForms::composed (text), text);
    EXPECT_EQ (UnicodeForms::caseFolded (text), text);
}
