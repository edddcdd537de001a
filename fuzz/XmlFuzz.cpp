// Any bytes through the XML reader with small limits: it must refuse or build a tree that
// keeps them, and every text it builds must be valid UTF-8.
#include "framework/XmlReader.h"
#include "framework/Utf8Text.h"

#include <cstring>

namespace
{
bool isValid (const juce::String& text) { return Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8())); }

void check (const juce::XmlElement& element, int depth, const XmlReader::Limits& limits)
{
    if (depth > limits.maxDepth)
        __builtin_trap();
    if (! isValid (element.isTextElement() ? element.getText() : element.getTagName()))
        __builtin_trap();
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isValid (element.getAttributeName (i)) || ! isValid (element.getAttributeValue (i)))
            __builtin_trap();
    for (auto* child : element.getChildIterator())
        check (*child, depth + 1, limits);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    XmlReader::Limits limits;
    limits.maxDepth = 64;
    limits.maxElements = 5000;
    juce::String error;
    if (const auto element = XmlReader::parse (reinterpret_cast<const char*> (data), size, error, limits))
        check (*element, 1, limits);
    else if (error.isEmpty())
        __builtin_trap();
    return 0;
}
