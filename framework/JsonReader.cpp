/*
 * Turns untrusted JSON text into a juce::var in one forward pass over the bytes. The parse
 * functions lead to read(), which checks the size, runs a Reader and turns its exceptions into a
 * juce::Result. Inside the Reader, run() passes one value at a time between readValue(), which
 * reads a scalar or opens a container, and store(), which puts it into the innermost open
 * container. The stack of open containers takes the place of recursion, so nesting costs heap
 * rather than call stack. Limits are checked while the text is read, so a refusal comes before the
 * rest is built.
 */
#include "framework/JsonReader.h"

#include "framework/HandedOffWork.h"
#include "framework/Utf8Text.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace JsonReader
{
namespace
{
/** Refusal carried up from anywhere in the reader; never leaves this file. */
struct Refused
{
    const char* reason;
};

/** The read was asked to stop; never leaves this file either. */
struct Stopped {};

/** Values between two questions whether to stop: well under a millisecond of work. */
constexpr unsigned stepsBetweenStopChecks = 256;
/** Bytes of one string between two such questions. */
constexpr size_t stringBytesBetweenStopChecks = 64 * 1024;

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// Serves one read. It keeps references to the limits and the stop function and a bare pointer into
// the text, so these must outlive it. The text needs no terminating zero, because p is compared
// with end before a byte is read.
class Reader
{
public:
    Reader (const char* data, size_t size, const Limits& l, const ShouldStop& stop)
        : p (data), end (data + size), limits (l), shouldStop (stop) {}

    // For [1,[2]] the first readValue() pushes the outer array and gives undefined. Then 1 is
    // stored, the inner array is pushed, and 2 goes into it. The first ] pops the inner array and
    // returns it as a value for the outer one; the last ] empties the stack, and the value in hand
    // is the result.
    juce::var run()
    {
        skipSpace();
        // Refusing a bare scalar here also means that the first readValue() has a container to
        // push.
        if (p == end || (*p != '{' && *p != '['))
            throw Refused { "not a JSON object or array" };

        juce::var result;
        juce::var value = readValue();
        for (;;)
        {
            if (open.empty())
            {
                result = value;
                break;
            }
            if (! value.isUndefined()) // undefined: a container was just opened
                store (open.back(), value);

            value = continueContainer();
        }

        skipSpace();
        if (p != end)
            throw Refused { "text after the value" };
        return result;
    }

    /** An object or array being read. */
    struct Open
    {
        // Owns the object or array by reference count; the bare pointer below stays valid as long
        // as this does.
        juce::var container;
        juce::DynamicObject* object = nullptr; // null for an array
        // Name of the member whose value is being read. Each level has its own, so it survives the
        // reading of a nested container until store() needs it.
        juce::Identifier key;
        int entries = 0;
    };

    /** The containers still open when the read ended early: they hold all it built. */
    std::vector<Open> takeBuilt() { return std::move (open); }

private:
    /** Counts one step and, every so often, asks whether to go on. */
    void step()
    {
        // An empty std::function throws when called, so it is tested first. The counter may wrap:
        // its range is a multiple of 256, so the rhythm holds.
        if (++steps % stepsBetweenStopChecks == 0 && shouldStop && shouldStop())
            throw Stopped {};
    }

    /** Reads the next value; a bracket pushes a container and gives undefined. */
    juce::var readValue()
    {
        skipSpace();
        if (p == end)
            throw Refused { "the text ends inside a value" };

        const char c = *p;
        if (c == '{' || c == '[')
        {
            ++p;
            // Checked before the push: with maxDepth 64, 64 containers may be open at once and the
            // 65th is refused.
            if ((int) open.size() >= limits.maxDepth)
                throw Refused { "nested too deeply" };
            Open container;
            if (c == '{')
            {
                container.object = new juce::DynamicObject();
                container.container = juce::var (container.object);
            }
            else
            {
                container.container = juce::var (juce::Array<juce::var>());
            }
            open.push_back (container);
            return juce::var::undefined();
        }
        if (c == '"' || c == '\'')
            return readString();
        if (c == '-' || isDigit (c))
            return readNumber();
        // What follows the word is not looked at here: [truex] gives true, and the x is then
        // refused by continueContainer() as a missing comma.
        if (readWord ("true"))
            return true;
        if (readWord ("false"))
            return false;
        // A void var is not undefined, so run() stores it as a value instead of taking it for a
        // container just opened.
        if (readWord ("null"))
            return {};
        throw Refused { "an unexpected character" };
    }

    /** After a container was opened or got a value: reads the separator and the next value
        (undefined when it opened another container), or closes containers. */
    juce::var continueContainer()
    {
        // Refers into the stack, so it is valid until the next push or pop.
        auto& top = open.back();
        skipSpace();
        if (p == end)
            throw Refused { "the text ends inside a container" };

        const char close = top.object != nullptr ? '}' : ']';
        // Looked for before the comma, which lets empty containers close. After a comma it is not
        // looked for again, so [1,] fails in readValue() and {"a":1,} fails for want of a quoted
        // name.
        if (*p == close)
        {
            ++p;
            // Copied before the pop, which destroys the Open that top refers to; the copy keeps
            // the container alive.
            auto finished = top.container;
            open.pop_back();
            return finished;
        }
        if (top.entries > 0)
        {
            if (*p != ',')
                throw Refused { "a missing comma" };
            ++p;
            skipSpace();
        }
        // Counted before the value is read, repeated names included: with a limit of 20000 the
        // 20001st entry is refused.
        if (++top.entries > limits.maxEntries)
            throw Refused { "too many entries" };
        step();

        if (top.object != nullptr)
        {
            if (p == end || (*p != '"' && *p != '\''))
                throw Refused { "a member without a quoted name" };
            const auto name = readString();
            // A juce::Identifier must not be made from an empty string.
            if (name.isEmpty())
                throw Refused { "an empty member name" };
            // Setting a member searches those already there, so n different names cost 0 + 1 + ...
            // + (n - 1) lookups. With the default limit of 16777216 a single object gets 5793 such
            // members (16776528 lookups) and is refused at the next. The sum runs on over the
            // whole text, so many middling objects count as well.
            if ((memberLookups += top.object->getProperties().size()) > limits.maxMemberLookups)
                throw Refused { "too many members" };
            top.key = juce::Identifier (name);
            skipSpace();
            if (p == end || *p != ':')
                throw Refused { "a member without a colon" };
            ++p;
        }
        // Must come last: it may push onto the stack and leave top dangling.
        return readValue();
    }

    // A repeated name replaces the earlier value, so the last one in the text wins.
    void store (Open& top, const juce::var& value)
    {
        if (top.object != nullptr)
            top.object->setProperty (top.key, value);
        else
            top.container.getArray()->add (value);
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // Leaves p where it was on a mismatch, so the caller can try the next word. The length test
    // keeps memcmp inside the text.
    bool readWord (const char* word)
    {
        const auto length = std::strlen (word);
        if ((size_t) (end - p) < length || std::memcmp (p, word, length) != 0)
            return false;
        p += length;
        return true;
    }

    // Expects p on the opening quote and ends past the matching one; the other kind of quote is
    // ordinary text. Bytes are gathered raw, line breaks included, and decoded together at the
    // end, so a multi-byte character is not split.
    juce::String readString()
    {
        const char quote = *p++;
        std::string text;
        for (;;)
        {
            if (p == end)
                throw Refused { "an unterminated string" };
            const char c = *p++;
            if (c == quote)
                break;
            if (c == '\\')
                readEscape (text);
            else
                text.push_back (c);
            // Measures the decoded text, not the source: \n counts as one byte.
            if (text.size() > limits.maxTextBytes)
                throw Refused { "a string longer than allowed" };
            if (text.size() % stringBytesBetweenStopChecks == 0 && shouldStop && shouldStop())
                throw Stopped {};
        }
        return Utf8Text::fromBytes (text.data(), text.size());
    }

    void readEscape (std::string& text)
    {
        if (p == end)
            throw Refused { "an unterminated string" };
        switch (const char c = *p++)
        {
            case 'b': text.push_back ('\b'); return;
            case 'f': text.push_back ('\f'); return;
            case 'n': text.push_back ('\n'); return;
            case 'r': text.push_back ('\r'); return;
            case 't': text.push_back ('\t'); return;
            case 'u': Utf8Text::appendCodePoint (text, readUnicodeEscape()); return;
            default:  text.push_back (c); return; // \" \' \\ \/ and the rest stand for themselves
        }
    }

    /** \uXXXX, joining a surrogate pair; a lone surrogate or NUL becomes U+FFFD. */
    juce::uint32 readUnicodeEscape()
    {
        const auto first = readHex4();
        if (first >= 0xd800 && first <= 0xdbff && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
        {
            const auto* mark = p;
            p += 2;
            const auto second = readHex4();
            if (second >= 0xdc00 && second <= 0xdfff)
                return 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00);
            p = mark;
        }
        // A NUL would end the juce::String early.
        return (first == 0 || (first >= 0xd800 && first <= 0xdfff)) ? 0xfffd : first;
    }

    juce::uint32 readHex4()
    {
        if (end - p < 4)
            throw Refused { "a bad unicode escape" };
        juce::uint32 code = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Going through unsigned char keeps bytes above 0x7f from turning into negative or
            // huge character codes.
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);
            if (digit < 0)
                throw Refused { "a bad unicode escape" };
            code = code * 16 + (juce::uint32) digit;
        }
        return code;
    }

    // Finds the extent of the number first, then picks the type by its form: 12 becomes an int,
    // 3000000000 an int64, and 12.0 and 1e3 doubles.
    juce::var readNumber()
    {
        const auto* start = p;
        if (*p == '-')
            ++p;
        const auto* digits = p;
        while (p < end && isDigit (*p))
            ++p;
        // At least one digit must follow the sign, so - and -.5 are refused.
        if (p == digits)
            throw Refused { "a bad number" };
        const auto numDigits = p - digits;

        bool whole = true;
        if (p < end && *p == '.')
        {
            whole = false;
            ++p;
            while (p < end && isDigit (*p))
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            whole = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            const auto* exponent = p;
            while (p < end && isDigit (*p))
                ++p;
            // An exponent without digits is refused here; from_chars would stop ahead of the e and
            // leave it unread.
            if (p == exponent)
                throw Refused { "a bad number" };
        }

        const std::string token (start, p);
        if (! whole)
            return fraction (token);

        // Whole numbers of up to 18 digits fit an int64; longer ones would wrap.
        if (numDigits > 18)
            throw Refused { "a number too large to read" };
        const auto number = juce::String (token).getLargeIntValue();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return (int) number;
        return number;
    }

    /** Read without JUCE's number reader, whose exponent overflows an int on long digit runs;
        a value beyond a double's range is refused, one too small for it is 0. */
    static double fraction (const std::string& token)
    {
        double value = 0;
        const auto [next, error] = std::from_chars (token.data(), token.data() + token.size(), value);
        if (error == std::errc::result_out_of_range)
        {
            // The error is the same for too large and too small, so the exponent's sign decides:
            // 1e-400 gives 0, 1e400 is refused.
            const auto exponent = token.find_first_of ("eE");
            if (exponent != std::string::npos && token[exponent + 1] == '-')
                return 0.0;
            throw Refused { "a number too large to read" };
        }
        if (error != std::errc() || next != token.data() + token.size())
            throw Refused { "a bad number" };
        return value;
    }

    const char* p;
    const char* const end;
    const Limits& limits;
    const ShouldStop& shouldStop;
    std::vector<Open> open;
    unsigned steps = 0;
    juce::int64 memberLookups = 0;
};
} // namespace

