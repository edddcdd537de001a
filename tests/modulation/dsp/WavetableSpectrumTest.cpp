/*
 * Compares rendered wavetable rows with references worked out here: DFT bins, a Fourier series
 * summed term by term, and a phase-distorted sine. highestBin and keptFraction restate the
 * renderer's band limits and tapers, so a change to those must be made here too. The sets are
 * rendered at first use and only read afterwards, so the tests can run in any order.
 */
#include "modulation/dsp/WavetableRendering.h"
#include "SpectrumProbe.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numeric>

namespace
{
constexpr int size = WavetableRendering::frameSize;
constexpr int nyquist = size / 2;
constexpr int middleFrame = WavetableRendering::numMorphFrames / 2;
constexpr double pi = 3.14159265358979323846;

/** The six algorithmic sets, rendered once for all tests of this file. */
const WavetableGrid& algorithmicSet (int waveType)
{
    static const auto sets = []
    {
        std::vector<WavetableGrid> rendered (WavetableRendering::numAlgorithmicTypes);
        for (int type = 0; type < (int) rendered.size(); ++type)
        {
            WavetableRendering::renderAlgorithmicTable (rendered[(size_t) type], type);
            rendered[(size_t) type].ready = true;
        }
        return rendered;
    }();
    return sets[(size_t) waveType];
}

/** Highest bin a band may hold: 1023 for band 0, else 1024 >> b plus its taper. */
int highestBin (int band)
{
    if (band == 0)
        return nyquist - 1;
    const int lastFull = nyquist >> band;
    // The taper reaches 0 at lastFull + width, hence the -1. Band 2 has lastFull 256 and width 128
    // cut to 64, which gives 319; band 10 has lastFull 1 and width 0 raised to 4, which gives 4.
    return lastFull + std::clamp (lastFull / 2, 4, 64) - 1;
}

/** Fraction of harmonic k that band b keeps: the top-octave roll-off of band 0 times the band's taper. */
double keptFraction (int band, int k)
{
    auto taper = [] (double x) { return 0.5 * (1.0 + std::cos (pi * x)); };
    // Half a cosine wave leads from 1 at harmonic 512 down to 0 at 1024, with 0.5 at 768.
    double kept = k >= nyquist ? 0.0 : (k < 512 ? 1.0 : taper ((k - 512) / 512.0));
    if (band > 0)
    {
        const int lastFull = nyquist >> band;
        const int width = std::clamp (lastFull / 2, 4, 64);
        // In band 1 both tapers overlap: harmonic 544 keeps about 0.99 from the first and 0.5 from
        // this one, together about 0.495. From band 2 on, the highest bin is below 512 and only
        // this taper acts.
        kept *= k <= lastFull ? 1.0 : (k < lastFull + width ? taper ((double) (k - lastFull) / width) : 0.0);
    }
    return kept;
}

/** Sine coefficient of harmonic k in the Fourier series of each shape (phase 0 at sample 0). */
double fourierSineCoefficient (int waveType, int k)
{
    // The alternating sign puts the jump of both saws at half a cycle, so they pass through 0 at
    // sample 0.
    const double sign = k % 2 == 1 ? 1.0 : -1.0;
    switch (waveType)
    {
        case 0: return k == 1 ? 1.0 : 0.0;
        case 1: return -2.0 / (pi * k) * sign;                          // falling saw -phi / pi
        case 2: return 2.0 / (pi * k) * sign;                           // rising saw phi / pi
        // Triangle: odd harmonics with alternating sign, so k = 1, 3 and 5 give about 0.811,
        // -0.090 and 0.032.
        case 3: return k % 2 == 1 ? 8.0 / (pi * pi * k * k) * (((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0) : 0.0;
        case 4: return k % 2 == 1 ? 4.0 / (pi * k) : 0.0;               // square
        default: return 0.0;
    }
}

// Gives the largest error of any single sample, so one bad sample is enough to fail. The series is
// weighted like the band, since a plain cut-off sum would differ in the taper.
float maxDifferenceFromFourierSeries (const float* row, int waveType, int band)
{
    float worst = 0.0f;
    for (int s = 0; s < size; ++s)
    {
        double reference = 0.0;
        for (int k = 1; k <= highestBin (band); ++k)
            reference += keptFraction (band, k) * fourierSineCoefficient (waveType, k) * std::sin (2.0 * pi * k * s / size);
        worst = std::max (worst, (float) std::abs (reference - row[s]));
    }
    return worst;
}
} // namespace

TEST (WavetableSpectrum, EveryBandOfEveryFrameStaysBelowItsLimit)
{
    for (int type = 0; type < WavetableRendering::numAlgorithmicTypes; ++type)
    {
        const auto& set = algorithmicSet (type);
        ASSERT_EQ (set.numFrames, WavetableRendering::numMorphFrames);
        ASSERT_EQ (set.frameSize, size);

        for (int frame : { 0, 13, middleFrame, 47, WavetableRendering::numMorphFrames - 1 })
        {
            const auto bandZero = spectrumprobe::spectrumOf (set.getRow (0, frame), size);

            for (int band = 0; band < WavetableGrid::numOctaves; ++band)
            {
                const auto bins = spectrumprobe::spectrumOf (set.getRow (band, frame), size);
                // Bins are not scaled by the size: a sine of amplitude 1 has 1024 in bin 1, so its
                // floor is about 0.103, an amplitude of about 0.0001. The fixed part keeps the
                // limit above 0 when the fundamental is weak.
                const float floor = 1.0e-4f * std::abs (bandZero[1]) + 1.0e-3f;
                SCOPED_TRACE (testing::Message() << "type " << type << " frame " << frame << " band " << band);

                EXPECT_LT (std::abs (bins[0]), floor);
                EXPECT_LT (std::abs (bins[nyquist]), floor);
                // Empty for band 0, whose highest bin is 1023; the Nyquist bin is checked above.
                for (int k = highestBin (band) + 1; k < nyquist; ++k)
                    ASSERT_LT (std::abs (bins[(size_t) k]), floor) << "bin " << k;

                // Below the taper a band keeps band 0's harmonics untouched.
                const int lastFull = band == 0 ? 511 : nyquist >> band;
                // The complex difference is taken, so a shifted phase fails as well as a changed
                // amplitude.
                for (int k = 1; k <= lastFull; ++k)
                    ASSERT_LT (std::abs (bins[(size_t) k] - bandZero[(size_t) k]), floor) << "bin " << k;
            }
        }
    }
}

TEST (WavetableSpectrum, UnwarpedShapesMatchTheirFourierSeries)
{
    struct Case { int waveType; int band; float tolerance; };
    // Tolerances shrink as a band holds fewer harmonics: the falling saw is allowed 0.025 in band
    // 2 but 5.0e-6 in band 10, which ends at harmonic 4.
    const Case cases[] = {
        { 0, 0, 1.0e-6f }, { 0, 10, 1.0e-6f },
        { 1, 2, 0.025f }, { 1, 5, 5.0e-4f }, { 1, 10, 5.0e-6f },
        { 2, 3, 8.0e-3f }, { 2, 8, 2.0e-5f },
        { 3, 2, 1.5e-4f }, { 3, 6, 1.0e-5f },
        { 4, 2, 0.025f }, { 4, 5, 5.0e-4f }, { 4, 10, 5.0e-6f },
    };

    for (const auto& c : cases)
    {
        const float difference = maxDifferenceFromFourierSeries (algorithmicSet (c.waveType).getRow (c.band, middleFrame), c.waveType, c.band);
        EXPECT_LT (difference, c.tolerance) << "type " << c.waveType << " band " << c.band;
    }
}

TEST (WavetableSpectrum, OuterFramesAreThePhaseDistortedSineWithoutItsMean)
{
    const auto& sine = algorithmicSet (0);

    for (auto [frame, warp] : { std::pair { 0, -1.0 }, std::pair { middleFrame, 0.0 }, std::pair { 64, 1.0 } })
    {
        std::vector<double> distorted (size);
        for (int s = 0; s < size; ++s)
            distorted[(size_t) s] = std::sin (2.0 * pi * s / size + warp * std::cos (2.0 * pi * s / size));
        // The distortion moves the mean to about 0.44 for warp 1 and -0.44 for warp -1, while a
        // rendered row has nothing in bin 0.
        const double mean = std::accumulate (distorted.begin(), distorted.end(), 0.0) / size;

        // Band 4 keeps 64 harmonics whole, and those of this sine fade so fast that the band limit
        // takes nothing noticeable away.
        for (int s = 0; s < size; ++s)
            ASSERT_NEAR (sine.getRow (4, frame)[s], distorted[(size_t) s] - mean, 2.0e-5) << frame << " " << s;
    }
}

TEST (WavetableSpectrum, NoiseIsBandLimitedAndDiffersBetweenFrames)
{
    const auto& noise = algorithmicSet (5);
    auto rms = [] (const float* row)
    {
        double sum = 0.0;
        for (int s = 0; s < size; ++s)
            sum += row[s] * row[s];
        return std::sqrt (sum / size);
    };

    // Band 10 keeps four harmonics at most, so it only has to be non-silent, while the full band
    // must reach a real level.
    EXPECT_GT (rms (noise.getRow (0, 0)), 0.3);
    EXPECT_GT (rms (noise.getRow (10, 0)), 0.0);
    EXPECT_FALSE (std::equal (noise.getRow (0, 0), noise.getRow (0, 0) + size, noise.getRow (0, 1)));
}
