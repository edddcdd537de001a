/*
 * Turns XML bytes into a juce::XmlElement tree under limits, with the outcome told apart as read,
 * refused or stopped. parseFile loads the file and hands its bytes to parse, which runs one Reader
 * over them. The Reader moves a cursor forward through the buffer and keeps the elements not yet
 * closed on a stack; finished children wait there until their parent's closing tag. Failures deep
 * inside are thrown as Refused or Stopped and turned into an error text and an outcome in parse.
 * Tag names are kept as views into the input, so the buffer must outlive the Reader.
 */
#include "framework/XmlReader.h"

#include "framework/DocumentNames.h"
#include "framework/HandedOffWork.h"
#include "framework/SafeFiles.h"
#include "framework/Utf8Text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace XmlReader
{
namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** Ends a name: white space, markup and the characters XML never allows in one. */
bool endsName (char c) { return isSpace (c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' || c == '&'; }

bool isAllSpace (const std::string& text)
{
    for (const char c : text)
        if (! isSpace (c))
            return false;
    return true;
}

/** Refusal carried up from anywhere in the reader; never leaves this file. */
struct Refused
{
    const char* reason;
};

/** The read was asked to stop; never leaves this file either. */
struct Stopped {};

/** Elements, attributes and text pieces between two questions whether to stop: well under a
    millisecond of work. */
constexpr unsigned stepsBetweenStopChecks = 256;

/** An element being read and the children read so far. JUCE's element walks its whole list
    of children to append one, so they are held here and handed over at the closing tag, where
    prepending them from the last costs nothing per child. */
struct OpenElement
{
    // Not owned: the element belongs to root or to the children of the entry below, and stays at
    // its address when either vector grows.
    juce::XmlElement* element;
    std::string_view name;  // as its start tag wrote it
    std::vector<std::unique_ptr<juce::XmlElement>> children;

    void attachChildren()
    {
        // Children a, b, c are prepended as c, b, a, which leaves them in document order.
        // release() passes ownership to the parent element.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            element->prependChildElement (it->release());
        children.clear();
    }
};

/** What a read built before it ended early: the document element and the children not yet
    handed to their parents. */
struct Built
{
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
};

// What has been parsed is owned by root, by the children lists in open or by a local unique_ptr,
// so an exception thrown on the way leaves everything with an owner.
class Reader
{
public:
    Reader (const char* data, size_t size, const Limits& l, const ShouldStop& stop)
        : p (data), end (data + size), limits (l), shouldStop (stop) {}

    Built takeBuilt() { return { std::move (root), std::move (open) }; }

    // Loops until the document element exists and the stack is empty again. For <a><b/>x</a>: a is
    // opened, b and x join its waiting children, and </a> attaches both and empties the stack, so
    // the loop ends without looking at what follows.
    std::unique_ptr<juce::XmlElement> run()
    {
        skipByteOrderMark();

        while (root == nullptr || ! open.empty())
        {
            if (open.empty())
            {
                skipSpace();
                if (p == end)
                    throw Refused { "no document element" };
                if (readMiscellany())
                    continue;
                if (*p != '<')
                    throw Refused { "text before the document element" };
                ++p;
                bool selfClosing = false;
                std::string_view name;
                root = readStartTag (selfClosing, name);
                if (! selfClosing)
                    open.push_back ({ root.get(), name, {} });
                continue;
            }

            if (p == end)
                throw Refused { "an element that is never closed" };

            if (*p != '<')
            {
                readText (open.back());
                continue;
            }
            if (readMiscellany())
                continue;
            // CDATA is copied as it stands, with no references resolved: &amp; inside it stays
            // five characters. The length is checked before the copy is made.
            if (startsWith ("<![CDATA["))
            {
                p += 9;
                std::string text;
                const auto* close = find ("]]>");
                if (close == nullptr)
                    throw Refused { "an unterminated CDATA section" };
                checkTextLength ((size_t) (close - p));
                text.assign (p, close);
                p = close + 3;
                addText (open.back(), text);
                continue;
            }
            if (startsWith ("</"))
            {
                p += 2;
                const auto name = readNameBytes();
                skipSpace();
                if (p == end || *p != '>')
                    throw Refused { "an unterminated closing tag" };
                ++p;
                if (name != open.back().name)
                    throw Refused { "a closing tag that does not match" };
                open.back().attachChildren();
                open.pop_back();
                continue;
            }

            ++p;
            bool selfClosing = false;
            std::string_view name;
            auto child = readStartTag (selfClosing, name);
            auto* element = child.get();
            // Stored with the parent before a new entry is pushed, since open.back() then means
            // the child itself.
            open.back().children.push_back (std::move (child));
            if (! selfClosing)
            {
                // The document element counts as level 1: with maxDepth 200, the 201st nested
                // start tag is refused. A self-closing element opens no level and is not tested.
                if ((int) open.size() >= limits.maxDepth)
                    throw Refused { "nesting deeper than allowed" };
                open.push_back ({ element, name, {} });
            }
        }
        return std::move (root);
    }

private:
    /** Counts one step and, every so often, asks whether to go on. */
    void step()
    {
        // The counter comes first so that it advances on each call; an empty shouldStop is
        // skipped, as calling it would throw.
        if (++steps % stepsBetweenStopChecks == 0 && shouldStop && shouldStop())
            throw Stopped {};
    }

    void skipByteOrderMark()
    {
        if (end - p >= 3 && std::memcmp (p, "\xef\xbb\xbf", 3) == 0)
            p += 3;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    bool startsWith (const char* text) const
    {
        const auto length = std::strlen (text);
        return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
    }

    const char* find (const char* terminator) const
    {
        const auto length = std::strlen (terminator);
        // The remaining length is tested first so that memcmp stays inside the buffer, which need
        // not end in a null byte.
        for (const auto* q = p; (size_t) (end - q) >= length; ++q)
            if (std::memcmp (q, terminator, length) == 0)
                return q;
        return nullptr;
    }

    void skipPast (const char* terminator, const char* whatIsUnterminated)
    {
        const auto* found = find (terminator);
        if (found == nullptr)
            throw Refused { whatIsUnterminated };
        p = found + std::strlen (terminator);
    }

    /** Comments, processing instructions (and the declaration); refuses document types. */
    bool readMiscellany()
    {
        if (startsWith ("<!--"))
        {
            // Past the opener before searching, so that its own dashes cannot close the comment:
            // <!--> is still open.
            p += 4;
            skipPast ("-->", "an unterminated comment");
            return true;
        }
        if (startsWith ("<?"))
        {
            p += 2;
            skipPast ("?>", "an unterminated processing instruction");
            return true;
        }
        // CDATA shares the <! opening and is left to run().
        if (startsWith ("<!") && ! startsWith ("<![CDATA["))
            throw Refused { "a document type or declaration" };
        return false;
    }

    void countEntry()
    {
        step();
        if (++entries > limits.maxElements)
            throw Refused { "more elements than allowed" };
    }

    void checkTextLength (size_t length) const
    {
        if (length > limits.maxTextBytes)
            throw Refused { "a text longer than allowed" };
    }

    std::string_view readNameBytes()
    {
        const auto* start = p;
        while (p < end && ! endsName (*p))
            ++p;
        if (p == start)
            throw Refused { "a missing name" };
        checkTextLength ((size_t) (p - start));
        return { start, (size_t) (p - start) };
    }

    juce::Identifier readName (std::string_view& bytes)
    {
        bytes = readNameBytes();
        juce::Identifier name;
        if (! names.find (bytes, name))
            throw Refused { "more different names (or bytes of them) than allowed" };
        return name;
    }

    juce::Identifier readName()
    {
        std::string_view bytes;
        return readName (bytes);
    }

    // Expects p just after the '<'. Leaves p just after the '>' and tells through selfClosing
    // whether a closing tag has to follow.
    std::unique_ptr<juce::XmlElement> readStartTag (bool& selfClosing, std::string_view& tagName)
    {
        countEntry();
        auto element = std::make_unique<juce::XmlElement> (readName (tagName));
        int attributes = 0;
        for (;;)
        {
            const auto* beforeSpace = p;
            skipSpace();
            if (p == end)
                throw Refused { "an unterminated tag" };
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return element;
            }
            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return element;
            }
            // No space was skipped, so this runs straight on from the name or the attribute before
            // it: a="1"b="2" is refused.
            if (p == beforeSpace)
                throw Refused { "an attribute without space before it" };
            if (++attributes > limits.maxAttributesPerElement)
                throw Refused { "more attributes than allowed" };
            step();
            // The n-th attribute adds n - 1, so three add 0 + 1 + 2 = 3. An element with 4096
            // attributes costs 8,386,560; with the default limit of 16,777,216, two of them fit
            // and a third does not.
            if ((attributeLookups += attributes - 1) > limits.maxAttributeLookups)
                throw Refused { "more attributes than allowed" };

            const juce::Identifier name (readName());
            skipSpace();
            if (p == end || *p != '=')
                throw Refused { "an attribute without a value" };
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                throw Refused { "an attribute value without quotes" };
            const char quote = *p++;
            std::string value;
            readCharacters (value, quote);
            if (p == end)
                throw Refused { "an unterminated attribute value" };
            ++p; // the closing quote
            // JUCE overwrites an attribute set before under the same name, so of duplicates the
            // last value stays.
            element->setAttribute (name, Utf8Text::fromBytes (value.data(), value.size()));
        }
    }

    /** Characters up to (not including) `stop` or the end, with references resolved. */
    void readCharacters (std::string& out, char stop)
    {
        // A stop character written as a reference does not end the loop, as readReference takes in
        // the whole reference: &quot; within double quotes adds a quote and reading goes on.
        // Reaching the end is left to the callers.
        while (p < end && *p != stop)
        {
            if (*p == '&')
                readReference (out);
            else
                out.push_back (*p++);
            checkTextLength (out.size());
        }
    }

    void readReference (std::string& out)
    {
        ++p; // '&'
        // The semicolon must be among the next 12 bytes, so a name has at most 11 characters and a
        // stray & does not set off a search through the whole document.
        const auto* semicolon = static_cast<const char*> (std::memchr (p, ';', (size_t) juce::jmin<std::ptrdiff_t> (end - p, 12)));
        if (semicolon == nullptr)
            throw Refused { "an unfinished reference" };
        const std::string name (p, semicolon);
        p = semicolon + 1;

        // What is appended is not read again: &amp;lt; gives the text &lt; and no '<'.
        if (name == "amp") out.push_back ('&');
        else if (name == "lt") out.push_back ('<');
        else if (name == "gt") out.push_back ('>');
        else if (name == "quot") out.push_back ('"');
        else if (name == "apos") out.push_back ('\'');
        else if (name.size() > 1 && name[0] == '#') Utf8Text::appendCodePoint (out, characterNumber (name));
        else throw Refused { "an unknown entity" };
    }

    static juce::uint32 characterNumber (const std::string& reference)
    {
        const bool hex = reference[1] == 'x';
        const auto digits = reference.substr (hex ? 2 : 1);
        // Eight digits at most keep the sum below within 32 bits: FFFFFFFF just fits, and so does
        // 99999999 in decimal.
        if (digits.empty() || digits.size() > 8)
            throw Refused { "a bad character reference" };
        juce::uint32 code = 0;
        for (const char c : digits)
        {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0)
                throw Refused { "a bad character reference" };
            // For #xE9: 14, then 14 * 16 + 9 = 233.
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
        }
        // Keeps the condition appendCodePoint relies on: a code point up to U+10FFFF and no
        // surrogate.
        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            throw Refused { "a character reference to no character" };
        return code;
    }

    void readText (OpenElement& parent)
    {
        std::string text;
        readCharacters (text, '<');
        addText (parent, text);
    }

    void addText (OpenElement& parent, const std::string& text)
    {
        // Indentation between tags makes no node and does not count towards the limit. References
        // are already resolved here, so a lone &#32; is dropped as well.
        if (isAllSpace (text))
            return;
        countEntry();
        parent.children.emplace_back (juce::XmlElement::createTextElement (Utf8Text::fromBytes (text.data(), text.size())));
    }

    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
    const char* p;
    const char* const end;
    const Limits& limits;
    const ShouldStop& shouldStop;
    unsigned steps = 0;
    int entries = 0;
    juce::int64 attributeLookups = 0;
    // Initialised from limits, so it has to be declared after it.
    DocumentNames names { limits.maxDistinctNames, limits.maxDistinctNameBytes };
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, juce::String& error, const Limits& limits,
                                         const ShouldStop& shouldStop, Outcome& outcome)
{
    // Set before anything can fail: the early returns and the handlers for Refused and bad_alloc
    // leave it as it is.
    outcome = Outcome::refused;
    if (data == nullptr || numBytes == 0)
    {
        error = "no XML";
        return {};
    }
    if (numBytes > limits.maxBytes)
    {
        error = "refused: larger than allowed";
        return {};
    }
    // Declared outside the try block so that the handler for Stopped can still take the partial
    // tree from it. After a refusal the tree is freed with the Reader, on this thread.
    Reader reader (data, numBytes, limits, shouldStop);
    try
    {
        auto document = reader.run();
        outcome = Outcome::read;
        return document;
    }
    catch (const Refused& refused)
    {
        error = juce::String ("refused: ") + refused.reason;
    }
    catch (const Stopped&)
    {
        // Whoever stopped the read waits for this thread: what it built is freed elsewhere.
        error = "stopped before it was read";
        outcome = Outcome::stopped;
        HandedOffWork::release (reader.takeBuilt());
    }
    catch (const std::bad_alloc&)
    {
        error = "refused: out of memory";
    }
    return {};
}

std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, juce::String& error, const Limits& limits)
{
    // With an empty stop function step() has nothing to ask, so Stopped cannot arise and the
    // outcome can be dropped.
    Outcome outcome;
    return parse (data, numBytes, error, limits, {}, outcome);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, const Limits& limits)
{
    const auto* utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), error, limits);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String& error, const Limits& limits,
                                             const ShouldStop& shouldStop, Outcome& outcome)
{
    outcome = Outcome::refused;
    if (! file.exists())
    {
        error = "no such file";
        return {};
    }
    // Read as a plain file within the limit whatever happens to it meanwhile: a FIFO in its
    // place would hold the reader, and a stream fed past a size check would take any memory.
    juce::MemoryBlock content;
    if (const auto read = SafeFiles::readPlainFile (file, limits.maxBytes, content, SafeFiles::WhenAskedToExit::stop); read.failed())
    {
        error = read.getErrorMessage();
        // A stop while loading is reported with the same outcome as one while parsing, so the
        // caller can tell it from a bad file.
        outcome = read.wasStopped() ? Outcome::stopped : Outcome::refused;
        return {};
    }
    return parse (static_cast<const char*> (content.getData()), content.getSize(), error, limits, shouldStop, outcome);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String& error, const Limits& limits)
{
    Outcome outcome;
    return parseFile (file, error, limits, {}, outcome);
}
} // namespace XmlReader
