#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParamLinkableComponent.h"

#include <functional>
#include <memory>

class MidiParam;

/** The on/off (toggle) or press-and-hold (momentary, trigger mode 2) control of a parameter.

    Its face is a translucent plate (paintButtonPlate) carrying the parameter's icon, or its
    name when it has none, dark in a light theme and light in a dark one. A right click opens
    the parameter's MIDI-learn menu and leaves the value alone. While the parameter waits for
    MIDI it glows orange (it has mappings) or green (none); while it is modulated, blue-ish.

    The button never owns a parameter it is given (it holds a weak reference); without one,
    getParam() makes a private "button" parameter that the button owns. Every press is one
    gesture (begun on press, ended on release) and records the parameter as the last touched.
    Message thread only. */
class ZV_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit ZV_Button (MidiParam* param = nullptr);
    ~ZV_Button() override;

    /** The bound parameter; binds (and owns) a private one when none is bound or it died. */
    MidiParam* getParam();

    /** Takes the colours and the glow from the parameter and repaints. */
    void refreshFromParam();

    /** Called after every press that changed the value. */
    std::function<void()> onChange;

    juce::String defaultName { "noname" };

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    /** The colour of the icon or name for a parameter colour, theme and state. */
    static juce::Colour foregroundColour (juce::Colour base, bool lightTheme, bool hasIcon, bool on);

private:
    bool hasLiveParam() const;
    void bind (MidiParam*);
    void setPlateColours();

    juce::WeakReference<MidiParam> param;
    std::unique_ptr<MidiParam> ownParam;
    juce::GlowEffect glow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZV_Button)
};
