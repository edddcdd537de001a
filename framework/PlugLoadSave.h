#pragma once

#include "framework/InternalPlugin.h"

/** What the load-save worker does on its next run. */
enum LoadSaveMode
{
    loadSettingsMode = 0,
    idleMode = 1,
    applyStateMode = 2,
    savePresetMode = 3
};

/** The processor's load-save worker ("Plug Load-Save Thread"): applies a restored state, loads
    the settings once and saves presets, each run holding the processor's state lock. Its
    functions live in InternalPluginState.cpp, beside the state loading they drive. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;
    /** Stops a running job and starts a new one.
        `writeStamp`: when the job applies a restored state, the stamp the restore took
        (ParameterValueObject::currentWriteStamp); for the settings load, the stamp taken
        when the processor became master. The host's later writes win over either. */
    void startJob (int jobMode, juce::ValueTree jobTree, int generation = 0, juce::uint32 writeStamp = 0,
                   juce::ValueTree jobSettings = {});
    /** Asks a running job to stop and waits until it has. A job looks at the request between
        its steps, so this is short; but however long a busy machine makes it, the thread is
        never killed (a killed thread leaves the state lock and the state half-applied). */
    void stopJob();
    /** Trees to free at the start of the next run, off the caller's thread (while stopped). */
    void retire (juce::Array<juce::ValueTree> trees);
    void run() override;

    std::atomic<int> mode { idleMode };
    juce::ValueTree tree;

    /** How long a caller waits for a job to end (a settings load, a state application) before
        it goes on, or asks it to stop (stopJob): far beyond any job's length, so only
        a stalled machine reaches it. */
    static constexpr int jobWaitMs = 6000;

private:
    void applyState();
    void loadSettingsJob();
    bool waitForFadeOut();

    InternalPlugin& owner;
    juce::Array<juce::ValueTree> retired;
    juce::ValueTree settings; // the settings load's own copy of the stored settings
    int jobGeneration = 0;
    juce::uint32 jobWriteStamp = 0;
};
