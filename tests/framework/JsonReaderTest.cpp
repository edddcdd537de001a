/*
 * Checks JsonReader::parse from four sides: agreement with juce::JSON on ordinary texts, refusal
 * of malformed or oversized ones, replacement of broken UTF-8, and stopping part-way. Each test
 * hands parse a text and a juce::var, then looks at the returned result and at what the var holds.
 * A refused or stopped read has to leave that var void, so those tests fill it with a marker
 * first. Stopped reads also leave work with HandedOffWork, which is waited for before the test
 * ends.
 */
#include "framework/HandedOffWork.h"
#include "framework/JsonReader.h"
#include "framework/Utf8Text.h"
#include "support/LargeAnswer.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }
} // namespace

TEST (JsonReader, ReadsWhatJuceReadsTheSameWay)
{
    const char* texts[] {
        R"({"a": 1, "b": [true, false, null, -2.5e3, "s\"\\\/\n\u00e9\ud83c\udfb9"], "c": {"d": {}}, "e": []})",
        R"([1, 2147483647, -2147483648, 2147483648, 123456789012345678, 0.5, "x"])",
        R"({"single": 'quotes "inside"', "n": -0})",
        " \r\n\t[ ] ",
    };
    for (const auto* text : texts)
    {
        juce::var read, reference;
        ASSERT_TRUE (JsonReader::parse (text, read).wasOk()) << text;
        ASSERT_TRUE (juce::JSON::parse (text, reference).wasOk()) << text;
        // Both values are written back as one-line JSON and compared as text. That shows equal
        // structure and values but not the number type, since an int 7 and an int64 7 print alike;
        // the checks below the loop cover the types.
        EXPECT_EQ (juce::JSON::toString (read, true), juce::JSON::toString (reference, true)) << text;
    }

    juce::var numbers;
    // 4294967297 is 2^32 + 1, so a reader that cut it to 32 bits would give 1.
    ASSERT_TRUE (JsonReader::parse ("[7, 4294967297, 1.5]", numbers).wasOk());
    EXPECT_TRUE (numbers[0].isInt());
    EXPECT_TRUE (numbers[1].isInt64());
    EXPECT_EQ ((juce::int64) numbers[1], 4294967297LL);
    EXPECT_TRUE (numbers[2].isDouble());
}

TEST (JsonReader, HostileTextsAreRefusedWhileReading)
{
    // Limits this small let short texts sit exactly on either side of each one. Entries count per
    // container: ten nested arrays pass although they hold nine entries in all. The text limit is
    // per string, without its quotes: 20 characters pass, 21 fail. Member lookups add up over the
    // whole text: an object of four costs 0+1+2+3 = 6, so three of them cost 18 and exceed 12,
    // though each alone would fit.
    JsonReader::Limits limits;
    limits.maxDepth = 10;
    limits.maxEntries = 5;
    limits.maxMemberLookups = 12; // 0+1+2+3+4 = 10 for one object of five
    limits.maxTextBytes = 20;

    // nested (3) gives [[[]]].
    const auto nested = [] (int depth) { return repeated ("[", depth) + repeated ("]", depth); };
    struct Case { const char* name; juce::String text; bool accepted; };
    const Case cases[] {
        { "ten levels", nested (10), true },
        { "eleven levels", nested (11), false },
        { "200,000 levels", nested (200000), false },
        // a scan that knows only double quotes takes these brackets for text
        { "single-quoted strings around deep nesting", "['\"', " + nested (200000) + ", '\"']", false },
        { "brackets inside strings count nothing", "[\"" + repeated ("[", 15) + "\", '" + repeated ("{", 15) + "']", true },
        { "objects nested too deeply", repeated ("{\"a\":", 11) + "1" + repeated ("}", 11), false },
        { "five entries", "[1,2,3,4,5]", true },
        { "six entries", "[1,2,3,4,5,6]", false },
        { "five members", R"({"a":1,"b":2,"c":3,"d":4,"e":5})", true },
        { "member lookups over the text", R"([{"a":1,"b":2,"c":3,"d":4},{"a":1,"b":2,"c":3,"d":4},{"a":1,"b":2,"c":3,"d":4}])", false },
        { "a string at the limit", "[\"" + repeated ("x", 20) + "\"]", true },
        { "a string over the limit", "[\"" + repeated ("x", 21) + "\"]", false },
        { "an integer beyond int64", "[12345678901234567890]", false },
        { "a negative one", "[-12345678901234567890]", false },
        { "a large fraction", "[1.0e300]", true },
        { "a fraction beyond a double", "[1.0e400]", false },
        { "an exponent of many digits", "[8.5E3330333333333333333333]", false },
        { "a fraction too small for a double", "[1.0e-400, 2E-3330333333333333333333]", true },
        { "an empty key", R"({"": 1})", false },
        { "a trailing comma", "[1,]", false },
        { "a missing comma", "[1 2]", false },
        { "a missing colon", R"({"a" 1})", false },
        { "an unquoted key", "{a: 1}", false },
        { "text after the value", "[] []", false },
        { "an unterminated string", "[\"abc", false },
        { "a bad escape", R"(["\u12g4"])", false },
        { "a bare number", "42", false },
        { "a bare string", "\"s\"", false },
        { "null", "null", false },
        { "nothing", "", false },
        { "unclosed", "[[1]", false },
        { "a bad literal", "[nul]", false },
        { "a lone minus", "[-]", false },
        { "an empty exponent", "[1e]", false },
    };

    for (const auto& c : cases)
    {
        // Starts non-void, so a refusal that merely left the result untouched would fail the check
        // below.
        juce::var result { "stale" };
        const auto read = JsonReader::parse (c.text, result, limits);
        EXPECT_EQ (read.wasOk(), c.accepted) << c.name << ": " << read.getErrorMessage();
        if (! c.accepted)
            EXPECT_TRUE (result.isVoid()) << c.name;
    }

    // Set only after the loop, because most cases above are longer than four bytes. "[1,2]" has
    // five bytes and keeps within the other limits, so the size alone refuses it.
    limits.maxBytes = 4;
    juce::var result;
    EXPECT_TRUE (JsonReader::parse ("[1,2]", result, limits).failed());
}

