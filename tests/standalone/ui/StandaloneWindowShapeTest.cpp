// The standalone program's main window at every size, however it got there: resized by the
// window system (as a window manager or another program does), by its own corner and edges
// (past the editor's largest scale too), by the editor's resize grip, by the editor growing
// with its rack, and at a restart with the size it quit with. Each time the title bar is scaled
// with the editor and lies above it, its buttons inside it, and the editor lies whole beneath
// it, with no band left. A window manager that holds it smaller than its smallest shape gets
// one request, and the window shows the whole editor scaled down under its title bar.
//
// Each route is a test of its own, and each step waits for what it needs (the program to have
// taken a resize, a drag's release), so that the tests hold on a busy machine; the deadlines
// only guard against a hang.

#include "ScreenGrab.h"
#include "SizeHoldingWindowManager.h"
#include "StartedProgram.h"
#include "TestFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using Start = StartedProgram;

/** A guard against a hang only: far above the time a step takes on a busy machine. */
constexpr int hangGuardMs = 180000;

/** The editor's natural width and its largest (2.5 times), and the window's smallest and
    largest widths with its 4-pixel border, as the editor's rules give them. */
constexpr int naturalEditorWidth = 908, smallestWidth = naturalEditorWidth + 8;
const int largestWidth = juce::roundToInt ((float) naturalEditorWidth * AP_Editor::maxScale) + 8;

/** Runs xdotool with these arguments to its end, the program's messages pumped meanwhile. */
void xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    ASSERT_TRUE (process.start (command)) << command.joinIntoString (" ");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! process.isRunning(); }, hangGuardMs)) << command.joinIntoString (" ");
}

/** Whether the window has the shape its width asks for. */
bool hasItsShape (ZV_Plugin_Standalone_Window& window)
{
    const auto shape = window.shapeForWidth (window.getWidth());
    return window.getWidth() == shape.width && window.getHeight() == shape.height;
}

/** Pumps the program's messages until the window has its shape and the condition holds. */
bool settle (ZV_Plugin_Standalone_Window& window, const std::function<bool()>& condition = {})
{
    return testsupport::pumpUntil ([&] { return hasItsShape (window) && (! condition || condition()); }, hangGuardMs);
}

/** Asks for a new size of the window from outside, through the window system, and waits until
    the program has taken it (its width, within the editor's range) and its shape. */
void resizeFromOutside (ZV_Plugin_Standalone_Window& window, int width, int height)
{
    xdotool ({ "windowsize", juce::String ((juce::pointer_sized_int) window.getWindowHandle()), juce::String (width), juce::String (height) });
    const int wanted = juce::jlimit (smallestWidth, largestWidth, width);
    EXPECT_TRUE (settle (window, [&] { return std::abs (window.getWidth() - wanted) <= 1; }))
        << "resized from outside to " << width << " x " << height << ", the window is at " << window.getBounds().toString();
}

/** Puts the window's top-left corner at a point of the screen and waits until it is there. */
void placeWindow (ZV_Plugin_Standalone_Window& window, juce::Point<int> topLeft)
{
    window.setTopLeftPosition (topLeft);
    EXPECT_TRUE (settle (window, [&] { return window.getScreenPosition() == topLeft; }));
}

/** Drags with the pointer as a hand does: pressed at a point of the screen, moved through the
    points (a motion every 16 ms, about 12 pixels apart, whether or not the program keeps up)
    and let go; then waits until the program has taken the release (and so every motion before
    it) and holds its shape. */
void dragThrough (ZV_Plugin_Standalone_Window& window, juce::Point<int> from, std::initializer_list<juce::Point<int>> path)
{
    auto& desktop = juce::Desktop::getInstance();
    const int clicksBefore = desktop.getMouseButtonClickCounter();
    juce::StringArray command { "mousemove", juce::String (from.x), juce::String (from.y), "sleep", "0.1", "mousedown", "1" };
    auto at = from;
    for (const auto to : path)
    {
        const int steps = juce::jmax (1, (int) std::ceil (at.getDistanceFrom (to) / 12.0f));
        for (int step = 1; step <= steps; ++step)
        {
            const auto p = at + (to - at) * step / steps;
            command.addArray ({ "sleep", "0.016", "mousemove", juce::String (p.x), juce::String (p.y) });
        }
        at = to;
    }
    command.addArray ({ "sleep", "0.1", "mouseup", "1" });
    xdotool (command);
    EXPECT_TRUE (settle (window, [&]
    {
        return desktop.getMouseButtonClickCounter() > clicksBefore && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    })) << "the drag's release was not taken";
}

