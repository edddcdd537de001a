#pragma once

// The built VST3 as a host meets it through the VST3 SDK's own interfaces (those JUCE's modules
// carry), without JUCE's hosting between: the module loaded and entered, the component and its
// edit controller made, connected and set up, process() called with the host's automation and
// MIDI, states given and taken, and every call the plug-in makes into the host counted.
// Compiled only into executables that know where the build left the bundle
// (SHARDLOOM_VST3_BINARY_DIR).

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace testsupport
{
/** The host's end of the plug-in's calls (IComponentHandler and IComponentHandler2): each call
    is recorded with its parameter and value, and `duringEachCall` runs inside it (a host that
    takes its time, or waits there for its audio thread). Any thread. */
class CountingComponentHandler : public Steinberg::Vst::IComponentHandler,
                                 public Steinberg::Vst::IComponentHandler2
{
public:
    enum class Call { beginEdit, performEdit, endEdit, restartComponent, setDirty };
    struct Record
    {
        Call call;
        Steinberg::Vst::ParamID id;
        double value;
    };

    /** Runs inside every call, after it is recorded, with that call's record (not the list's
        last: another thread may clear the list meanwhile). Set before the plug-in is loaded. */
    std::function<void (const Record&)> duringEachCall;

    std::vector<Record> records() const;
    void clear();
    /** The values of the performEdit calls for a parameter. */
    std::vector<double> editsOf (Steinberg::Vst::ParamID id) const;
    int count (Call call) const;
    /** Whether a call is in progress, and how many have started: for a block to tell whether
        one ran while it did. */
    bool inCall() const noexcept { return callsInProgress.load() > 0; }
    juce::int64 callsStarted() const noexcept { return started.load(); }

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;
    // IComponentHandler2
    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API startGroupEdit() override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override { return Steinberg::kNotImplemented; }
    // FUnknown: the test owns the handler
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::tresult record (Call call, Steinberg::Vst::ParamID id, double value);

    mutable std::mutex lock;
    std::vector<Record> calls;
    std::atomic<int> callsInProgress { 0 };
    std::atomic<juce::int64> started { 0 };
};

/** The plug-in loaded from the built bundle through the SDK's interfaces, set up for 32-bit
    stereo processing in real time and active. */
class SdkHost
{
public:
    /** What a host does after it has connected the edit controller and given it its handler,
        before it syncs the controller with the component's state and prepares the plug-in
        (Ardour reads the parameter list and their values there). */
    using SettingUp = std::function<void (Steinberg::Vst::IEditController&)>;

    SdkHost (CountingComponentHandler& handler, double rate = 48000.0, int block = 256, const SettingUp& settingUp = {});
    ~SdkHost();

    /** Loaded, connected and processing; false also fails the test with the reason. */
    bool ready() const { return processor != nullptr; }

    /** The id of the parameter whose title is `title`, or -1 (as an id: kNoParamId). */
    Steinberg::Vst::ParamID parameterId (const juce::String& title) const;
    /** The parameter a MIDI controller (0..129: with aftertouch and pitch bend) of a channel
        (0..15: channel 1 by default) reaches the plug-in through (IMidiMapping). */
    Steinberg::Vst::ParamID midiControllerId (int controller, int channel = 0) const;

    /** What one block carries: points of automation, each at the block's start (a MIDI
        controller too, through its parameter). */
    struct Block
    {
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> automation;
        std::vector<int> programChanges; // on MIDI channel 1, as legacy MIDI events
        std::vector<std::pair<int, float>> noteOns; // pitch and velocity (0..1), on MIDI channel 1
        /** The call's sample count: -1 for the host's block size. A host may call with none to
            hand over its events and automation without audio. */
        int samples = -1;
        /** Whether the call carries the audio buses; a host that flushes its events passes none. */
        bool withBuses = true;
        /** Runs on the calling thread inside process(), when the plug-in first reads the call's
            parameter changes (before the plug-in has taken any of them): a host's other thread
            acting while the audio thread is held up there. */
        std::function<void()> whenItsChangesAreRead;
    };
    /** One process() call on the calling thread, as the host's audio thread; the transport
        plays on. No heap call of the host's own (the block's data is sized up front). */
    void process (const Block& block);
    void process() { process (Block {}); }

    /** Whether the transport the host hands with each block plays (it does from the start). */
    void setTransportPlaying (bool playing);

    /** The component's state, as a host saves it. */
    juce::MemoryBlock getState();
    /** A state given back, as a host restores a project: to the component, then to the edit
        controller (restoreComponent, then restoreController). */
    void restore (const juce::MemoryBlock& state);
    /** The component's setState with the state, and its answer. `whenFirstRead` runs on the
        calling thread when the plug-in first seeks or reads the stream. */
    Steinberg::tresult restoreComponent (const juce::MemoryBlock& state, const std::function<void()>& whenFirstRead = {});
    void restoreController (const juce::MemoryBlock& state);

    Steinberg::Vst::IEditController* getController() const { return controller; }

    /** Closes the instance as a host does (processing stopped, disconnected, the handler taken
        back, both parts terminated and released); the module stays loaded. */
    void close();
    /** How many references to the host's context the plug-in holds. */
    int referencesToItsContext() const;

private:
    /** Connects the component and the edit controller to each other, or disconnects them. */
    void connect (bool shouldConnect);

    struct Module;
    std::unique_ptr<Module> module;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    double sampleRate;
    int blockSize;
    Steinberg::int64 position = 0;
    std::vector<std::vector<float>> channels;
    std::vector<float*> inputs, outputs;

    JUCE_DECLARE_NON_COPYABLE (SdkHost)
};
} // namespace testsupport
