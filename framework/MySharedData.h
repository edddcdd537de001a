#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/ArchiveUnpacker.h"
#include "framework/CustomPlayHead.h"
#include "framework/RecentMidi.h"
#include "framework/TreeReader.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include "framework/PropertyIds.h"

class AutoMod;
class InternalPlugin;
class LibraryManager;
class PluginListLoader;
class SignalledWorker;
class MidiParam;

/** The one object per process that every processor, modulator, strip and most views share:
    the signed-in user's tree and file, the settings trees and their files, the live
    processors, the shared transport and sample rate, the standalone program's audio device,
    the list of other makers' plug-ins, the content library, two application commands, the
    recent-MIDI ring and the process-wide debug switches.

    Obtain it with getInstance(); the last holder's release destroys it, and the destructor
    writes the user file and every settings tree back to disk. */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    /** Use getInstance(); public only for std::make_shared. */
    MySharedData();
    ~MySharedData() override;

    //==============================================================================
    /** The process's instance, created when no holder keeps one alive. Thread-safe. */
    static std::shared_ptr<MySharedData> getInstance();

    /** The weak-pointer singleton behind getInstance(). */
    struct Holder
    {
        std::shared_ptr<MySharedData> getOrCreate();

        juce::SpinLock lock;
        std::weak_ptr<MySharedData> object;
    };

    //==============================================================================
    // User account (message thread)
    juce::String getUserEmail() const;
    juce::String getUserName() const;
    int getUserId() const;
    bool isLoggedIn() const { return getUserId() != -1; }

    /** True only while staff features are switched on for this machine and the signed-in
        user is one of the configured staff accounts (see SharedDataConfig). */
    bool isStaffUser();
    bool areStaffFeaturesEnabled();

    juce::ValueTree getUserData() const { return userData; }

    /** Takes the profile fields of an answer (see profileOf): its allowed properties, and
        replaces this tree's product children by the answer's. */
    void mergeUserData (const juce::ValueTree& tree);

    /** What the user tree may hold of a tree: the account's profile fields ("email", "name",
        "user_name", "id", "userId", "balance", "directory", "headline", "url", "userHeadline",
        "userURL", "label_name") and one child per product holding only its "version". Passwords,
        sessions, keys and anything else a service answer carries are left out. */
    static juce::ValueTree profileOf (const juce::ValueTree& tree);
    void clearUserData();
    void setBalance (int balance);

    /** The user tree's child for a product, its type reduced to [A-Za-z0-9_]; created when
        missing, invalid when nothing is left of the name. */
    juce::ValueTree getProductTree (const juce::String& productName);

    /** Writes the profile fields of the user tree to the user file (nothing until settings have
        been loaded); only its owner can read it. */
    void saveUserData();

    //==============================================================================
    // Settings
    /** The settings tree of that type, read from its file on the first request. Any thread. */
    juce::ValueTree getSettingsTree (const juce::String& type);

    /** Writes the tree to the type's settings file now; false when it could not. */
    bool saveSettingsTree (const juce::String& type, const juce::ValueTree& tree);

    /** The type's settings file; invalid when nothing legal is left of the type. */
    static juce::File settingsFileFor (const juce::String& type);
    /** What a settings file may hold, read or written: twice the largest real one (every key,
        and every message a controller can send learnt by the parameters: 1.25 MB, 6,245 nodes,
        47,316 properties, 5 levels). A file beyond them gives the defaults and is kept. */
    static TreeReader::Limits settingsFileLimits();
    /** The same for the user file ("Settings/user"), which holds a profile of a few fields
        and one short entry per product. */
    static TreeReader::Limits userFileLimits();

    /** The user's account file. */
    static juce::File userFile();

    //==============================================================================
    // Processors and look
    void addProcessor (InternalPlugin* processor);
    void removeProcessor (InternalPlugin* processor);

    /** Makes the product's look the default one, through the interface layer's hook. */
    void installLookAndFeel();

    /** True for the host programs that validate Audio Units ("auval", "auvaltool"). */
    static bool isValidatorHost (const juce::String& executableName);

    //==============================================================================
    // Transport and rate (no locks)
    /** Any thread. */
    float getSampleRate() const noexcept;

    /** Samples in one measure of the shared transport, truncated: 60 / tempo x quarters x
        rate, with quarters = numerator x 4 / denominator and the numerator clamped to 2..20;
        120 bpm when the tempo is unknown or not positive, 44100 without a rate or a time
        signature. Audio thread (it reads the play head's own position). */
    int getSamplesPerMeasure() const noexcept;
    /** The same measure, not truncated: where the host's bars fall when the measure is not a
        whole number of samples. Audio thread. */
    double getMeasureLengthInSamples() const noexcept;
    /** The same of a given position (an instance's own transport), at the shared rate. */
    double measureLengthOf (const juce::AudioPlayHead::PositionInfo& position) const noexcept;
    /** The same as getSamplesPerMeasure, of the play head's published snapshot: for the
        editors and any thread other than the audio thread. */
    int getDisplayedSamplesPerMeasure() const noexcept;

    //==============================================================================
    // Recent MIDI (added on audio threads, read by the MIDI monitor on the message thread)
    static constexpr int numRecentMidi = RecentMidi::historySize;

    /** Queues a message for the monitor; messages longer than three bytes are skipped. */
    void addRecentMidi (const juce::MidiMessage& message) noexcept;

    //==============================================================================
    // Link mode (message thread)
    /** Remembers the modulator being linked (may be null) and sends a change message; nothing
        when it is already the one. */
    void setLinkingMod (AutoMod* mod);

    //==============================================================================
    // Debug switches (process-wide, not saved)
    /** Sets a switch; switching one on needs staff features enabled. Returns the new state. */
    bool setDebugSwitch (std::atomic<bool>& debugSwitch, bool shouldBeOn);

    //==============================================================================
    // Audio device (standalone program, message thread)
    juce::AudioDeviceManager* getAudioDeviceManager();

    /** Opens the device from the application's saved "audioDevice" state, else the default
        one. False when the default had to be opened; with no device at all
        getAudioDeviceError() says why. */
    bool initAudioDevice (int numInputs, int numOutputs);
    juce::String getAudioDeviceError() const { return audioDeviceError; }

    LibraryManager* getLibraryManager() const noexcept { return libraryManager.get(); }

    /** Starts the process's long jobs, once: reading the library, the plug-in list and
        unpacking the archives left in the data folder (and the packs waiting to be installed).
        An instance calls it when its host prepares it or opens its editor, so a host's scan, or
        an instance that is made and unmade without being used, starts none. Any thread. */
    void startJobs();

    /** The list of other makers' plug-ins is kept in this file. */
    static juce::File pluginListFile();

    /** Message thread: true once the list has taken everything its file held (it is read in
        the background once the jobs are started, see startJobs), or the file turned out
        unreadable or missing. Until then the list is not written back. */
    bool isPluginListRestored() const noexcept;

    /** Archives left in the data folder are unpacked at start-up, in the background, and
        moved here once unpacked whole or refused: each is unpacked once. One whose unpack is
        not done (the program closes, the disk is full) stays where it is, its work so far kept
        in the staging folder, and the next start goes on with it. */
    static juce::File unpackedArchivesFolder();

    /** Follows the start-up unpacker, on its thread: each entry of an archive staged and
        placed (tests wait for a point of the unpack with it). Set before the shared data is made. */
    static void watchStartUpArchives (ArchiveUnpacker::Progress watcher);

    /** True while the archives found at start-up are being unpacked. */
    bool isUnpackingArchives() const { return archiveWorker->isThreadRunning(); }

    /** The only sub-folders of the data folder those archives may fill (content, never
        settings, the library or files of the data folder itself). */
    static juce::StringArray archiveContentFolders();

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    //==============================================================================
    juce::ValueTree userData { ID::userData };
    juce::ValueTree allSettings { ID::ALLSettings };

    std::atomic<bool> showDebug { false };
    bool linkModeActive = false;
    juce::Colour linkColour { 0xff0000ff };
    std::atomic<bool> editorPainted { false };
    std::atomic<bool> editorShowing { false };
    std::atomic<bool> noGraphPainting { false };
    std::atomic<bool> noAudioProcessing { false };
    juce::WeakReference<AutoMod> linkingMod;
    /** The parameter whose knob or button was pressed last. */
    juce::WeakReference<MidiParam> lastTouchedParam;

    juce::Array<InternalPlugin*> liveProcessors;
    juce::CriticalSection processorLock;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;

    RecentMidi recentMidi;

    CustomPlayHead playHead;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<float> processingSampleRate { 0.0f };
    juce::File userDirectory;
    std::atomic<bool> settingsLoaded { false };

    /** Menus of the editors dispatch through it (commands 204 and 208). */
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    /** 256 x 256 grey noise that the top bar tiles faintly over the editor. */
    juce::Image noiseTexture;
    /** 128 x 128 mask with faded rounded edges, the source of the edge-fade filters. */
    juce::Image edgeFadeMask;

