/*
 * Checks the two ways a curve gives a value: the member evaluate, and the static one that reads
 * the copy from getAudioPoints(). Points are edited under their lock, then rebuildPath sorts them,
 * publishes the copy and, unless the curve is empty, calls onChange. An edit stays out of the copy
 * until that call, so a test must rebuild before it expects new values there.
 */
#include "modulation/dsp/Curve.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace
{
/** A curve of two points, (0, 0) and (1, 1), whose one segment has the given kind and bend. */
void setSegment (Curve& curve, int curveType, float bend)
{
    const juce::ScopedLock sl (curve.points.getLock());
    // A segment takes its kind and bend from the point at its left end, so point 0 shapes the
    // whole curve.
    curve.points[0]->curveType = curveType;
    curve.points[0]->curve_y = bend;
    curve.rebuildPath (0.0f, 1.0f);
}

void setPoints (Curve& curve, std::initializer_list<std::pair<float, float>> xy)
{
    const juce::ScopedLock sl (curve.points.getLock());
    curve.points.clear();
    for (auto [x, y] : xy)
    {
        auto* point = curve.points.add (new CurvePoint());
        point->x = x;
        point->y = y;
    }
    curve.rebuildPath (0.0f, 1.0f);
}
} // namespace

TEST (Curve, TheDefaultDiagonalGivesXAndHoldsItsEndsOutside)
{
    Curve curve;
    for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f })
    {
        EXPECT_NEAR (curve.evaluate (x, false), x, 1.0e-6f) << x;
        EXPECT_NEAR (Curve::evaluate (curve.getAudioPoints(), x), x, 1.0e-6f) << x;
    }
    // The end values are held: running on along the diagonal would give -0.5 and 1.5 here.
    EXPECT_EQ (curve.evaluate (-0.5f, false), 0.0f);
    EXPECT_EQ (curve.evaluate (1.5f, false), 1.0f);
    EXPECT_EQ (Curve::evaluate (curve.getAudioPoints(), std::nanf ("")), 0.0f);
}

TEST (Curve, BentSegmentsFollowTheirClosedForms)
{
    struct Case { float bend; double (*closedForm) (double); const char* name; };
    // All three are 2t(1 - t) * bend + t^2: at t = 0.25, bend 1 gives 0.4375, bend 0 gives 0.0625
    // and bend 0.5 gives 0.25.
    const Case cases[] = { { 1.0f, [] (double t) { return 2.0 * t - t * t; }, "2t - t^2" },
                           { 0.0f, [] (double t) { return t * t; }, "t^2" },
                           { 0.5f, [] (double t) { return t; }, "t" } };

    for (const auto& c : cases)
    {
        Curve curve;
        setSegment (curve, 1, c.bend);
        for (int i = 0; i <= 64; ++i)
        {
            // Steps of 1/64 are exact in float, so the casts below add no error of their own.
            const double t = i / 64.0;
            EXPECT_NEAR (curve.evaluate ((float) t, false), c.closedForm (t), 1.0e-6) << c.name << " at " << t;
            EXPECT_NEAR (Curve::evaluate (curve.getAudioPoints(), (float) t), c.closedForm (t), 1.0e-6) << c.name << " at " << t;
        }
    }

    Curve straight;
    setSegment (straight, 0, 1.0f);  // a straight segment ignores its bend
    // Were the bend used, 0.3 would give 2 * 0.3 - 0.09 = 0.51.
    EXPECT_NEAR (straight.evaluate (0.3f, false), 0.3f, 1.0e-6f);
}

