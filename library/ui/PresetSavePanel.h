#pragma once

#include "account/ui/UserInfoBox.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZV_ComboBox.h"

class PresetHost;

/*  The form that saves the processor's current sound as a preset: title, pack (staff may
    type a new one), tags and comments, the author, and "save". A refused or failed save is
    shown and the form stays open; a saved preset closes it. */
class PresetSavePanel : public ColorShiftingComponent,
                        private juce::TextEditor::Listener
{
public:
    explicit PresetSavePanel (PresetHost* plugin);

    /** Saves; returns the problem shown (empty when the preset was saved). */
    juce::String save();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }

    ZV_ComboBox packChooser { "pack" };
    juce::TextEditor nameEditor, tagsEditor, commentsEditor;
    juce::TextButton saveButton { "save" };
    UserInfoBox author;

    /** Called after a successful save, so the window around can close. */
    std::function<void()> onSaved;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    PresetHost* plugin;
    juce::Colour hintColour; // the fields' hints, as last set
};