TEST (JsonReader, BrokenTextIsReplaced)
{
    // Holds a lone continuation byte in a key, a three-byte sequence cut after two, a surrogate
    // encoded as UTF-8, and escapes for an unpaired surrogate and for a null character.
    const char text[] = "{\"k\x80\": \"a\xe2\x82 \xed\xa0\x80\", \"u\": \"\\ud800x\\u0000\"}";
    juce::var result;
    // The length is passed without the array's terminating null.
    ASSERT_TRUE (JsonReader::parse (text, sizeof (text) - 1, result).wasOk());
    auto* object = result.getDynamicObject();
    ASSERT_NE (object, nullptr);
    for (const auto& member : object->getProperties())
    {
        const auto name = member.name.toString(), value = member.value.toString();
        EXPECT_TRUE (Utf8Text::isValid (name.toRawUTF8(), std::strlen (name.toRawUTF8())));
        EXPECT_TRUE (Utf8Text::isValid (value.toRawUTF8(), std::strlen (value.toRawUTF8())));
    }
    // EF BF BD is U+FFFD, the replacement character: one stands for the unpaired surrogate and one
    // for the null, with the x between them kept.
    EXPECT_EQ (result["u"].toString(), juce::String::fromUTF8 ("\xef\xbf\xbdx\xef\xbf\xbd"));
}

TEST (JsonReader, AReadAskedToStopEndsWhereItIsAndGivesNothing)
{
    // The largest answer a client reads, and one long string: a stop is seen between values
    // and inside a string alike, at the first question, half-way and at the last.
    const auto longString = "{\"text\": \"" + repeated ("abcdefgh", 256 * 1024) + "\"}";
    for (const auto& text : { testsupport::largestSearchAnswer(), longString })
    {
        int questions = 0;
        juce::var whole;
        bool stopped = true;
        // The callback never returns true, so this full read just counts the questions. stopped
        // starts as true to show that parse itself sets it to false.
        ASSERT_TRUE (JsonReader::parse (text, whole, {}, [&] { return ++questions < 0; }, stopped).wasOk());
        EXPECT_FALSE (stopped);
        // With fewer than two questions, questions / 2 would be 0 and the half-way case below
        // could not match its count.
        ASSERT_GT (questions, 1);

        for (const int stopAt : { 1, questions / 2, questions })
        {
            int asked = 0;
            juce::var result { "stale" };
            // Relies on the same text leading to the same questions as in the full read, so that
            // stopAt is reached even when it is the last one.
            const auto read = JsonReader::parse (text, result, {}, [&] { return ++asked >= stopAt; }, stopped);
            EXPECT_TRUE (read.failed()) << stopAt;
            EXPECT_TRUE (stopped) << stopAt;
            EXPECT_EQ (asked, stopAt);  // it ended at the question that said so
            EXPECT_TRUE (result.isVoid()) << stopAt;
        }
    }
    HandedOffWork::waitUntilDone();  // what the stopped reads built, freed elsewhere
}
