#pragma once

// The built VST3 as a host loads it (JUCE's own VST3 hosting), the transport a host hands it
// and the state a host keeps for it. Compiled only into executables that know where the build
// left the bundle (SHARDLOOM_VST3_BINARY_DIR).

#include "ChildProcesses.h"
#include "HostTransport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class GlitchProcessor;

namespace testsupport
{
/** Loads an instance, lets its settings load pass, turns its enable switch on and unloads it:
    the next instance starts with the switch on, as a new user's does. */
void leaveTheSwitchOn();

/** The bundle folder (Shardloom.vst3): the binary sits in its Contents/<architecture>/. */
juce::String builtBundlePath();

/** A new instance of the built VST3, as a host creates it; null when the bundle holds none
    (a host's error message fails the test). */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block);

/** Hands the transport to the plug-in and prepares it, as a host does before playing; an
    offline host renders a bounce (the plug-in hears it runs non-realtime). */
void prepareWithTransport (juce::AudioPluginInstance& plugin, HostTransport& transport, double rate, int block,
                           bool offline = false);

/** Starts the transport, hands it to the plug-in and prepares it, as a host does before playing. */
void prepareOnARollingTransport (juce::AudioPluginInstance& plugin, HostTransport& transport, double rate, int block);

/** One block of a host playing in real time: a tone in both channels (`blockNumber` counts the
    blocks, so the tone runs on), the block processed with `midi`, the transport moved on past
    it, then the pause a real-time host leaves before its next block. Audio thread. */
void playToneBlock (juce::AudioPluginInstance& plugin, HostTransport& transport, juce::AudioBuffer<float>& buffer,
                    juce::MidiBuffer& midi, int blockNumber, double rate);

/** The plug-in's parameter of that name, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Wraps a processor's state the way JUCE's VST3 host keeps it (the component's bytes in
    "IComponent"), and unwraps it again. */
juce::MemoryBlock wrapForHost (const juce::MemoryBlock& blob);
juce::MemoryBlock unwrapFromHost (const juce::MemoryBlock& wrapped);

/** The processor's own state inside a host's state ("IComponent" of JUCE's VST3 host). */
juce::ValueTree processorStateOf (juce::AudioPluginInstance& plugin);

/** A processor's state as JUCE's VST3 host keeps it. */
juce::MemoryBlock asHostState (GlitchProcessor& local);

/** The state, as JUCE's VST3 host keeps it, of a new processor that `setUp` shapes. */
juce::MemoryBlock hostStateOf (const std::function<void (GlitchProcessor&)>& setUp);

/** A processor state whose every step starts a glitch, as a host keeps it. */
juce::MemoryBlock hostStateWithEveryStepOn();

/** Gives a processor `macros` macro knobs on "Length" and an LFO on "Decay": a session (and
    presets) whose loads build and destroy modulators and their parameters. */
void addMacrosAndAnLfo (GlitchProcessor& processor, int macros);

/** The threads this process runs now. */
int countThreads();

/** The user's presets "Hop 1" to "Hop 5" (preset k holds k macro knobs), removed again at the
    end. Program changes step through them in that order. */
struct HopPresets
{
    static constexpr int count = 5;

    HopPresets();
    ~HopPresets();

    /** The name at a position of the list, counted on around it. */
    static juce::String name (int position) { return "Hop " + juce::String ((position % count + count) % count + 1); }

    bool saved = true;
    juce::File folder;
};
} // namespace testsupport
