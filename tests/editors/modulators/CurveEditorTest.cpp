/*
 * Checks the curve editor by sending it the mouse and key events a window would, then reading the
 * curve's points and the selection. A driver owns one curve and its editor and turns curve
 * coordinates into pixels. Each table entry gives the starting points and a gesture with its own
 * checks, and one parameterised test runs it on a new driver and then compares the points
 * published for audio with the edited ones. Separate tests cover points that vanish under a
 * selection, a change of curve, and the panel around the editor.
 */
#include "editors/modulators/CurveEditor.h"
#include "editors/modulators/CurveModUI.h"
#include "modulation/CurveMod.h"
#include "modulation/CurveState.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace
{
/** A 200 x 100 curve editor on a curve of given points: x 0..1 spans 200 px, y 0..1 spans
    100 px from the bottom. Drives the editor with mouse and key events as the window would. */
struct CurveDriver
{
    explicit CurveDriver (std::vector<juce::Point<float>> start)
    {
        // The editor member is already attached to the curve when this body runs, so the points
        // are replaced under it before it has received any event or size.
        curve.points.clear();
        for (auto p : start)
        {
            auto* point = new CurvePoint();
            point->x = p.x;
            point->y = p.y;
            curve.points.add (point);
        }
        // The points went straight into the array, so what the curve derives from them is rebuilt
        // here.
        curve.rebuildPath (0.0f, 1.0f);
        editor.setSize (200, 100);
    }

    // Pixel rows grow downwards, so y is flipped: the point (0.25, 0.5) lies at pixel (50, 50) and
    // y = 1 lies at row 0.
    static juce::Point<float> pixel (float x, float y) { return { x * 200.0f, (1.0f - y) * 100.0f }; }

    // `down` is where the button was pressed and `at` where the mouse is now. A drag needs both,
    // since the editor may measure from the press.
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, bool shift = false, bool dragged = false)
    {
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &editor, &editor, now, down, now, 1, dragged);
    }

    /** A click (press and release) at a pixel. */
    void click (juce::Point<float> at, bool shift = false)
    {
        editor.mouseDown (event (at, at, shift));
        editor.mouseUp (event (at, at, shift));
    }

    /** A press at one pixel, a drag to another and the release there. */
    void drag (juce::Point<float> from, juce::Point<float> to, bool shift = false)
    {
        editor.mouseDown (event (from, from, shift));
        editor.mouseDrag (event (to, from, shift, true));
        editor.mouseUp (event (to, from, shift, true));
    }

    void doubleClick (juce::Point<float> at) { editor.mouseDoubleClick (event (at, at)); }
    void move (juce::Point<float> at) { editor.mouseMove (event (at, at)); }
    bool key (int code, juce::ModifierKeys mods = {}) { return editor.keyPressed (juce::KeyPress (code, mods, 0), &editor); }
    void copy() { key ('C', juce::ModifierKeys::ctrlModifier); }
    // A key press carries no position, so where a paste lands depends on the mouse events sent
    // before it.
    void paste() { key ('V', juce::ModifierKeys::ctrlModifier); }

    CurvePoint& point (int i) { return *curve.points[i]; }
    int count() const { return curve.points.size(); }
    // The selection holds pointers and this looks up the point now at index `i`. After an edit
    // reorders the points, the same index can mean another point.
    bool selected (int i) { return editor.getSelection().contains (curve.points[i]); }

    // Declared before the editor, which takes its address: the curve is built first and destroyed
    // last.
    Curve curve;
    CurveEditor editor { &curve };
};

struct CurveCase
{
    const char* name;
    std::vector<juce::Point<float>> start;
    std::function<void (CurveDriver&)> run;
};

class CurveEditorMouse : public ::testing::TestWithParam<CurveCase>
{
};

// A triangle with its points at pixels (0, 100), (100, 0) and (200, 100). Most pixel positions in
// the cases below are chosen against these.
const std::vector<juce::Point<float>> three { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } };
// Both ends share one height, so the segment has a width but no height to divide by.
const std::vector<juce::Point<float>> flat { { 0.0f, 0.5f }, { 1.0f, 0.5f } };
const auto px = CurveDriver::pixel;

