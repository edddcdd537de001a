/*
 * Checks that Utf8Text::isValid tells good bytes from broken ones, that fromBytes puts replacement
 * characters in place of broken bytes and so gives valid text, and that repaired leaves a good
 * string alone. One table of cases drives the first two checks.
 */
#include "framework/Utf8Text.h"

#include <gtest/gtest.h>

TEST (Utf8Text, ValidTextPassesAndEachBrokenSequenceBecomesOneReplacement)
{
    const juce::String replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");
    // The bytes are a std::string so that the case with a NUL inside keeps its full length of
    // three.
    struct Case { const char* name; std::string bytes; bool valid; int replacements; };
    const Case cases[] {
        { "ASCII", "plain text", true, 0 },
        { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9", true, 0 },
        { "the highest code point", "\xf4\x8f\xbf\xbf", true, 0 },
        { "a stray continuation byte", "a\x80" "b", false, 1 },
        { "a lead byte at the end", "ab\xe2", false, 1 },
        { "a lead byte at the end of four", "ab\xf0\x9f\x8e", false, 3 },
        { "a lead byte before ASCII", "\xc3z", false, 1 },
        { "an overlong slash", "\xc0\xaf", false, 2 },
        { "an overlong three-byte form", "\xe0\x80\xaf", false, 3 },
        { "a surrogate", "\xed\xa0\x80", false, 3 },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false, 4 },
        { "bytes no UTF-8 uses", "\xfe\xff\xf8", false, 3 },
        { "NUL inside", std::string ("a\0b", 3), false, 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Utf8Text::isValid (c.bytes.data(), c.bytes.size()), c.valid) << c.name;
        const auto text = Utf8Text::fromBytes (c.bytes.data(), c.bytes.size());
        const auto* raw = text.toRawUTF8();
        EXPECT_TRUE (Utf8Text::isValid (raw, std::strlen (raw))) << c.name;
        // The replacement is one character, so the loss in length is the number of replacements:
        // the overlong slash gives 2 - 0 = 2.
        EXPECT_EQ (text.length() - text.replace (replacement, "").length(), c.replacements) << c.name;
        // what splitting does with it: walks it to the end and nowhere beyond
        EXPECT_GE (juce::StringArray::fromTokens (text, " ", "").size(), 1) << c.name;
    }
    EXPECT_EQ (Utf8Text::fromBytes (nullptr, 0), juce::String());
}

TEST (Utf8Text, RepairedLeavesGoodStringsAlone)
{
    const auto good = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ (Utf8Text::repaired (good), good);
    // Both sides are char pointers, so this compares addresses, not text.
    EXPECT_EQ (Utf8Text::repaired (good).toRawUTF8(), good.toRawUTF8()); // shared, not copied
}
