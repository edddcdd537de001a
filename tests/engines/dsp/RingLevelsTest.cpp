#include "engines/dsp/GlitchRing.h"
#include "engines/dsp/RingLevels.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A ring of `capacity` samples written piece by piece as the glitch ring writes it, with the
    levels published after every write, and its sums of squares worked out sample by sample. */
struct PublishedRing
{
    explicit PublishedRing (int size) : capacity (size), samples ((size_t) size) { levels.allocate (size); }

    void record (int count, juce::Random& random)
    {
        for (int i = 0; i < count; ++i)
            samples[(size_t) ((head + i) % capacity)] = random.nextFloat() * 2.0f - 1.0f;
        levels.publish (samples.data(), head, count);
        head = (head + count) % capacity;
    }

    double direct (int first, int count) const
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const float v = samples[(size_t) ((first + i) % capacity)];
            sum += (double) v * v;
        }
        return sum;
    }

    const int capacity;
    std::vector<float> samples;
    int head = 0;
    RingLevels levels;
};

struct Range
{
    int first, count;
};
} // namespace

TEST (RingLevels, SumsFollowTheRingAsItIsWritten)
{
    // The ring's length is no multiple of the block (its last block holds 8 samples); writes are
    // short and long, start and end mid-block, run across the wrap and lap the ring.
    PublishedRing ring (1000);
    juce::Random random (5);
    // Ranges of whole blocks, also the short last one and across the wrap: their direct sums.
    const std::vector<Range> whole { { 0, 1000 }, { 32, 64 }, { 960, 40 }, { 992, 40 }, { 64, 0 } };
    // Ranges with part blocks: between the sums of the blocks inside and of the blocks touched.
    struct Partial
    {
        Range range, inside, touched;
    };
    const std::vector<Partial> partial {
        { { 5, 64 }, { 32, 32 }, { 0, 96 } },
        { { 31, 33 }, { 32, 32 }, { 0, 64 } },
        { { 999, 1 }, { 0, 0 }, { 992, 8 } },
        { { 950, 120 }, { 960, 104 }, { 928, 168 } },
        { { 300, 999 }, { 320, 968 }, { 288, 1032 } },
    };
    const auto expectSums = [&] (const char* when)
    {
        for (const auto& r : whole)
            EXPECT_NEAR (ring.levels.sumOfSquares (r.first, r.count), ring.direct (r.first, r.count), 1e-9)
                << when << " " << r.first << "+" << r.count;
        for (const auto& p : partial)
        {
            const double sum = ring.levels.sumOfSquares (p.range.first, p.range.count);
            EXPECT_GE (sum, ring.direct (p.inside.first, p.inside.count) - 1e-9) << when << " " << p.range.first;
            EXPECT_LE (sum, ring.direct (p.touched.first, p.touched.count) + 1e-9) << when << " " << p.range.first;
        }
    };

    EXPECT_EQ (ring.levels.sumOfSquares (0, 1000), 0.0) << "silent before any write";
    for (int count : { 1000, 7, 130, 45, 900, 1000, 995, 3017 })
    {
        ring.record (count, random);
        expectSums ("written");
    }
    ring.levels.clear();
    EXPECT_EQ (ring.levels.sumOfSquares (0, 1000), 0.0) << "silent after a clear";
}

TEST (RingLevels, ARangeOfOneLevelHasThatLevelWhereverItStarts)
{
    // A part block counts by the share of it the range covers: exact where the block is even.
    PublishedRing ring (1000);
    for (int i = 0; i < ring.capacity; ++i)
        ring.samples[(size_t) i] = i % 2 == 0 ? 0.5f : -0.5f;
    ring.levels.publish (ring.samples.data(), 0, ring.capacity);
    for (const auto& r : { Range { 5, 64 }, Range { 31, 33 }, Range { 999, 1 }, Range { 950, 120 }, Range { 300, 999 } })
        EXPECT_NEAR (ring.levels.sumOfSquares (r.first, r.count), 0.25 * r.count, 1e-9) << r.first << "+" << r.count;
    // Outside the ring or with no ring: nothing.
    EXPECT_EQ (ring.levels.sumOfSquares (-1, 10), 0.0);
    EXPECT_EQ (ring.levels.sumOfSquares (1000, 10), 0.0);
    EXPECT_EQ (RingLevels().sumOfSquares (0, 10), 0.0);
}

TEST (RingLevels, TheGlitchRingPublishesTheLevelsOfItsFirstChannel)
{
    GlitchRing ring;
    ring.allocate (2, 100);
    juce::AudioBuffer<float> block (2, 150);
    for (int i = 0; i < 150; ++i)
    {
        block.setSample (0, i, 0.25f);
        block.setSample (1, i, 1.0f);
    }
    ring.write (block, 0, 30);
    EXPECT_NEAR (ring.getLevels().sumOfSquares (0, 100), 30 * 0.0625, 1e-12);
    ring.write (block, 0, 150); // longer than the ring: the newest 100 samples
    EXPECT_NEAR (ring.getLevels().sumOfSquares (0, 100), 100 * 0.0625, 1e-12);
    ring.clear();
    EXPECT_EQ (ring.getLevels().sumOfSquares (0, 100), 0.0);
}