namespace
{
// Clears result first and assigns it again just on success, so each failure leaves it void.
juce::Result read (const char* data, size_t numBytes, juce::var& result, const Limits& limits,
                   const ShouldStop& shouldStop, bool& stopped)
{
    result = juce::var();
    stopped = false;
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("no JSON");
    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("larger than allowed");
    // Declared outside the try block so that the handler for Stopped can still take the containers
    // it built.
    Reader reader (data, numBytes, limits, shouldStop);
    try
    {
        result = reader.run();
        return juce::Result::ok();
    }
    catch (const Refused& refused)
    {
        // The reasons are string literals, so the pointer is still good after the stack has
        // unwound.
        return juce::Result::fail (refused.reason);
    }
    catch (const Stopped&)
    {
        // Whoever stopped the read waits for this thread: what it built is freed elsewhere.
        stopped = true;
        HandedOffWork::release (reader.takeBuilt());
        return juce::Result::fail ("stopped before it was read");
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("out of memory");
    }
}
} // namespace

juce::Result parse (const char* data, size_t numBytes, juce::var& result, const Limits& limits)
{
    // With an empty stop function Stopped is not thrown, so this flag stays false and is dropped.
    bool stopped = false;
    return read (data, numBytes, result, limits, {}, stopped);
}

juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits)
{
    // The pointer belongs to text, which must stay unchanged during the read. strlen gives bytes,
    // as maxBytes expects, not characters.
    const auto* utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), result, limits);
}

juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits,
                    const ShouldStop& shouldStop, bool& stopped)
{
    const auto* utf8 = text.toRawUTF8();
    return read (utf8, std::strlen (utf8), result, limits, shouldStop, stopped);
}
} // namespace JsonReader
