/*
 * Feeds JSON texts to JsonToJuceReader and checks the juce::ValueTree that comes out, mostly by
 * turning it into compact text with describe() and comparing strings. A table of short inputs
 * fixes the shape of the conversion; the later tests cover the sharing of the caller's tree,
 * scalar types, limits on depth, entries and numbers, and stopping partway. Called without a
 * callback, parse() is compared with a bool; given a callback that may ask it to stop, it answers
 * with an Outcome.
 */
#include "web/JsonToJuceReader.h"

#include "framework/HandedOffWork.h"
#include "framework/JsonReader.h"
#include "support/LargeAnswer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
/** The tree as compact text: type, properties in order, children in order. */
juce::String describe (const juce::ValueTree& tree)
{
    // Each node closes its own brace, so nesting shows without separators: a "list" child holding
    // 1 and 2 under "response" reads "response{list{0=1;1=2;}}". Values are printed as strings, so
    // the number 7 and the string "7" look the same here, and a null prints as nothing.
    juce::String text = tree.getType().toString() + "{";
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        text << name.toString() << "=" << tree[name].toString() << ";";
    }
    for (const auto& child : tree)
        text << describe (child);
    return text + "}";
}

// One row of the table: `parses` is the expected result of parse(), and `tree` is the describe()
// text of the target afterwards, which is "response{}" for a refused input.
struct ConversionCase
{
    const char* name;
    const char* json;
    bool parses;
    const char* tree;
};

class JsonConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P (JsonConversion, FollowsTheRules)
{
    const auto& c = GetParam();
    // The target starts with a type and nothing else, so whatever describe() prints inside the
    // outer braces came from the JSON.
    juce::ValueTree target ("response");
    EXPECT_EQ (JsonToJuceReader().parse (c.json, target), c.parses);
    EXPECT_EQ (describe (target), juce::String (c.tree));
}

// The lambda at the end turns each row's name into the test's name, so names must be unique and
// made only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Rules, JsonConversion, ::testing::Values (
    // members stand in reverse order of the text
    ConversionCase { "reversedMembers", R"({"a": 1, "b": "x"})", true, "response{b=x;a=1;}" },
    ConversionCase { "memberArray", R"({"list": [1, 2]})", true, "response{list{0=1;1=2;}}" },
    // a top-level array fills the target itself; elements keep their order
    ConversionCase { "topLevelArray", R"([[1], {"k": true}])", true, "response{array{0=1;}object{k=1;}}" },
    ConversionCase { "searchAnswer", R"({"presets": [{"id": 1}, {"id": 2}], "pagination": {"page": 1, "pages": 3}})", true,
                     "response{pagination{pages=3;page=1;}presets{object{id=1;}object{id=2;}}}" },
    ConversionCase { "nested", R"({"outer": {"inner": {"deep": [null, 2.5, "s"]}}})", true,
                     "response{outer{inner{deep{0=;1=2.5;2=s;}}}}" },
    ConversionCase { "emptyObject", "{}", true, "response{}" },
    ConversionCase { "emptyArray", "[]", true, "response{}" },
    // an empty key cannot name a property: such an answer is refused whole
    ConversionCase { "emptyKey", R"({"": 1, "ok": 2})", false, "response{}" },
    ConversionCase { "null", "null", false, "response{}" },
    ConversionCase { "bareNumber", "42", false, "response{}" },
    ConversionCase { "html", "<html>Not Found</html>", false, "response{}" },
    ConversionCase { "truncated", R"({"a": 1,)", false, "response{}" },
    ConversionCase { "empty", "", false, "response{}" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (JsonToJuceReader, FillsTheCallersTreeAndLeavesItAloneOnFailure)
{
    juce::ValueTree target ("tree");
    target.setProperty ("kept", 1, nullptr);
    // Copying a ValueTree copies a reference to the same node. The alias therefore sees the new
    // property only if parse() fills the existing node; if it assigned a fresh tree to the target,
    // the alias would miss it.
    const auto alias = target;

    EXPECT_FALSE (JsonToJuceReader().parse ("not json", target));
    EXPECT_EQ (describe (alias), "tree{kept=1;}");

    EXPECT_TRUE (JsonToJuceReader().parse (R"({"n": 3})", target));
    EXPECT_EQ ((int) alias["n"], 3);  // shared, not copied
}

TEST (JsonToJuceReader, KeepsScalarTypes)
{
    // describe() cannot tell these types apart, so they are asked for directly. "s" must stay a
    // string although it reads as a number, and 12345678901 is beyond 2147483647, the largest
    // 32-bit int, so it needs 64 bits.
    const auto tree = JsonToJuceReader::toTree (R"({"i": 7, "d": 9.5, "b": false, "s": "7", "big": 12345678901})", "t");
    EXPECT_TRUE (tree["i"].isInt());
    EXPECT_TRUE (tree["d"].isDouble());
    EXPECT_TRUE (tree["b"].isBool());
    EXPECT_TRUE (tree["s"].isString());
    EXPECT_EQ ((juce::int64) tree["big"], 12345678901LL);
}
} // namespace

/** Answers as a hostile service would send them: refused before JUCE's parser recurses or
    wraps a number, with the caller's tree untouched; ids that would wrap are left out. */
