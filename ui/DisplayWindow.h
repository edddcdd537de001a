#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** A transient notice ("Saved"): a small always-on-top window with one line of text that
    shrinks, darkens and fades away over two seconds, then deletes itself. Create it with new
    on the message thread and forget it. */
class DisplayWindow : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    /** Shows the text through a new window (the framework's notification hook). */
    static void show (const juce::String& message);
    /** Installs show() as the framework's notification handler. */
    static void installAsNotificationHandler();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    juce::String getMessage() const { return message; }
    /** How far it has darkened: timer ticks since it went on the desktop (it is black from 15). */
    float getFade() const noexcept { return fade; }
    void setFade (float ticks) { fade = ticks; repaint(); }

private:
    juce::String message;
    float fade = 0.0f;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
