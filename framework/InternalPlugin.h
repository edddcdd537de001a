#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "framework/AudioSourceInfo.h"
#include "framework/ChannelStrip.h"
#include "framework/CustomPlayHead.h"
#include "framework/DeferredNotifier.h"
#include "framework/HostAnswers.h"
#include "framework/MidiParam.h"
#include "framework/ModulatorHost.h"
#include "framework/ObjectWithParamArray.h"
#include "framework/PresetDownloads.h"
#include "framework/PresetHost.h"
#include "framework/dsp/SimpleLimiter.h"
#include "framework/dsp/handoff/EngineHandOver.h"
#include "framework/dsp/handoff/RetireList.h"
#include "modulation/AutoMod.h"
#include "web/API_Adaptor.h"
#include "framework/PropertyIds.h"

class MySharedData;
class SignalledWorker;

/** A list of modulators with one run state per modulator. The editor side changes it under its
    locks; the audio thread works on a copy that it refreshes only by try-lock.

    Modulators and states that the editor side drops are kept in a retired list until the audio
    copy has been refreshed past that change, so the audio thread never releases the last
    reference of anything (and so never frees memory). After each change the editor side also
    refreshes the copy itself when no block holds it, so a processor that never plays keeps no
    more than one change's leftovers. The audio copy never shrinks either: slots past the list's
    end are set to null. */
struct ModList
{
    AutoMod::ModArray mods;
    AutoMod::StateArray states;

    /** Editor side: counts the changes; the audio copy remembers the count it copied. */
    std::atomic<juce::uint32> changeCount { 0 };
    std::atomic<juce::uint32> copiedChangeCount { 0 };
    /** Audio copies: the slots reserved by the message thread. */
    std::atomic<int> reservedSlots { 0 };

    /** Tries the list's two locks, never waiting, in the order every thread takes them
        (modulators, then states). */
    class TryLocked
    {
    public:
        explicit TryLocked (const ModList& list) noexcept
            : modsLock (list.mods.getLock()), statesLock (list.states.getLock()) {}
        bool isLocked() const noexcept { return modsLock.isLocked() && statesLock.isLocked(); }

    private:
        const juce::ScopedTryLock modsLock, statesLock;
    };

    /** Keeps what the coming change drops alive until the audio copy has moved past it. */
    void retire (AutoMod* mod, AutoMod::ModState* state);
    /** Lets go of what an audio copy that has seen `copiedCount` changes no longer holds. */
    void releaseRetired (juce::uint32 copiedCount);
    /** Makes room in an audio copy for this list (message thread, so the audio thread never grows it). */
    void reserveFor (ModList& audioCopy) const;
    /** Audio thread: copies the list into `audioCopy` without allocating or freeing. */
    bool copyInto (ModList& audioCopy) const noexcept;
    /** Editor side, after a change: copies the list into `audioCopy` when no block holds it. */
    void updateIdleAudioCopy (ModList& audioCopy) const;
    /** Retires the states past the end of the modulators (a list shortened without its states). */
    void retireStatesPastTheEnd();
    /** How many dropped modulators and states wait for the audio copy to move on. */
    size_t retiredCount() const;

private:
    struct Dropped
    {
        AutoMod::Ptr mod;
        AutoMod::ModState::Ptr state;
    };
    RetireList<Dropped> retired;
};

/** The base processor every effect engine derives from: the processing frame (oversampling,
    input and output strips, transport, MIDI learn, dry/wet mix, load crossfade, limiter), the
    modulator lists and their per-block evaluation, and the host-facing answers. Editors reach
    its modulators through ModulatorHost and the preset library's views its presets through
    PresetHost.

    A master processor is the top-level plug-in; inner processors are embedded by an engine and
    run inside the master's block. */
