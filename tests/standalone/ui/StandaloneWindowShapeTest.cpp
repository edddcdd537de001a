// The standalone program's main window at every size, however it got there: resized by the
// window system (as a window manager or another program does), by its own corner and edges
// (past the editor's largest scale too), by the editor growing with its rack, and at a restart
// with the size it quit with. Each time the title bar is scaled with the editor and lies
// above it, its buttons inside it, and the editor lies whole beneath it, with no band left.

#include "StartedProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using Start = StartedProgram;

/** Asks for a new size of the window from outside, through the window system. */
void resizeFromOutside (ZV_Plugin_Standalone_Window& window, int width, int height)
{
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "windowsize", juce::String ((juce::pointer_sized_int) window.getWindowHandle()),
                                                    juce::String (width), juce::String (height) }));
    xdotool.waitForProcessToFinish (10000);
    const auto before = window.getBounds();
    testsupport::pumpUntil ([&] { return window.getBounds() != before; }, 3000);
    testsupport::pumpMessages (300); // and whatever the window answers with
}

/** Runs xdotool with these arguments and waits for it. */
void xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    if (process.start (command))
        process.waitForProcessToFinish (10000);
}

/** Drags the window's top-left corner with the pointer, from where it is to a point of the
    screen, in steps, letting the program answer each. */
void dragTopLeftCornerTo (ZV_Plugin_Standalone_Window& window, juce::Point<int> to)
{
    const auto from = window.getScreenPosition() + juce::Point<int> (2, 2);
    xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1" });
    testsupport::pumpMessages (100);
    for (int step = 1; step <= 12; ++step)
    {
        const auto p = from + (to - from) * step / 12;
        xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        testsupport::pumpMessages (40);
    }
    xdotool ({ "mouseup", "1" });
    testsupport::pumpMessages (500);
}

/** Drags with the pointer as a hand does: pressed at a point of the screen, moved through the
    points in steps of about 12 pixels, the program answering each, and let go. */
void dragThrough (juce::Point<int> from, std::initializer_list<juce::Point<int>> path)
{
    xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1" });
    testsupport::pumpMessages (100);
    auto at = from;
    for (const auto to : path)
    {
        const int steps = juce::jmax (1, (int) std::ceil (at.getDistanceFrom (to) / 12.0f));
        for (int step = 1; step <= steps; ++step)
        {
            const auto p = at + (to - at) * step / steps;
            xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            testsupport::pumpMessages (16);
        }
        at = to;
    }
    xdotool ({ "mouseup", "1" });
    testsupport::pumpMessages (500);
}

/** Drags the window's border as its resizer does: through the window's constrainer, in steps. */
void dragBorder (ZV_Plugin_Standalone_Window& window, int dx, int dy, bool top, bool left, bool bottom, bool right)
{
    const auto start = window.getBounds();
    for (int step = 1; step <= 8; ++step)
    {
        auto wanted = start.withSize (start.getWidth() + (left ? -dx : dx) * step / 8, start.getHeight() + (top ? -dy : dy) * step / 8);
        if (left)
            wanted.setX (start.getRight() - wanted.getWidth());
        if (top)
            wanted.setY (start.getBottom() - wanted.getHeight());
        if (auto* rule = window.getConstrainer())
            rule->setBoundsForComponent (&window, wanted, top, left, bottom, right);
        testsupport::pumpMessages (20);
    }
    testsupport::pumpMessages (300);
}

