#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The known-plug-in list's scanner. For now it scans in this process, as the plug-ins do;
    the standalone program's out-of-process worker comes with the scanner coordinator. */
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    CustomPluginScanner() = default;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
};

/** Deletes the objects that the scanning code keeps in its static list, last first. */
void deleteStaticObjectList();
