/*
 * Checks the limit-enforcing XML front end in two steps. A table of small documents goes through
 * SafeXml::check against tight limits, comparing only acceptance or refusal; then SafeXml::parse
 * is run on one good and two bad documents to see the resulting tree and the error text.
 */
#include "framework/SafeXml.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

/** The tokenizer counts what the XML reader will nest, and nothing that only looks like a
    tag: markup inside values, comments, CDATA sections and processing instructions. */
TEST (SafeXml, CountsNestingTheWayTheReaderNests)
{
    SafeXml::Limits limits;
    // Low limits let short strings sit right at each boundary: ten nested elements pass and eleven
    // fail, three attributes pass and four fail.
    limits.maxDepth = 10;
    limits.maxAttributesPerElement = 3;
    limits.maxElements = 50;

    struct Case { const char* name; juce::String text; bool accepted; };
    // The root counts too: "<r>" with ten open "<a>" is eleven levels, so a "/>" in text or in a
    // quoted value must not be taken as closing one. Forty "<a/>" make 41 elements and pass; fifty
    // make 51 and fail, though the depth never exceeds two.
    const Case cases[] {
        { "ten levels", repeated ("<a>", 10) + repeated ("</a>", 10), true },
        { "eleven levels", repeated ("<a>", 11) + repeated ("</a>", 11), false },
        { "self-closing ones do not nest", "<r>" + repeated ("<a/>", 40) + "</r>", true },
        { "closers in text", "<r>" + repeated ("<a>/>", 10) + "</r>", false },
        { "closers in values", "<r>" + repeated ("<a v=\"/>\" w='</a>'>", 10), false },
        { "tags in comments", "<r><!--" + repeated ("<a>", 40) + "--></r>", true },
        { "tags in CDATA", "<r><![CDATA[" + repeated ("<a>", 40) + "]]></r>", true },
        { "declaration and instruction", "<?xml version=\"1.0\"?><?pi <a><a><a>?><r/>", true },
        { "a value holding '>'", "<r v=\"a > b\" w='x'/>", true },
        { "three attributes", "<r a=\"1\" b=\"2\" c=\"3\"/>", true },
        { "four attributes", "<r a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>", false },
        { "'=' in values counts nothing", "<r a=\"=====\" b='==='/>", true },
        { "too many elements", "<r>" + repeated ("<a/>", 50) + "</r>", false },
        { "document type", "<!DOCTYPE r><r/>", false },
        { "entity declaration", "<!ENTITY x \"y\"><r/>", false },
        { "unterminated comment", "<r><!-- </r>", false },
        { "unterminated tag", "<r a=\"x>", false },
        { "closing more than opened", "</a></a><r/>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SafeXml::check (c.text, limits).wasOk(), c.accepted) << c.name;
}

TEST (SafeXml, ParsesWhatItAcceptsAndSaysWhyItRefuses)
{
    juce::String error;
    const auto element = SafeXml::parse ("<Preset name=\"a &amp; b\"><a v=\"/>\"/></Preset>", error);
    // Asserted rather than expected, because the next lines dereference the element.
    ASSERT_NE (element, nullptr) << error;
    EXPECT_EQ (element->getStringAttribute ("name"), "a & b");
    EXPECT_EQ (element->getFirstChildElement()->getStringAttribute ("v"), "/>");

    EXPECT_EQ (SafeXml::parse ("<!DOCTYPE x SYSTEM \"/etc/passwd\"><x>&e;</x>", error), nullptr);
    EXPECT_TRUE (error.contains ("document type")) << error;
    EXPECT_EQ (SafeXml::parse ("<a><b></a>", error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}
} // namespace
