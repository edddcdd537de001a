#pragma once

#include "ui/RepaintPacer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** Periodic work of a widget run from the display's vertical blank of the window it sits in,
    at most `fps` times a second, instead of a timer of its own: every timer wakes the timer
    thread and the message thread on its own schedule, while the display's tick wakes them
    anyway. A window that is not on the screen gives no ticks; by default the work also waits
    while the widget is hidden (a hidden panel polls nothing). */
class PacedDisplayTick
{
public:
    enum class When { whileShowing, whileHiddenToo };

    PacedDisplayTick (juce::Component& owner, float fps, std::function<void()> work, When when = When::whileShowing);

    /** The pacing rule, run at every vertical blank; true when the work ran. */
    bool handleVerticalBlank();

    void setPacingClock (RepaintPacer::Clock clock) { pacer.setClock (std::move (clock)); }

private:
    juce::Component& owner;
    std::function<void()> work;
    When when;
    RepaintPacer pacer;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE (PacedDisplayTick)
};
