/*
 * Reads a modulation curve from a value tree and writes it back. Loading holds the point list's
 * lock for its whole run: it fits the list to the stored count, gives each point its limited
 * values and then rebuilds the path. Saving locks only long enough to copy one point at a time and
 * writes to the tree between those locks. Neither direction records undo steps.
 */
#include "modulation/CurveState.h"
#include "framework/PropertyIds.h"

#include <cmath>

namespace
{
juce::Identifier pointChildName (int index) { return ID::numbered (ID::pt, index); }

/** A stored number, or the fallback when it is missing, not a number or not finite. */
double numberOr (const juce::var& value, double fallback)
{
    // These kinds would convert to 0 and look like a stored zero, so they take the fallback
    // instead.
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData())
        return fallback;
    const double number = value.isString() ? value.toString().getDoubleValue() : (double) value;
    return std::isfinite (number) ? number : fallback;
}

float unitNumberOr (const juce::var& value, float fallback)
{
    return juce::jlimit (0.0f, 1.0f, (float) numberOr (value, fallback));
}
} // namespace

void loadCurveState (Curve& curve, juce::ValueTree tree)
{
    auto& points = curve.points;
    const juce::ScopedLock sl (points.getLock());

    const double window = numberOr (tree[ID::windowLength], 1.0);
    curve.windowLength = (float) window;

    const double stored = numberOr (tree[ID::numPts], points.size());
    // The limit comes before the cast because converting a double outside the int range is
    // undefined. A stored 1.0e12 becomes 1000000 here, and boundedCount then settles the final
    // number.
    const int count = Curve::boundedCount ((int) juce::jlimit (-1.0e6, 1.0e6, stored));

    while (points.size() < count)
        points.add (new CurvePoint());
    while (points.size() > count)
        points.removeLast();

    for (int i = 0; i < count; ++i)
    {
        // A missing child is added to the caller's tree, empty, so each of its fields reads as
        // void and falls back to what the point already holds.
        const auto child = tree.getOrCreateChildWithName (pointChildName (i), nullptr);
        auto& point = *points.getUnchecked (i);
        point.x = unitNumberOr (child[ID::x], juce::jlimit (0.0f, 1.0f, point.x));
        point.y = unitNumberOr (child[ID::y], juce::jlimit (0.0f, 1.0f, point.y));
        point.active = numberOr (child[ID::active], point.active ? 1.0 : 0.0) != 0.0;
        point.curve_x = unitNumberOr (child[ID::curve_x], juce::jlimit (0.0f, 1.0f, point.curve_x));
        point.curve_y = unitNumberOr (child[ID::curve_y], juce::jlimit (0.0f, 1.0f, point.curve_y));
        point.curveType = (int) juce::jlimit (-1000.0, 1000.0, numberOr (child[ID::curveType], point.curveType));
    }

    curve.rebuildPath (0.0f, 1.0f);
}

void saveCurveState (Curve& curve, juce::ValueTree tree)
{
    // Clears out all children, not just points, so the tree must belong to this curve alone.
    // Without this, a second save would append duplicate names.
    tree.removeAllChildren (nullptr);

    int count;
    {
        const juce::ScopedLock sl (curve.points.getLock());
        count = curve.points.size();
    }
    tree.setProperty (ID::numPts, count, nullptr);
    tree.setProperty (ID::windowLength, (double) curve.windowLength.load(), nullptr);

    for (int i = 0; i < count; ++i)
    {
        CurvePoint point;
        {
            const juce::ScopedLock sl (curve.points.getLock());
            // The list may have shrunk since it was counted, because the lock is released between
            // points.
            if (i >= curve.points.size())
                break;
            point = *curve.points.getUnchecked (i);
        }
        juce::ValueTree child (pointChildName (i));
        child.setProperty (ID::x, (double) point.x, nullptr);
        child.setProperty (ID::y, (double) point.y, nullptr);
        child.setProperty (ID::active, point.active, nullptr);
        child.setProperty (ID::curve_x, (double) point.curve_x, nullptr);
        child.setProperty (ID::curve_y, (double) point.curve_y, nullptr);
        child.setProperty (ID::curveType, point.curveType, nullptr);
        tree.appendChild (child, nullptr);
    }
}