class InternalPlugin : public HostAnswers,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener,
                       public ModulatorHost,
                       public PresetHost
{
public:
    ~InternalPlugin() override;

    //==============================================================================
    // Master, host registration, Live mode
    void setAsMasterProcessor (bool master);
    bool isMasterProcessor() const noexcept { return isMaster; }
    void registerParamsWithHost();
    void requestUserInfo (bool merge);
    void startUsageSession();
    void setLive (bool live);
    static constexpr int numFavourites = 10;
    void setFavoriteName (int slot, const juce::String& name);

    /** True for a processor that plays notes rather than processing input (no input channels,
        or any processor in the standalone program). */
    bool describesItselfAsInstrument() const;
    /** True inside the standalone program (its own audio device and clock). */
    bool runsStandalone() const;

    //==============================================================================
    // Hooks
    virtual bool isLoading() const;
    virtual bool isSaving() const;
    virtual juce::Array<AudioSourceInfo> getAudioSources();
    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual juce::Component* createUI() = 0;
    /** A master switched off ("Enabled" off, the mix settled on dry) passes its dry path only;
        the engine is not run. These two let it keep what it needs (a recording, say) meanwhile
        and start cleanly when it is switched on again. Audio thread. */
    virtual void processWhileBypassed (juce::AudioBuffer<float>&) {}
    virtual void resumeAfterBypass() {}
    /** While a load holds the engine back (the output faded to the dry signal, the hook not
        run), each block is handed here instead, so an engine can keep what must not depend on
        how long the load took (a recording, say). It must not touch what a load writes. Audio
        thread. */
    virtual void processWhileParked (juce::AudioBuffer<float>&) {}
    virtual juce::Component* createDebugUI() { return nullptr; }
    virtual void loadSettingsExtra (juce::ValueTree settings) {}
    virtual void handleApiResponse (API_Adaptor::Response response) {}
    /** Load-save worker: the settings' values from a copy of the stored settings, then has
        the message thread adopt the shared tree (adoptSettings). */
    virtual void loadSettings (juce::ValueTree stored);
    virtual void saveSettings();
    virtual void loadExtraState (juce::ValueTree state) {}
    /** Called as a load begins, after the parameter values were written: values a subclass keeps
        elsewhere (an inner processor's) are written here, so hosts read them back at once. */
    virtual void loadExtraParameterValues (juce::ValueTree state, bool fromHost) {}
    virtual void saveExtraState (juce::ValueTree state) {}
    /** Writes into a state still being applied the parameters of inner processors that the
        host or the user wrote after `stamp` (the processor's own are written by the base). */
    virtual void saveDirectWritesOfInnerProcessors (juce::ValueTree state, juce::uint32 stamp) {}
    virtual void loadSession (juce::ValueTree session) {}
    /** Steps to the next or previous preset whose file exists (program changes, arrow buttons). */
    virtual void loadNextPreset() { stepPreset (1); }
    virtual void loadPreviousPreset() { stepPreset (-1); }
    void loadPresetAtIndex (int index) override;

    //==============================================================================
    // juce::AudioProcessor (what every processor answers alike is in HostAnswers)
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The plug-in wrapper's sign that a host's processing call begins, before it passes the
        call's parameter changes and events on: the call's changes count from here against the
        host's restores (see hostRestoreMarks). The audio thread. */
    void hostProcessCallBegins() noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    /** The one program is named after the loaded preset ("Default" before any). */
    const juce::String getProgramName (int) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** A host's state through the plug-in wrapper: from before the host's data is read, nothing
        the plug-in still had to tell the host of its values reaches it; false when the state
        was refused (the processor keeps the one it had). */
    bool setStateFromHost (const std::function<bool()>& readState) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Host state (InternalPluginState.cpp)
    /** Reads a state blob and starts applying it; a blob that does not parse or holds no
        state for this processor fails and changes nothing. */
    juce::Result restoreStateBlob (const void* data, int sizeInBytes);
    juce::ValueTree getStateTree (juce::ValueTree& out);
    void writeStateInto (juce::ValueTree& parent);
    /** Applies this processor's node of a blob or preset tree; false when it holds none. A host's
        state (`fromHost`) also restores the master's enable switch, which a preset leaves alone. */
    bool LoadStateNode (juce::ValueTree tree, bool fromHost = false);
    void takeMetaFromState (juce::ValueTree tree);
    void loadStateTree (juce::ValueTree tree);
    /** Writes a parameter from its entry in a state node, dropping the entry's unusable numbers
        first (see LoadStateNode). */
    void loadParameterEntry (MidiParam& param, juce::ValueTree node);
    /** Writes into a node still being applied the values of this processor's built-in
        modulators (which a load never replaces) that the host or the user wrote after `stamp`,
        into the modulators' own entries, which the load applies after the parameters' entries. */
    void saveBuiltInModulatorWritesSince (juce::ValueTree node, juce::uint32 stamp);
    /** This processor's node in a blob or preset tree (legacy forms included), invalid when
        the tree holds none. */
    juce::ValueTree findStateNode (const juce::ValueTree& tree) const;
    /** The type of this processor's state node: getName() reduced to [A-Za-z0-9_]. */
    juce::String getStateNodeType() const;

    //==============================================================================
    // Preset files (InternalPluginPresets.cpp; PresetHost.h says what they do)
    juce::String getCurrentPresetName() const override;
    juce::ValueTree getPresetMeta() const override { return meta; }
    void applyPresetMeta (const juce::ValueTree& info, bool fromSavePanel) override;
    juce::File getLastSavedPresetFile() const override { return lastSavedPresetFile; }
    void resetPresetInfo();
    double getVersionNumber() const override;
    juce::File findUserPresetFile (const juce::String& presetName) const;
    juce::Result savePreset() override;
    bool loadPreset (const juce::String& name, bool force) override;
    /** True while a preset file is being read for a load, or a stored preset for the state
        just restored (see LoadStateNode). */
    bool isReadingPreset() const noexcept { return pendingPresetRead.load() != 0; }
    virtual void reloadCurrentPreset();
    bool registerPresetFile (const juce::File& file) override;
    /** registerPresetFile for a file already read: `read` says how that went, `tree` is what
        it read (its properties and clip are enough: the entry keeps no more). */
    bool registerPresetTree (const juce::File& file, const juce::Result& read, const juce::ValueTree& tree);
    void downloadPresetByName (const juce::String& name);
    void forgetLocalPreset (const juce::String& name);

    //==============================================================================
    // Preset library entries (InternalPluginPresets.cpp)
    juce::ValueTree getPresetEntry (const juce::String& name);
    void updatePresetEntry (juce::ValueTree info, bool force);
    juce::StringArray getPresetNames() const override;
    void addPresetName (const juce::String& name) override;
    juce::StringArray getPackNames() const override;
    juce::StringArray getPresetNamesInPack (const juce::String& pack) const override;
    juce::ValueTree getPacksTree() override;

    //==============================================================================
    // Preset library threads (PresetSearcher.cpp, PresetScanner.cpp)
    class PresetSearcher;
    class Preset_Scanner;
    void rescanPresetFiles() override;
    /** Starts a content rescanner run (0 refresh the current preset, 1 refresh all presets,
        2 refresh the current pack, 3 export the current preset, 4 export every pack); every
        mode but 0 is for staff only. */
    void startPresetScanner (int mode);
    bool isLoadingOrSaving() const override { return isLoading() || isSaving() || isReadingPreset(); }

    //==============================================================================
    // Web answers, asset and ownership (InternalPluginAnswers.cpp). Message thread.
    /** Acts on every answer stored in the processor's web client. */
    void handleApiResponses();
    void requestCurrentPresetInfo (bool sync) override;
    void refreshAssetInfo (bool sync);
    juce::String sampleBankFileName() const;
    bool answersSampleBankLookup (const API_Adaptor::Response& response) const;
    int getAssetId();
    juce::URL getAssetLink();
    void updateAsset (juce::ValueTree info, bool force);
    bool isPresetAvailable() const;
    virtual void setPresetOwned (bool owned);
    virtual bool checkAssetOwned();
    virtual void setAssetOwned (bool owned);
    virtual juce::String getPresetPluginVersion();

    //==============================================================================
    // Settings (InternalPluginSettings.cpp)
    juce::String getFavoriteName (int slot);

    //==============================================================================
    // Processing frame pieces
    void processMidi (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);
    void rebuildOversampler (int channels, int blockSize);
    /** Input or output channels (whichever is more) of the widest layout the buses accept. */
    int widestChannelCount() const;
    /** Tells each host-visible parameter (the host's bypass included), and what asks the host to
        read values again, whether the host is set up to hear them (see HostReadiness). */
    void setHostViewsReady (bool ready);
    /** How this processor has its host read the parameters' values again (HostValueRereads):
        what its host views are attached with. */
    std::weak_ptr<HostValueRereads> getHostValueRereads() const { return hostRereads; }
    void handBackMidi (juce::MidiBuffer& hostMidi, juce::MidiBuffer& hookMidi, int samples);

    //==============================================================================
    // Modulator hosting (editor side: message thread or load-save thread)
    AutoMod::ModArray getModulators (ListKind list = ListKind::regular) const override;
    int getNumModulators (ListKind list = ListKind::regular) const override;
    AutoMod::Ptr getModulator (int index, ListKind list = ListKind::regular) const override;
    bool tryGetModulators (AutoMod::ModArray& out, ListKind list = ListKind::regular) const override;
    AutoMod::Ptr addModulator (int type) override;
    AutoMod::Ptr addMetaMod() override;
    void removeModulator (int index) override;
    void setModulatorType (int index, int type) override;
    void setModulatorCount (int count);
    int indexOfModulator (AutoMod::Ptr modulator) override;
    juce::ChangeBroadcaster& getModulatorsChanged() noexcept override { return modulatorsChanged; }
    ObjectWithParamArray& getLinkableParameters() noexcept override;
    int getProcessorKind() const noexcept override { return processorKind; }
    AutoMod::Ptr getModulatorFor (int type, MidiParam* target);
    void clearModulatorTargets (AutoMod* modulator);
    /** True when the processor has anything to modulate with (not just the one empty slot).
        Lock-free: the editor side updates it after every change of a list. */
    bool hasModulation() const noexcept { return modulationPresent.load(); }
    /** The modulator lists as bits of a change mask. */
    enum ModListBit
    {
        regularListBit = 1,
        metaListBit = 2,
        midiListBit = 4,
        allListBits = regularListBit | metaListBit | midiListBit
    };
    /** After a list was changed directly (a ModListBit): resyncs its states, makes room in its
        audio copy, and marks the copy stale. */
    void modulatorListChanged (int listBit);

    // Audio thread
    void evaluateModulators (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) noexcept;
    void runAudioModulators (juce::AudioBuffer<float>& work) noexcept;
    void resetIdleAudioModulators (int numSamples) noexcept;
    void applyModulationSums (ModList& audioList, bool restoreIdleTargets = false) noexcept;
    /** Gives every value that a modulator moved before, and none moved this block, its own
        value back (a link removed or at depth 0, a modulator switched off, emptied or gone). */
    void releaseUnmodulatedTargets() noexcept;

    //==============================================================================
    // The processor's surface for editors, engines and the host side
    bool readIfStateIsFree (const std::function<void()>& read) override
    {
        const juce::ScopedTryLock sl (stateLock);
        if (! sl.isLocked())
            return false;
        read();
        return true;
    }
    /** Held by the load-save worker for a whole load or save, and by whatever must not run
        alongside one. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }
    bool isPresetModified() const override { return ! loadedState.isEquivalentTo (referenceState); }
    API_Adaptor& getApiAdaptor() noexcept override { return apiAdaptor; }
    juce::AudioProcessor& asAudioProcessor() noexcept override { return *this; }
    juce::ChangeBroadcaster& getChangeBroadcaster() noexcept override { return *this; }
    MySharedData& getSharedData() const noexcept { return *sharedData; }
    /** Audio thread: the transport this processor's own host gave it for the block being
        processed (the internal clock's where it runs on that). Its engine and modulators read
        this, never the shared play head: in a host with several instances on parallel threads
        the shared head holds another instance's position. */
    const juce::AudioPlayHead::PositionInfo& getBlockTransport() const noexcept { return blockTransport.position; }
    /** How many processing samples the work buffer lags the host's timeline by: the delay of
        the filters that upsample it (0 without oversampling). */
    double getInputDelay() const noexcept { return inputDelay; }

    /** What the editor's notification overlay reports (message thread). */
    bool isUploading() const noexcept { return uploading.load(); }
    const juce::String& getStatusText() const noexcept { return statusText; }
    void setStatusText (const juce::String& text) { statusText = text; }
    float getProgress() const noexcept { return progress.load(); }

    /** The enable switch ("intPlugEnabled"), the dry/wet mix and the Live-mode switch. */
    MidiParam& getEnableParam() noexcept { return enableParam; }
    const MidiParam& getEnableParam() const noexcept { return enableParam; }
    MidiParam& getMixParam() noexcept { return mixParam; }
    MidiParam& getLiveParam() noexcept { return liveParam; }
    const MidiParam& getLiveParam() const noexcept { return liveParam; }
    SimpleLimiter& getLimiter() noexcept { return limiter; }
    ChannelStrip& getInputStrip() noexcept { return inputStrip; }
    ChannelStrip& getOutputStrip() noexcept { return outputStrip; }
    /** Whether the master follows the host's play head (true) or runs its own clock. */
    bool getHostSync() const noexcept { return hostSync.load(); }
    void setHostSync (bool follow) noexcept { hostSync = follow; }
    /** Note-ons minus note-offs the frame has seen. */
    int getHeldNotes() const noexcept { return heldNotes.load(); }
    /** The processor that created this one (an inner processor's master), or null. */
    InternalPlugin* getOwnerProcessor() const noexcept { return ownerProcessor.get(); }
    /** The "armToRec" setting. */
    bool getArmToRec() const noexcept { return armToRec; }
    void setArmToRec (bool armed) noexcept { armToRec = armed; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** The master's oversampler; null unless last prepared at a rate that needs one. */
    const juce::dsp::Oversampling<float>* getOversampler() const noexcept { return oversampler.get(); }
    /** Whether the first prepare loads the default preset when nothing else was asked for. */
    bool loadsDefaultPreset() const noexcept { return loadDefaultPreset; }
    void setLoadsDefaultPreset (bool load) noexcept { loadDefaultPreset = load; }
    /** Kind codes of the processors: the plug-in description's unique id; the editors read it. */
    enum ProcessorKind { unknownKind = -1, filterKind = 2, glitchKind = 11, spectrumKind = 12 };

    /** The preset library's trees and the current preset's bookkeeping (message thread). */
    juce::ValueTree getPresetsTree() const { return presetsTree; }
    juce::ValueTree getSettingsTree() const { return settingsTree; }
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    const juce::String& getRequestedPresetName() const noexcept { return requestedPresetName; }
    /** True once any preset load was asked for. */
    bool wasPresetRequested() const noexcept { return presetRequested; }
    PresetSearcher* getPresetSearcher() const noexcept { return presetSearcher.get(); }
    /** The content rescanner; null until its first run was started. */
    Preset_Scanner* getPresetScanner() const noexcept { return presetScanner.get(); }

    /** Raised by an engine for an inner processor that keeps a dry copy and mixes ("Mix", and
        its enable switch as a bypass to dry) like a master. */
    void setRunsMixSteps (bool runs) noexcept { runsMixSteps = runs; }

    /** The load-save worker ("Plug Load-Save Thread", PlugLoadSave.h). */
    class PlugLoadSave;

    /** The processor that is constructing or loading on this thread. */
    static juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>>& currentProcessor();

private:
    // Kept in their original order: members are built and torn down in the order declared.
    /** What the editor's notification overlay reports (written on the message thread). */
    std::atomic<bool> uploading { false };
    juce::String statusText;
    std::atomic<float> progress { 0.0f };
    ChannelStrip inputStrip { "in" };
    ChannelStrip outputStrip { "out" };
    std::atomic<bool> hostSync { true };
    std::atomic<int> heldNotes { 0 };
    juce::WeakReference<InternalPlugin> ownerProcessor;
    bool armToRec = false;
    int oversamplingFactor = 1;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::CriticalSection stateLock;
    juce::ValueTree packsTree { ID::packs }, presetsTree { ID::presets }, meta { ID::meta };
    juce::ValueTree loadedState { ID::state }, settingsTree { ID::settings }, referenceState { ID::state };
    juce::StringArray presetNames, favourites;
    /** Guards presetNames, which the searcher thread fills. */
    juce::CriticalSection presetNamesLock;
    juce::String requestedPresetName, loadedPresetName;
    int currentPresetIndex = -1;
    bool loadDefaultPreset = true;
    bool presetRequested = false;
    int processorKind = unknownKind;
    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor apiAdaptor;
    SimpleLimiter limiter;
    MidiParam enableParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::unique_ptr<PresetSearcher> presetSearcher;
    std::unique_ptr<Preset_Scanner> presetScanner;

    /** Tests put the preset bookkeeping, which only the processor's own threads write, into
        the positions they check (tests/support/InternalPluginProbe.h). */
    friend struct InternalPluginProbe;

protected:
    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);

    // The modulator lists (the editors reach them through ModulatorHost) and the audio thread's
    // copies of them (see ModList).
    ModList modulators, metaModulators, midiModulators;
    ModList audioModulators, audioMetaModulators, audioMidiModulators;
    /** ModListBits whose audio copy is stale. */
    std::atomic<int> modsChanged { allListBits };
    float hostSampleRate = 44100.0f;
    bool isMaster = false;
    /** Stops the worker threads (preset searcher and scanner, state load and save). A processor
        calls it first in its destructor: a load still running there would call into the parts
        of it that are already gone. */
    void stopWorkers();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override {}
    /** May run on the audio thread (host automation): it must not lock, allocate or post. */
    void parameterValueChanged (int, float) override {}

    /** Each engine names its kind in its constructor. */
    void setProcessorKind (int kind) noexcept { processorKind = kind; }

private:
    bool usageSessionStarted = false;
    std::atomic<bool> modulationPresent { false };
    juce::ChangeBroadcaster modulatorsChanged;
    // Audio thread: counts the blocks whose modulation sums were applied, and whether a value
    // still held by modulation may need its own value back.
    juce::uint32 modulationBlock = 0;
    // Audio thread: the master's samples so far, which every modulator state runs on to, also
    // over blocks that did not evaluate the modulators.
    juce::int64 modulatorClock = 0;
    /** Audio thread: the clock at the first block of the stretch in which a load held the
        modulators back, -1 outside one. A modulator state that has never run (one the load made,
        or one that had not run before the load began) runs on from there, as it would have had
        the load not held it: where it stands then depends on the blocks the host sent, not on
        how long the load took. */
    juce::int64 modulatorsParkedSince = -1;
    bool modulationHoldsTargets = false;
    juce::SmoothedValue<float> fade { -100.0f };
    /** Set by the audio thread while a load runs and the fade has reached the dry signal: the
        engine and the modulators are not running, so the load may take them. */
    std::atomic<bool> engineParked { false };
    /** The engine and the modulators, which the audio thread runs, passed to the load-save worker
        while it writes a state into them and back (the audio thread never waits for it). */
    EngineHandOver engineHandOver;
    /** Set while the host prepares the processor: it runs no audio then, so a state application
        need not wait for the fade, and prepareToPlay waits for that application to end. */
    std::atomic<bool> hostPreparing { false };
    juce::MidiKeyboardState keyboardState;
    bool runsMixSteps = false;
    juce::Array<int> touchedParams;
    int lastProgram = -1;
    int oversamplingThreshold = 96000;
    int oversamplerChannels = 0;
    juce::AudioBuffer<float> workBuffer;
    juce::uint32 settingsWriteStamp = 0; // when the settings load was posted: later writes win
    juce::String defaultPresetName { "Default" };
    juce::File lastSavedPresetFile;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> mixSmoother { 0.0f };
    std::unique_ptr<PlugLoadSave> loadSaveThread;
    /** Let go of first in the destructor: a view's report on the plug-in's own message thread
        then finds no processor to ask (see HostViewReport::attach). */
    std::shared_ptr<HostValueRereads> hostRereads = std::make_shared<HostValueRereads> (*this);

    /** One slice of a host block, `sliceStart` samples into it. */
    void processSlice (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int sliceStart);
    void trackKeyboard (juce::MidiBuffer& midi, int n);
    /** Offline renders only: waits for a running load, leaving it the engine meanwhile; true
        while it still runs (or the engine is still the load's). */
    bool waitForLoadOffline (EngineHandOver::Use& engineUse);
    void fillWorkBuffer (juce::AudioBuffer<float>& buffer, int n);
    void writeBack (juce::AudioBuffer<float>& buffer, int n);
    void updateTransport (int hostSamples, int sliceStart);
    /** Lets another instance advance the shared clock once this one is gone. */
    void releaseClock() noexcept;
    void keepDryCopy (int m);
    void mixDryAndWet (int m);
    void crossfadeToDry (int m);
    float computeInputLevel (const juce::AudioBuffer<float>& work) const noexcept;
    const ModList& listOf (ListKind list) const noexcept;
    bool refreshAudioCopy (ModList& list, ModList& audioCopy, int bit) noexcept;
    void afterListChange (ModList& list, ModList& audioCopy, int bit);
    void updateModulationPresent();
    /** A new modulator of a kind for this processor (audio followers get its sources). */
    AutoMod::Ptr createModulatorFor (int type);
    void loadSettingsOnce();
    /** The thread that makes the master: takes the enable switch the last instance left in the
        settings, before the host first reads the parameters. */
    void takeTheSwitchTheLastInstanceLeft();
    /** Message thread, after the worker's settings load: makes the shared settings tree this
        processor's and reads what only the message thread uses (triggers, favourites, Live). */
    void adoptSettings();
    void postPresetSteps();
    void stepPreset (int direction);
    /** True once the preset folders have been read into the preset-name list (or names were put
        into it otherwise). Until then steps and a position asked for are kept, not dropped. */
    bool isPresetListKnown() const;
    /** Preset searcher, once its first scan has filled the list: what waits for it is stepped on
        the message thread. Lock-free. */
    void presetListRead() noexcept;
    void installAnswerRelay();
    void actOnAnswer (const juce::String& path, const API_Adaptor::Response& response);
    /** A preset upload the service refused or never answered is reported as a failure. */
    static void reportFailedUpload (const API_Adaptor::Response& response);
    /** Message thread, once a download was read (PresetDownloads): registers or loads the
        preset it brought and tells the download hook. False while the state is busy. */
    bool takeInDownload (const PresetDownloads::Arrival& arrival);
    void storePackAnswer (const juce::ValueTree& tree);

    // State application (InternalPluginState.cpp)
    /** Starts applying a state node that no one else holds (LoadStateNode). `job` is the
        worker's copy of it when the caller made one already. A node that names a stored preset
        ("loaded_preset") has that preset read in the background as its reference, unless
        `isStoredPreset` says the node was just read from that very preset. */
    void applyStateNode (juce::ValueTree node, bool fromHost, juce::ValueTree job = {}, bool isStoredPreset = false);
    /** Takes a stored preset's metadata and its node as the reference of the state being applied. */
    void takePresetAsReference (const juce::ValueTree& preset, const juce::ValueTree& reference, int generation, int ticket);

    // Preset reads off the calling thread (InternalPluginPresets.cpp)
    /** What the preset reader reads next: a preset to load, or the stored preset that the state
        of `generation` names, read as its reference. */
    struct PresetRead
    {
        enum class Purpose { load, reference };
        Purpose purpose = Purpose::load;
        juce::File file;
        juce::String name;
        bool force = false;
        int generation = 0;
        int ticket = 0;
    };
    /** Hands a read to the preset reader; it replaces any read not yet finished. */
    void startPresetRead (PresetRead read);
    /** Forgets a read not yet finished (what it read is not used), and the steps and position
        still waiting for the preset list. */
    void cancelPresetRead() noexcept;
    /** Forgets a preset load still being read: a later load request that reads nothing itself
        (the preset is current already, or its file must be downloaded) wins over it. A read of
        a restored state's reference goes on. */
    void dropPendingPresetLoad();
    /** Preset reader thread: reads the file of the latest request and posts the result. */
    void readRequestedPreset (const juce::Thread& reader);
    /** Message thread: goes on with a preset load once its file has been read. */
    void commitPresetLoad (const PresetRead& read, juce::ValueTree preset, juce::ValueTree node, juce::ValueTree job);
    /** With `treeIsOurs`, the tree's "asset" is moved into the metadata rather than copied. */
    void takeMetaFromState (juce::ValueTree tree, bool treeIsOurs);
    void writeParameterValues (juce::ValueTree node, bool withEnableSwitch);
    void loadRegularModulators (juce::ValueTree node, const juce::Thread& worker);
    void loadModulatorList (ModList& list, ModList& audioCopy, int bit, juce::ValueTree node,
                            const juce::Identifier& countKey, const juce::Identifier& childPrefix, int defaultKind);
    void loadModulatorEntry (AutoMod& modulator, juce::ValueTree entry);
    void loadLegacyLinks (juce::ValueTree node);
    void writeModulatorList (ModList& list, juce::ValueTree out, const juce::Identifier& countKey,
                             const juce::Identifier& childPrefix);
    void finishStateApplication (int generation);
    bool isStateApplicationPending() const noexcept;
    /** True when the host or the user wrote one of this processor's parameters after `stamp`. */
    bool anyDirectWriteSince (juce::uint32 stamp) const;
    /** The host hears now of the values its writes through another view moved (the enable
        switch its bypass set), which it would otherwise hear of a little later. From another
        thread it waits for our message thread (at most a second) when a report waits. */
    void reportMovedValuesToHost();
    /** Marks a host's restore on every value a state holds, from before the state is read
        until it has been taken or refused (ParameterValueObject::beginHostRestore), and waits
        for the reports to the host under way to end. Nests; the host's thread. */
    class ScopedHostRestore;
    /** Whether the last setStateInformation took its state (the host's thread). */
    bool hostStateTaken = false;
    /** The host's restores of this instance, counted as each begins and as each ends, before
        its values mark them: the audio thread's changes taken from a process call count from
        the call's start against it (ParameterValueObject::BlockOfChanges). */
    std::atomic<juce::uint32> hostRestoreMarks { 0 };
    /** hostRestoreMarks as the wrapper's current processing call began (hostProcessCallBegins),
        for processBlock to count the call's changes from; the audio thread only. Unset where
        no wrapper tells (the standalone program, tests): processBlock reads the marks itself. */
    std::optional<juce::uint32> restoreMarksAtHostCallStart;
    /** After a state of the plug-in's own (a preset) has written the parameters: each value
        that moved from `before` (the parameters' host values, in order) is posted to every host
        view of it, once, as the plug-in's own change. */
    void postValuesMovedSince (const std::vector<float>& before);

    /** A state application is pending from LoadStateNode until the worker finished it: the
        frame treats the processor as loading, and state requests return that state. */
    std::atomic<int> stateGeneration { 0 }, appliedGeneration { 0 };
    juce::CriticalSection pendingStateLock;
    /** Held while the host saves or restores the state and while a preset loads: in a host that
        has not attached its run loop, the plug-in's message thread (which loads the presets that
        program changes step to) is not the host's thread that asks for the state. */
    juce::CriticalSection hostStateLock;
    juce::MemoryBlock pendingBlob;     // the host's own bytes while they are being applied
    juce::ValueTree pendingNode;       // the node being applied
    juce::uint32 pendingWriteStamp = 0; // when its values were written (ParameterValueObject::currentWriteStamp)
    /** "Preset Reader": reads preset files for loads and references, started on first use. */
    std::unique_ptr<SignalledWorker> presetReader;
    juce::CriticalSection presetReadLock;  // guards requestedRead
    PresetRead requestedRead;
    /** The ticket of the read whose result is still wanted (0: none); each read takes a new one. */
    std::atomic<int> pendingPresetRead { 0 }, presetReadTickets { 0 };
    void parameterGestureChanged (int index, bool starting) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    /** Whether the dry path alone decides the output: the master's enable switch off, the mix
        settled on dry, no load or save in progress and the load fade open. */
    bool passesDryOnly() const;
    bool wasPassingDryOnly = false;

    juce::AudioBuffer<float> ownWorkStorage; // what the work buffer refers to when not oversampling
    juce::MidiBuffer midiCopy, processMidiCopy, midiScratch, sliceMidi, slicedMidiOut;
    int maxSliceLength = 512;
    /** Audio thread: where the host said the current block starts. */
    juce::Optional<juce::AudioPlayHead::PositionInfo> hostBlockStart;
    /** Audio thread: this processor's transport for the current block (getBlockTransport). */
    CustomPlayHead blockTransport;
    /** The upsampling filters' delay in processing samples (getInputDelay). */
    double inputDelay = 0.0;
    /** Steps asked for (program changes, or any step before the preset list is known) that
        the message thread has yet to take, and the latest position asked for before the list
        was known (-1: none). */
    std::atomic<int> pendingNextPresets { 0 }, pendingPreviousPresets { 0 }, pendingPresetIndex { -1 };
    std::atomic<bool> presetFoldersRead { false };
    DeferredNotifier presetStepper { [this] { postPresetSteps(); } };
    /** Carries "answers arrived" from the web client's threads to the message thread. */
    struct AnswerRelay;
    std::shared_ptr<AnswerRelay> answerRelay;
    /** Reads finished downloads off the message thread, in order. */
    std::unique_ptr<PresetDownloads> presetDownloads;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** Sets the thread's current processor for a scope and puts the previous one back after it. */
class ScopedCurrentProcessor
{
public:
    explicit ScopedCurrentProcessor (InternalPlugin* processor);
    ~ScopedCurrentProcessor();

private:
    juce::WeakReference<InternalPlugin> previous;
};
