#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** A transient notice ("Saved"): a small plate with the text, shown inside the editor over
    everything else, that shrinks and fades into the theme's background over two seconds. It is
    never a window of its own on the desktop: a notice must not depend on a window manager, and
    none shows while no editor is open (the framework keeps those for the next editor). Its
    owner (the editor's notice display) shows it with showIn() and deletes it once it is
    finished. The fade is painted by the notice itself, so the colours never darken towards
    black. */
class DisplayWindow : public ColorShiftingComponent,
                      private juce::Timer
{
public:
    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    /** Shows the notice centred in `parent` (no wider than it) and starts its fade. */
    void showIn (juce::Component& parent);
    /** True once it has faded away: the owner deletes it then. */
    bool isFinished() const noexcept { return finished; }

    void paint (juce::Graphics&) override;

    juce::String getMessage() const { return message; }
    /** How far the fade has come: 0 when it starts, 1 when it ends. */
    float getFade() const noexcept { return fade; }
    /** Sets how far the fade has come (0 to 1), to look at one moment of it. */
    void setFade (float amount) { fade = amount; repaint(); }

    /** The time the notice takes to shrink and fade away. */
    static constexpr int lifetimeMs = 2000;
    /** Its height as it starts, for one line of text. */
    static constexpr int lineHeight = 60;

private:
    void timerCallback() override;
    /** The lines the text takes at a width, in the notice's font for its height. */
    int linesAt (int width) const;

    juce::String message;
    float fade = 0.0f;
    int lines = 1; // as it shows: the text's share of the plate stays as it shrinks
    bool finished = false;
    juce::uint32 shownAt = 0;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