/** Drags the window's border as its resizer does: through the window's constrainer, in steps
    at a hand's pace. */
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
        testsupport::pumpMessages (16);
    }
    EXPECT_TRUE (settle (window));
}

/** The title bar, its buttons inside it and within the window's reach. */
void expectTitleBarWhole (ZV_Plugin_Standalone_Window& window, int bar, const juce::String& at)
{
    const auto border = window.getBorderThickness();
    EXPECT_EQ (window.getTitleBarHeight(), bar) << at;
    EXPECT_EQ (window.getTitleBarArea(), juce::Rectangle<int> (border.getLeft(), border.getTop(), window.getWidth() - border.getLeftAndRight(), bar))
        << at;
    for (auto* button : { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() })
        if (button != nullptr)
        {
            EXPECT_TRUE (button->isVisible()) << button->getName() << at;
            EXPECT_TRUE (window.getTitleBarArea().contains (button->getBounds())) << button->getName() << " at " << button->getBounds().toString() << at;
            EXPECT_EQ (window.getComponentAt (button->getBounds().getCentre()), button) << button->getName() << " cannot be reached" << at;
        }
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
    expectTitleBarWhole (window, bar, at);
    EXPECT_EQ (frame.getY(), border.getTop() + bar) << at;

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

/** The window held smaller than its smallest shape: the title bar at its natural height across
    the whole width, the editor filling the rest, its layout whole in it, scaled down keeping
    its proportions, as large as fits and in the middle. */
void expectWholeEditorScaledDown (Start& start, juce::Rectangle<int> held)
{
    auto& window = start.window();
    auto& frame = start.frame();
    const auto border = window.getBorderThickness();
    const auto at = " at " + window.getBounds().toString();
    const int bar = ZV_Plugin_Standalone_Window::naturalTitleBarHeight;
    EXPECT_EQ (window.getScreenBounds(), held) << at;
    expectTitleBarWhole (window, bar, at);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (border.getLeft(), border.getTop() + bar, held.getWidth() - border.getLeftAndRight(),
                                                        held.getHeight() - border.getTopAndBottom() - bar))
        << at;

    auto& layout = frame.getLayout();
    const auto drawn = frame.getLocalArea (&layout, layout.getLocalBounds().toFloat());
    const auto room = frame.getLocalBounds().toFloat();
    EXPECT_TRUE (room.expanded (0.5f).contains (drawn)) << "the editor drawn at " << drawn.toString() << at;
    EXPECT_NEAR (drawn.getWidth() / drawn.getHeight(), (float) layout.getWidth() / (float) layout.getHeight(), 0.01f) << at;
    // As large as fits: it reaches both sides or both the top and the bottom, in the middle.
    EXPECT_TRUE (std::abs (drawn.getWidth() - room.getWidth()) <= 1.0f || std::abs (drawn.getHeight() - room.getHeight()) <= 1.0f)
        << "the editor drawn at " << drawn.toString() << at;
    EXPECT_NEAR (drawn.getX() - room.getX(), room.getRight() - drawn.getRight(), 1.0f) << at;
    EXPECT_NEAR (drawn.getY() - room.getY(), room.getBottom() - drawn.getBottom(), 1.0f) << at;
    EXPECT_LT (frame.getScale(), 1.0f) << at;
}

