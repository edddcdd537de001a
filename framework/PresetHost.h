#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

#include "web/API_Adaptor.h"

/** What the preset library's views (the browser and its search, the save panel, the presets
    menu, the account window) and the library's rules see of a processor: its name, the current
    preset, the preset and pack names, loading and saving presets, and the web client the
    library's downloads and uploads go through. They include this header, not the whole
    processor.

    InternalPlugin implements it. Message thread. */
class PresetHost
{
public:
    virtual ~PresetHost() = default;

    //==============================================================================
    /** The processor's name, which keys its presets, packs and settings. */
    virtual const juce::String getName() const = 0;
    /** The processor itself, for its listeners (a load tells them of the new program name). */
    virtual juce::AudioProcessor& asAudioProcessor() noexcept = 0;
    /** Sends a change message when the preset library's trees or the current preset change. */
    virtual juce::ChangeBroadcaster& getChangeBroadcaster() noexcept = 0;
    virtual API_Adaptor& getApiAdaptor() noexcept = 0;

    //==============================================================================
    // The current preset
    virtual juce::String getCurrentPresetName() const = 0;
    virtual juce::ValueTree getPresetMeta() const = 0;
    /** Copies a preset entry's properties (and its "asset" child) into the current preset's
        metadata, under the state lock; the browser does so before it loads a chosen preset. */
    virtual void applyPresetMeta (const juce::ValueTree& info, bool fromSavePanel) = 0;
    /** True when the current preset differs from the preset as it was loaded. */
    virtual bool isPresetModified() const = 0;
    virtual double getVersionNumber() const = 0;
    virtual void requestCurrentPresetInfo (bool sync) = 0;
    virtual bool isLoadingOrSaving() const = 0;
    /** Runs `read` under the state lock when no load or save holds it, and returns true; false
        (and `read` not run) while one does. For editors, which must not wait for a load. */
    virtual bool readIfStateIsFree (const std::function<void()>& read) = 0;

    //==============================================================================
    // Preset library entries
    virtual juce::StringArray getPresetNames() const = 0;
    /** Adds a name to the sorted preset-name list (a preset file found outside the list). */
    virtual void addPresetName (const juce::String& name) = 0;
    virtual juce::StringArray getPackNames() const = 0;
    virtual juce::StringArray getPresetNamesInPack (const juce::String& pack) const = 0;
    virtual juce::ValueTree getPacksTree() = 0;
    /** Asks the searcher to scan the preset folders again (master only, when it is idle). */
    virtual void rescanPresetFiles() = 0;

    //==============================================================================
    // Loading
    /** Finds the preset's file and starts loading it: the file is read and checked on the
        preset reader, and the load goes on on the message thread once it is read. True when it
        is being loaded (or is already the current one); false when it is missing (a download is
        then requested). A file that turns out unreadable or holds no state for us is reported
        in the log and changes nothing. */
    virtual bool loadPreset (const juce::String& name, bool force) = 0;
    /** Makes that position of the preset-name list current and loads it (the preset menu). */
    virtual void loadPresetAtIndex (int index) = 0;
    virtual void loadAudioFile (juce::String path) {}
    virtual void handleDownloadResponse (API_Adaptor::Response response) {}

    //==============================================================================
    // Saving
    virtual void prepareForPresetSave (bool staff) {}
    /** Writes the current preset to its file; fails, saying why, when it may not (a name that
        means another preset, a file in the way) or cannot (the system's reason). */
    virtual juce::Result savePreset() = 0;
    /** The file the last successful savePreset() wrote; none before one succeeded. */
    virtual juce::File getLastSavedPresetFile() const = 0;
    virtual bool registerPresetFile (const juce::File& file) = 0;

    //==============================================================================
    // Preset files
    static juce::File findPresetFile (const juce::String& pluginName, const juce::String& presetName);
    static juce::ValueTree readPresetFile (const juce::File& file);
};