const CurveCase curveCases[] = {
    { "ClickOnAGroupMemberLeavesItAloneSelected", three, [] (CurveDriver& d)
      {
          // The rectangle starts at (0, -5), away from every point, and ends at (201, 101), just
          // past the lower corner, so the points on the editor's border fall inside it.
          d.drag (px (0.0f, 1.0f) - juce::Point<float> (0.0f, 5.0f), px (1.0f, 0.0f) + juce::Point<float> (1.0f, 1.0f));
          ASSERT_EQ (d.editor.getSelection().size(), 3);
          // A plain press on a selected point can't drop the others yet, as it may begin a group
          // drag like that of the next case. After a release without a drag, only the clicked
          // point stays selected.
          d.click (px (0.5f, 1.0f));
          EXPECT_EQ (d.editor.getSelection().size(), 1);
          EXPECT_TRUE (d.selected (1));
      } },
    { "DraggingAGroupMemberMovesTheGroup", three, [] (CurveDriver& d)
      {
          d.click (px (0.0f, 0.0f));
          d.click (px (0.5f, 1.0f), true);
          // 20 px right is 0.1 and 30 px down is 0.3 for both selected points. The first would
          // fall to -0.3 and stops at 0 on its own, while the peak goes to 0.7, so the limit on
          // one point doesn't hold back the other.
          d.drag (px (0.5f, 1.0f), px (0.5f, 1.0f) + juce::Point<float> (20.0f, 30.0f));
          EXPECT_EQ (d.editor.getSelection().size(), 2);
          EXPECT_NEAR (d.point (0).x, 0.1f, 1e-5f);   // sorted: the moved first point stays first
          EXPECT_NEAR (d.point (0).y, 0.0f, 1e-5f);   // clamped at the bottom
          EXPECT_NEAR (d.point (1).x, 0.6f, 1e-5f);
          EXPECT_NEAR (d.point (1).y, 0.7f, 1e-5f);
          EXPECT_FLOAT_EQ (d.point (2).x, 1.0f);
      } },
    { "ShiftClickOnASelectedPointDeselectsIt", three, [] (CurveDriver& d)
      {
          d.click (px (0.0f, 0.0f));
          d.click (px (1.0f, 0.0f), true);
          EXPECT_EQ (d.editor.getSelection().size(), 2);
          d.click (px (1.0f, 0.0f), true);
          EXPECT_EQ (d.editor.getSelection().size(), 1);
          EXPECT_TRUE (d.selected (0));
      } },
    { "DragsStopAtTheEdges", three, [] (CurveDriver& d)
      {
          // The target stands for x = 2.5 and y = 1.8, and both are held at 1.
          d.drag (px (0.5f, 1.0f), { 500.0f, -80.0f });
          ASSERT_EQ (d.editor.getSelection().size(), 1);
          // The point is followed by pointer, because the drag puts it at the same x as the end
          // point and its index may change.
          auto* moved = d.editor.getSelection().getFirst();
          EXPECT_FLOAT_EQ (moved->x, 1.0f);
          EXPECT_FLOAT_EQ (moved->y, 1.0f);
          d.drag (px (1.0f, 1.0f), { -500.0f, 300.0f });
          EXPECT_FLOAT_EQ (moved->x, 0.0f);
          EXPECT_FLOAT_EQ (moved->y, 0.0f);
      } },
    { "DoubleClickAddsInEmptySpaceAndDeletesAPoint", three, [] (CurveDriver& d)
      {
          d.doubleClick ({ 60.0f, 80.0f });   // below the rising segment, away from every point
          ASSERT_EQ (d.count(), 4);
          // Pixel (60, 80) is x = 0.3, y = 0.2, while the segment passes x = 0.3 at row 40. The
          // new point is sorted in between the first two and becomes the selection.
          EXPECT_NEAR (d.point (1).x, 0.3f, 1e-5f);
          EXPECT_NEAR (d.point (1).y, 0.2f, 1e-5f);
          EXPECT_TRUE (d.selected (1));
          d.doubleClick (px (1.0f, 0.0f));
          EXPECT_EQ (d.count(), 3);
          // With the end point gone, the peak is the last of the three.
          EXPECT_FLOAT_EQ (d.point (2).y, 1.0f);
      } },
    { "DraggingASegmentBendsIt", three, [] (CurveDriver& d)
      {
          // The press lands on the middle of the rising segment. The bend is stored in the
          // segment's left point, as fractions of the box between its two ends: x is 50 / 100 =
          // 0.5.
          d.drag (px (0.25f, 0.5f), { 50.0f, 20.0f });
          EXPECT_TRUE (d.editor.getSelection().isEmpty());
          EXPECT_NEAR (d.point (0).curve_x, 0.5f, 1e-5f);
          EXPECT_NEAR (d.point (0).curve_y, 0.8f, 1e-5f);   // (20 - 100) / (0 - 100)
          EXPECT_FLOAT_EQ (d.point (1).curve_y, 0.5f);       // the other segment is untouched
      } },
    { "BendingAFlatSegmentNeverDivides", flat, [] (CurveDriver& d)
      {
          // The ends' height difference is the divisor for the vertical bend, and here it is 0.
          // That part keeps its 0.5, while the horizontal one still follows the mouse to 120 / 200
          // = 0.6.
          d.drag (px (0.5f, 0.5f), { 120.0f, 10.0f });
          EXPECT_FLOAT_EQ (d.point (0).curve_y, 0.5f);
          EXPECT_NEAR (d.point (0).curve_x, 0.6f, 1e-5f);
          EXPECT_TRUE (std::isfinite (d.curve.evaluate (0.3f, false)));
      } },
    { "ARectangleSelectsThePointsInside", three, [] (CurveDriver& d)
      {
          // The press at (170, 40) is 30 px above the falling segment, so it starts a rectangle
          // and not a bend. Only the end point at (200, 100) lies inside.
          d.drag ({ 170.0f, 40.0f }, { 210.0f, 110.0f });
          ASSERT_EQ (d.editor.getSelection().size(), 1);
          EXPECT_TRUE (d.selected (2));
          EXPECT_FALSE (d.editor.isSelecting());
      } },
    { "APasteAfterADragLandsAtTheMouse", three, [] (CurveDriver& d)
      {
          d.click (px (0.5f, 1.0f));
          d.copy();
          d.drag (px (0.5f, 1.0f), px (0.4f, 1.0f));   // moves the peak to 0.4
          // This move must come after the drag: the paste has to use it and not the position where
          // the drag ended.
          d.move ({ 160.0f, 50.0f });                  // the mouse now over x = 0.8
          d.paste();
          ASSERT_EQ (d.count(), 4);
          EXPECT_NEAR (d.point (2).x, 0.8f, 1e-5f);
          // The mouse sets only the x of the paste. The copied height of 1 is kept, although the
          // mouse is at y = 0.5.
          EXPECT_FLOAT_EQ (d.point (2).y, 1.0f);
          EXPECT_TRUE (d.selected (2));
          EXPECT_EQ (d.editor.getSelection().size(), 1);
      } },
    { "APasteReplacesThePointsUnderIt", three, [] (CurveDriver& d)
      {
          d.drag ({ 60.0f, -5.0f }, { 205.0f, 105.0f });   // selects the peak and the end
          d.copy();
          d.move ({ 0.0f, 50.0f });
          d.paste();   // the pair (0.5, 1), (1, 0) lands at 0 and 0.5, over the first point
          // The pasted span from 0 to 0.5 covers the first point and the old peak, so two points
          // go and two come: 3 - 2 + 2 = 3.
          ASSERT_EQ (d.count(), 3);
          EXPECT_FLOAT_EQ (d.point (0).x, 0.0f);
          EXPECT_FLOAT_EQ (d.point (0).y, 1.0f);
          EXPECT_NEAR (d.point (1).x, 0.5f, 1e-5f);
          EXPECT_FLOAT_EQ (d.point (1).y, 0.0f);
          EXPECT_FLOAT_EQ (d.point (2).x, 1.0f);   // the old end stays
      } },
    { "DeleteRemovesTheSelectionButNeverTheLastPoint", three, [] (CurveDriver& d)
      {
          d.click (px (0.5f, 1.0f));
          EXPECT_TRUE (d.key (juce::KeyPress::deleteKey));
          EXPECT_EQ (d.count(), 2);
          // Selects both remaining points, so the deletion has to spare one of them.
          d.drag ({ 0.0f, -5.0f }, { 205.0f, 105.0f });
          EXPECT_TRUE (d.key (juce::KeyPress::backspaceKey));
          EXPECT_EQ (d.count(), 1);
          // The position is read from the point itself, so the case doesn't depend on which one
          // was spared. A double click must not remove it either, and a curve of one point must
          // still give a finite value.
          d.doubleClick (px (d.point (0).x, d.point (0).y));
          EXPECT_EQ (d.count(), 1);
          EXPECT_TRUE (std::isfinite (Curve::evaluate (d.curve.getAudioPoints(), 0.5f)));
      } },
    { "EveryKeyStaysWithTheEditor", three, [] (CurveDriver& d)
      {
          // Keys the editor has no use for are reported as handled too, so they don't travel on to
          // its parent components.
          EXPECT_TRUE (d.key ('A'));
          EXPECT_TRUE (d.key (juce::KeyPress::spaceKey));
          // Other cases copied points in their own editors, and none of that may turn up in this
          // new one.
          d.paste();   // an empty clipboard adds nothing
          EXPECT_EQ (d.count(), 3);
      } },
};

