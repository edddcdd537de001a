/*
 * Evaluates a breakpoint curve through one search-and-interpolate routine shared by the editor's
 * live points and the published copy. An edit takes effect through rebuildPath, which sorts,
 * publishes, samples the display path and then notifies, all under the point lock. Evaluation
 * relies on the points being in x order, so a changed x needs a rebuild before the next
 * evaluation.
 */
#include "modulation/dsp/Curve.h"

#include <algorithm>
#include <cmath>

namespace
{
// The finite test must come first, since clamping alone would let a NaN through.
float unitOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : fallback;
}

/** The value of sorted points at x; `at (i)` gives point i of `count`. */
template <typename PointAt>
float evaluateSorted (int count, float x, PointAt&& at) noexcept
{
    if (count <= 0)
        return 0.0f;
    if (! std::isfinite (x))
        x = 0.0f;

    const CurvePoint& first = at (0);
    const CurvePoint& last = at (count - 1);
    if (x <= first.x)
        return first.y;
    if (x >= last.x)
        return last.y;

    // b: the first point right of x, so a (the one before) is the last point at or left of x.
    int lo = 1, hi = count - 1;
    // For points at 0, 0.25, 0.5 and 1 and x = 0.3, the search ends with lo = 2, so the segment
    // runs from 0.25 to 0.5 and t is 0.2.
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (at (mid).x > x) hi = mid;
        else lo = mid + 1;
    }
    const CurvePoint& a = at (lo - 1);
    const CurvePoint& b = at (lo);

    const float width = b.x - a.x;
    if (! (width > 0.0f))
        return b.y;
    const float t = (x - a.x) / width;

    float result;
    switch (a.curveType)
    {
        case 0:
            result = a.y + (b.y - a.y) * t;
            break;
        case 1:
        {
            // A quadratic Bezier from 0 to 1 with its control point at height curve_y.
            const float h = juce::jlimit (0.0f, 1.0f, t);
            // With curve_y 0.5 the bracket reduces to h, a straight line; with 0.75 it is 0.375 +
            // 0.25 = 0.625 at h = 0.5.
            result = a.y + (b.y - a.y) * (2.0f * a.curve_y * h * (1.0f - h) + h * h);
            break;
        }
        default:
            result = 1.0f;
            break;
    }
    return std::isfinite (result) ? result : 0.0f;
}

struct ByX
{
    static int compareElements (const CurvePoint* a, const CurvePoint* b) noexcept
    {
        return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
    }
};
} // namespace

Curve::Curve()
{
    auto* start = points.add (new CurvePoint());
    start->x = 0.0f;
    start->y = 0.0f;
    auto* end = points.add (new CurvePoint());
    end->x = 1.0f;
    end->y = 1.0f;
    rebuildPath (0.0f, 1.0f);
}

Curve::~Curve() = default;

float Curve::evaluate (float x, bool remember)
{
    // The lock is re-entrant, so rebuildPath can call this while already holding it.
    const juce::ScopedLock sl (points.getLock());
    if (remember)
        lastX = x;
    return evaluateSorted (points.size(), x, [this] (int i) -> const CurvePoint& { return *points.getUnchecked (i); });
}

float Curve::evaluate (const PointSet& set, float x) noexcept
{
    return evaluateSorted (juce::jlimit (0, maxPoints, set.count), x,
                           [&set] (int i) -> const CurvePoint& { return set.points[(size_t) i]; });
}

void Curve::rebuildPath (float startX, float endX)
{
    const juce::ScopedLock sl (points.getLock());
    path.clearQuick();

    ByX byX;
    // Passing true keeps points of equal x in their existing order, which preserves the direction
    // of a vertical jump.
    points.sort (byX, true);
    // Publishing comes before the empty check so that the audio thread also learns when the last
    // point is gone.
    publishPoints();

    if (points.isEmpty())
        return;

    if (! std::isfinite (startX)) startX = 0.0f;
    if (! std::isfinite (endX)) endX = 1.0f;

    path.ensureStorageAllocated (pathResolution);
    for (int k = 0; k < pathResolution; ++k)
    {
        // The end is left out: over 0 to 1 the last x is 499 / 500 = 0.998.
        const float x = startX + (float) k * (endX - startX) / (float) pathResolution;
        path.add ({ x, 1.0f - evaluate (x, false) });
    }

    if (onChange)
        onChange();
}

juce::Array<Curve::PathPoint> Curve::getPath() const
{
    const juce::ScopedLock sl (points.getLock());
    return path;
}

void Curve::publishPoints()
{
    auto& copy = published.back();
    // Runs after the sort, so points beyond maxPoints are dropped from the right-hand end.
    copy.count = juce::jmin (points.size(), maxPoints);
    for (int i = 0; i < copy.count; ++i)
    {
        // Works on a copy, so the editor's own point keeps its unclamped values.
        auto point = *points.getUnchecked (i);
        // A non-finite x takes the x of the point before it, already cleaned in the copy, or 0 for
        // the first.
        point.x = unitOr (point.x, i == 0 ? 0.0f : copy.points[(size_t) i - 1].x);
        point.y = unitOr (point.y, 0.0f);
        point.curve_y = unitOr (point.curve_y, 0.5f);
        copy.points[(size_t) i] = point;
    }
    // Clamping may have moved an x below its predecessor's; keep the copy in order.
    for (int i = 1; i < copy.count; ++i)
        copy.points[(size_t) i].x = std::max (copy.points[(size_t) i].x, copy.points[(size_t) i - 1].x);
    published.publish();
}
