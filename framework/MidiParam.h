#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

#include "framework/HostViewReport.h"
#include "framework/MidiLearner.h"
#include "framework/ParameterValueObject.h"
#include "framework/PropertyIds.h"

/** Where a parameter's value is persisted. */
enum ParamStorage
{
    storedInState = 0,    // the plug-in state
    storedInSession = 1,  // the settings; read from a state only when it carries a "session" child
    storedInSettings = 2, // the processor's settings; a state restores only its value
    storedByInnerProcessor = 3 // a view of an inner processor's switch: only in that processor's node of the state
};

/** The one parameter type: host-visible, MIDI-learnable, and a thin front over a shared
    ParameterValueObject. setNormalisedValue is its single write path. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    MidiParam (const juce::String& name, const juce::NormalisableRange<float>& range);
    MidiParam (const juce::String& name, MidiParam* other);
    explicit MidiParam (MidiParam* other);
    ~MidiParam() override;

    // Learner operations act on the master parameter when there is one
    bool hasMappings() override;
    bool isLearningKey() override;
    void setLearningKey (bool) override;
    juce::KeyPress getMappedKey() override;
    void setMappedKey (const juce::KeyPress&) override;
    const MappingList& getMappings() override;
    void addMapping (const MidiMapEntry&) override;
    void clearMappings() override;
    void setValueFromMidi (float value, double time) override;
    int getMidiValue() override;

    bool handleKeyPress (const juce::KeyPress& key, bool isKeyDown);

    // Names (the display name; getName (int) is the host-visible one)
    using MidiLearner::getName;
    void setIdFromName (const juce::String& name);

    // Values
    void setNormalisedValue (float normalised, bool notify, double time);
    void setPlainValue (float plain);
    float getPlainValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }
    float getNormalisedValue() const;
    float getModulationDisplay() const noexcept;
    bool isModulated() const noexcept;
    void setModulationOffset (float offset) noexcept;
    /** The plain value the engine reads at a normalised position (a stored value plus any
        modulation): inside the current and full ranges, quantised as a written value is.
        Allocates nothing; the audio thread uses it. */
    float plainValueAt (float position) const noexcept;
    /** Gives the value object its own (unmodulated) value back: audio thread, once no
        modulator reaches it any more. */
    void releaseModulation() noexcept;
    float applySkew (float proportion) const;
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }

    // Ranges, units and quantisation
    /** The ranges in force, read whole: any thread, the audio thread included. */
    juce::NormalisableRange<float> getMaxRange() const noexcept;
    juce::NormalisableRange<float> getCurrentRange() const noexcept;
    /** As RangedAudioParameter's, but through one whole reading of the range. */
    float convertTo0to1 (float plain) const noexcept;
    float convertFrom0to1 (float proportion) const noexcept;
    void setRange (float start, float end);
    void setFullRange (float start, float end);
    void setModeRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, bool keySelectable);
    void setSkew (double skew);
    void setSkewForCentre (double centre);
    void setUnits (const juce::String& units);
    juce::String getUnits() const;
    void setDefaultValue (float value, bool isProportion);
    void setBeatQuantisation (int index);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);
    void setValueLabels (const juce::StringArray& labels, bool flag) { valueLabels = labels; labelsFlag = flag; }

    // Gestures
    void beginGesture();
    void endGesture();
    bool isInGesture() const noexcept;
    bool isActive() const;
    void setActive (bool shouldBeActive);

    // Sharing and master
    void shareValueWith (MidiParam* other, bool takeName, bool copyRanges);
    void setValueObject (ParameterValueObject* newObject, bool copyRanges);
    MidiParam* getMaster() const { return master.get(); }
    void updateMaster();
    bool isInMasterProcessor() const;

    // Persistence ("paramState" entries and the settings entry)
    void saveState (juce::ValueTree parent) const;
    void loadState (juce::ValueTree parent);
    void saveSettings (juce::ValueTree settingsTree) const;
    /** Message thread: the triggers (which keep the tree to store new ones in) and the values. */
    void loadSettings (juce::ValueTree settingsTree);
    /** Message thread: the triggers and mapped key; later learning writes into this tree. */
    void loadSettingsMidiMap (juce::ValueTree settingsTree);
    /** Any thread (the settings load's worker reads a copy): "inverted" and a stored value. */
    void loadSettingsValues (juce::ValueTree settingsTree);

    /** True once the processor has given the parameter its host index and attached its view
        (any thread: the index is read only after it has been written). */
    bool hasHostIndex() const noexcept { return hostReport.isAttached(); }
    /** Called once the processor has given this parameter its host index: from then on it
        reports to the host and hears of writes made through the other views of its value. On
        the thread that builds the processor; nothing is reported before. `rereads` is how the
        processor has its host read values again (see HostViewReport::attach). */
    void attachHostView (std::weak_ptr<HostValueRereads> rereads);
    /** How this parameter reports to the host. */
    HostViewReport& getHostViewReport() noexcept { return hostReport; }
    /** A write from a host-visible view (this parameter's own setValue, or the host's bypass
        over the enable switch). Any thread, lock-free: the views other than `writer` are told
        of the change on the message thread. */
    void writeFromHost (float normalised, const HostViewReport* writer);
    /** This parameter's own view (what writeFromHost takes as the writer). */
    const HostViewReport& getHostView() const noexcept { return hostReport; }

    // juce::AudioProcessorParameter
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return metaParameter; }
    juce::String getCurrentValueAsText() const override;
    /** For JUCE's generic callers on the message thread; this code reads getMaxRange. */
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    juce::ValueTree paramState { ID::paramState };
    bool metaParameter = false;
    juce::StringArray valueLabels;
    bool labelsFlag = false;
    /** The knob's tint: the modulators that move the value blend their colours into it on the
        audio thread while the editors draw it. */
    AtomicColour displayColour { juce::Colour (0xffffffff) };
    bool acceptsAudioRate = false;
    int storage = storedInState;
    juce::String valuePrefix;
    std::atomic<juce::uint32> lastWriteTime { (juce::uint32) -1 };
    std::atomic<float> lastWrittenValue { -1.0f };
    juce::WeakReference<MidiParam> master;
    /** How a MIDI trigger drives the parameter. */
    enum TriggerMode { continuousTrigger = 0, toggleTrigger = 1, momentaryTrigger = 2 };
    int triggerMode = continuousTrigger;
    std::function<void()> onChange;

private:
    void valueObjectChanged (ParameterValueObject*) override;
    void valueChanged (juce::Value&) override;
    void timerCallback() override;
    void listenTo (ParameterValueObject*);
    void stopListeningTo (ParameterValueObject*);
    void returnToDefault();
    void loadRangesAndQuantisation (const juce::ValueTree& entry);
    float plainForHostValue (float normalised) const;
    int countQuantisedSteps() const;

    ParameterValueObject::Ptr valueObject;
    mutable juce::NormalisableRange<float> hostRange; // what getNormalisableRange last handed out
    // Tells the host this parameter's value on the message thread: the audio thread never
    // takes the host listeners' lock, which the message thread holds while it works.
    HostViewReport hostReport { *this, [this] { return valueObject.get(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
