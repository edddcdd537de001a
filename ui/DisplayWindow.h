#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** A transient notice ("Saved"): a small always-on-top window with one line of text that
    shrinks and fades into the theme's background over two seconds, then deletes itself.
    Create it with new on the message thread and forget it. The fade is painted by the notice
    itself: the window system cannot be relied on to fade a window (JUCE's windows on Linux
    ignore their alpha, and without a compositor nothing could show one half transparent), so
    the colours never darken towards black. */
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
    /** How far the fade has come: 0 when it starts, 1 when it ends. */
    float getFade() const noexcept { return fade; }
    /** Sets how far the fade has come (0 to 1), to look at one moment of it. */
    void setFade (float amount) { fade = amount; repaint(); }

    /** The time the notice takes to shrink and fade away. */
    static constexpr int lifetimeMs = 2000;

private:
    juce::String message;
    float fade = 0.0f;
    juce::uint32 shownAt = 0;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
