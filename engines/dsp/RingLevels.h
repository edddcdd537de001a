#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

/** The levels of a ring's first channel as the glitch ring publishes them for the editor: the
    sum of squares of each block of `blockSize` samples, re-summed by the audio thread for every
    block a write touches. The editor reads these sums, never the ring's samples, which the audio
    thread may be writing at that moment. A sum may be one write old, never torn. */
class RingLevels
{
public:
    static constexpr int blockSize = 32;

    /** Room for a ring of `capacity` samples, every sum 0 (not on the audio thread). */
    void allocate (int capacity);
    /** Every sum 0, as for a silent ring. */
    void clear() noexcept;

    /** Re-sums the blocks that hold the `count` samples from ring index `first` on (across the
        ring's end) from `samples`, the ring's channel. Audio thread; never allocates. */
    void publish (const float* samples, int first, int count) noexcept;

    /** The sum of squares of `count` samples from ring index `first` on, across the ring's end:
        the blocks the range covers whole at their published sums, a block it covers in part by
        the share of it the range covers. Any thread. */
    double sumOfSquares (int first, int count) const noexcept;

    int getCapacity() const noexcept { return capacity; }

private:
    double sumOf (int block) const noexcept { return sums[(size_t) block].load (std::memory_order_relaxed); }
    int lengthOf (int block) const noexcept { return juce::jmin (blockSize, capacity - block * blockSize); }

    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread must not lock");
    std::unique_ptr<std::atomic<double>[]> sums;
    int capacity = 0, numBlocks = 0;
};
