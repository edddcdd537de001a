/*
 * Checks XmlReader through parse and parseFile: agreement with JUCE's own parser, markup hidden
 * inside values and comments, limits, damaged UTF-8, and reads that are asked to stop. The tests
 * build their documents in code, then look at the element tree, the error text or the outcome.
 * They share no state: a test that needs limits fills its own XmlReader::Limits. depthOf measures
 * accepted trees separately from the reader's own counting.
 */
#include "framework/XmlReader.h"
#include "framework/Utf8Text.h"
#include "support/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

// A leaf counts as 1, so "<a><a/></a>" gives 2. Text pieces are child elements in JUCE and add a
// level too. It recurses once per level, so call it only on trees whose depth is already bounded.
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}
} // namespace

TEST (XmlReader, ReadsWhatJuceWritesAsJuceReadsIt)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", "a & b < c > \"d\" 'e'", nullptr);
    tree.setProperty ("lines", "one\r\ntwo\ttabs", nullptr);
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // "\x9fe" would be one escape. The last four bytes are a character outside the 16-bit range.
    tree.setProperty ("text", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb9"), nullptr);
    juce::ValueTree child ("Shardloom");
    child.setProperty ("Dry", 0.5, nullptr);
    child.appendChild (juce::ValueTree ("mod0"), nullptr);
    tree.appendChild (child, nullptr);

    const auto text = tree.createXml()->toString();
    juce::String error;
    const auto element = XmlReader::parse (text, error);
    ASSERT_NE (element, nullptr) << error;
    const auto reference = juce::parseXML (text);
    // Passing false makes the order of attributes count as well.
    EXPECT_TRUE (element->isEquivalentTo (reference.get(), false));
    // Properties come back from XML as strings, so 0.5 returns as "0.5" and the match relies on
    // var comparing across types.
    EXPECT_TRUE (juce::ValueTree::fromXml (*element).isEquivalentTo (tree));
}

TEST (XmlReader, ReadsMarkupThatOnlyLooksLikeTags)
{
    // A byte order mark, a declaration, a comment and a processing instruction all precede the
    // root, and the last two contain something that looks like a tag. What follows the root's
    // closing tag, even an unfinished "<junk", must not fail the read.
    const char* text = "\xef\xbb\xbf<?xml version=\"1.0\"?><!-- <a> --><?pi <b>?>\n"
                       "<r v=\"/>\" w='</r>' x=\"&#65;&#x42;&lt;\">"
                       "<![CDATA[<c></r>]]>  <a/><!--</r>--> t&amp;t </r> trailing <junk";
    juce::String error;
    const auto element = XmlReader::parse (text, std::strlen (text), error);
    ASSERT_NE (element, nullptr) << error;
    EXPECT_EQ (element->getTagName(), "r");
    EXPECT_EQ (element->getStringAttribute ("v"), "/>");
    EXPECT_EQ (element->getStringAttribute ("w"), "</r>");
    EXPECT_EQ (element->getStringAttribute ("x"), "AB<");
    // The three are the CDATA text, the empty element and the final text. The two spaces after the
    // CDATA make no child and neither does the comment, while the final text keeps its outer
    // spaces.
    ASSERT_EQ (element->getNumChildElements(), 3);
    EXPECT_EQ (element->getChildElement (0)->getText(), "<c></r>");
    EXPECT_EQ (element->getChildElement (1)->getTagName(), "a");
    EXPECT_EQ (element->getChildElement (2)->getText(), " t&t ");
}