class StandaloneWindowShape : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        startProgram();
    }

    /** Starts the program and waits for its window's first paint (at which the window system is
        told the window's bounds again, which a resize from outside before it would lose). */
    void startProgram()
    {
        start = std::make_unique<Start>();
        ASSERT_NE (start->app.getWindow(), nullptr);
        ASSERT_TRUE (settle (window(), [this] { return window().isShowing() && start->shared->editorPainted.load(); }))
            << "the window did not show";
    }

    void TearDown() override { start.reset(); }

    ZV_Plugin_Standalone_Window& window() { return start->window(); }
    juce::Rectangle<int> screen() const { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea; }

    testsupport::FreshDataRoots dataRoots;
    std::unique_ptr<Start> start;
};
} // namespace

TEST_F (StandaloneWindowShape, ResizedFromOutsideItTakesEachSizeWhole)
{
    // Each size after another, the largest asked past the editor's limit.
    expectWholeAtItsSize (*start, "a new user's start");
    for (const auto size : { juce::Point<int> (1500, 722), { 916, 441 }, { 2270, 1092 }, { 916, 441 }, { 2400, 1200 }, { 1100, 530 } })
    {
        resizeFromOutside (window(), size.x, size.y);
        expectWholeAtItsSize (*start, "resized from outside to " + size.toString());
    }
}

TEST_F (StandaloneWindowShape, ItsBorderDraggedEitherWayLeavesItWhole)
{
    // The bottom-right corner past the largest scale, the bottom edge alone, the left edge, the
    // top-left corner inwards past the smallest scale, and outwards past the screen's top (the
    // title bar stays on the screen).
    resizeFromOutside (window(), 1100, 530);
    dragBorder (window(), 1800, 900, false, false, true, true);
    expectWholeAtItsSize (*start, "the bottom-right corner dragged past the largest scale");
    EXPECT_NEAR (window().getWidth(), largestWidth, 1);
    dragBorder (window(), 0, -400, false, false, true, false);
    expectWholeAtItsSize (*start, "the bottom edge dragged up");
    dragBorder (window(), 300, 0, false, true, false, false);
    expectWholeAtItsSize (*start, "the left edge dragged right");
    const auto bottomRight = window().getBounds().getBottomRight();
    dragBorder (window(), 2500, 1200, true, true, false, false);
    expectWholeAtItsSize (*start, "the top-left corner dragged inwards past the smallest scale");
    EXPECT_EQ (window().getWidth(), smallestWidth);
    EXPECT_EQ (window().getBounds().getBottomRight(), bottomRight);
    dragBorder (window(), -2500, -1200, true, true, false, false);
    expectWholeAtItsSize (*start, "the top-left corner dragged outwards past the screen's top");
    EXPECT_EQ (window().getBounds().getBottomRight(), bottomRight);
    EXPECT_GE (window().getY(), screen().getY());
    EXPECT_LE (window().getY(), screen().getY() + 3) << "the widest shape whose title bar stays on the screen";
}

TEST_F (StandaloneWindowShape, ItsCornerDraggedWithThePointerEndsWhereThePointerWasLetGo)
{
    // As a user does: the window placed at the screen's bottom right, its top-left corner
    // dragged to the top left (past the largest scale), twice; and back towards the bottom right
    // past the smallest. The bottom right stays where it was, the width follows the pointer.
    for (int drag = 0; drag < 2; ++drag)
    {
        placeWindow (window(), screen().getBottomRight() - juce::Point<int> (60, 60));
        const auto corner = window().getScreenPosition() + juce::Point<int> (2, 2);
        const auto bottomRight = window().getScreenBounds().getBottomRight();
        dragThrough (window(), corner, { screen().getTopLeft() + juce::Point<int> (10, 10) });
        expectWholeAtItsSize (*start, "the top-left corner dragged with the pointer, " + juce::String (drag + 1) + " times");
        EXPECT_EQ (window().getScreenBounds().getBottomRight(), bottomRight);
        EXPECT_NEAR (window().getWidth(), juce::jlimit (smallestWidth, largestWidth, bottomRight.x - 10 + 2), 1);
    }
    resizeFromOutside (window(), 1500, 722);
    placeWindow (window(), { 20, 20 });
    const auto bottomRight = window().getScreenBounds().getBottomRight();
    dragThrough (window(), { 22, 22 }, { screen().getBottomRight() - juce::Point<int> (20, 20), { bottomRight.x - 1300, 300 } });
    expectWholeAtItsSize (*start, "the top-left corner dragged past the smallest scale and back");
    EXPECT_NEAR (window().getWidth(), 1300 + 2, 1);
}

