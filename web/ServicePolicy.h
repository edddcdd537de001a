#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/*  The rules that keep the web client from being steered by what it receives:
    which base addresses may be configured, which links may be downloaded, and how
    names taken from answers or links become paths inside a data folder. */
namespace ServicePolicy
{
/** The parts of an address that decide where a connection goes. */
struct Address
{
    juce::String scheme;  // lower case
    juce::String host;    // lower case; an IPv6 literal without its brackets
    int port = 0;         // the explicit port, else the scheme's default
    bool hasQueryOrFragment = false;
};

/** Reads "scheme://host[:port][/path][?query][#fragment]" strictly, the way the network
    layer will read it, or nothing when any part could be read two ways: user info ('@' in
    the authority), an empty host, characters outside plain host names, numbers with leading
    zeros or out of range, spaces, control characters or backslashes anywhere. */
std::optional<Address> parseAddress (const juce::String& text);

/** Only literal loopback addresses: dotted 127.0.0.0/8 and ::1. Names never count, since
    what they resolve to is not ours to decide. */
bool isLoopbackHost (const juce::String& host);

/** Empty (service off), https, or http to a loopback address (a local stand-in); no query
    or fragment, since endpoint paths are appended to it. */
bool isAcceptableBaseUrl (const juce::String& base);

/** A link may be fetched only from the configured service's host and port, over https;
    plain http only when the configured base itself is a loopback address. */
bool isAllowedDownloadUrl (const juce::URL& link, const juce::String& base);

/** One path segment as a legal file name, or empty when it must be refused:
    "", ".", "..", separators and drive forms ("C:"). */
juce::String legalSegment (const juce::String& segment);

/** root / segments..., each segment made legal; an invalid File when any segment is
    refused or the result would not lie inside root. */
juce::File childInside (const juce::File& root, const juce::StringArray& segments);
} // namespace ServicePolicy
