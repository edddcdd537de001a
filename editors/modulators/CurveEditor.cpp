/*
 * Turns mouse and key input into edits of a Curve's point list, and draws the result. The points
 * are changed under the lock of curve->points, after which rebuild() has the curve regenerate its
 * path and asks for a repaint. The selection, dragStart and hitPoint hold raw pointers into that
 * list, so pruneSelection() runs at the start of a press or key before they are dereferenced.
 * mouseDown records the starting state of a gesture, mouseDrag chooses from it between moving,
 * bending and rectangle selection, and mouseUp ends it.
 */
#include "CurveEditor.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr float pointRadius = 10.0f, segmentRadius = 12.0f;

float distanceToSegment (juce::Point<float> m, juce::Point<float> a, juce::Point<float> b) noexcept
{
    // `length` is the squared length, so t is the fraction of the way from a to b without a square
    // root. With a (0, 0), b (10, 0) and m (5, 3), t is 50 / 100 = 0.5 and the distance 3. For m
    // (13, 4), t is 1.3, past the end, so the distance to b counts: 5. Coinciding points skip the
    // division.
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    if (length > 0.0)
    {
        const double t = ((m.x - a.x) * dx + (m.y - a.y) * dy) / length;
        if (t >= 0.0 && t <= 1.0)
            return (float) std::hypot (m.x - (a.x + dx * t), m.y - (a.y + dy * t));
    }
    return juce::jmin (m.getDistanceFrom (a), m.getDistanceFrom (b));
}

/** The fraction of a position between two coordinates, or `keep` when they coincide (a flat or
    vertical segment has no extent to divide by). */
float fractionBetween (float value, float from, float to, float keep) noexcept
{
    const float span = to - from;
    if (span == 0.0f || ! std::isfinite (span))
        return keep;
    // Works in both directions, which matters for y pixels: 50 between 80 and 40 gives -30 / -40 =
    // 0.75. Values beyond either end are held at 0 or 1.
    return juce::jlimit (0.0f, 1.0f, (value - from) / span);
}
} // namespace

CurveEditor::CurveEditor (Curve* c) : curve (c)
{
    setName ("Curve");
    setWantsKeyboardFocus (true);
    setOpaque (false);
    addKeyListener (this);
    setComponentEffect (&edgeFade);
}

CurveEditor::~CurveEditor()
{
    // The component holds only a pointer to the effect, so it is taken off before the effect can
    // go away.
    setComponentEffect (nullptr);
    removeKeyListener (this);
}

void CurveEditor::setCurve (Curve* c)
{
    // The other methods use the curve without a null check, so a null never replaces it.
    if (c == nullptr || c == curve)
        return;
    curve = c;
    // These pointers belong to the former curve's points and must not outlive the switch. The
    // clipboard holds copies, so it stays, and points can be pasted from one curve into another.
    selection.clear();
    dragStart.clear();
    hitPoint = nullptr;
    lastMouse = { -1.0f, -1.0f };
    rebuild();
}

void CurveEditor::rebuild()
{
    curve->rebuildPath (viewStart, viewEnd);
    repaint();
}

//==============================================================================
float CurveEditor::px (float x) const noexcept
{
    const float span = viewEnd - viewStart;
    return span > 0.0f ? (x - viewStart) * (float) getWidth() / span : 0.0f;
}

float CurveEditor::py (float y) const noexcept
{
    return (1.0f - y) * (float) getHeight();
}

juce::Point<float> CurveEditor::toCurve (juce::Point<float> m) const noexcept
{
    // Inverse of px() and py(): in a 200 x 100 component, (50, 25) becomes (0.25, 0.75). The
    // result is not clamped, so a pointer outside the component gives values outside 0..1, which
    // callers limit themselves.
    const float w = (float) getWidth(), h = (float) getHeight();
    return { w > 0.0f ? viewStart + (viewEnd - viewStart) * m.x / w : 0.0f,
             h > 0.0f ? 1.0f - m.y / h : 0.0f };
}

