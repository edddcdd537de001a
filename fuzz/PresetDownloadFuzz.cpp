// Any bytes as a preset file downloaded from the store, read as the processor reads one when
// the store's answer names it: the preset reader with the preset limits, then the pack the
// file names, which decides the folder it moves to. The reader must refuse or give a tree of
// sound text, and the folder must lie inside the presets folder or be none.
#include "framework/PresetFiles.h"
#include "framework/Utf8Text.h"
#include "framework/XmlReader.h"
#include "fuzz/FuzzScratch.h"
#include "web/ServicePolicy.h"

#include <cstdlib>
#include <cstring>

namespace
{
bool isSound (const juce::String& text) { return Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8())); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File download = fuzzScratch ("preset-fuzz");
    static const juce::File presets ("/nonexistent/Presets");
    if (! download.replaceWithData (data, size))
        std::abort();

    juce::String error;
    const auto xml = XmlReader::parseFile (download, error, PresetFiles::xmlLimits());
    if (xml == nullptr)
    {
        if (error.isEmpty() || ! isSound (error))
            __builtin_trap();
        return 0;
    }

    const auto pack = xml->getStringAttribute ("pack");
    if (! isSound (pack))
        __builtin_trap();
    const auto target = ServicePolicy::childInside (presets, { "Shardloom", pack, "Downloaded.fx" });
    if (target != juce::File()
        && (! target.getFullPathName().startsWith (presets.getFullPathName() + "/Shardloom/")
            || target.getParentDirectory().getParentDirectory().getParentDirectory() != presets))
        __builtin_trap();
    return 0;
}
