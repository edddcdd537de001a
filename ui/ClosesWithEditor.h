#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Ties a window of its own on the desktop (a link viewer, a parameter editor) to the editor it
    was opened from (the plug-in's editor around `openedFrom`, or its top-level component): when
    that editor goes, the window is deleted with it. No window of the plug-in's stays on the
    desktop, with timers that ask the window system, or points into a processor, once no editor
    is open. The window may go first by itself; nothing else may own it. Message thread only. */
void closeWithEditor (juce::Component& openedFrom, juce::Component& window);
