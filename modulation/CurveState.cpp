#include "modulation/CurveState.h"

#include <cmath>

namespace
{
const juce::Identifier numPtsKey { "numPts" }, windowLengthKey { "windowLength" }, xKey { "x" }, yKey { "y" },
    activeKey { "active" }, curveXKey { "curve_x" }, curveYKey { "curve_y" }, curveTypeKey { "curveType" };

juce::String pointChildName (int index) { return "pt" + juce::String (index); }

/** A stored number, or the fallback when it is missing, not a number or not finite. */
double numberOr (const juce::var& value, double fallback)
{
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

    const double window = numberOr (tree[windowLengthKey], 1.0);
    curve.windowLength = (float) window;

    const double stored = numberOr (tree[numPtsKey], points.size());
    const int count = Curve::boundedCount ((int) juce::jlimit (-1.0e6, 1.0e6, stored));

    while (points.size() < count)
        points.add (new CurvePoint());
    while (points.size() > count)
        points.removeLast();

    for (int i = 0; i < count; ++i)
    {
        const auto child = tree.getOrCreateChildWithName (pointChildName (i), nullptr);
        auto& point = *points.getUnchecked (i);
        point.x = unitNumberOr (child[xKey], juce::jlimit (0.0f, 1.0f, point.x));
        point.y = unitNumberOr (child[yKey], juce::jlimit (0.0f, 1.0f, point.y));
        point.active = numberOr (child[activeKey], point.active ? 1.0 : 0.0) != 0.0;
        point.curve_x = unitNumberOr (child[curveXKey], juce::jlimit (0.0f, 1.0f, point.curve_x));
        point.curve_y = unitNumberOr (child[curveYKey], juce::jlimit (0.0f, 1.0f, point.curve_y));
        point.curveType = (int) juce::jlimit (-1000.0, 1000.0, numberOr (child[curveTypeKey], point.curveType));
    }

    curve.rebuildPath (0.0f, 1.0f);
}

void saveCurveState (Curve& curve, juce::ValueTree tree)
{
    tree.removeAllChildren (nullptr);

    int count;
    {
        const juce::ScopedLock sl (curve.points.getLock());
        count = curve.points.size();
    }
    tree.setProperty (numPtsKey, count, nullptr);
    tree.setProperty (windowLengthKey, (double) curve.windowLength.load(), nullptr);

    for (int i = 0; i < count; ++i)
    {
        CurvePoint point;
        {
            const juce::ScopedLock sl (curve.points.getLock());
            if (i >= curve.points.size())
                break;
            point = *curve.points.getUnchecked (i);
        }
        juce::ValueTree child (pointChildName (i));
        child.setProperty (xKey, (double) point.x, nullptr);
        child.setProperty (yKey, (double) point.y, nullptr);
        child.setProperty (activeKey, point.active, nullptr);
        child.setProperty (curveXKey, (double) point.curve_x, nullptr);
        child.setProperty (curveYKey, (double) point.curve_y, nullptr);
        child.setProperty (curveTypeKey, point.curveType, nullptr);
        tree.appendChild (child, nullptr);
    }
}
