#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

/** The process's content library: preset entries per product, preset packs and audio-clip
    information, kept as value trees that the processors, the browser and the library share.

    This is the in-memory core only: the library files, the reader, scanner and downloader
    threads and the web look-ups of packs and clips come with the full library. */
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    virtual ~LibraryManager();

    /** The product's tree of preset entries, created on demand; processors of one product
        share it. Invalid for an empty name. */
    juce::ValueTree getPresetsTree (const juce::String& productName);

    /** The product's preset entry with that "name"; invalid when there is none. */
    juce::ValueTree getPresetInfo (const juce::String& productName, const juce::String& presetName);

    /** The product's "pack" entry with that "name", created when missing. */
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName);

    /** Pack folder names under the product's folder in the shared and the per-user preset
        folders, each once, sorted. */
    static juce::StringArray getPresetPackNames (const juce::String& productName);

    /** ".fx" file names (without extension) in that pack folder of both preset folders,
        each once, sorted. */
    static juce::StringArray getPresetFileNames (const juce::String& productName, const juce::String& packName);

    /** Finds or creates the "sample" entry with the information's "id" and copies the
        information's properties into it; nothing for an id of -1. */
    void updateSampleInfo (const juce::ValueTree& info);

    /** The clip's entry; invalid for -1 or an unknown clip. */
    juce::ValueTree getSampleInfo (int clipId);

    /** The "owned" flag of the clip's entry, false when there is none. */
    bool isSampleOwned (int clipId);

    /** The library lock: held while the preset trees are read or edited. */
    juce::CriticalSection lock;

private:
    juce::ValueTree productChild (juce::ValueTree& parent, const juce::String& productName);

    juce::ValueTree library { "Library" };
    juce::ValueTree samples { "Samples" };
    juce::ValueTree presets { "Presets" };
    juce::ValueTree packs { "Packs" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
