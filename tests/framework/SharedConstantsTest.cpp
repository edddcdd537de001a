/*
 * Pins the shared mel-scale constants, the frequency range built on them and the data folder
 * locations. Expected mel values come from fixed numbers and from a separate double-precision
 * formula, so an error in the shared functions cannot cancel itself out.
 */
#include "framework/SharedConstants.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
double melReference (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
}

TEST (SharedConstants, MelNumbersFollowTheFormula)
{
    EXPECT_NEAR (melMin, 31.75, 0.01);
    EXPECT_NEAR (melMax, 3816.91, 0.01);
    EXPECT_NEAR (melMid, 858.93, 0.01);
    // The skew puts 800 Hz at one half: (858.93 - 31.75) / (3816.91 - 31.75) is about 0.2185, and
    // 0.2185 to the power 0.45577 is about 0.5.
    EXPECT_NEAR (melSkew, 0.45577088f, 1.0e-6f);
}

TEST (SharedConstants, MelRangePutsEightHundredHertzAtMidTravel)
{
    struct Case { float position; float hz; float tolerance; };
    // Positions outside 0 to 1 must clamp to the end frequencies, so -1 gives 20 Hz and 2 gives
    // 20000 Hz.
    for (auto c : { Case { 0.0f, 20.0f, 0.01f }, Case { 0.5f, 800.0f, 0.05f }, Case { 1.0f, 20000.0f, 0.5f },
                    Case { -1.0f, 20.0f, 0.01f }, Case { 2.0f, 20000.0f, 0.5f } })
        EXPECT_NEAR (melFrequencyRange.convertFrom0to1 (c.position), c.hz, c.tolerance) << c.position;

    // The opposite direction clamps as well: 10 Hz lies below the range and 22050 Hz above it.
    EXPECT_FLOAT_EQ (melFrequencyRange.convertTo0to1 (10.0f), 0.0f);
    EXPECT_FLOAT_EQ (melFrequencyRange.convertTo0to1 (22050.0f), 1.0f);
    EXPECT_FLOAT_EQ (melFrequencyRange.interval, 0.1f);
}

TEST (SharedConstants, MelFunctionsAreInverseAndMatchAnIndependentMelScale)
{
    for (float p = 0.0f; p <= 1.0f; p += 0.05f)
    {
        const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, p);
        EXPECT_NEAR (convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz), p, 1.0e-4f);

        // position = ((m(hz) - m(20)) / (m(20000) - m(20)))^skew, written out independently
        const double linear = (melReference (hz) - melReference (20.0)) / (melReference (20000.0) - melReference (20.0));
        EXPECT_NEAR (std::pow (linear, 0.45577088), p, 1.0e-4);
    }
}

TEST (SharedConstants, DataFoldersFollowTheMovedRootsAndFixedSubPaths)
{
    // Both environment variables must hold the absolute root paths when the test runs, as the
    // comparison is on the full path text.
    EXPECT_EQ (userDataFolder.getFullPathName(), juce::String (std::getenv ("SHARDLOOM_USER_DATA")));
    EXPECT_EQ (sharedDataFolder.getFullPathName(), juce::String (std::getenv ("SHARDLOOM_SHARED_DATA")));
    EXPECT_EQ (userSettingsFolder, userDataFolder.getChildFile ("Settings"));
    EXPECT_EQ (userMidiMapsFolder, userDataFolder.getChildFile ("Midi Maps"));
    EXPECT_EQ (sharedPresetsFolder, sharedDataFolder.getChildFile ("Presets"));
    EXPECT_TRUE (isSharedDataFolderWritable());
    EXPECT_EQ (audioFileExtensions.joinIntoString (" "), ".wav .aif .aiff .flac .mp3");
    EXPECT_EQ (imageFileExtensions.joinIntoString (" "), ".jpg .jpeg .png");
}
