/*
 * Checks a bounded queue of floats on one thread, by filling it past its limit to pin which values
 * are kept, and across two threads, by reading while another thread writes. The data are rising
 * sequences, so a value read back shows which written position it came from. The tests that
 * overfill the queue rely on its default size, which has room for 999 unread values.
 */
#include "framework/dsp/handoff/LockFreeQueue.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
std::vector<float> ramp (int n, float start = 0.0f)
{
    std::vector<float> values ((size_t) n);
    std::iota (values.begin(), values.end(), start);
    return values;
}
} // namespace

TEST (LockFreeQueue, AFullQueueKeepsTheNewestOfferedValuesThatFit)
{
    LockFreeQueue queue;
    const auto many = ramp (1500);
    queue.write (many.data(), 1500);
    ASSERT_EQ (queue.getNumReady(), 999);
    std::vector<float> out (999);
    EXPECT_EQ (queue.read (out.data(), 999), 999);
    EXPECT_EQ (out.front(), 501.0f); // the oldest 501 were never offered
    EXPECT_EQ (out.back(), 1499.0f);
}

TEST (LockFreeQueue, ALaggingReaderLosesTheNewestValues)
{
    LockFreeQueue queue;
    const auto first = ramp (995);
    queue.write (first.data(), 995);
    const auto more = ramp (10, 5000.0f);
    // Only 999 - 995 = 4 places are left, so 5000 to 5003 go in and 5004 to 5009 are dropped.
    queue.write (more.data(), 10);
    EXPECT_EQ (queue.getNumReady(), 999);

    std::vector<float> out (2000, -1.0f);
    EXPECT_EQ (queue.read (out.data(), 2000), 999); // asks for more than is ready
    EXPECT_EQ (out[995], 5000.0f);
    EXPECT_EQ (out[998], 5003.0f);
    EXPECT_EQ (out[999], -1.0f);
}

TEST (LockFreeQueue, ResizingEmptiesAndBadArgumentsAreHarmless)
{
    LockFreeQueue queue;
    const auto values = ramp (50);
    queue.write (values.data(), 50);
    queue.setSize (100);
    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_EQ (queue.getSize(), 100);
    queue.write (nullptr, 10);
    queue.write (values.data(), -3);
    float out[4];
    EXPECT_EQ (queue.read (out, 0), 0);
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, OneWriterAndOneReaderSeeTheValuesInOrder)
{
    LockFreeQueue queue;
    queue.setSize (64);
    constexpr int total = 200000;
    std::thread writer ([&]
    {
        float next = 0.0f;
        while (next < (float) total)
        {
            // Waiting for room for a whole block keeps values from being dropped; only this thread
            // fills the queue, so the space cannot shrink before the write.
            if (queue.getFifo().getFreeSpace() >= 7)
            {
                float block[7];
                for (auto& v : block) v = next++;
                queue.write (block, 7);
            }
        }
    });

    float expected = 0.0f;
    float chunk[16];
    // The writer sends whole blocks of 7, so 200000 - 200000 % 7 = 199997 values are sure to
    // arrive.
    while (expected < (float) (total - total % 7))
    {
        const int got = queue.read (chunk, 16);
        for (int i = 0; i < got; ++i)
            ASSERT_EQ (chunk[i], expected++);
    }
    writer.join();
}
