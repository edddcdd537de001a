#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

#include "framework/DeferredNotifier.h"
#include "framework/dsp/handoff/AudioReadable.h"
#include "framework/PropertyIds.h"

namespace juce { class MidiInput; }

/** A float that the audio thread writes in a list that other threads copy. */
struct SharedFloat
{
    SharedFloat (float initial = 0.0f) noexcept : value (initial) {}
    SharedFloat (const SharedFloat& other) noexcept : value (other.value.load (std::memory_order_relaxed)) {}
    SharedFloat& operator= (const SharedFloat& other) noexcept { return *this = (float) other; }
    SharedFloat& operator= (float newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }
    operator float() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<float> value;
};

/** One MIDI trigger of a parameter. */
struct MidiMapEntry
{
    MidiMapEntry() = default;
    /** From a message received on an input (the MIDI map view): small controller values count as 0. */
    MidiMapEntry (const juce::MidiMessage&, juce::MidiInput*);
    /** From a learnt message and the name of the input it came from. */
    MidiMapEntry (const juce::MidiMessage&, const juce::String& deviceName);

    bool matches (const juce::MidiMessage& other, bool compareAllBytes) const;
    bool isSameMapping (const MidiMapEntry& other) const;

    /** The value a message carries: controller value 0..127, velocity / 127, program number,
        or the 14-bit pitch-wheel value / 16129. */
    static float valueOfMessage (const juce::MidiMessage&);

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    SharedFloat lastValue { -1.0f }; // the audio thread's last reading of the trigger
    bool fine = false;
};

/** Draws a component with a blurred halo in a colour; a control installs it to highlight
    a parameter. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    void applyEffect (juce::Image&, juce::Graphics&, float scaleFactor, float alpha) override;

    float radius = 2.0f;
    juce::Colour colour { 0x00000000 };
};

/** The MIDI and keyboard learn base of a parameter: its names and identifier, its MIDI
    triggers and mapped key, and the settings tree they are stored in ("midiMap", "mappedKey").

    Threads: the processing frame calls handleIncomingMidi on the audio thread. It only reads
    the trigger list (and notes each trigger's last reading) and, when learning, hands the
    message over to the message thread, which stores the new trigger. Every change of the list
    builds a new list and swaps it in, and an old list is deleted only once no audio-thread
    reader can still see it. Everything else (the settings tree, the mapped key, the changes of
    the list) belongs to the message thread: a settings load on a worker leaves the triggers
    for the message thread to load. */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    using MappingList = juce::Array<MidiMapEntry>;

    MidiLearner();
    ~MidiLearner() override;

    virtual bool hasMappings();
    virtual bool isLearningKey();
    virtual void setLearningKey (bool shouldLearn);
    virtual juce::KeyPress getMappedKey();
    virtual void setMappedKey (const juce::KeyPress&);
    /** The current list of triggers (message thread). */
    virtual const MappingList& getMappings();
    virtual void addMapping (const MidiMapEntry&);
    virtual void setValueFromMidi (float value, double time) {}
    virtual int getMidiValue() { return 0; }
    virtual void clearMappings();

    void setName (const juce::String& name, bool alsoHostName = false);
    juce::String getName() const { return displayName; }
    const juce::String& getHostName() const noexcept { return hostName; }
    const juce::Identifier& getIdentifier() const noexcept { return identifier; }

    void setInverted (bool shouldBeInverted) { inverted.store (shouldBeInverted); }
    bool isInverted() const noexcept { return inverted.load(); }

    bool isLearningMidi() const noexcept { return learningMidi.load(); }
    void startLearningMidi();

    juce::PopupMenu getLearnMenu();
    /** Shows the learn menu asynchronously when the modifiers are a popup-menu click (the
        current ones unless the caller passes those of its mouse event); false otherwise. */
    bool showLearnMenu (juce::Component* target);
    bool showLearnMenu (juce::Component* target, juce::ModifierKeys modifiers);
    /** Carries out a choice of the learn menu (its item identifiers). */
    void handleLearnMenuResult (int itemId);

    /** Audio thread: learns or applies the block's MIDI; true when a trigger set the value. */
    bool handleIncomingMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch,
                             const juce::String& deviceName, float currentValue);

    void setFine (const juce::MidiMessage& message, bool shouldBeFine);
    void loadMidiMap (juce::ValueTree settingsTree);
    bool anyMappingHeld() const noexcept;

    juce::ValueTree getSettings() const { return settings; }

    MidiGlowEffect glowEffect;

protected:
    /** Sends the change message at once on the message thread; from other threads it is posted. */
    void sendChangeMessageSafely() { changeDelivery.postOrRunNow(); }
    /** Ends a wait for a MIDI message or a key, and tells the controls to show it. */
    void stopLearning();

    float lastMidiValue = -1.0f; // audio thread
    juce::Identifier identifier { ID::none };
    juce::String displayName, hostName;
    std::atomic<bool> inverted { false }; // the settings load sets it while the audio thread reads
    juce::KeyPress mappedKey;
    bool learningKey = false;
    juce::StringArray deviceNames;

private:
    juce::ValueTree getOwnEntry();
    juce::ValueTree getOwnMidiMap();
    void finishLearning();

    std::atomic<bool> learningMidi { false };
    juce::ValueTree settings { ID::settings };

    AudioReadable<MappingList> mappings;

    // A learnt message waiting for the message thread (written by the audio thread while the
    // flag is clear, read and cleared by the message thread once it is set).
    std::atomic<bool> learnPending { false };
    juce::uint8 learntBytes[3] {};
    int learntSize = 0;
    double learntTime = 0.0;
    juce::String learntDevice;

    DeferredNotifier changeDelivery { [this] { sendChangeMessage(); } };
    DeferredNotifier learnDelivery { [this] { finishLearning(); } };

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
