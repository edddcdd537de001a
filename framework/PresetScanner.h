#pragma once

#include "framework/InternalPlugin.h"
#include "framework/SharedConstants.h"

/** The content rescanner ("ZV Content RESCANNER"): a staff tool that walks presets one by one
    to refresh their web information, refreshes the presets of a pack, and exports packs into
    installer folders and zip archives in the data folder.

    The worker never edits the processor's trees itself: loads, saves and requests run on the
    message thread through posted calls that the worker waits for, and it stops waiting as soon
    as it is asked to exit, so stopping it never waits on a busy message thread. */
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    enum Mode
    {
        refreshCurrentMode = 0,
        refreshAllMode = 1,
        refreshPackMode = 2,
        exportPresetMode = 3,
        exportAllPacksMode = 4
    };

    explicit Preset_Scanner (InternalPlugin& owner);
    ~Preset_Scanner() override;

    /** Stops a running run and starts the mode. */
    void start (int newMode);
    /** Asks a run to stop and waits until it has (milliseconds: every wait of a run wakes on
        the request); the thread is never killed. What the run had not done stays undone. */
    void stop();
    void run() override;

    /** "pack_installers/<processor name>" in the per-user data folder. */
    juce::File getInstallersFolder() const;
    static juce::File getBrokenClipList() { return userDataFolder.getChildFile ("broken clip list.txt"); }

    /** Exports one preset into its pack's installer folder (staff). */
    void exportPreset (const juce::String& presetName);
    /** Makes one zip archive per installer folder. */
    void zipPackInstallers();

private:
    bool onMessageThread (std::function<void (InternalPlugin&)> job);
    void loadPresetAndWait (const juce::String& name);
    void saveAndUpload (bool upload);
    void requestWebInfo();
    void refreshAllPresets();
    void refreshPackPresets();
    void exportAllPacks();
    bool waitWhileBusy (int stepMs);

    InternalPlugin& owner;  // owns this worker and stops it before it goes
    juce::WeakReference<InternalPlugin> weakOwner;  // for the calls it posts
    juce::String processorName, currentPresetName, currentPack;
    API_Adaptor webClient;
    std::atomic<int> mode { refreshCurrentMode };
};