TEST (XmlReader, HostileDocumentsAreRefusedWhileReading)
{
    // The limits are tiny so that short documents can land exactly on a limit or one past it: 20
    // bytes of text pass and 21 do not. Changing a number here means recounting the cases below.
    XmlReader::Limits limits;
    limits.maxDepth = 10;
    limits.maxAttributesPerElement = 5;
    limits.maxAttributeLookups = 12; // 0+1+2+3+4 = 10 for one element of five
    limits.maxElements = 50;
    limits.maxTextBytes = 20;
    limits.maxDistinctNames = 6;

    struct Case { const char* name; juce::String text; bool accepted; };
    // Some counts run over the whole document. Three attributes cost 0+1+2 = 3 lookups, so five
    // such elements cost 15, over 12. Thirty "<a/>t" pairs plus the root make 61 elements, over
    // 50, though the tags alone are 31. Element and attribute names share one pool: r, a, b, c, d,
    // e fill its six places.
    const Case cases[] {
        { "ten levels", repeated ("<a>", 10) + repeated ("</a>", 10), true },
        { "eleven levels", repeated ("<a>", 11) + repeated ("</a>", 11), false },
        { "100,000 levels", repeated ("<a>", 100000), false },
        // JUCE steps over a '<' after an unfinished reference and skips past the next ';'
        // after an unknown entity: both nest without end there; here they are refused.
        { "unfinished references hiding closers", "<r>" + repeated ("<a>&#x</a>", 20) + "</r>", false },
        { "unknown entities hiding closers", "<r>" + repeated ("<a>&x</a>;", 20) + "</r>", false },
        { "an unknown entity", "<r>&nbsp;</r>", false },
        { "a reference to no character", "<r v=\"&#0;\"/>", false },
        { "a reference beyond Unicode", "<r v=\"&#x110000;\"/>", false },
        { "a reference to a surrogate", "<r v=\"&#xd800;\"/>", false },
        { "self-closing ones do not nest", "<r>" + repeated ("<a/>", 40) + "</r>", true },
        { "too many elements", "<r>" + repeated ("<a/>", 50) + "</r>", false },
        { "text pieces count as elements", "<r>" + repeated ("<a/>t", 30) + "</r>", false },
        { "five attributes", "<r a=\"1\" b=\"2\" c=\"3\" d=\"4\" e='5'/>", true },
        { "six attributes", "<r a=\"1\" b=\"2\" c=\"3\" d=\"4\" e='5' f='6'/>", false },
        { "attribute lookups over the document", "<r>" + repeated ("<a a=\"1\" b=\"2\" c=\"3\"/>", 5) + "</r>", false },
        { "six different names, used again and again", "<r>" + repeated ("<a b='1'/><c d='2'/><e/>", 5) + "</r>", true },
        { "a seventh, an element's", "<r a='1'><b c='2'/><d e='3'/><f/></r>", false },
        { "a seventh, an attribute's", "<r a='1'><b c='2'/><d e='3' f='4'/></r>", false },
        { "a value at the text limit", "<r v=\"" + repeated ("x", 20) + "\"/>", true },
        { "a value over the text limit", "<r v=\"" + repeated ("x", 21) + "\"/>", false },
        { "text over the limit", "<r>" + repeated ("x", 21) + "</r>", false },
        { "a name over the limit", "<" + repeated ("x", 21) + "/>", false },
        { "a document type", "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", false },
        { "an entity declaration", "<!ENTITY x \"y\"><r/>", false },
        { "mismatched tags", "<a><b></a></b>", false },
        { "closing first", "</a><r/>", false },
        { "never closed", "<r><a>", false },
        { "an unterminated comment", "<r><!-- </r>", false },
        { "an unterminated tag", "<r a=\"x>", false },
        { "an attribute without quotes", "<r a=1/>", false },
        { "attributes without space", "<r a=\"1\"b=\"2\"/>", false },
        { "text before the element", "hello <r/>", false },
        { "nothing", "   ", false },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto element = XmlReader::parse (c.text, error, limits);
        EXPECT_EQ (element != nullptr, c.accepted) << c.name << ": " << error;
        // A refusal must explain itself and an accepted document must leave the error empty. The
        // string is new for each case, so no message carries over.
        EXPECT_EQ (error.isEmpty(), c.accepted) << c.name;
        if (element != nullptr)
            EXPECT_LE (depthOf (*element), limits.maxDepth) << c.name;
    }
}

