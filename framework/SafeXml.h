#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  Reading XML that came from outside (preset files, downloads). JUCE's XML reader recurses
    once per element level and resolves document-type entities (even from files the document
    names), so every text is first walked by a small tokenizer that never recurses: it refuses
    document types, nesting deeper than any preset and more elements or attributes than a
    preset holds, before the reader sees a byte. */
namespace SafeXml
{
struct Limits
{
    int maxDepth = 200;
    /** Per element: JUCE's tree looks every attribute up among those before it. */
    int maxAttributesPerElement = 4096;
    int maxElements = 200000;
};

/** Ok when the text is plain XML within the limits (no document type or entity
    declarations); otherwise why it was refused. Well-formedness is left to the reader. */
juce::Result check (const juce::String& text, const Limits& limits = {});

/** The document element of the text, or null with the reason in `error`. */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, const Limits& limits = {});

/** The same for a file, refused unread when larger than maxBytes. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes, juce::String& error,
                                             const Limits& limits = {});
} // namespace SafeXml
