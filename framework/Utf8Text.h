#pragma once

#include <juce_core/juce_core.h>

#include <string>

/*  Text from outside (files, state blobs, archives, answers) as UTF-8 that JUCE can walk.
    JUCE's strings trust their bytes: a lead byte without its continuation bytes makes its
    iterators step over the terminator, so splitting or measuring such text reads and writes
    past the buffer. Every reader here decodes bytes through this, which replaces each
    invalid sequence (stray continuation bytes, truncated or overlong sequences, surrogates,
    code points above U+10FFFF, NUL) by U+FFFD. */
namespace Utf8Text
{
/** True when the bytes are well-formed UTF-8 without NUL. */
bool isValid (const char* data, size_t numBytes) noexcept;

/** The bytes as a string, each invalid sequence replaced by U+FFFD. */
juce::String fromBytes (const char* data, size_t numBytes);

/** Appends the UTF-8 form of a code point the caller has checked (up to U+10FFFF, no
    surrogate). */
void appendCodePoint (std::string& out, juce::uint32 codePoint);

/** The string itself when its bytes are valid, otherwise a repaired copy. Used where a
    string was built by code that does not check (JUCE's archive reader). */
juce::String repaired (const juce::String& text);
} // namespace Utf8Text