CurvePoint* CurveEditor::findPointAt (float mx, float my) const
{
    const juce::ScopedLock sl (curve->points.getLock());
    // The hit area is a square reaching 10 px each way, and where points overlap the earlier one
    // in the list wins.
    for (auto* p : curve->points)
        if (std::abs (px (p->x) - mx) <= pointRadius && std::abs (py (p->y) - my) <= pointRadius)
            return p;
    return nullptr;
}

int CurveEditor::findSegmentAt (float mx, float my) const
{
    const juce::ScopedLock sl (curve->points.getLock());
    for (int i = 0; i + 1 < curve->points.size(); ++i)
    {
        const auto* a = curve->points.getUnchecked (i);
        const auto* b = curve->points.getUnchecked (i + 1);
        // The distance is taken in pixels to the straight line between the two points, however far
        // the drawn curve bends away from it.
        if (distanceToSegment ({ mx, my }, { px (a->x), py (a->y) }, { px (b->x), py (b->y) }) <= segmentRadius)
            return i;
    }
    return -1;
}

void CurveEditor::pruneSelection()
{
    // A load may have replaced the curve's points since the selection was made.
    const juce::ScopedLock sl (curve->points.getLock());
    // The test compares addresses only, so a pointer to a deleted point is dropped without being
    // dereferenced.
    selection.removeIf ([this] (CurvePoint* p) { return ! curve->points.contains (p); });
    if (hitPoint != nullptr && ! curve->points.contains (hitPoint))
        hitPoint = nullptr;
}

// The list is taken by value because keyPressed() passes `selection` itself, which this loop
// shrinks as it goes.
void CurveEditor::removePoints (juce::Array<CurvePoint*> doomed)
{
    const juce::ScopedLock sl (curve->points.getLock());
    for (auto* p : doomed)
    {
        // With three points, all doomed, two are deleted and the last in the list stays.
        if (curve->points.size() <= 1)
            break;
        // Every holder of the pointer lets go of it before removeObject() deletes the point.
        selection.removeFirstMatchingValue (p);
        dragStart.erase (p);
        if (hitPoint == p)
            hitPoint = nullptr;
        curve->points.removeObject (p, true);
    }
}

