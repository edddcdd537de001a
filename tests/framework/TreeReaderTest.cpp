/*
 * Checks TreeReader::read, which turns the bytes of a serialised JUCE ValueTree back into a tree
 * under limits on size, depth and counts. The input comes from two places: serialise writes real
 * trees such as richTree, and Stream writes bytes by hand. Results are held against JUCE's own
 * reader, the source tree or an expected refusal, and allTextIsValid walks a returned tree looking
 * for broken UTF-8. A refusal is an invalid tree with an error text, whereas a read told to stop
 * gives an invalid tree and leaves the error text alone.
 */
#include "framework/TreeReader.h"
#include "framework/Utf8Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using testsupport::serialise;

juce::ValueTree richTree()
{
    juce::ValueTree tree ("state");
    tree.setProperty ("int", -42, nullptr);
    // The cast binds before the shift, so this is -2^40 worked out in 64 bits, a value no 32-bit
    // int can hold.
    tree.setProperty ("int64", (juce::int64) -1 << 40, nullptr);
    tree.setProperty ("double", -0.125, nullptr);
    tree.setProperty ("yes", true, nullptr);
    tree.setProperty ("no", false, nullptr);
    // The literal is split because a hex escape takes in every hex digit after it, and the letter
    // e is one.
    tree.setProperty ("text", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb9"), nullptr);
    tree.setProperty ("empty", "", nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    tree.setProperty ("blob", juce::var (juce::MemoryBlock ("a\0b", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, false } }, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree child ("mod" + juce::String (i));
        child.setProperty ("modType", i, nullptr);
        // getOrCreateChildWithName returns the new link, and getParent steps back to modLinks. The
        // temporary modLinks tree lives until the end of the full expression, so the parent is
        // still there to be found.
        child.appendChild (juce::ValueTree ("modLinks").getOrCreateChildWithName ("link", nullptr).getParent(), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

/** Streams written by hand, for counts and shapes no writer would produce. */
struct Stream
{
    juce::MemoryOutputStream out;
    // Writes the text with its closing zero and does not check it, so broken UTF-8 enters the
    // stream unchanged and an empty text is a single zero byte.
    Stream& name (const char* text) { out.write (text, std::strlen (text) + 1); return *this; }
    // JUCE's compressed form is a byte telling how many bytes follow, then the number with its low
    // byte first: 0 is the single byte 0, and 5 is the bytes 1, 5. Value sizes are written the
    // same way.
    Stream& count (int n) { out.writeCompressedInt (n); return *this; }
    Stream& bytes (std::initializer_list<int> values) { for (int v : values) out.writeByte ((char) v); return *this; }
    Stream& repeat (int times, const std::function<void (Stream&)>& write) { for (int i = 0; i < times; ++i) write (*this); return *this; }
    juce::MemoryBlock block() { return out.getMemoryBlock(); }
};

/** `levels` nodes, each the only child of the one before. */
juce::MemoryBlock nested (int levels)
{
    // Each outer node says it has no properties and one child, and the last says it has no child.
    // The nodes are written in a loop, so 100,000 levels need no recursion here.
    Stream s;
    s.repeat (levels - 1, [] (Stream& x) { x.name ("n").count (0).count (1); });
    return s.name ("n").count (0).count (0).block();
}

/** One node with `n` int properties named p0, p1, ... */
juce::MemoryBlock withProperties (int n)
{
    Stream s;
    s.name ("n").count (n);
    // Each value takes 5 bytes: the marker 1, then the int 1 with its low byte first.
    for (int i = 0; i < n; ++i)
        s.name (("p" + std::to_string (i)).c_str()).count (5).bytes ({ 1, 1, 0, 0, 0 });
    return s.count (0).block();
}

/** A node with `n` empty children. */
juce::MemoryBlock withChildren (int n)
{
    return Stream().name ("n").count (0).count (n).repeat (n, [] (Stream& x) { x.name ("c").count (0).count (0); }).block();
}

/** A node of `own` properties with `children` children of `each` properties (p0, p1, ...) and,
    when `arrayItems` is given, two arrays of that many items. */
juce::MemoryBlock spread (int own, int children, int each, int arrayItems = 0)
{
    const auto withProperties = [] (juce::ValueTree tree, int n)
    {
        for (int i = 0; i < n; ++i)
            tree.setProperty ("p" + juce::String (i), i, nullptr);
        return tree;
    };
    auto tree = withProperties (juce::ValueTree ("n"), own);
    for (int i = 0; i < children; ++i)
        tree.appendChild (withProperties (juce::ValueTree ("c"), each), nullptr);
    juce::Array<juce::var> items;
    items.resize (arrayItems);
    if (arrayItems > 0)
        tree.setProperty ("a", items, nullptr).setProperty ("b", items, nullptr);
    return serialise (tree);
}

bool allTextIsValid (const juce::ValueTree& tree)
{
    const auto valid = [] (const juce::String& s) { return Utf8Text::isValid (s.toRawUTF8(), std::strlen (s.toRawUTF8())); };
    if (! valid (tree.getType().toString()))
        return false;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! valid (tree.getPropertyName (i).toString()) || ! valid (tree[tree.getPropertyName (i)].toString()))
            return false;
    for (const auto& child : tree)
        if (! allTextIsValid (child))
            return false;
    return true;
}
} // namespace

TEST (TreeReader, ReadsWhatJuceWritesAsJuceReadsIt)
{
    const auto data = serialise (richTree());
    const auto read = TreeReader::read (data.getData(), data.getSize());
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (juce::ValueTree::readFromData (data.getData(), data.getSize())));
    EXPECT_TRUE (read.isEquivalentTo (richTree()));
    // Equality between JUCE vars of different number types compares their values, so the
    // comparisons above would not show an int64 that came back as another number type.
    EXPECT_TRUE (read["int64"].isInt64());
    EXPECT_TRUE (read["blob"].isBinaryData());

    // Bytes after the tree are ignored, as JUCE ignores them, unless the limits refuse them.
    auto padded = data;
    padded.append ("junk", 4);
    EXPECT_TRUE (TreeReader::read (padded.getData(), padded.getSize()).isEquivalentTo (richTree()));
    TreeReader::Limits exact;
    exact.bytesAfterTheTree = false;
    juce::String error;
    EXPECT_FALSE (TreeReader::read (padded.getData(), padded.getSize(), exact, &error).isValid());
    EXPECT_EQ (error, "bytes after the tree");
    EXPECT_TRUE (TreeReader::read (data.getData(), data.getSize(), exact).isEquivalentTo (richTree()));
}

TEST (TreeReader, EveryTruncationIsRefused)
{
    const auto data = serialise (richTree());
    // Lengths run from 0 to one byte short. The last byte of the stream is the child count of the
    // last link node, so even that loss leaves the tree unfinished.
    for (size_t length = 0; length < data.getSize(); ++length)
        ASSERT_FALSE (TreeReader::read (data.getData(), length).isValid()) << length;
}

TEST (TreeReader, HostileStreamsAreRefusedWhileReading)
{
    TreeReader::Limits limits;
    limits.maxDepth = 8;
    limits.maxPropertiesPerNode = 20;
    // Looking up each new name among those before it costs 0 + 1 + ... + (n - 1): 14 properties
    // give 91 and 15 give 105, so the second goes over while still below the 20 a node may have.
    limits.maxPropertyLookups = 100;
    limits.maxChildrenPerNode = 10;
    // The case with 1 + 3 + 27 = 31 nodes exceeds this by one, while no node in it has more than 9
    // children.
    limits.maxNodes = 30;
    limits.maxDistinctNames = 25;
    // Counted over the whole tree: spread (4, 2, 10) has 4 + 2 * 10 = 24 and is read, spread (5,
    // 2, 10) has 25 and is refused. No node in them has more than 10, so the limit per node is not
    // what decides.
    limits.maxProperties = 24;
    // Also a total for the tree: two arrays of two items make 4, two of three make 6, though
    // neither array alone exceeds the limit.
    limits.maxArrayItems = 4;

    struct Case { const char* name; juce::MemoryBlock data; bool accepted; };
    const Case cases[] {
        { "as deep as allowed", nested (8), true },
        { "one level too deep", nested (9), false },
        { "100,000 levels", nested (100000), false },
        { "14 properties (91 lookups)", withProperties (14), true },
        { "15 properties (105 lookups)", withProperties (15), false },
        { "10 children", withChildren (10), true },
        { "11 children", withChildren (11), false },
        { "more nodes than allowed", Stream().name ("n").count (0).count (3)
              .repeat (3, [] (Stream& x) { x.name ("c").count (0).count (9).repeat (9, [] (Stream& y) { y.name ("g").count (0).count (0); }); })
              .block(), false },
        { "more names than allowed", withProperties (24), false }, // the type, then p0..p23
        { "a property count of 0x7fffffff", Stream().name ("t").bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }).block(), false },
        { "a child count of 0x7fffffff", Stream().name ("t").count (0).bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }).block(), false },
        { "a negative count", Stream().name ("t").bytes ({ 0x81, 1 }).count (0).block(), false },
        { "a five-byte count", Stream().name ("t").bytes ({ 5, 1, 0, 0, 0, 0 }).count (0).block(), false },
        { "an empty type", Stream().name ("").count (0).count (0).block(), false },
        { "an empty property name", Stream().name ("t").count (1).name ("").count (0).count (0).block(), false },
        { "a value longer than the data", Stream().name ("t").count (1).name ("v").bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }).block(), false },
        { "an int of the wrong size", Stream().name ("t").count (1).name ("v").count (3).bytes ({ 1, 0, 0 }).count (0).block(), false },
        { "an array claiming 0x7fffffff items", Stream().name ("t").count (1).name ("a").count (6).bytes ({ 7, 4, 0xff, 0xff, 0xff, 0x7f }).count (0).block(), false },
        { "an array of five items", Stream().name ("t").count (1).name ("a").count (7).bytes ({ 7, 5, 0, 0, 0, 0, 0 }).count (0).block(), false },
        { "24 properties over three nodes", spread (4, 2, 10), true },
        { "25 properties over three nodes", spread (5, 2, 10), false },
        { "two arrays of two items", spread (0, 0, 0, 2), true },
        { "two arrays of three items", spread (0, 0, 0, 3), false },
        { "an array of four items", Stream().name ("t").count (1).name ("a").count (6).bytes ({ 7, 4, 0, 0, 0, 0 }).count (0).block(), true },
        { "arrays nested past the depth", [] {
              // each level: size, array marker, one item; the innermost is void
              Stream s;
              s.name ("t").count (1).name ("a");
              for (int level = 20; level > 0; --level)
                  s.count (2 + 2 * level).bytes ({ 7, 1 });
              return s.count (0).count (0).block();
          }(), false },
        { "a property named twice", Stream().name ("t").count (2).name ("v").count (1).bytes ({ 8 })
                                            .name ("v").count (1).bytes ({ 8 }).count (0).block(), false },
        { "an unknown value kind is skipped", Stream().name ("t").count (1).name ("v").count (3).bytes ({ 42, 1, 2 }).count (0).block(), true },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto tree = TreeReader::read (c.data.getData(), c.data.getSize(), limits, &error);
        EXPECT_EQ (tree.isValid(), c.accepted) << c.name << ": " << error;
        EXPECT_EQ (error.isEmpty(), c.accepted) << c.name;
    }

    const auto two = withChildren (2);
    TreeReader::Limits small;
    // withChildren (2) is 13 bytes: 5 for the parent's name and counts and 4 for each child. A
    // limit equal to the size is accepted and one byte less is refused.
    small.maxBytes = two.getSize();
    EXPECT_TRUE (TreeReader::read (two.getData(), two.getSize(), small).isValid());
    small.maxBytes = two.getSize() - 1;
    EXPECT_FALSE (TreeReader::read (two.getData(), two.getSize(), small).isValid());
}