/** The window as it must look at whatever size it has. */
void expectWholeAtItsSize (Start& start, const juce::String& route)
{
    SCOPED_TRACE (route.toStdString());
    auto& window = start.window();
    auto& frame = start.frame();
    const auto border = window.getBorderThickness();
    const float scale = frame.getScale();
    const auto at = " at " + window.getBounds().toString();

    // The editor fills the window's width, scaled no further than 2.5 times.
    EXPECT_EQ (frame.getX(), border.getLeft()) << at;
    EXPECT_EQ (frame.getWidth(), window.getWidth() - border.getLeftAndRight()) << at;
    EXPECT_LE (scale, AP_Editor::maxScale + 1.0e-4f) << at;

    // The title bar is 20 pixels at the natural size, scaled with the editor; the editor lies
    // right beneath it, and the bar's buttons inside it.
    const int bar = juce::roundToInt ((float) ZV_Plugin_Standalone_Window::naturalTitleBarHeight * scale);
    EXPECT_EQ (window.getTitleBarHeight(), bar) << at;
    EXPECT_EQ (window.getTitleBarArea(), juce::Rectangle<int> (border.getLeft(), border.getTop(), frame.getWidth(), bar)) << at;
    EXPECT_EQ (frame.getY(), border.getTop() + bar) << at;
    for (auto* button : { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() })
        if (button != nullptr)
            EXPECT_TRUE (window.getTitleBarArea().contains (button->getBounds())) << button->getName() << " at " << button->getBounds().toString() << at;

    // The scaled layout (the bar, the views and the knobs with their captions) lies whole in
    // the editor, with the frame's few pixels of margin and no band under it; the window ends
    // with the editor.
    const auto drawn = frame.getLocalArea (&frame.getLayout(), frame.getLayout().getLocalBounds());
    EXPECT_GE ((float) frame.getHeight(), (float) drawn.getBottom() - 0.5f) << at;
    EXPECT_LE (frame.getHeight() - drawn.getBottom(), 5) << at;
    EXPECT_EQ (window.getHeight(), frame.getBottom() + border.getBottom()) << at;

    // The window system has the window at that size.
    if (auto* peer = window.getPeer())
        EXPECT_EQ (peer->getBounds().getWidth(), window.getWidth()) << at;
    if (auto* peer = window.getPeer())
        EXPECT_EQ (peer->getBounds().getHeight(), window.getHeight()) << at;
}
} // namespace

