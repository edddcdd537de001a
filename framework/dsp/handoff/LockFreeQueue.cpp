/*
 * Carries floats between two threads through a ring: juce::AbstractFifo tracks the positions, the
 * vector holds the values.
 */
#include "LockFreeQueue.h"

#include <algorithm>

LockFreeQueue::LockFreeQueue()
{
    setSize (1000);
}

void LockFreeQueue::setSize (int n)
{
    // AbstractFifo keeps one slot free, so a size of 1 could hold nothing.
    n = juce::jmax (2, n);
    fifo.setTotalSize (n);
    buffer.assign ((size_t) n, 0.0f);
}

void LockFreeQueue::write (const float* source, int length) noexcept
{
    if (source == nullptr || length <= 0)
        return;

    const int offered = juce::jmin (length, fifo.getTotalSize() - 1);
    source += length - offered; // keep the newest values

    // With size 1000, room enough and the write position at 990, 30 values go 10 at 990, then 20
    // at 0. The reader sees them once the scope ends, after both copies.
    const auto scope = fifo.write (offered);
    if (scope.blockSize1 > 0)
        std::copy_n (source, scope.blockSize1, buffer.data() + scope.startIndex1);
    if (scope.blockSize2 > 0)
        std::copy_n (source + scope.blockSize1, scope.blockSize2, buffer.data() + scope.startIndex2);
}

int LockFreeQueue::read (float* destination, int n) noexcept
{
    if (destination == nullptr || n <= 0)
        return 0;

    // The slots return to the writer only when the scope ends, after the copies.
    const auto scope = fifo.read (n);
    if (scope.blockSize1 > 0)
        std::copy_n (buffer.data() + scope.startIndex1, scope.blockSize1, destination);
    if (scope.blockSize2 > 0)
        std::copy_n (buffer.data() + scope.startIndex2, scope.blockSize2, destination + scope.blockSize1);
    return scope.blockSize1 + scope.blockSize2;
}
