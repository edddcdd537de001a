/*
 * Checks a list that keeps retired items alive until the copied change count reaches the change
 * they were retired for. The fixture hands its only shared pointers to the list and keeps weak
 * ones, so an expired weak pointer shows that the list has let the item go. One test releases a
 * fresh fixture at a single count per case; the other releases one list repeatedly, with a late
 * item added in between.
 */
#include "framework/dsp/handoff/RetireList.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{
/** Items retired for changes 1, 1, 2 and 4, watched through weak references. */
struct RetiredForChanges
{
    RetireList<std::shared_ptr<int>> list;
    std::vector<std::weak_ptr<int>> watched;

    RetiredForChanges()
    {
        for (const juce::uint32 change : { 1u, 1u, 2u, 4u })
        {
            auto item = std::make_shared<int> ((int) change);
            // The weak reference has to be taken before the move below, which leaves item empty.
            watched.push_back (item);
            list.retire (std::move (item), change);
        }
    }

    std::vector<bool> alive() const
    {
        std::vector<bool> result;
        for (const auto& w : watched)
            result.push_back (! w.expired());
        return result;
    }
};
} // namespace

TEST (RetireList, KeepsEachItemUntilTheCopyHasSeenItsChange)
{
    struct Case
    {
        juce::uint32 copied;
        std::vector<bool> alive;
    };
    const Case cases[] = {
        { 0, { true, true, true, true } },     // the copy has seen nothing yet
        { 1, { false, false, true, true } },
        { 3, { false, false, false, true } },  // a copy may skip changes
        { 4, { false, false, false, false } },
        { 9, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        RetiredForChanges retired;
        retired.list.release (c.copied);
        EXPECT_EQ (retired.alive(), c.alive) << "copied " << c.copied;
        // Freed items must leave the list too: with 1 copied, two of the four remain.
        EXPECT_EQ (retired.list.size(), (size_t) std::count (c.alive.begin(), c.alive.end(), true)) << "copied " << c.copied;
    }
}

TEST (RetireList, ReleasingStepByStepFreesEachItemOnceAndKeepsTheRest)
{
    RetiredForChanges retired;
    retired.list.release (2);
    retired.list.release (1); // an older count frees nothing more and brings nothing back
    EXPECT_EQ (retired.alive(), (std::vector<bool> { false, false, false, true }));

    auto late = std::make_shared<int> (5);
    std::weak_ptr<int> lateWatch = late;
    retired.list.retire (std::move (late), 5);
    // Frees the item retired for change 4 and keeps the one for 5, so one is left.
    retired.list.release (4);
    EXPECT_FALSE (lateWatch.expired());
    EXPECT_EQ (retired.list.size(), 1u);
    retired.list.release (5);
    EXPECT_TRUE (lateWatch.expired());
    EXPECT_EQ (retired.list.size(), 0u);
}
