#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
/** A picture of the whole X screen (the test display), or an invalid image without one. It
    shows native windows too (a hosted plug-in's editor, another program's window). */
juce::Image grabScreen();

/** The part of the screen picture within `area` (a window's screen bounds; the test display may
    be smaller than the window: what it shows), or an invalid image when none of it shows. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** The X server's own picture of one of this process's windows (XGetImage on the window, in
    its physical pixels): what the window really shows, stale pixels included, unlike a
    snapshot drawn afresh. Invalid without a window on a display. */
juce::Image grabWindow (juce::Component& window);

/** A picture of this process's own windows as they lie on the screen, each drawn off screen
    (back to front) over black: other programs' or other tests' windows never show in it.
    Native windows of another toolkit copy (a hosted plug-in's editor) stay black; grab those
    with grabScreen() on a display of their own. */
juce::Image grabOwnWindows();

/** Writes a picture into $SHARDLOOM_SCREENSHOT_DIR under that name (nothing without it). */
void savePicture (const juce::Image& image, const juce::String& fileName);
} // namespace testsupport
