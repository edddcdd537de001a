#include "UnicodeForms.h"

// GLib's Unicode tables: JUCE has no normalisation of its own. Included after JUCE, and in
// this file only, since it defines macros (MIN, MAX, TRUE...) that nothing else should see.
#include <glib.h>

namespace UnicodeForms
{
namespace
{
/** Takes ownership of a GLib string; empty for null (GLib's answer to invalid UTF-8). */
juce::String adopt (gchar* text)
{
    if (text == nullptr)
        return {};
    const juce::String result { juce::CharPointer_UTF8 (text) };
    g_free (text);
    return result;
}

bool isValidUtf8 (const juce::String& text)
{
    return g_utf8_validate (text.toRawUTF8(), (gssize) text.getNumBytesAsUTF8(), nullptr) != 0;
}

juce::String normalised (const juce::String& text, GNormalizeMode mode)
{
    return adopt (g_utf8_normalize (text.toRawUTF8(), (gssize) text.getNumBytesAsUTF8(), mode));
}

/** Characters shown as nothing: the format characters (category Cf) and controls that are no
    spaces, and the default-ignorable ones of other categories. */
bool isInvisible (gunichar c)
{
    const auto type = g_unichar_type (c);
    if (type == G_UNICODE_FORMAT || (type == G_UNICODE_CONTROL && ! g_unichar_isspace (c)))
        return true;
    return c == 0x034F                          // combining grapheme joiner
        || c == 0x115F || c == 0x1160           // Hangul choseong and jungseong fillers
        || c == 0x17B4 || c == 0x17B5           // Khmer inherent vowels
        || (c >= 0x180B && c <= 0x180F)         // Mongolian variation selectors and vowel separator
        || c == 0x3164 || c == 0xFFA0           // Hangul fillers
        || (c >= 0xFE00 && c <= 0xFE0F)         // variation selectors
        || (c >= 0xE0100 && c <= 0xE01EF);      // variation selectors supplement
}

/** The characters of valid UTF-8 text without the invisible ones, each kind of space a plain
    one (each run of them one when `collapse`), and none at either end. */
juce::String cleaned (const juce::String& text, bool collapse)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    int pendingSpaces = 0;
    for (const auto* p = text.toRawUTF8(); *p != 0; p = g_utf8_next_char (p))
    {
        const auto c = g_utf8_get_char (p);
        if (g_unichar_isspace (c))
        {
            ++pendingSpaces;
            continue;
        }
        if (isInvisible (c))
            continue;
        if (pendingSpaces > 0 && result.isNotEmpty())
            result << juce::String::repeatedString (" ", collapse ? 1 : pendingSpaces);
        pendingSpaces = 0;
        result << juce::String::charToString ((juce::juce_wchar) c);
    }
    return result;
}
} // namespace

juce::String composed (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text;
    return normalised (text, G_NORMALIZE_NFC);
}

juce::String caseFolded (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text; // walking broken UTF-8 to lower its case would run past its end
    // Decomposed before folding and composed after, so that every canonical form of the text
    // folds to the same result.
    const auto decomposed = normalised (text, G_NORMALIZE_NFD);
    const auto folded = adopt (g_utf8_casefold (decomposed.toRawUTF8(), (gssize) decomposed.getNumBytesAsUTF8()));
    return composed (folded);
}

juce::String withoutInvisibles (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text;
    return cleaned (text, false);
}

juce::String lookAlikeForm (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text;
    // Composed again after the cleaning: an invisible character between a letter and its
    // accent kept the two apart.
    return normalised (cleaned (normalised (text, G_NORMALIZE_NFKC), true), G_NORMALIZE_NFKC);
}
} // namespace UnicodeForms