TEST (StandaloneWindowShape, EveryRouteToASizeLeavesTheTitleBarAndTheEditorWhole)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots;
    {
        Start start;
        testsupport::pumpMessages (300);
        expectWholeAtItsSize (start, "a new user's start");

        // From outside: each size after another, the largest asked past the editor's limit.
        for (const auto size : { juce::Point<int> (1500, 722), { 916, 441 }, { 2270, 1092 }, { 916, 441 }, { 2400, 1200 }, { 1100, 530 } })
        {
            resizeFromOutside (start.window(), size.x, size.y);
            expectWholeAtItsSize (start, "resized from outside to " + size.toString());
            EXPECT_NEAR (start.window().getWidth(), juce::jmin (size.x, 2278), 1) << "the width asked for, within the editor's limit";
        }

        // Its border: the bottom-right corner past the largest scale, the bottom edge alone, the
        // left edge, the top-left corner past the largest scale again.
        dragBorder (start.window(), 1800, 900, false, false, true, true);
        expectWholeAtItsSize (start, "the bottom-right corner dragged past the largest scale");
        dragBorder (start.window(), 0, -400, false, false, true, false);
        expectWholeAtItsSize (start, "the bottom edge dragged up");
        dragBorder (start.window(), 300, 0, false, true, false, false);
        expectWholeAtItsSize (start, "the left edge dragged right");
        dragBorder (start.window(), 2500, 1200, true, true, false, false);
        expectWholeAtItsSize (start, "the top-left corner dragged past the largest scale");

        // With the pointer, as a user does: the window placed at the screen's bottom right, its
        // top-left corner dragged to the top left, and again, past the largest scale.
        for (int drag = 0; drag < 2; ++drag)
        {
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            start.window().setTopLeftPosition (screen.getRight() - 60, screen.getBottom() - 60);
            testsupport::pumpMessages (300);
            dragTopLeftCornerTo (start.window(), screen.getTopLeft() + juce::Point<int> (10, 10));
            expectWholeAtItsSize (start, "the top-left corner dragged with the pointer, " + juce::String (drag + 1) + " times");
        }

        // The editor's resize grip (its bottom-right corner), with the pointer: past the largest
        // scale and back, then past the smallest and back, the window placed so that the
        // pointer can go that far on the screen.
        {
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            const auto grip = [&] { return start.window().getScreenBounds().getBottomRight() - juce::Point<int> (10, 10); };
            resizeFromOutside (start.window(), 1500, 717);
            start.window().setTopLeftPosition (screen.getTopLeft() + juce::Point<int> (50, 50) - juce::Point<int> (1500, 717));
            testsupport::pumpMessages (300);
            dragThrough (grip(), { screen.getBottomRight() - juce::Point<int> (10, 10), screen.getBottomRight() - juce::Point<int> (80, 60) });
            expectWholeAtItsSize (start, "the resize grip dragged past the largest scale and back");
            EXPECT_NEAR (start.window().getWidth(), 2278, 1) << "the largest scale";

            resizeFromOutside (start.window(), 1500, 717);
            start.window().setTopLeftPosition (screen.getBottomRight() - juce::Point<int> (30, 30) + juce::Point<int> (10, 10) - juce::Point<int> (1500, 717));
            testsupport::pumpMessages (300);
            dragThrough (grip(), { screen.getTopLeft() + juce::Point<int> (20, 20), screen.getTopLeft() + juce::Point<int> (90, 70) });
            expectWholeAtItsSize (start, "the resize grip dragged past the smallest scale and back");
            EXPECT_EQ (start.window().getWidth(), 916) << "the smallest scale";
        }

        // The editor grows with its rack and shrinks back.
        resizeFromOutside (start.window(), 1400, 700);
        start.frame().getLayout().setAutomationToolsOpen (true);
        testsupport::pumpMessages (300);
        expectWholeAtItsSize (start, "the rack opened");
        start.frame().getLayout().setAutomationToolsOpen (false);
        testsupport::pumpMessages (300);
        expectWholeAtItsSize (start, "the rack closed");
    }
    testsupport::pumpMessages (50);
    {
        Start restart;
        testsupport::pumpMessages (300);
        expectWholeAtItsSize (restart, "a restart at the size it quit with");
        EXPECT_NEAR (restart.window().getWidth(), 1400, 1);
    }
}

TEST (StandaloneWindowShape, ADraggedCornerEndsWhereThePointerIsWhateverTheWindowSystemLastReported)
{
    // Mid-drag, the bounds the window system last reported may lag behind what was asked, or
    // (under a window manager) mix two moments of the drag. The corner's size is measured from
    // the edges opposite it where the drag began, never from such a report: past the largest
    // scale the window has the largest shape, its bottom right where it was.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots;
    Start start;
    testsupport::pumpMessages (300);
    auto* rule = start.window().getConstrainer();
    ASSERT_NE (rule, nullptr);
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    const auto largestWidth = juce::roundToInt (908.0f * AP_Editor::maxScale) + 8;

    // The top-left corner dragged from (1250, 1000) to (60, 50), the window 1100 wide at first:
    // the bottom right stays at (2350, 1530). The reports: the window as it began, one step of
    // the drag, and one that took one step's place and an earlier step's size.
    const juce::Rectangle<int> asked = juce::Rectangle<int>::leftTopRightBottom (58, 48, 2350, 1530);
    for (const auto reported : { juce::Rectangle<int> (1250, 1000, 1100, 530), juce::Rectangle<int> (300, 570, 2050, 960),
                                 juce::Rectangle<int> (300, 570, 2061, 965) })
    {
        SCOPED_TRACE (reported.toString());
        auto bounds = asked;
        rule->checkBounds (bounds, reported, screen, true, true, false, false);
        EXPECT_EQ (bounds.getBottomRight(), asked.getBottomRight());
        EXPECT_EQ (bounds.getWidth(), largestWidth);
    }
}
