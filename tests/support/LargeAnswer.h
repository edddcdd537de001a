#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace testsupport
{
/** A search answer of the service's shape as large as the web client reads one (just under
    its 8 MB cap): 20,000 presets of 24 fields each. Reading and converting it is the longest
    a client's thread spends on one answer: a good part of a second on a busy machine. */
inline juce::String largestSearchAnswer()
{
    constexpr int presets = 20000, extraFields = 16;
    std::string json;  // a juce::String finds its end anew at every append
    json.reserve (8 * 1024 * 1024);
    json += "{\"pagination\": {\"page\": 1, \"pages\": 1}, \"presets\": [";
    for (int i = 0; i < presets; ++i)
    {
        const auto n = std::to_string (i);
        json += (i > 0 ? ",{\"id\":" : "{\"id\":") + n + ",\"name\":\"Preset " + n + "\",\"pack\":\"Pack " + std::to_string (i / 50)
              + "\",\"plugin\":\"Shardloom\",\"price\":1.5,\"owned\":false,\"downloads\":" + std::to_string (i * 7)
              + ",\"description\":\"A glitch preset\"";
        for (int f = 0; f < extraFields; ++f)
            json += ",\"tag" + std::to_string (f) + "\":\"t" + std::to_string ((i + f) % 97) + "\"";
        json += "}";
    }
    json += "]}";
    return juce::String::fromUTF8 (json.data(), (int) json.size());
}
} // namespace testsupport
