#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** A juce::ComboBox that can follow a parameter: it repaints when the parameter changes (the
    parameter is held weakly; when it goes, the box keeps working as a plain combo box).
    Items, selection and drawing are juce::ComboBox's with the StyleSheet's look. Its explicit
    colours are passed on to its children. Component name "ZV combobox". */
class ZV_ComboBox : public juce::ComboBox,
                    public juce::ChangeListener
{
public:
    explicit ZV_ComboBox (const juce::String& name = {}, MidiParam* param = nullptr);
    ~ZV_ComboBox() override;

    /** Follows another parameter (or none). */
    void setParam (MidiParam*);
    MidiParam* getParam() const { return param.get(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void colourChanged() override;
    void resized() override;

    /** A caption with the box's name, hidden unless a view shows it. */
    juce::Label nameLabel;

private:
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZV_ComboBox)
};
