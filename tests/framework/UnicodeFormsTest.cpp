#include "framework/UnicodeForms.h"

#include <gtest/gtest.h>

#include <utility>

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
    EXPECT_EQ (UnicodeForms::lookAlikeForm (text), text);
    EXPECT_EQ (UnicodeForms::withoutInvisibles (text), text);
}

TEST (UnicodeForms, TextsThatLookAlikeGiveOneForm)
{
    // Each text looks like the one beside it on screen; the forms are written out by hand.
    const std::pair<const char*, const char*> alike[] = {
        { "Drift\xc2\xa0", "Drift" },                                     // a no-break space at the end
        { "Dri\xe2\x80\x8b" "ft", "Drift" },                               // a zero-width space inside
        { "\xef\xbb\xbf" "Dr\xe2\x80\x8d" "if\xe2\x80\x8c" "t\xe2\x80\x8e", "Drift" },  // byte-order mark, joiners, a direction mark
        { "\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94", "Drift" },  // full-width letters
        { "\xef\xac\x81" "lter", "filter" },                               // a ligature
        { "  Drift \t\xe2\x80\x83 Bass\xe3\x80\x80", "Drift Bass" },        // spaces of every kind, runs and ends
        { "Cafe\xe2\x80\x8b\xcc\x81", "Caf\xc3\xa9" },                     // an invisible character between a letter and its accent
        { "Drift\xc2\xad" "Bass", "DriftBass" },                            // a soft hyphen
        { "Pad\xef\xb8\x8f", "Pad" },                                      // a variation selector
    };
    for (const auto& [text, form] : alike)
        EXPECT_EQ (UnicodeForms::lookAlikeForm (juce::String::fromUTF8 (text)), juce::String::fromUTF8 (form)) << form;

    // What looks different stays apart: letter case, accents, underscores, punctuation.
    for (const auto* other : { "drift", "Drift_Bass", "Drift-Bass", "Dr\xc3\xaf" "ft", "Drift.", "#2EDrift" })
        EXPECT_EQ (UnicodeForms::lookAlikeForm (juce::String::fromUTF8 (other)), juce::String::fromUTF8 (other)) << other;
}

TEST (UnicodeForms, WithoutInvisiblesKeepsWhatIsSeenAsTyped)
{
    EXPECT_EQ (UnicodeForms::withoutInvisibles (juce::String::fromUTF8 ("\xe2\x80\x8b Glass\xc2\xa0Ste\xe2\x80\x8dps  ")), "Glass Steps");
    // Runs of spaces and width forms are what was typed: only the ends and the kinds of space change.
    EXPECT_EQ (UnicodeForms::withoutInvisibles ("Drift  Bass"), "Drift  Bass");
    const auto fullWidth = juce::String::fromUTF8 ("\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94");
    EXPECT_EQ (UnicodeForms::withoutInvisibles (fullWidth), fullWidth);
    EXPECT_EQ (UnicodeForms::withoutInvisibles (juce::String::fromUTF8 ("\xe2\x80\x8b\xc2\xa0")), juce::String());
}