// The case's name becomes part of the test's name, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P (Cases, CurveEditorMouse, ::testing::ValuesIn (curveCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

TEST_P (CurveEditorMouse, EditsTheCurve)
{
    CurveDriver driver (GetParam().start);
    GetParam().run (driver);
    // Whatever the gesture, the audio side sees a sorted copy of what the editor shows.
    const auto& played = driver.curve.getAudioPoints();
    // The counts must agree before the loop reads both lists by the same index.
    ASSERT_EQ (played.count, driver.count());
    for (int i = 0; i < played.count; ++i)
        EXPECT_FLOAT_EQ (played.points[(size_t) i].x, driver.point (i).x);
}

TEST (CurveEditor, ALoadThatDropsSelectedPointsLeavesNothingDangling)
{
    // The selected end point is one that the shorter curve loaded below no longer has, so the
    // editor is left with a selection whose point is gone.
    CurveDriver driver (three);
    driver.click (px (1.0f, 0.0f));
    ASSERT_EQ (driver.editor.getSelection().size(), 1);

    // A preset load shortens the curve to one point: the selected last point is gone.
    Curve single;
    {
        // The array's lock is held while it shrinks, as for any change to points that another
        // thread may read.
        const juce::ScopedLock sl (single.points.getLock());
        while (single.points.size() > 1)
            single.points.removeLast();
    }
    juce::ValueTree state ("curve");
    saveCurveState (single, state);
    loadCurveState (driver.curve, state);
    ASSERT_EQ (driver.count(), 1);

    // Delete is the first thing to use the old selection after the load. It must drop the missing
    // point without touching it, and the one remaining point must survive.
    EXPECT_TRUE (driver.key (juce::KeyPress::deleteKey));
    EXPECT_TRUE (driver.editor.getSelection().isEmpty());
    EXPECT_EQ (driver.count(), 1);
    // Painting goes through the points and the selection once more, which would bring out a
    // pointer left behind.
    uitest::render (driver.editor);
}