TEST (JsonToJuceReader, HostileAnswersAreRefusedOrLoseOnlyTheUnreadableIds)
{
    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    // nested (2) gives "[[]]", so the depth counts the outermost array as well.
    const auto nested = [&] (int depth) { return repeated ("[", depth) + repeated ("]", depth); };
    // The last entry is added without a comma: list (3) is two times "1," and then "1]", giving
    // "[1,1,1]".
    const auto list = [&] (int entries) { return "[" + repeated ("1,", entries - 1) + "1]"; };

    // A null `tree` means that only the result of parse() is checked, which spares describing very
    // large trees. The empty text in refused rows is not read.
    struct Case { const char* name; juce::String json; bool parses; const char* tree; };
    // The limits are tested from both sides: maxDepth levels pass and one more fails, and likewise
    // for maxEntries. 4294967297 is 2^32 + 1 and would become 1 in 32 bits, a different and
    // plausible id; 2147483648 is just one too large. The string case has an escaped quote before
    // its last bracket, which a scan that ended the string there would count.
    const Case cases[] {
        { "100,000 nested arrays", nested (100000), false, "" },
        { "100,000 nested objects", repeated ("{\"a\":", 100000) + "1" + repeated ("}", 100000), false, "" },
        { "one level too deep", nested (JsonToJuceReader::maxDepth + 1), false, "" },
        { "as deep as allowed", "[" + nested (JsonToJuceReader::maxDepth - 1) + "]", true, nullptr },
        { "brackets in strings count nothing", "{\"s\": \"" + repeated ("[{", 1000) + "\\\"]\"}", true, nullptr },
        { "too many entries", list (JsonToJuceReader::maxEntries + 1), false, "" },
        { "as many entries as allowed", list (JsonToJuceReader::maxEntries), true, nullptr },
        { "an integer that wraps", R"({"count": 100000000000000000000000})", false, "" },
        { "a negative integer that wraps", R"({"count": -100000000000000000000000})", false, "" },
        { "a huge number as a fraction", R"({"size": 1.0e23})", true, nullptr },
        { "ids beyond an int", R"({"id": 4294967297, "preset_id": 2147483648, "userId": "99999999999", "ok": 1})", true, "response{ok=1;}" },
        { "ids that are no whole number", R"({"id": 3.5, "clip_id": 1e300})", true, "response{}" },
        { "ids within an int", R"({"id": 2147483647, "pack_id": -1, "userId": "12"})", true,
          "response{userId=12;pack_id=-1;id=2147483647;}" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree target ("response");
        target.setProperty ("kept", 1, nullptr);
        EXPECT_EQ (JsonToJuceReader().parse (c.json, target), c.parses) << c.name;
        if (! c.parses)
            EXPECT_EQ (describe (target), "response{kept=1;}") << c.name;
        else if (c.tree != nullptr)
        {
            // The table lists only what the JSON brings, so the property planted beforehand is
            // taken out before comparing.
            target.removeProperty ("kept", nullptr);
            EXPECT_EQ (describe (target), juce::String (c.tree)) << c.name;
        }
    }
}

/** A conversion whose thread is asked to exit, at a point of the read or of the conversion: it
    ends there, says it was stopped, and never reports a refusal. */
TEST (JsonToJuceReader, AConversionAskedToStopEndsThereAndIsNotTakenForARefusal)
{
    const auto answer = testsupport::largestSearchAnswer();
    int questions = 0, readQuestions = 0;
    {
        juce::var parsed;
        bool stopped = false;
        // Reading alone is run first to count its questions. The callback's count is never below
        // zero, so it counts without ever asking for a stop.
        ASSERT_TRUE (JsonReader::parse (answer, parsed, { 32 * 1024 * 1024, JsonToJuceReader::maxDepth, JsonToJuceReader::maxEntries },
                                        [&] { return ++readQuestions < 0; }, stopped).wasOk());
        juce::ValueTree whole ("response");
        ASSERT_EQ (JsonToJuceReader().parse (answer, whole, [&] { return ++questions < 0; }), JsonToJuceReader::Outcome::converted);
        EXPECT_EQ (whole.getChildWithName ("presets").getNumChildren(), 20000);
        // The gap of at least three puts the halfway question strictly between the end of reading
        // and the last question: with 10 and 13 it is (10 + 13) / 2 = 11.
        ASSERT_GT (questions, readQuestions + 2);
    }

    struct Case { const char* name; int stopAt; };
    for (const auto& c : { Case { "reading", readQuestions / 2 }, Case { "converting", (readQuestions + questions) / 2 },
                           Case { "at the last question", questions } })
    {
        int asked = 0;
        juce::ValueTree target ("response");
        // The callback keeps saying stop from question stopAt onwards, so a conversion that went
        // on asking after the first yes would push `asked` past stopAt.
        EXPECT_EQ (JsonToJuceReader().parse (answer, target, [&] { return ++asked >= c.stopAt; }), JsonToJuceReader::Outcome::stopped) << c.name;
        EXPECT_EQ (asked, c.stopAt) << c.name;
        EXPECT_LT (target.getChildWithName ("presets").getNumChildren(), 20000) << c.name;
    }
    HandedOffWork::waitUntilDone();
}

TEST (JsonToJuceReader, ItsThreadIsAskedToStopAndWaitedForNeverKilled)
{
    // The product never starts the reader's thread; started, it converts the parsed answer into
    // the tree once more (watching for a stop as the conversion above does), and its owner's
    // stop returns once it has ended.
    LogCapture log;
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    ASSERT_TRUE (reader.parse (testsupport::largestSearchAnswer(), tree));
    // The stop follows the start at once, so it may arrive before or during the second conversion;
    // the checks below hold in both cases.
    reader.startThread();
    reader.stop();

    EXPECT_FALSE (reader.isThreadRunning());
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 20000);  // the first conversion, whole
    HandedOffWork::waitUntilDone();
}