TEST_F (StandaloneWindowShape, TheEditorsGripDraggedWithThePointerEndsWhereThePointerWasLetGo)
{
    // The editor's resize grip (its bottom-right corner), with the pointer: past the largest
    // scale and back, past the smallest and back, and a shrink mostly across and one mostly
    // up, the window placed so that the pointer can go that far on the screen. The window's
    // top left stays put and its width follows the pointer, whichever way it went.
    const auto grip = [&] { return window().getScreenBounds().getBottomRight() - juce::Point<int> (10, 10); };
    struct Drag
    {
        const char* name;
        juce::Point<int> gripAt;
        std::vector<juce::Point<int>> path;
    };
    const auto s = screen();
    for (const auto& drag : { Drag { "past the largest scale and back", s.getTopLeft() + juce::Point<int> (40, 40),
                                     { s.getBottomRight() - juce::Point<int> (10, 10), s.getBottomRight() - juce::Point<int> (80, 60) } },
                              Drag { "past the smallest scale and back", s.getBottomRight() - juce::Point<int> (20, 20),
                                     { s.getTopLeft() + juce::Point<int> (20, 20), s.getTopLeft() + juce::Point<int> (90, 70) } },
                              Drag { "inwards past the largest and back inside", s.getTopLeft() + juce::Point<int> (40, 40),
                                     { s.getBottomRight() - juce::Point<int> (10, 10), { 600, 500 } } },
                              Drag { "shrunk mostly across", { 1200, 800 }, { { 800, 760 } } },
                              Drag { "shrunk mostly up", { 1200, 800 }, { { 1050, 450 } } } })
    {
        SCOPED_TRACE (drag.name);
        resizeFromOutside (window(), 1500, 722);
        placeWindow (window(), drag.gripAt - (grip() - window().getScreenPosition()));
        const auto from = grip();
        const auto topLeft = window().getScreenPosition();
        const int startWidth = window().getWidth();
        // (Two segments at most: an initializer list is what the drag takes.)
        if (drag.path.size() == 1)
            dragThrough (window(), from, { drag.path[0] });
        else
            dragThrough (window(), from, { drag.path[0], drag.path[1] });
        expectWholeAtItsSize (*start, juce::String ("the resize grip dragged ") + drag.name);
        EXPECT_EQ (window().getScreenPosition(), topLeft) << "the grip moved the window";
        EXPECT_NEAR (window().getWidth(), juce::jlimit (smallestWidth, largestWidth, startWidth + drag.path.back().x - from.x), 2)
            << "the pointer was let go at " << drag.path.back().toString();
    }
}

TEST_F (StandaloneWindowShape, TheEditorGrowsWithItsRackAndTheWindowWithIt)
{
    resizeFromOutside (window(), 1400, 700);
    const int closedHeight = window().getHeight();
    start->frame().getLayout().setAutomationToolsOpen (true);
    EXPECT_TRUE (settle (window(), [&] { return window().getHeight() > closedHeight + 100; })) << "the window did not grow";
    expectWholeAtItsSize (*start, "the rack opened");
    start->frame().getLayout().setAutomationToolsOpen (false);
    EXPECT_TRUE (settle (window(), [&] { return window().getHeight() == closedHeight; })) << "the window did not shrink back";
    expectWholeAtItsSize (*start, "the rack closed");
}

TEST_F (StandaloneWindowShape, ARestartComesBackWholeAtTheSizeItQuitWith)
{
    resizeFromOutside (window(), 1400, 700);
    start.reset();
    startProgram();
    expectWholeAtItsSize (*start, "a restart at the size it quit with");
    EXPECT_NEAR (window().getWidth(), 1400, 1);
}