TEST (CurveEditor, SwitchingCurvesDropsTheSelection)
{
    CurveDriver driver (three);
    driver.click (px (0.5f, 1.0f));
    Curve other;
    // The selected point belongs to the first curve, so keeping it would let an edit of the new
    // curve act on a point of the old one.
    driver.editor.setCurve (&other);
    EXPECT_EQ (driver.editor.getCurve(), &other);
    EXPECT_TRUE (driver.editor.getSelection().isEmpty());
    // A null curve is ignored and the editor keeps the one it has.
    driver.editor.setCurve (nullptr);
    EXPECT_EQ (driver.editor.getCurve(), &other);
}

TEST (CurveModUI, LaysOutTheKnobsAndFollowsThePlayHead)
{
    juce::ReferenceCountedObjectPtr<CurveMod> held (new CurveMod());
    auto& mod = *held;
    CurveModUI ui (&mod);
    ui.setSize (300, 150);
    EXPECT_EQ (ui.getEditor().getBounds(), juce::Rectangle<int> (4, 0, 292, 90));
    // The knobs are squares in the 56 px below the editor's 90 px and a gap of 4. The loop knob
    // starts at 300 - 112 = 188, and sync and range share the last square, each 28 px high.
    const int d = 150 - 94;
    EXPECT_EQ (ui.getKnob (CurveModUI::length).getBounds(), juce::Rectangle<int> (0, 94, d, d));
    EXPECT_EQ (ui.getKnob (CurveModUI::loop).getBounds(), juce::Rectangle<int> (300 - 2 * d, 94, d, d));
    EXPECT_EQ (ui.getKnob (CurveModUI::sync).getBounds(), juce::Rectangle<int> (300 - d, 94, d, d / 2));
    EXPECT_EQ (ui.getKnob (CurveModUI::range).getBounds(), juce::Rectangle<int> (300 - d, 94 + d / 2, d, d / 2));
    EXPECT_EQ (ui.getKnob (CurveModUI::loop).getParam(), mod.loopModeParam);
    EXPECT_EQ (ui.getEditor().getCurve(), &mod.curve);

    // 0.9 is an outdated position. The timer callback, called here directly, must replace it with
    // the modulator's current phase.
    mod.curve.lastX = 0.9f;
    ui.timerCallback();
    EXPECT_FLOAT_EQ (mod.curve.lastX.load(), mod.getCurrentPhase());
}
