#include "RingLevels.h"

namespace
{
/** The sum of squares of `count` samples, in four independent chains (one chain of dependent
    additions waits for each before the next). */
double sumOfSquaresOf (const float* v, int count) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        s0 += (double) v[i] * v[i];
        s1 += (double) v[i + 1] * v[i + 1];
        s2 += (double) v[i + 2] * v[i + 2];
        s3 += (double) v[i + 3] * v[i + 3];
    }
    for (; i < count; ++i)
        s0 += (double) v[i] * v[i];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

void RingLevels::allocate (int newCapacity)
{
    capacity = juce::jmax (0, newCapacity);
    numBlocks = (capacity + blockSize - 1) / blockSize;
    sums.reset (new std::atomic<double>[(size_t) numBlocks]);
    clear();
}

void RingLevels::clear() noexcept
{
    for (int b = 0; b < numBlocks; ++b)
        sums[(size_t) b].store (0.0, std::memory_order_relaxed);
}

void RingLevels::publish (const float* samples, int first, int count) noexcept
{
    if (samples == nullptr || numBlocks == 0 || count <= 0 || first < 0 || first >= capacity)
        return;
    // Whole blocks, also where the write covered only part of one: the rest of it holds what
    // an earlier write left there.
    for (int index = first, left = juce::jmin (count, capacity); left > 0;)
    {
        const int block = index / blockSize;
        const int length = lengthOf (block);
        sums[(size_t) block].store (sumOfSquaresOf (samples + block * blockSize, length), std::memory_order_relaxed);
        const int run = juce::jmin (left, block * blockSize + length - index);
        index += run;
        left -= run;
        if (index == capacity)
            index = 0;
    }
}

double RingLevels::sumOfSquares (int first, int count) const noexcept
{
    if (numBlocks == 0 || first < 0 || first >= capacity)
        return 0.0;
    double sum = 0.0;
    for (int index = first; count > 0;)
    {
        const int block = index / blockSize;
        const int length = lengthOf (block);
        const int run = juce::jmin (count, length - (index - block * blockSize));
        sum += run == length ? sumOf (block) : sumOf (block) * run / length;
        index += run;
        count -= run;
        if (index == capacity)
            index = 0;
    }
    return sum;
}
