#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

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

/** A program's top-level window (its main window, a menu, a notice) as the X server has it:
    a direct child of the screen's root, or the window a window manager's frame holds. */
struct TopLevelWindow
{
    unsigned long id = 0;
    juce::String name;                // empty when the window has none
    juce::Rectangle<int> bounds;      // on the screen (within its frame, if any)
    bool viewable = false;            // mapped, with every ancestor mapped
};

/** The programs' windows for the root's children, from back to front (empty without a display). */
std::vector<TopLevelWindow> topLevelWindows();

/** Asks the X server to show that area anew, as a window closing over it does: a window of
    this connection covers it and goes again, so every window beneath gets an expose. Then
    each program owning a window there is sent a property change on its window, which makes
    it read the exposes at once even if its event loop had not noticed them. Until a program
    repaints its part, the area keeps the covering window's colour, exposeCoverColour(). */
void exposeArea (juce::Rectangle<int> area);
juce::Colour exposeCoverColour();

/** Whether a window manager runs on the display (a client holds the root's redirect). */
bool windowManagerRuns();

/** Writes a picture into $SHARDLOOM_SCREENSHOT_DIR under that name (nothing without it). */
void savePicture (const juce::Image& image, const juce::String& fileName);
} // namespace testsupport
