#include "FilterTestSupport.h"
#include "engines/dsp/UnifiedSVF.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

double feedbackAt (float drive, float resonance, float slope)
{
    auto t = makeConfigured (Topology::unifiedSVF, rate, 1, 1000.0f, resonance, drive, slope);
    return dynamic_cast<UnifiedSVF&> (*t).getFeedback();
}

double gainDb (int mode, float cutoff, float second, float third, float slope, double hz)
{
    auto t = makeConfigured (Topology::unifiedSVF, rate, mode, cutoff, second, third, slope);
    return toDb (sineGain ([&t] (float x) { return t->processSample (x); }, hz, rate, 1.0e-3, 9600, 9600));
}
}

// The drive sets the global feedback over its whole travel: 0.2 to 0.995 for one stage
// (evenly in the loop's lift 1/(1 - m), 2 to 46 dB), the same shape scaled into the
// stable range for longer and more resonant chains.
TEST (UnifiedSVF, DriveSpreadsTheFeedbackOverTheWholeKnob)
{
    EXPECT_NEAR (feedbackAt (0.0f, 0.707f, 12.0f), 0.2, 1.0e-6);
    EXPECT_NEAR (feedbackAt (100.0f, 0.707f, 12.0f), 0.995, 1.0e-6);
    for (float drive = 0.0f; drive < 100.0f; drive += 10.0f)
        EXPECT_NEAR (toDb (1.0 - feedbackAt (drive, 0.707f, 12.0f)) - toDb (1.0 - feedbackAt (drive + 10.0f, 0.707f, 12.0f)),
                     4.408, 0.01) << drive;

    for (float slope : { 12.0f, 24.0f, 96.0f })
        for (float resonance : { 0.707f, 5.0f })
        {
            double previous = 0.0;
            for (float drive = 0.0f; drive <= 100.0f; drive += 10.0f)
            {
                const double m = feedbackAt (drive, resonance, slope);
                EXPECT_GT (m, previous * 1.001) << slope << " " << resonance << " " << drive;
                previous = m;
            }
        }
}

// Each stage is driven by the previous stage's mode output, so the chain's slope is the
// knob's: high-pass mode cuts the bass by about 12 dB per octave per stage.
TEST (UnifiedSVF, ModesCascadeAtTheSlopesRate)
{
    for (float slope : { 12.0f, 24.0f, 48.0f })
    {
        const double octaveDown = gainDb (2, 2000.0f, 0.707f, 0.0f, slope, 500.0) - gainDb (2, 2000.0f, 0.707f, 0.0f, slope, 250.0);
        EXPECT_NEAR (octaveDown, slope, 0.15 * slope) << slope;
        EXPECT_LT (gainDb (2, 2000.0f, 0.707f, 0.0f, slope, 100.0), gainDb (2, 2000.0f, 0.707f, 0.0f, slope, 10000.0) - 3.0 * slope);
    }

    // The shelf group: the whole chain reaches the boost; no feedback there.
    EXPECT_NEAR (gainDb (5, 1000.0f, 9.0f, 0.0f, 48.0f, 25.0), 9.0, 0.3);
    EXPECT_NEAR (gainDb (6, 1000.0f, -6.0f, 0.0f, 36.0f, 18000.0), -6.0, 0.5);
    EXPECT_NEAR (gainDb (7, 1000.0f, 6.0f, 50.0f, 24.0f, 1000.0), 6.0, 0.3);
}

// The whole cutoff travel moves the filter (no cap below the top of the knob).
TEST (UnifiedSVF, CutoffReachesTheTopOfItsRange)
{
    auto lower = makeConfigured (Topology::unifiedSVF, 44100.0, 1, 12000.0f, 0.707f, 0.0f, 24.0f);
    auto upper = makeConfigured (Topology::unifiedSVF, 44100.0, 1, 18000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_GT (upper->getMagnitudeForFrequency (15000.0f, 44100.0f), 2.0 * lower->getMagnitudeForFrequency (15000.0f, 44100.0f));
}
