/*
 * Checks and cleans UTF-8 with a single decoder, validSequenceLength, which both isValid and
 * fromBytes use to step through the bytes, so the two agree on what is valid. Well-formed input is
 * turned into a string directly; the rest goes through a std::string in which bad bytes have been
 * replaced. appendCodePoint works the other way, from a number to bytes, and shares nothing with
 * the others.
 */
#include "framework/Utf8Text.h"

#include <string>

namespace Utf8Text
{
namespace
{
/** Length of the valid sequence at `p` (at most `left` bytes), or 0 when it is invalid. */
size_t validSequenceLength (const unsigned char* p, size_t left) noexcept
{
    const auto lead = p[0];
    if (lead >= 0x01 && lead < 0x80)
        return 1;

    size_t length = 0;
    juce::uint32 lowest = 0, code = 0;
    if ((lead & 0xe0) == 0xc0)      { length = 2; lowest = 0x80;    code = lead & 0x1fu; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; lowest = 0x800;   code = lead & 0x0fu; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; lowest = 0x10000; code = lead & 0x07u; }
    else
        return 0; // NUL, a stray continuation byte or 0xf8..0xff

    // Must come before the loop below, which reads length - 1 bytes after the lead.
    if (length > left)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3fu);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    // Overlong forms decode below the lowest code for their length: C0 AF gives 0x2f, under 0x80,
    // and is refused.
    return (code < lowest || code > 0x10ffff || surrogate) ? 0 : length;
}
} // namespace

bool isValid (const char* data, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < numBytes;)
    {
        const auto length = validSequenceLength (p + i, numBytes - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String fromBytes (const char* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    if (isValid (data, numBytes))
        return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + numBytes));

    static constexpr char replacement[] = "\xef\xbf\xbd";
    std::string clean;
    clean.reserve (numBytes + 16);
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = validSequenceLength (p + i, numBytes - i); length > 0)
        {
            clean.append (data + i, length);
            i += length;
        }
        else
        {
            clean.append (replacement);
            // Moves on by one byte, so what follows a bad lead is tried afresh: a truncated E2 82
            // becomes two replacements, and E2 41 one replacement and 'A'.
            ++i;
        }
    }
    return juce::String (juce::CharPointer_UTF8 (clean.data()), juce::CharPointer_UTF8 (clean.data() + clean.size()));
}

void appendCodePoint (std::string& out, juce::uint32 codePoint)
{
    // Four bytes hold the longest form, that of U+10FFFF; nothing terminates them, hence the
    // explicit length in the append.
    char bytes[4];
    juce::CharPointer_UTF8 writer (bytes);
    writer.write ((juce::juce_wchar) codePoint);
    out.append (bytes, juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) codePoint));
}

juce::String repaired (const juce::String& text)
{
    // Measured on the buffer itself: JUCE's own length functions walk characters and would
    // step past the end of a broken string.
    const auto* raw = text.toRawUTF8();
    const auto stored = std::char_traits<char>::length (raw);
    return isValid (raw, stored) ? text : fromBytes (raw, stored);
}
} // namespace Utf8Text