void CurveEditor::notePointer (juce::Point<float> mouse)
{
    pasteX = juce::jlimit (viewStart, viewEnd, toCurve (mouse).x);
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    notePointer (e.position);
    // The cursor announces what a drag would do. A segment bends when fewer than two points are
    // selected, since mouseDown then clears the selection, while a larger group is moved as a
    // whole.
    if (findPointAt (e.position.x, e.position.y) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (findSegmentAt (e.position.x, e.position.y) == -1)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    pruneSelection();
    notePointer (e.position);
    marquee = false;
    dragged = false;
    lastMouse = e.position;
    hitPoint = findPointAt (e.position.x, e.position.y);
    const int segment = findSegmentAt (lastMouse.x, lastMouse.y);

    if (hitPoint != nullptr)
    {
        if (e.mods.isShiftDown())
        {
            // Shift toggles the point. Toggling off the last selected one leaves hitPoint set with
            // an empty selection, so mouseDrag() then bends instead of drawing a selection
            // rectangle.
            if (selection.contains (hitPoint))
                selection.removeFirstMatchingValue (hitPoint);
            else
                selection.add (hitPoint);
        }
        else if (! selection.contains (hitPoint))
        {
            selection.clearQuick();
            selection.add (hitPoint); // a selected point keeps the group, to drag it
        }
    }
    else if (selection.size() < 2 || segment == -1)
    {
        // Reached on empty space, or on a segment with fewer than two points selected; the empty
        // selection is what lets mouseDrag() bend that segment. A larger group survives a press on
        // a segment, to be dragged by it.
        selection.clearQuick();
    }

    // moveSelection() adds the whole drag distance to these positions instead of moving in small
    // steps. A point at 0.9 dragged by 0.3 stops at 1, yet returns to 0.95 when the distance
    // shrinks to 0.05, so a group regains its spacing.
    dragStart.clear();
    for (auto* p : selection)
        dragStart[p] = { p->x, p->y };
    grabKeyboardFocus();
    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    notePointer (e.position);
    dragged = true;
    // The segment is looked up at the press position, not the current one, so a bend goes on when
    // the pointer leaves the segment.
    if (! selection.isEmpty())
        moveSelection (e);
    else if (hitPoint != nullptr || findSegmentAt (e.mouseDownPosition.x, e.mouseDownPosition.y) != -1)
        bendSegments (e);
    else
    {
        marquee = true;
        const auto a = e.mouseDownPosition.toInt(), b = e.position.toInt();
        // The rectangle is built from two opposite corners in either order, so dragging up or left
        // works too.
        marqueeArea = juce::Rectangle<int> (a, b).toFloat();
        repaint();
    }
}

void CurveEditor::moveSelection (const juce::MouseEvent& e)
{
    // The height divides below, so an empty component has to be left out first.
    const float h = (float) getHeight();
    if (h <= 0.0f)
        return;
    const float dx = toCurve (e.position).x - toCurve (e.mouseDownPosition).x;
    const float dy = (1.0f - e.position.y / h) - (1.0f - e.mouseDownPosition.y / h);
    {
        const juce::ScopedLock sl (curve->points.getLock());
        for (auto* p : selection)
        {
            const auto found = dragStart.find (p);
            const auto start = found != dragStart.end() ? found->second : juce::Point<float>();
            // In a 200 x 100 component, a drag from (50, 80) to (70, 60) gives dx 0.1 and dy 0.2.
            // Each point is limited on its own, so a group pushed against an edge flattens there.
            p->x = juce::jlimit (0.0f, viewEnd, start.x + dx);
            p->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
    }
    // -1 lies left of the view, so drawHandles() matches no segment while the button stays down
    // and the handles are hidden during the drag.
    lastMouse = { -1.0f, -1.0f };
    rebuild();
}

void CurveEditor::bendSegments (const juce::MouseEvent& e)
{
    const float downX = e.mouseDownPosition.x;
    {
        const juce::ScopedLock sl (curve->points.getLock());
        for (int i = 0; i + 1 < curve->points.size(); ++i)
        {
            auto* a = curve->points.getUnchecked (i);
            const auto* b = curve->points.getUnchecked (i + 1);
            const float x0 = px (a->x), x1 = px (b->x);
            // Only the x of the press selects the segment, so its whole column counts. A press
            // exactly on a shared point's x takes in both neighbours.
            if (downX < x0 || downX > x1)
                continue;
            // The bend is stored in the left point as fractions of the way to the right one. With
            // points at pixels (40, 80) and (120, 20) and the mouse at (60, 35), curve_x is 20 /
            // 80 = 0.25 and curve_y is -45 / -60 = 0.75. A flat or vertical segment keeps its old
            // value on that axis.
            a->curve_x = fractionBetween (e.position.x, x0, x1, a->curve_x);
            a->curve_y = fractionBetween (e.position.y, py (a->y), py (b->y), a->curve_y);
        }
    }
    lastMouse = { -1.0f, -1.0f };
    rebuild();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    notePointer (e.position);
    if (marquee)
    {
        selection.clearQuick();
        marquee = false;
        const juce::ScopedLock sl (curve->points.getLock());
        for (auto* p : curve->points)
        {
            const float x = px (p->x), y = py (p->y);
            // The left and top edges count as inside, the right and bottom ones do not.
            if (x >= marqueeArea.getX() && y >= marqueeArea.getY() && x < marqueeArea.getRight() && y < marqueeArea.getBottom())
                selection.add (p);
        }
        repaint();
    }
    else if (! dragged && hitPoint != nullptr && ! e.mods.isShiftDown() && selection.size() > 1)
    {
        // A plain click on one point of a group narrows the selection to it. This waits for the
        // release because the same press could have begun a drag of the group.
        selection.clearQuick();
        selection.add (hitPoint);
        repaint();
    }
    dragStart.clear();
    hitPoint = nullptr;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    pruneSelection();
    if (auto* p = findPointAt (e.position.x, e.position.y))
    {
        removePoints ({ p });
    }
    else
    {
        const auto at = toCurve (e.position);
        // Allocated before the lock is taken, to hold the lock briefly. The list owns the point
        // once it is added; if the list is full, the point is deleted and the curve stays as it
        // was.
        auto* added = new CurvePoint();
        added->x = juce::jlimit (0.0f, 1.0f, at.x);
        added->y = juce::jlimit (0.0f, 1.0f, at.y);
        {
            const juce::ScopedLock sl (curve->points.getLock());
            if (curve->points.size() >= Curve::maxPoints)
            {
                delete added;
                return;
            }
            curve->points.add (added);
        }
        selection.clearQuick();
        selection.add (added);
    }
    lastMouse = { -1.0f, -1.0f };
    rebuild();
}

//==============================================================================
bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    pruneSelection();
    const bool command = key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown();
    if (command && (key.getKeyCode() == 'C' || key.getKeyCode() == 'c'))
        copySelection();
    else if (command && (key.getKeyCode() == 'V' || key.getKeyCode() == 'v'))
        pasteClipboard();
    else if ((key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) && ! selection.isEmpty())
    {
        // When all points were selected, removePoints() spares one and leaves it selected, hence
        // the clearing afterwards.
        removePoints (selection);
        selection.clearQuick();
        rebuild();
    }
    return true; // the editor keeps every key, so none reaches the host's shortcuts
}

void CurveEditor::copySelection()
{
    // Copies are kept instead of pointers, so the clipboard outlives the deletion of its points.
    // Copying with nothing selected empties it.
    clipboard.clearQuick();
    for (const auto* p : selection)
        clipboard.add (*p);
}

void CurveEditor::pasteClipboard()
{
    if (clipboard.isEmpty())
        return;
    float lo = clipboard.getReference (0).x, hi = lo;
    for (const auto& p : clipboard)
    {
        lo = juce::jmin (lo, p.x);
        hi = juce::jmax (hi, p.x);
    }
    // The leftmost copied point lands here and the others keep their distances. Points at 0.2, 0.3
    // and 0.5 pasted at 0.6 first clear 0.6..0.9, then land at 0.6, 0.7 and 0.9. Pasted at 0.8,
    // the last would reach 1.1 and is held at 1.
    const float at = pasteX;
    {
        // Held from the first removal to the last addition, so no other holder of this lock sees
        // the list half replaced.
        const juce::ScopedLock sl (curve->points.getLock());
        // The pasted points replace what lies under them.
        for (int i = curve->points.size(); --i >= 0;)
        {
            const float x = curve->points.getUnchecked (i)->x;
            if (x >= at && x <= at + (hi - lo))
                curve->points.remove (i, true);
        }
        // The removals above may have deleted points these still refer to.
        selection.clearQuick();
        dragStart.clear();
        hitPoint = nullptr;
        for (const auto& p : clipboard)
        {
            // Once the curve is full, the rest of the clipboard is left out.
            if (curve->points.size() >= Curve::maxPoints)
                break;
            auto* copy = new CurvePoint (p);
            copy->x = juce::jlimit (0.0f, 1.0f, p.x - lo + at);
            curve->points.add (copy);
            selection.add (copy);
        }
    }
    rebuild();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::shadeColourId));

    // A copy taken under a short lock: the drawing never holds the curve.
    juce::Array<CurvePoint> points;
    {
        const juce::ScopedLock sl (curve->points.getLock());
        points.ensureStorageAllocated (curve->points.size());
        for (auto* p : curve->points)
        {
            points.add (*p);
            points.getReference (points.size() - 1).active = selection.contains (p); // drawn as selected
        }
    }
    drawCurve (g, points);

    if (marquee)
    {
        const auto complement = findColour (StyleSheet::complementColourId);
        g.setColour (complement.withAlpha (0.15f));
        g.fillRect (marqueeArea);
        g.setColour (complement.withAlpha (0.5f));
        g.drawRect (marqueeArea, 1.0f);
    }
    paintPositionGlow (g, *this);
    g.drawRect (getLocalBounds().toFloat(), 2.5f);
}

