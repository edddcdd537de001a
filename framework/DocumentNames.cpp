/*
 * Looks names up by their raw bytes first, so known ones still succeed once a limit is reached.
 */
#include "framework/DocumentNames.h"

#include "framework/Utf8Text.h"

bool DocumentNames::find (std::string_view bytes, juce::Identifier& result)
{
    if (const auto found = names.find (bytes); found != names.end())
    {
        result = found->second;
        return true;
    }
    // The subtraction cannot wrap, since bytesOfNames never passes byteLimit; with 8 of 10 bytes
    // used, a 3-byte name is refused.
    if ((int) names.size() >= limit || bytes.size() > byteLimit - bytesOfNames)
        return false;
    bytesOfNames += bytes.size();
    result = juce::Identifier (Utf8Text::fromBytes (bytes.data(), bytes.size()));
    names.emplace (bytes, result);
    return true;
}
