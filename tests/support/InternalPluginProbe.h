#pragma once

#include "framework/InternalPlugin.h"
#include "framework/PresetScanner.h"

/** Puts a processor's preset bookkeeping, which only its own threads and loads write, into the
    position a test starts from, and reaches the preset library's packs without the side effects
    of getPacksTree(). Message thread. */
struct InternalPluginProbe
{
    /** The preset-name list as the searcher would leave it (taken as given, not sorted). */
    static void setPresetNames (InternalPlugin& p, const juce::StringArray& names)
    {
        const juce::ScopedLock sl (p.presetNamesLock);
        p.presetNames = names;
    }

    static void setCurrentPresetIndex (InternalPlugin& p, int index) { p.currentPresetIndex = index; }
    static void setLoadedPresetName (InternalPlugin& p, const juce::String& name) { p.loadedPresetName = name; }
    /** As if a download of that preset had been asked for. */
    static void setRequestedPresetName (InternalPlugin& p, const juce::String& name) { p.requestedPresetName = name; }

    /** The state last handed over and the reference it is compared with (isPresetModified). */
    static void setLoadedAndReferenceState (InternalPlugin& p, const juce::ValueTree& loaded, const juce::ValueTree& reference)
    {
        p.loadedState = loaded;
        p.referenceState = reference;
    }

    static juce::ValueTree packsTree (InternalPlugin& p) { return p.packsTree; }

    /** Takes in a download as the message thread does once it has been read (false: try later). */
    static bool takeInDownload (InternalPlugin& p, const PresetDownloads::Arrival& arrival) { return p.takeInDownload (arrival); }

    static void setProcessorKind (InternalPlugin& p, int kind) { p.processorKind = kind; }

    /** The content rescanner, made on first use as startPresetScanner() makes it, but for any
        user (startPresetScanner runs every mode but one for staff only). */
    static InternalPlugin::Preset_Scanner& presetScanner (InternalPlugin& p)
    {
        if (p.presetScanner == nullptr)
            p.presetScanner = std::make_unique<InternalPlugin::Preset_Scanner> (p);
        return *p.presetScanner;
    }
};
