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
} // namespace

juce::String composed (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text;
    return adopt (g_utf8_normalize (text.toRawUTF8(), (gssize) text.getNumBytesAsUTF8(), G_NORMALIZE_NFC));
}

juce::String caseFolded (const juce::String& text)
{
    if (text.isEmpty() || ! isValidUtf8 (text))
        return text; // walking broken UTF-8 to lower its case would run past its end
    // Decomposed before folding and composed after, so that every canonical form of the text
    // folds to the same result.
    const auto decomposed = adopt (g_utf8_normalize (text.toRawUTF8(), (gssize) text.getNumBytesAsUTF8(), G_NORMALIZE_NFD));
    const auto folded = adopt (g_utf8_casefold (decomposed.toRawUTF8(), (gssize) decomposed.getNumBytesAsUTF8()));
    return composed (folded);
}
} // namespace UnicodeForms
