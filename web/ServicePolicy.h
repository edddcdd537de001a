#pragma once

#include <juce_core/juce_core.h>

/*  The rules that keep the web client from being steered by what it receives:
    which base addresses may be configured, which links may be downloaded, and how
    names taken from answers or links become paths inside a data folder. */
namespace ServicePolicy
{
/** 127.0.0.1 (any 127.x), ::1 or localhost. */
bool isLoopbackHost (const juce::String& host);

/** Empty (service off), https, or http to a loopback host (a local stand-in). */
bool isAcceptableBaseUrl (const juce::String& base);

/** A link may be fetched only from the configured service's host, over https; plain
    http only when the configured base itself is a loopback address. */
bool isAllowedDownloadUrl (const juce::URL& link, const juce::String& base);

/** One path segment as a legal file name, or empty when it must be refused:
    "", ".", "..", separators and drive forms ("C:"). */
juce::String legalSegment (const juce::String& segment);

/** root / segments..., each segment made legal; an invalid File when any segment is
    refused or the result would not lie inside root. */
juce::File childInside (const juce::File& root, const juce::StringArray& segments);
} // namespace ServicePolicy