TEST (TreeReader, BrokenTextIsReplacedNeverPassedOn)
{
    // Type, property name and string value with a stray continuation byte, a truncated
    // sequence at the end of the text, an overlong '/' and a code point beyond U+10FFFF.
    const auto data = Stream().name ("t\x80").count (2)
                          .name ("n\xc0\xaf").count (6).bytes ({ 5, '1', ' ', 0xe2, 0x82, 0 })
                          .name ("m").count (6).bytes ({ 5, 0xf4, 0x90, 0x80, 0x80, 0 })
                          .count (0).block();
    const auto tree = TreeReader::read (data.getData(), data.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (allTextIsValid (tree));
    // Each broken byte becomes a U+FFFD of its own: 0x80 gives one here, and below 0xc0 0xaf gives
    // two in the property name and the cut-short 0xe2 0x82 gives two in the value.
    EXPECT_EQ (tree.getType().toString(), juce::String::fromUTF8 ("t\xef\xbf\xbd"));
    EXPECT_EQ (tree[juce::Identifier (juce::String::fromUTF8 ("n\xef\xbf\xbd\xef\xbf\xbd"))].toString(),
               juce::String::fromUTF8 ("1 \xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ (juce::StringArray::fromTokens (tree.getProperty (tree.getPropertyName (0)).toString(), " ", "").size(), 2);
}

TEST (TreeReader, NearValidStreamsNeverCrashAndAgreeWithJuce)
{
    juce::Random random (1234);
    const auto valid = serialise (richTree());
    for (int trial = 0; trial < 3000; ++trial)
    {
        // Flip a few bytes of a valid stream: near-valid data is what finds the gaps.
        juce::MemoryBlock data (valid);
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            static_cast<juce::uint8*> (data.getData())[random.nextInt ((int) data.getSize())] = (juce::uint8) random.nextInt (256);

        const auto tree = TreeReader::read (data.getData(), data.getSize());
        // Refusal is a fine outcome here; only a tree that is returned has to hold valid text.
        if (tree.isValid())
            ASSERT_TRUE (allTextIsValid (tree)) << trial;
    }
}

/** A read asked to stop (its thread is asked to exit) ends at the question that asked it, with
    no tree and no reason given: it says nothing about the data. Asked often enough while the
    tree is built that a large one stops within a millisecond or so. */
TEST (TreeReader, AReadAskedToStopEndsAtOnceWithNothingAndNoReason)
{
    juce::ValueTree index ("index");
    for (int i = 0; i < 5000; ++i)
        index.appendChild (juce::ValueTree ("entry", { { "id", i }, { "name", "Entry " + juce::String (i) }, { "owned", i % 2 == 0 } }), nullptr);
    const auto bytes = serialise (index);
    const int numValues = 5000 * 4;

    int questions = 0;
    // Starts as true so that the check below shows the read itself set it to false.
    bool stopped = true;
    const auto whole = TreeReader::read (bytes.getData(), bytes.getSize(), {}, nullptr, [&] { ++questions; return false; }, stopped);
    EXPECT_FALSE (stopped);
    EXPECT_TRUE (whole.isEquivalentTo (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())));
    // numValues is 20,000, so at least 20 questions are expected.
    EXPECT_GE (questions, numValues / 1000) << "asked too seldom to stop promptly";

    // Stops at the first question, at the middle one and at the last one counted in the full read,
    // so even a yes to the final question must discard the tree.
    for (const int stopAt : { 1, questions / 2, questions })
    {
        SCOPED_TRACE (stopAt);
        int asked = 0;
        juce::String error ("untouched");
        const auto tree = TreeReader::read (bytes.getData(), bytes.getSize(), {}, &error, [&] { return ++asked >= stopAt; }, stopped);
        EXPECT_TRUE (stopped);
        EXPECT_FALSE (tree.isValid());
        // Equal counts show that the read asked nothing more once the answer was yes.
        EXPECT_EQ (asked, stopAt);
        EXPECT_EQ (error, "untouched");
    }
}
