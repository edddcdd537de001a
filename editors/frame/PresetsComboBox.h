#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

#include "ui/ColorShiftingComponent.h"

class PresetHost;

/** The top bar's preset chooser: shows the current preset's name (between asterisks while it
    has unsaved changes) and opens a menu of every preset grouped by pack. Each menu id names
    the preset it was built for, so a rebuild or a re-sort of the preset list before the answer
    arrives never loads another preset. The rebuild reads the lists only when it gets the
    processor's state lock without waiting. Message thread; destroy before the processor. */
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    explicit PresetsComboBox (PresetHost* processor);
    ~PresetsComboBox() override;

    /** Rebuilds the menu and the shown text from the processor. */
    void rebuildMenu();
    /** Acts on a menu answer: loads the preset the id was built for (0: nothing). */
    void handleResult (int result);

    juce::String getDisplayedText() const { return displayedText; }
    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    /** The preset the menu id stands for (empty when none). */
    juce::String presetForId (int id) const;

    /** Lets tests rebuild without a painted editor on screen. */
    bool rebuildWhenHidden = false;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildMenu(); }

private:
    juce::String currentNameText() const;
    /** Fills the menu from the preset list; under the processor's state lock. */
    void fillMenu();

    juce::PopupMenu menu;
    PresetHost* processor = nullptr;
    juce::String displayedText;
    std::map<int, juce::String> idNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