TEST (Curve, SegmentKindsEqualPositionsAndUnsortedPoints)
{
    Curve curve;
    setPoints (curve, { { 0.6f, 0.2f }, { 0.0f, 0.0f }, { 0.3f, 0.8f }, { 1.0f, 0.4f } });  // sorted by the rebuild
    {
        const juce::ScopedLock sl (curve.points.getLock());
        // setPoints has already rebuilt, so index 1 is the point at 0.3, not the one at 0 that was
        // added second.
        curve.points[1]->curveType = 2;  // an unknown kind from the point at 0.3 up to 0.6
        curve.rebuildPath (0.0f, 1.0f);
    }
    // An unknown kind gives 1 over its segment, its start included, though the point at 0.3 has y
    // = 0.8.
    for (float x : { 0.3f, 0.45f, 0.59f })
        EXPECT_EQ (Curve::evaluate (curve.getAudioPoints(), x), 1.0f) << x;
    EXPECT_NEAR (curve.evaluate (0.6f, false), 0.2f, 1.0e-6f);

    // Two points at the same x: the later one's value counts there.
    setPoints (curve, { { 0.0f, 0.0f }, { 0.5f, 0.2f }, { 0.5f, 0.9f }, { 1.0f, 0.9f } });
    EXPECT_NEAR (curve.evaluate (0.5f, false), 0.9f, 1.0e-6f);
    EXPECT_NEAR (Curve::evaluate (curve.getAudioPoints(), 0.5f), 0.9f, 1.0e-6f);
}

TEST (Curve, ThePathHas500PointsAndAnEmptyCurveSendsNoChange)
{
    Curve curve;
    setSegment (curve, 1, 0.0f);
    int changes = 0;
    // Set after setSegment, whose own rebuild must not be counted.
    curve.onChange = [&] { ++changes; };

    curve.rebuildPath (0.0f, 1.0f);
    const auto path = curve.getPath();
    ASSERT_EQ (path.size(), Curve::pathResolution);
    EXPECT_EQ (changes, 1);
    for (int k : { 0, 1, 250, 499 })
    {
        // The path's x runs in steps of 1/500 and ends at 0.998, and its y is turned upside down:
        // k = 250 has the value 0.25 and the path y 0.75.
        const float x = k / 500.0f;
        EXPECT_NEAR (path[k].x, x, 1.0e-6f);
        EXPECT_NEAR (path[k].y, 1.0f - x * x, 1.0e-5f);
    }

    {
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points.clear();
    }
    curve.rebuildPath (0.0f, 1.0f);
    EXPECT_TRUE (curve.getPath().isEmpty());
    // Still the one call from before: the rebuild without points empties the path but reports
    // nothing.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (curve.evaluate (0.5f, false), 0.0f);
    EXPECT_EQ (Curve::evaluate (curve.getAudioPoints(), 0.5f), 0.0f);
}

TEST (Curve, TheAudioSideReadsThePublishedCopyWithoutWaitingForTheEditor)
{
    Curve curve;
    setPoints (curve, { { 0.0f, 0.25f }, { 1.0f, 0.25f } });

    // The editor holds the point lock mid-edit on its own thread.
    std::promise<void> locked, release;
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points[0]->y = 1.0f;
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();

    // Read on a thread of its own, so that an evaluate stuck on the lock shows as a timeout.
    auto reading = std::async (std::launch::async, [&] { return Curve::evaluate (curve.getAudioPoints(), 0.0f); });
    const bool answered = reading.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    // The editor is released and joined before the first ASSERT, which may leave the function:
    // destroying a thread that is still joinable ends the program.
    release.set_value();
    editor.join();

    ASSERT_TRUE (answered);
    EXPECT_EQ (reading.get(), 0.25f);  // the edit is not published before its rebuild

    curve.rebuildPath (0.0f, 1.0f);
    EXPECT_EQ (Curve::evaluate (curve.getAudioPoints(), 0.0f), 1.0f);
}

TEST (Curve, PointsThatAreNotNumbersNeverReachTheAudioSide)
{
    Curve curve;
    {
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points[0]->y = std::nanf ("");
        curve.points[0]->curve_y = INFINITY;
        curve.points[1]->x = -INFINITY;
        curve.rebuildPath (0.0f, 1.0f);
    }
    // Only the range is asked for, not which value replaces a broken one.
    for (float x : { -1.0f, 0.0f, 0.3f, 1.0f, 2.0f })
    {
        const float value = Curve::evaluate (curve.getAudioPoints(), x);
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << x << " gave " << value;
    }
}
