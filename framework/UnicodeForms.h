#pragma once

#include <juce_core/juce_core.h>

/*  The forms in which two texts that read the same compare equal. The same word may come in
    several encodings: "Café" typed on one system holds "é" as one character, copied from
    another (or a file name from some file systems) as "e" and a combining accent. Other texts
    look the same on screen though their characters differ: "Drift" with a no-break space at
    its end, with a zero-width space inside, or in full-width letters ("Ｄｒｉｆｔ"). */
namespace UnicodeForms
{
/** The text in Unicode's composed canonical form (NFC): "e" followed by a combining acute
    accent becomes "é"; text already composed comes back unchanged. Text that is not valid
    UTF-8 comes back as it is. */
juce::String composed (const juce::String& text);

/** The composed text with its letter case folded, for comparing without regard to case
    ("DRIFT", "Drift" and "drift" give one form; so do "STRASSE" and "Straße"). */
juce::String caseFolded (const juce::String& text);

/** The text without the characters nobody sees, every kind of space a plain one and none at
    either end; everything else kept as it is. Invisible are the format characters (zero-width
    spaces and joiners, direction marks, the byte-order mark, soft hyphens, tags), control
    characters, variation selectors and the other characters Unicode says are ignored when
    shown (Hangul fillers, the combining grapheme joiner). Text that is not valid UTF-8 comes
    back as it is. */
juce::String withoutInvisibles (const juce::String& text);

/** The text as it looks: in Unicode's compatibility form (NFKC: full-width and other width
    forms, ligatures and the like as their plain letters, accents composed), without what
    withoutInvisibles drops, and with every run of spaces one plain space. Texts of one such
    form look alike on screen. Text that is not valid UTF-8 comes back as it is. */
juce::String lookAlikeForm (const juce::String& text);
} // namespace UnicodeForms