TEST_F (StandaloneWindowShape, HeldSmallerThanItsSmallestShapeItAsksOnceAndShowsTheWholeEditor)
{
    // A window manager (a tiling one on a small screen) holds the window narrower or lower than
    // its smallest shape, refusing every other size: the window asks once, then keeps the size
    // with the whole editor scaled down to fit under its title bar, and asks no more, also when
    // told the size again. Given a size it can have again, it takes its shape.
    testsupport::SizeHoldingWindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "another window manager runs on the display";
    const auto windowId = (unsigned long) (juce::pointer_sized_int) window().getWindowHandle();
    const auto caughtUp = [&]
    {
        const int offer = manager.offerFocus();
        return testsupport::pumpUntil ([&] { return manager.offerTaken (offer); }, hangGuardMs);
    };
    // First held where it is, so that whatever the program still asked for as it started is
    // behind it.
    manager.hold (windowId, window().getScreenBounds());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager.isHeld(); }, hangGuardMs));
    ASSERT_TRUE (caughtUp());
    for (const auto held : { juce::Rectangle<int> (40, 30, 600, 300), { 40, 30, 400, 200 }, { 40, 30, 700, 800 }, { 0, 0, 1280, 300 },
                             { 40, 30, 900, 441 }, { 40, 30, 240, 100 } })
    {
        SCOPED_TRACE (held.toString());
        const int before = manager.refusedRequests();
        manager.hold (windowId, held);
        // (Or until it plainly goes on asking.)
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            return (manager.isHeld() && window().getScreenBounds() == held) || manager.refusedRequests() - before > 5;
        }, hangGuardMs));
        ASSERT_TRUE (caughtUp());
        const int asked = manager.refusedRequests() - before;
        EXPECT_LE (asked, 1) << "requests for another size after the window manager refused one";
        manager.tellHeldSizeAgain();
        ASSERT_TRUE (caughtUp());
        EXPECT_EQ (manager.refusedRequests() - before, asked) << "requests after being told its size again";
        expectWholeEditorScaledDown (*start, held);
        testsupport::savePicture (testsupport::grabOwnWindows(),
                                  "standalone-held-" + juce::String (held.getWidth()) + "x" + juce::String (held.getHeight()) + ".png");
    }

    // Held at a shape, it lays the editor out at its scale again.
    const auto shape = window().shapeForWidth (1100);
    manager.hold (windowId, { 40, 30, shape.width, shape.height });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager.isHeld() && window().getWidth() == 1100; }, hangGuardMs));
    ASSERT_TRUE (caughtUp());
    expectWholeAtItsSize (*start, "held at a shape");
}

TEST_F (StandaloneWindowShape, ADraggedCornerEndsWhereThePointerIsWhateverTheWindowSystemLastReported)
{
    // Mid-drag, the bounds the window system last reported may lag behind what was asked, or
    // (under a window manager) mix two moments of the drag. The corner's size is measured from
    // the edges opposite it where the drag began, never from such a report: past the largest
    // scale the window has the largest shape, its bottom right where it was.
    auto* rule = window().getConstrainer();
    ASSERT_NE (rule, nullptr);
    const juce::Rectangle<int> screenArea (0, 0, 1280, 1024);

    // The top-left corner dragged from (1250, 1000) to (60, 50), the window 1100 wide at first:
    // the bottom right stays at (2350, 1530). The reports: the window as it began, one step of
    // the drag, and one that took one step's place and an earlier step's size.
    const juce::Rectangle<int> asked = juce::Rectangle<int>::leftTopRightBottom (58, 48, 2350, 1530);
    for (const auto reported : { juce::Rectangle<int> (1250, 1000, 1100, 530), juce::Rectangle<int> (300, 570, 2050, 960),
                                 juce::Rectangle<int> (300, 570, 2061, 965) })
    {
        SCOPED_TRACE (reported.toString());
        auto bounds = asked;
        rule->checkBounds (bounds, reported, screenArea, true, true, false, false);
        EXPECT_EQ (bounds.getBottomRight(), asked.getBottomRight());
        EXPECT_EQ (bounds.getWidth(), largestWidth);
    }
}
