#pragma once

#include <juce_core/juce_core.h>

/*  The forms in which two texts that read the same compare equal. The same word may come in
    several encodings: "Café" typed on one system holds "é" as one character, copied from
    another (or a file name from some file systems) as "e" and a combining accent. */
namespace UnicodeForms
{
/** The text in Unicode's composed canonical form (NFC): "e" followed by a combining acute
    accent becomes "é"; text already composed comes back unchanged. Text that is not valid
    UTF-8 comes back as it is. */
juce::String composed (const juce::String& text);

/** The composed text with its letter case folded, for comparing without regard to case
    ("DRIFT", "Drift" and "drift" give one form; so do "STRASSE" and "Straße"). */
juce::String caseFolded (const juce::String& text);
} // namespace UnicodeForms
