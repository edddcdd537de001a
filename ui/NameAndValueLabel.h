#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ZV_Slider;

/** The caption of a ZV_Slider: the parameter's name, and for a moment its value text (one
    second after each change of the stored value, never for modulation's; on hover from the
    mouse's arrival for at least half a second and for as long as it stays). Typed values go
    back to the slider as its Label::Listener. A labelOnly slider shows name and value side by
    side. Message thread. */
class NameAndValueLabel : public juce::Label,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    NameAndValueLabel (ZV_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    void setName (const juce::String& newName) override;

    /** Listens to this parameter's change messages instead of the previous one's. */
    void listenTo (MidiParam* param);

    /** The value text of the owner's parameter, remembering the value shown. */
    juce::String getValueText();

    /** Shows the value text for a while (ms), then the name again. */
    void showValueFor (int milliseconds);

    /** The mouse arrived over the slider (true) or left it: the value shows at once and stays
        while the mouse is there, and the name returns at the first tick after it left. */
    void setHovered (bool isHovered);
    bool isHovered() const noexcept { return hovered; }
    /** Whether the value text shows rather than the name. */
    bool isShowingValue() const { return getText() != nameText; }

    static constexpr int hoverMs = 500, changeMs = 1000;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    /** The font, tightened and then shrunk (not below 7 px) until the text fits the width. */
    static juce::Font captionFontToFit (juce::Font font, const juce::String& text, float width);

    /** What a knob's caption is read on: the "captionPlate" property (ARGB) of the label or
        its nearest parent that draws its own plate, else the background. The caption is made
        readable on it, bare and darkened by the frame's vignette. */
    juce::Colour captionPlate() const;
    /** The colour the caption is drawn in (faded while its control is disabled). */
    juce::Colour captionColour() const;

    /** Draws the name at the left (or top) and the value without units in a faint box. */
    void drawNameAndValue (juce::Graphics&, juce::Colour colour);

private:
    /** What a change must move to show the value: the parameter's stored value. */
    static float storedValueOf (const MidiParam&);

    ZV_Slider* owner;
    juce::WeakReference<MidiParam> listened;
    juce::String nameText;
    float lastShownValue = -1.0f;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
