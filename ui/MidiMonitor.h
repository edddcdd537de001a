#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class MySharedData;

/** The last MIDI messages the program received, newest first, ten rows; a click selects one
    (the parameter editor learns it). It collects what the audio threads queued in the shared
    data every 100 ms and repaints. Message thread. */
class MidiMonitor : public juce::Component,
                    public juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    static constexpr int rowHeight = 20;
    static constexpr int visibleRows = 10;

    /** The message a row shows (row 0 = the latest); empty when the row has none. */
    juce::MidiMessage messageAtRow (int row) const;

    /** True when the row shows a message. */
    bool rowIsFilled (int row) const;

    const juce::MidiMessage& getSelected() const noexcept { return selected; }
    bool hasSelection() const noexcept { return hasSelected; }

    /** Whether a row is drawn highlighted: same kind (controller or note), channel and number
        as the selected message. */
    static bool matchesSelection (const juce::MidiMessage& row, const juce::MidiMessage& selected);

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::shared_ptr<MySharedData> shared;
    juce::MidiMessage selected;
    bool hasSelected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
