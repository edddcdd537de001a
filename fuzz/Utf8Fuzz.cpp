// Any bytes through the UTF-8 decoder: the result is valid UTF-8, valid input comes back
// unchanged, and JUCE's splitting walks the result safely.
#include "framework/Utf8Text.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto text = Utf8Text::fromBytes (bytes, size);
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);
    if (! Utf8Text::isValid (raw, length))
        __builtin_trap();
    if (Utf8Text::isValid (bytes, size) && (length != size || std::memcmp (raw, bytes, size) != 0))
        __builtin_trap();
    juce::StringArray::fromTokens (text, " /", "\"");
    return 0;
}
