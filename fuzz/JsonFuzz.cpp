// Any bytes through the JSON reader: it must refuse or build a value within its limits whose
// text is valid UTF-8, and JUCE's writer must be able to write that value out again.
#include "framework/JsonReader.h"
#include "framework/Utf8Text.h"

#include <cstring>

namespace
{
bool isValid (const juce::String& text) { return Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8())); }

void check (const juce::var& value, int depth, const JsonReader::Limits& limits)
{
    if (depth > limits.maxDepth)
        __builtin_trap();
    if (auto* array = value.getArray())
    {
        for (const auto& item : *array)
            check (item, depth + 1, limits);
    }
    else if (auto* object = value.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
        {
            if (! isValid (member.name.toString()))
                __builtin_trap();
            check (member.value, depth + 1, limits);
        }
    }
    else if (value.isString() && ! isValid (value.toString()))
    {
        __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    JsonReader::Limits limits;
    limits.maxDepth = 32;
    limits.maxEntries = 2000;
    juce::var value;
    const auto read = JsonReader::parse (reinterpret_cast<const char*> (data), size, value, limits);
    if (read.wasOk())
    {
        check (value, 0, limits);
        juce::JSON::toString (value, true);
    }
    else if (! value.isVoid())
    {
        __builtin_trap();
    }
    return 0;
}
