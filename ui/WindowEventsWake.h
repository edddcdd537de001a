#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps window-system events from waiting unseen. On X11 the message loop sleeps until the
    display connection's socket has data, but Xlib reads every event that arrives before a
    reply into a queue of its own whenever the toolkit waits for one (closing a window, checking
    that a paint has reached the screen, asking where the pointer is). An event read that way
    waits in the queue until more data happens to arrive. With a window manager something soon
    does; with none (and the pointer elsewhere) nothing may for good: the editor stays unpainted
    where a window or menu closed over it, and a pointer that left is still taken for inside.

    One of these, attached to a view that stays on screen (the editor's frame), looks into the
    queue at each vertical blank of its window and, when events wait there, sends the program
    a message of no meaning through the server, which wakes the loop to hand them all out.
    Message thread. Does nothing where the program does not run on X11. */
class WindowEventsWake
{
public:
    explicit WindowEventsWake (juce::Component& view);

    /** Events Xlib has read off the connection and not yet handed out (0 without X11). */
    static int waitingEvents();

    /** When events wait, wakes the message loop through the window of `peer`; true when it did. */
    static bool wakeIfWaiting (juce::ComponentPeer& peer);

private:
    juce::Component& view;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE (WindowEventsWake)
};
