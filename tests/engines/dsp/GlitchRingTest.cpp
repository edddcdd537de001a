/*
 * Checks the ring on small buffers with hand-computed contents: writing, reading and index
 * wrapping across its end, then the linear fade-out of an old read.
 */
#include "engines/dsp/GlitchRing.h"

#include <gtest/gtest.h>
#include <limits>

TEST (GlitchRing, WritesAroundTheEndAndReadsAcrossIt)
{
    GlitchRing ring;
    ring.allocate (2, 8);
    juce::AudioBuffer<float> mono (1, 6);
    for (int i = 0; i < 6; ++i)
        mono.setSample (0, i, (float) (i + 1));
    ring.write (mono, 0, 6);
    ring.write (mono, 0, 6); // wraps: indices 6, 7, 0, 1, 2, 3 hold 1..6
    EXPECT_EQ (ring.getWriteIndex(), 4);
    EXPECT_EQ (ring.getBuffer().getSample (1, 7), 2.0f); // a mono block fills both channels
    // Halfway between index 7, which holds 2, and index 0, which the second write overwrote with
    // 3.
    EXPECT_EQ (ring.read (0, 7.5f), 2.5f);                 // the last index blends into index 0
    EXPECT_EQ (ring.wrap ((juce::int64) -1), 7);
    EXPECT_EQ (ring.wrap (-0.5f), 7.5f);
    EXPECT_EQ (ring.wrap (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    ring.clear();
    EXPECT_EQ (ring.getWriteIndex(), 0);
}

TEST (GlitchRing, ACrossfadeFadesTheOldReadOutLinearly)
{
    GlitchRing ring;
    ring.allocate (2, 64);
    juce::AudioBuffer<float> ones (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 64);
    // With ones at every index, each sample heard below is the fade's gain alone, wherever it
    // reads.
    ring.write (ones, 0, 64);

    ring.startCrossfade (10.0f, 1.0f, 0.8f, 4);
    std::vector<float> heard;
    while (ring.isCrossfading())
    {
        float left = 0.0f, right = 0.0f;
        ring.addCrossfadeSample (left, right);
        heard.push_back (left);
    }
    // Sample k is 0.8 * (4 - k) / 4, so the fade starts at full gain and its last sample is still
    // above 0.
    const std::vector<float> expected { 0.8f, 0.6f, 0.4f, 0.2f };
    ASSERT_EQ (heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR (heard[i], expected[i], 1.0e-6f) << i;
}
