#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/*  The one reader for XML that comes from outside (preset files, the plug-in list, stored
    plug-in descriptions). JUCE's XML reader recurses once per element level, resolves
    document-type entities (even from files the document names) and reads entities its own
    way, so no scan ahead of it can agree with it on every input. This reader builds the
    juce::XmlElement tree itself, in one pass with its own stack, and keeps its limits while
    it reads: a document beyond them is refused at the point where it crosses one.

    It reads plain XML: elements, attributes in single or double quotes, text, CDATA,
    comments and processing instructions, the five named entities and numeric character
    references. Document types and entity declarations, unknown entities, unfinished
    references and mismatched tags are refused. Text is decoded as UTF-8, with invalid
    sequences replaced. Anything after the document element is ignored, as JUCE does. */
namespace XmlReader
{
struct Limits
{
    /** Bytes of the whole document. */
    size_t maxBytes = 8 * 1024 * 1024;
    int maxDepth = 200;
    /** Per element: JUCE's element looks every new attribute up among those before it. */
    int maxAttributesPerElement = 4096;
    /** The lookups those attributes cost in the whole document (the sum, over elements, of
        the attributes before each one): bounds the time to build the tree. */
    juce::int64 maxAttributeLookups = 1 << 24;
    /** Elements and text pieces in the whole document. */
    int maxElements = 200000;
    /** Different element and attribute names in the whole document: each new one costs a
        search through every name in the process (see DocumentNames). */
    int maxDistinctNames = 1024;
    /** Bytes of those names together: each new one is compared with the process's names byte
        by byte, so long names that differ only at their ends cost in proportion to their bytes. */
    size_t maxDistinctNameBytes = 64 * 1024;
    /** Bytes of one name, attribute value or piece of text. */
    size_t maxTextBytes = 8 * 1024 * 1024;
};

/** The document element, or null with the reason in `error`. */
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, juce::String& error,
                                         const Limits& limits = {});

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, const Limits& limits = {});

/** The same for a file, refused unread when it is larger than limits.maxBytes or not a plain
    file (SafeFiles::readPlainFile: a FIFO never holds the reader). A thread asked to exit stops
    reading it (SafeFiles::WhenAskedToExit::stop): null, with `error` saying it was stopped. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String& error, const Limits& limits = {});

/** Asked every few hundred elements, attributes and pieces of text while the document is read. */
using ShouldStop = std::function<bool()>;

/** What a read that may have to end early came to. A stopped read (its thread was asked to
    exit) says nothing about the document: it is not done, and nothing may be set aside,
    refused or written over because of it. */
enum class Outcome { read, refused, stopped };

/** parse, ending within a millisecond or so once `shouldStop` says so (null, Outcome::stopped);
    what was built so far is freed on another thread (HandedOffWork), so that whoever waits for
    this thread does not wait for that. */
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, juce::String& error, const Limits& limits,
                                         const ShouldStop& shouldStop, Outcome& outcome);

/** parseFile for a thread that may be asked to exit: the file is read and parsed, or the read
    ends early (Outcome::stopped) within milliseconds of the request, wherever it is. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String& error, const Limits& limits,
                                             const ShouldStop& shouldStop, Outcome& outcome);
} // namespace XmlReader