void CurveEditor::drawCurve (juce::Graphics& g, const juce::Array<CurvePoint>& points)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The scale below is 1 - 8 / w, which would reach zero at 8 px and turn negative under it.
    if (w < 10.0f || h < 10.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // A 4 px margin on every side, so points at the edges stay whole.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w * 0.5f, h * 0.5f));

    auto accent = findColour (StyleSheet::accentColourId);
    const auto line = accent.withBrightness (juce::jmin (1.0f, accent.getBrightness() * 1.5f)).withAlpha (0.75f);
    const auto path = curve->getPath();
    if (! path.isEmpty())
    {
        juce::Path shape;
        // Unlike a CurvePoint's y, the path's y already runs from the top down, so it is scaled by
        // the height without going through py().
        shape.startNewSubPath (px (path.getReference (0).x), path.getReference (0).y * h);
        for (const auto& p : path)
            shape.lineTo (px (p.x), p.y * h);
        // Carries the last value level to the right edge when the path ends before it.
        shape.lineTo (w, path.getLast().y * h);
        g.setColour (line);
        g.strokePath (shape, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto complement = findColour (StyleSheet::complementColourId);
    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points.getReference (i);
        const auto c = p.active ? complement : line;
        const juce::Rectangle<float> dot (px (p.x) - 3.0f, py (p.y) - 3.0f, 6.0f, 6.0f);
        g.setColour (c.withBrightness (c.getBrightness() * 0.75f));
        g.fillEllipse (dot);
        g.setColour (c);
        g.drawEllipse (dot, 2.0f);
    }
    drawHandles (g, points);
    drawPlayHead (g);
}

void CurveEditor::drawHandles (juce::Graphics& g, const juce::Array<CurvePoint>& points)
{
    const bool down = isMouseButtonDown();
    const bool over = ! down && isMouseOver();
    if (! down && ! over)
        return;
    const auto mouse = getMouseXYRelative();
    const auto complement = findColour (StyleSheet::complementColourId);
    const auto k = complement.withBrightness (juce::jmin (1.0f, complement.getBrightness() * 1.5f)).withAlpha (0.66f);
    for (int i = 0; i + 1 < points.size(); ++i)
    {
        const auto& a = points.getReference (i);
        const auto& b = points.getReference (i + 1);
        const float x0 = px (a.x), x1 = px (b.x), y0 = py (a.y), y1 = py (b.y);
        // While a button is down, the segment under the press is shown; when hovering, the one
        // under the live pointer.
        const bool shown = down ? (lastMouse.x >= x0 && lastMouse.x <= x1)
                                : ((int) x0 <= mouse.x && mouse.x < (int) x0 + (int) (x1 - x0) && mouse.y >= 0 && mouse.y < getHeight());
        if (! shown)
            continue;
        // Reverses the fractions set in bendSegments(): between 40 and 120 px, a curve_x of 0.25
        // puts the handle at 60.
        const float H = x0 + (x1 - x0) * a.curve_x, V = y0 + (y1 - y0) * a.curve_y;
        g.setColour (k);
        g.drawEllipse (H - 2.0f, V - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (k.withAlpha (0.33f));
        g.drawLine (H, V, x0, y0, 1.5f);
        g.drawLine (H, V, x1, y1, 1.5f);
    }
}

void CurveEditor::drawPlayHead (juce::Graphics& g)
{
    const float p = curve->lastX.load();
    // Written as a negated comparison so that NaN is turned away too.
    if (! (p > 0.0f) || p > 1.0f)
        return;
    const auto c = findColour (StyleSheet::complementColourId);
    const float h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (c.withBrightness (juce::jmin (1.0f, c.getBrightness() * 1.5f)).withAlpha (0.75f), 0.0f, 0.0f,
                                             c.withAlpha (0.33f), 0.0f, h, false));
    g.drawVerticalLine ((int) px (p), 0.0f, h);
}
