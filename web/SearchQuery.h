#pragma once

#include <juce_core/juce_core.h>

/** What a store search asks for; the numbers travel as `SearchQuery::kind`. */
struct SearchKind
{
    enum : int
    {
        clips = 0,
        clipPacks = 1,
        presets = 2,
        presetPacks = 3
    };
};

/** The parameters of one store search (the browser keeps the last one in its web client). */
struct SearchQuery
{
    juce::String search;
    juce::String platform;   // "product_name" of preset searches, "searchPlatform" of clip-pack searches
    juce::String artist;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool online = true;      // browser switches; the client does not read them
    bool local = true;
    bool ownedOnly = false;
    int page = 1;
    int pages = 1;           // pages the last answer reported
    int kind = SearchKind::clips;
};
