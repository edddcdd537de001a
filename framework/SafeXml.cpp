/*
 * Scans XML text for structure that would cost the reader too much, and hands it to JUCE's parser
 * only if the scan passes. parseFile() checks existence and size, then calls parse(), which calls
 * check() before it builds a document. check() runs a Tokenizer, whose one cursor moves from '<'
 * to '<' while counters for depth and elements grow. The first refusal ends the scan, and its
 * reason travels back as a string, empty meaning "go on".
 */
#include "SafeXml.h"

#include <cstring>

namespace SafeXml
{
namespace
{
/** One pass over the UTF-8 bytes, tag by tag. Markup that XML allows inside text or
    attribute values ('>' or "/>" in a quoted value, "<" in a comment or a CDATA section)
    is skipped as a whole, so it can never be mistaken for a tag. */
class Tokenizer
{
public:
    Tokenizer (const char* text, size_t size, const Limits& l) : p (text), end (text + size), limits (l) {}

    juce::Result run()
    {
        // The search leaves p null once no '<' remains, so a Tokenizer serves for a single run.
        while ((p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)))) != nullptr)
        {
            ++p;
            if (const auto failed = readMarkup(); failed.isNotEmpty())
                return juce::Result::fail (failed);
        }
        return juce::Result::ok();
    }

private:
    juce::String readMarkup()
    {
        // Order matters: comments and CDATA also begin with '!', so they must be matched before
        // the bare "!" refuses everything else.
        if (startsWith ("?"))       return skipPast ("?>") ? juce::String() : "an unterminated processing instruction";
        if (startsWith ("!--"))     return skipPast ("-->") ? juce::String() : "an unterminated comment";
        if (startsWith ("![CDATA[")) return skipPast ("]]>") ? juce::String() : "an unterminated CDATA section";
        if (startsWith ("!"))       return "a document type or declaration";
        if (startsWith ("/"))
        {
            // Only the balance is counted; names are not compared, so <a></b> passes here.
            if (--depth < 0)
                return "a closing tag without an opening one";
            return skipPast (">") ? juce::String() : "an unterminated tag";
        }
        return readStartTag();
    }

    juce::String readStartTag()
    {
        if (++elements > limits.maxElements)
            return "more elements than a preset holds";

        int attributes = 0;
        char quote = 0, previous = 0;
        for (; p < end; previous = *p++)
        {
            const char c = *p;
            if (quote != 0)
            {
                // Only the quote that opened the value closes it: the apostrophe in "it's" changes
                // nothing.
                quote = c == quote ? 0 : quote;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '=')
            {
                // Counts '=' outside quotes, so one within a value adds nothing.
                if (++attributes > limits.maxAttributesPerElement)
                    return "more attributes than a preset holds";
            }
            else if (c == '<')
            {
                return "a '<' inside a tag";
            }
            else if (c == '>')
            {
                ++p;
                // A self-closing tag leaves depth alone: <a><b/></a> goes 1, 1, 0. With maxDepth
                // 200, the 201st open level is refused.
                if (previous != '/' && ++depth > limits.maxDepth)
                    return "nesting deeper than a preset";
                return {};
            }
        }
        return "an unterminated tag";
    }

    bool startsWith (const char* text) const
    {
        const auto length = std::strlen (text);
        // The length test comes first, so memcmp never reads beyond end.
        return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
    }

    bool skipPast (const char* terminator)
    {
        const auto length = std::strlen (terminator);
        for (; (size_t) (end - p) >= length; ++p)
            if (std::memcmp (p, terminator, length) == 0)
            {
                p += length;
                return true;
            }
        p = end;
        return false;
    }

    const char* p;
    const char* const end;
    // A reference, so the Limits must outlive the scan.
    const Limits& limits;
    int depth = 0, elements = 0;
};
} // namespace

juce::Result check (const juce::String& text, const Limits& limits)
{
    const auto* utf8 = text.toRawUTF8();
    return Tokenizer (utf8, std::strlen (utf8), limits).run();
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, const Limits& limits)
{
    if (const auto checked = check (text, limits); checked.failed())
    {
        error = "refused: " + checked.getErrorMessage();
        return {};
    }

    // Built from text, the document has no source to fetch other files from.
    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();
    // On success `error` keeps whatever it held before.
    if (element == nullptr)
        error = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("no XML");
    return element;
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes, juce::String& error,
                                             const Limits& limits)
{
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    // Tested before loading, so an oversized file never fills memory; exactly maxBytes is
    // accepted.
    if (file.getSize() > maxBytes)
    {
        error = "too large";
        return {};
    }
    return parse (file.loadFileAsString(), error, limits);
}
} // namespace SafeXml
