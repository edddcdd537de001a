#pragma once

#include "ui/PacedDisplayTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Hears every mouse event of the program (a desktop-wide mouse listener) only while a component
    shows: while any such listener is registered JUCE asks the window system where the mouse is
    ten times a second. Checked at the display's tick of the component's window and whenever
    `update` is called. Message thread. */
class GlobalMouseWhileShowing
{
public:
    GlobalMouseWhileShowing (juce::Component& owner, juce::MouseListener& listener);
    ~GlobalMouseWhileShowing();

    /** Registers or removes the listener to match whether the component shows. */
    void update();
    bool isListening() const noexcept { return listening; }

private:
    juce::Component& owner;
    juce::MouseListener& listener;
    bool listening = false;
    PacedDisplayTick tick { owner, 10.0f, [this] { update(); }, PacedDisplayTick::When::whileHiddenToo };

    JUCE_DECLARE_NON_COPYABLE (GlobalMouseWhileShowing)
};
