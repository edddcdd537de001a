#pragma once

#include "framework/dsp/handoff/TripleBuffer.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <functional>

/** One breakpoint of a drawn curve and the kind of the segment that starts at it. */
struct CurvePoint
{
    bool active = false;      // editor state, kept with the point
    float x = 0.5f;           // 0..1
    float y = 0.5f;           // 0..1, up is 1
    float curve_x = 0.5f;     // horizontal bend handle; kept, not used by evaluation
    float curve_y = 0.5f;     // bend: 0.5 straight, towards 1 bulging up, towards 0 sagging
    int curveType = 1;        // 0 straight line, 1 bent (quadratic)
};

/*  A user-drawn breakpoint function on the unit square: sorted points joined by straight or
    bent segments, evaluated at any x.

    The editor edits `points` directly under their lock and calls rebuildPath after every edit;
    rebuildPath sorts the points, rebuilds the display path and publishes a copy of the points
    for the audio thread. The audio thread evaluates that published copy (getAudioPoints), so an
    edit or a load never makes it wait; it sees the edit from the next block on.

    Headless: the display path is a list of 500 (x, 1 - y) pairs the views turn into a path, and
    the owner learns of changes through onChange rather than a change broadcaster. */
class Curve
{
public:
    static constexpr int maxPoints = 512;
    static constexpr int pathResolution = 500;

    struct PathPoint { float x = 0.0f, y = 0.0f; };

    /** A fixed-size copy of the points in x order, as the audio thread reads it. */
    struct PointSet
    {
        std::array<CurvePoint, maxPoints> points {};
        int count = 0;
    };

    /** The diagonal from (0, 0) to (1, 1), its path built. */
    Curve();
    virtual ~Curve();

    /** The value at x under the point lock (editor, views); remember stores x as lastX first. */
    float evaluate (float x, bool remember);

    /** The value of a set of points in x order at x: the end values outside the points, 0 for
        no points; always finite. Never locks or allocates. */
    static float evaluate (const PointSet& set, float x) noexcept;

    /** Audio thread (one reading thread): the newest published copy of the points. */
    const PointSet& getAudioPoints() noexcept { return published.read(); }

    /** Sorts the points by x, rebuilds the display path over [startX, endX), publishes the points
        for the audio thread and calls onChange. Without points the path stays empty and onChange
        is not called. Not for the audio thread. */
    void rebuildPath (float startX, float endX);

    /** A copy of the display path (pathResolution pairs of x and 1 - y). */
    juce::Array<PathPoint> getPath() const;

    /** The point count a stored count stands for: at least one point, at most maxPoints. */
    static int boundedCount (int stored) noexcept { return juce::jlimit (1, maxPoints, stored); }

    juce::OwnedArray<CurvePoint, juce::CriticalSection> points;
    std::atomic<float> lastX { 0.0f };
    std::atomic<float> windowLength { 1.0f };

    /** Called after each rebuild, on the rebuilding thread, while the point lock is held. */
    std::function<void()> onChange;

private:
    /** Copies the points (sorted, at most maxPoints, fields made finite and in range) for the audio thread. */
    void publishPoints();

    TripleBuffer<PointSet> published;
    juce::Array<PathPoint> path;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
