#pragma once

#include "modulation/dsp/Curve.h"
#include "ui/SyncRepaintComponent.h"

#include <map>

/** A point editor for a Curve: double click adds a point (or deletes the one under the mouse),
    click, shift-click and a selection rectangle select, dragging moves the selection or, on a
    segment, bends it; Ctrl+C / Ctrl+V copy and paste points at the mouse, Delete or Backspace
    removes the selection. The curve always keeps at least one point. Shows the curve's play
    head (Curve::lastX) when it is above 0.

    The audio thread plays the copy the curve publishes, so edits never make it wait; painting
    copies the points under the curve's lock and draws the copy. Message thread only. */
class CurveEditor : public SyncRepaintComponent,
                    public juce::KeyListener
{
public:
    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    /** Edits another curve (null or the same one: nothing changes). */
    void setCurve (Curve* curve);
    Curve* getCurve() const noexcept { return curve; }

    // Geometry: curve x 0..1 across the width, y 0..1 from the bottom up.
    float px (float x) const noexcept;
    float py (float y) const noexcept;
    juce::Point<float> toCurve (juce::Point<float> mouse) const noexcept;

    /** The first point within 10 px of a position, or null. */
    CurvePoint* findPointAt (float mx, float my) const;
    /** The first segment (point i to i + 1) within 12 px of a position, or -1. */
    int findSegmentAt (float mx, float my) const;

    const juce::Array<CurvePoint*>& getSelection() const noexcept { return selection; }
    bool isSelecting() const noexcept { return marquee; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void paint (juce::Graphics&) override;

private:
    void rebuild();
    void pruneSelection();
    /** Removes and deletes points, keeping at least one in the curve. */
    void removePoints (juce::Array<CurvePoint*> doomed);
    void moveSelection (const juce::MouseEvent&);
    void bendSegments (const juce::MouseEvent&);
    void copySelection();
    void pasteClipboard();
    void notePointer (juce::Point<float> mouse);
    /** Draws copies of the points; a copy's `active` flag marks it as selected. */
    void drawCurve (juce::Graphics&, const juce::Array<CurvePoint>& points);
    void drawHandles (juce::Graphics&, const juce::Array<CurvePoint>& points);
    void drawPlayHead (juce::Graphics&);

    Curve* curve;
    juce::Array<CurvePoint*> selection;
    std::map<CurvePoint*, juce::Point<float>> dragStart;
    CurvePoint* hitPoint = nullptr;
    juce::Point<float> lastMouse { -1.0f, -1.0f };
    float pasteX = 0.0f; // where the mouse last was, in curve units: pastes land there
    bool dragged = false;
    bool marquee = false;
    juce::Rectangle<float> marqueeArea;
    juce::Array<CurvePoint> clipboard;
    const float viewStart = 0.0f, viewEnd = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
