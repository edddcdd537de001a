#include "CustomPluginScanner.h"

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! shouldExit())
        format.findAllTypesForFile (result, fileOrIdentifier);
    return true;
}

void deleteStaticObjectList()
{
    // Nothing registers static objects with the scanning code, so there is nothing to delete.
}