TEST (XmlReader, BrokenTextIsReplacedAndLimitsHoldForFiles)
{
    juce::String error;
    // c0 af is an overlong form and each of its bytes becomes its own U+FFFD. The stray 80 sits in
    // both the opening and closing name, which must still match after replacement. The cut-off f0
    // 9f must not swallow the "<" behind it.
    const char broken[] = "<r\x80 v=\"a\xc0\xaf\">\xf0\x9f</r\x80>";
    const auto element = XmlReader::parse (broken, sizeof (broken) - 1, error);
    ASSERT_NE (element, nullptr) << error;
    const auto value = element->getStringAttribute ("v");
    EXPECT_TRUE (Utf8Text::isValid (value.toRawUTF8(), std::strlen (value.toRawUTF8())));
    EXPECT_EQ (value, juce::String::fromUTF8 ("a\xef\xbf\xbd\xef\xbf\xbd"));

    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("big.xml");
    // The file is 6 + 100 + 3 = 109 bytes, between the two maxBytes values tried below.
    file.replaceWithText ("<r v=\"" + repeated ("x", 100) + "\"/>");
    XmlReader::Limits limits;
    limits.maxBytes = 100;
    EXPECT_EQ (XmlReader::parseFile (file, error, limits), nullptr);
    limits.maxBytes = 200;
    EXPECT_NE (XmlReader::parseFile (file, error, limits), nullptr) << error;
    EXPECT_EQ (XmlReader::parseFile (folder.get().getChildFile ("missing.xml"), error), nullptr);
}

/** A read asked to stop ends where it is, whatever part of the document it is in (a long run
    of elements, of attributes, of text pieces), and says it was stopped: not refused, with no
    document. Not asked, the same read gives the whole document. */
TEST (XmlReader, AReadAskedToStopEndsWhereItIsAndIsNotARefusal)
{
    juce::MemoryOutputStream manyElements, manyAttributes, manyTexts;
    manyElements << "<list>";
    manyAttributes << "<list><one";
    manyTexts << "<list>";
    for (int i = 0; i < 20000; ++i)
    {
        manyElements << "<entry name=\"" << i << "\"/>";
        manyAttributes << " a" << i << "=\"" << i << "\"";
        // The comments break the text up, so it is read as many pieces and not as one long run.
        manyTexts << "text " << i << "<!-- between -->";
    }
    manyElements << "</list>";
    manyAttributes << "/></list>";
    manyTexts << "</list>";

    XmlReader::Limits limits;
    limits.maxAttributesPerElement = 20000;
    // 20,000 attributes on one element cost 0+1+...+19,999 = 199,990,000 lookups, which fits below
    // 1 << 30. Their names and the two element names make 20,002, below the 30,000 allowed.
    limits.maxAttributeLookups = 1 << 30;
    limits.maxDistinctNames = 30000;
    limits.maxDistinctNameBytes = 1 << 20;
    for (const auto* document : { &manyElements, &manyAttributes, &manyTexts })
    {
        const auto text = document->toString();
        juce::String error;
        XmlReader::Outcome outcome;
        // The empty function means nobody asks to stop. This full read shows that the limits admit
        // the document, so a null result below comes from stopping.
        ASSERT_NE (XmlReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), error, limits, {}, outcome), nullptr) << error;
        EXPECT_EQ (outcome, XmlReader::Outcome::read);

        for (const int askedAfter : { 1, 5, 40 })
        {
            int asked = 0;
            error.clear();
            const auto stopped = XmlReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), error, limits,
                                                   [&] { return ++asked >= askedAfter; }, outcome);
            EXPECT_EQ (stopped, nullptr);
            EXPECT_EQ (outcome, XmlReader::Outcome::stopped);
            // Equality checks both sides: the reader asked at least this often, 40 times in the
            // longest case, and did not ask again after hearing true.
            EXPECT_EQ (asked, askedAfter) << "read on after it was asked to stop";
            EXPECT_FALSE (error.startsWith ("refused")) << error;
        }
    }
}
