#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The one reader for JSON that comes from outside (the web service's answers). JUCE's JSON
    reader recurses once per level, accepts strings in single quotes (which a scan ahead of it
    must then know about) and wraps integers that do not fit silently. This reader builds the
    juce::var itself with its own stack and keeps its limits while it reads.

    It reads a JSON object or array: strings in double (or, as JUCE does, single) quotes with
    the usual escapes, numbers (whole ones as int or int64, others as double), true, false and
    null (a void var). Text is decoded as UTF-8, with invalid sequences replaced. Empty keys,
    integers beyond int64, trailing commas and anything but white space after the value are
    refused. */
namespace JsonReader
{
struct Limits
{
    /** Bytes of the whole text. */
    size_t maxBytes = 32 * 1024 * 1024;
    int maxDepth = 64;
    /** Members of one object or elements of one array. */
    int maxEntries = 20000;
    /** The lookups object members cost (the sum, over objects, of the members before each
        one): bounds the time to build the objects. */
    juce::int64 maxMemberLookups = 1 << 24;
    /** Bytes of one string or key. */
    size_t maxTextBytes = 16 * 1024 * 1024;
};

/** Fills `result` with the object or array the text holds; on failure leaves it void and
    says why. */
juce::Result parse (const char* data, size_t numBytes, juce::var& result, const Limits& limits = {});

juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits = {});

/** Asked every few hundred values and every 64 KB of a string while the text is read. */
using ShouldStop = std::function<bool()>;

/** The same, for a read whose thread may be asked to exit: once `shouldStop` says so the read
    ends where it is (within a millisecond or so, however large the text), `result` void and
    `stopped` set. A stopped read says nothing about the text; what it had built is freed on
    another thread (HandedOffWork), so whoever waits for this thread does not wait for that. */
juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits,
                    const ShouldStop& shouldStop, bool& stopped);
} // namespace JsonReader
