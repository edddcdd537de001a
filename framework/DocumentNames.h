#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <string_view>
#include <unordered_map>

/*  The different names (of elements, attributes, nodes and properties) one document read from
    outside brings. Each becomes a juce::Identifier, and JUCE keeps those in one pool for the
    whole process: every new name costs a search and an insertion there, so a document of
    hundreds of thousands of different names would hold its reader for seconds. The readers
    take each name through here: it is looked up by its bytes among the names the document
    used already, and a new one is refused once the document has as many as its kind allows,
    or once their bytes together would pass its limit: a search compares names byte by byte,
    so a few thousand long names that differ only at their ends cost as much as a million short
    ones. */
class DocumentNames
{
public:
    explicit DocumentNames (int maxDifferentNames, size_t maxBytesOfNames = std::numeric_limits<size_t>::max())
        : limit (maxDifferentNames), byteLimit (maxBytesOfNames) {}

    /** The identifier for the name's bytes (decoded as UTF-8, invalid sequences replaced), or
        false when it would be one different name (or more bytes of them) than allowed. The bytes must stay where
        they are while this object lives (they are the document's own). */
    bool find (std::string_view bytes, juce::Identifier& result);

private:
    const int limit;
    const size_t byteLimit;
    size_t bytesOfNames = 0;
    std::unordered_map<std::string_view, juce::Identifier> names;
};