private:
    static juce::String applicationName();
    void registerCommands();
    void preparePluginList();
    /** Makes the jobs startJobs starts: the plug-in list's reader and the archives' unpacker. */
    void prepareJobs();
    void restorePluginList();
    /** The settings tree of that type when it was read already, else invalid. */
    juce::ValueTree findSettingsTree (const juce::String& type) const;
    void loadUserData();
    void unzipPackages();
    static void unpackArchives();
    static juce::Array<juce::File> archivesToUnpack();
    void saveUserData (bool atExit);
    /** Written on this thread, or by the file's writer already at work; at exit handed off,
        so that the close never waits for the disk (LatestFileWrites). */
    bool writeTreeFile (const juce::File& file, const juce::ValueTree& tree, bool atExit, bool isUserFile);
    /** Notes the bytes a settings or user file holds as read, so that a write of the same bytes
        is left out. */
    void rememberFileHolds (const juce::File& file, const juce::ValueTree& tree, const TreeReader::Limits& limits);
    /** Before a file that could not be read is written: false at exit (leave it), otherwise
        true, with `setAsideFirst` set: its writer moves it aside as "<name>.unreadable" first. */
    bool mayWriteOver (const juce::File& file, bool atExit, bool& setAsideFirst);
    void setAudioDeviceError (const juce::String& error);

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<LibraryManager> libraryManager;
    // The jobs, made with the shared data and only started by startJobs, from any thread: none
    // changes hands while the shared data lives (see prepareJobs). At the close the archives'
    // unpacker is asked to stop and handed to HandedOffWork, whose thread waits for its end.
    std::unique_ptr<juce::Thread> archiveWorker;
    std::unique_ptr<PluginListLoader> pluginListLoader;

    /** The plug-in list as it was at a change, copied on the message thread (JUCE's list is
        not safe to read elsewhere); made into XML and written by the handed-off work. */
    struct PluginListCopy
    {
        juce::Array<juce::PluginDescription> types;
        juce::StringArray blacklisted;
    };
    /** Message thread: copies the list and has it written in the background. */
    void savePluginList();
    static void writePluginList (const PluginListCopy& copy, bool setAsideFirst);

    /** The copy waiting to be written, shared with the jobs that write it: they may run after
        this object is gone. */
    struct PluginListWrites
    {
        juce::CriticalSection lock;
        std::optional<PluginListCopy> pending;  // the latest change's copy
        bool jobQueued = false;
        bool unreadable = false;                // the file did not read: set aside before it is written
        void writePending();
    };
    const std::shared_ptr<PluginListWrites> pluginListWrites = std::make_shared<PluginListWrites>();
    std::atomic<bool> pluginListRestored { false };
    std::atomic<bool> jobsStarted { false };
    std::atomic<bool> loadingUserData { false };
    const bool validatorHost;

    /** allSettings and the list below; never held across reading or writing a file (the
        settings and user files are written through LatestFileWrites). */
    juce::CriticalSection settingsLock;
    juce::StringArray unreadableFiles;   // failed to read: kept, never written over at exit
    juce::String audioDeviceError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
