#pragma once

#include "ui/MidiMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

class MidiParam;

/** A window content that edits one parameter: its current range (a two-thumb slider over the
    maximum range) and its MIDI mappings (learn the message selected in the monitor; click a
    mapping to make it fine). It never owns the parameter. Message thread. */
class ParameterEditor : public juce::Component
{
public:
    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    /** The list of the parameter's MIDI mappings; a click flips a mapping's fine flag. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* param);
        static constexpr int rowHeight = 22;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        juce::WeakReference<MidiParam> param;
    };

    /** The range a pair of thumb proportions sets: lo in 0..0.99, hi in 0.1..1, hi at least
        lo + 0.01; nothing when the plain values would not ascend. */
    static std::optional<juce::Range<float>> rangeForThumbs (const juce::NormalisableRange<float>& maxRange,
                                                             float lo, float hi);

    /** Adds the monitor's selected message as a mapping when it is a controller or a note;
        false otherwise. */
    bool learnSelected();

    MidiMonitor& getMonitor() { return monitor; }
    MidiMapUI& getMappingList() { return mappingList; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void rangeChanged();

    juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mappingList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
