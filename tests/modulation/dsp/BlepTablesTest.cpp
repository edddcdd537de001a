#include "modulation/dsp/BlepTables.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <numeric>

namespace
{
constexpr int n = BlepTableSet::masterLength;
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** The impulse whose running sum the master residual is: -(r_i - r_(i-1)), first value r_(n-1). */
std::vector<float> impulseOfMaster()
{
    const auto& residual = BlepTableSet::getMasterStepResidual();
    std::vector<float> impulse ((size_t) n);
    impulse[0] = residual[(size_t) n - 1];
    for (size_t i = 1; i < (size_t) n; ++i)
        impulse[i] = residual[i - 1] - residual[i];
    return impulse;
}

/** Windowed sinc written out independently: 161 points over -9..9 crossings, Blackman window. */
std::vector<float> referenceWindowedSinc()
{
    std::vector<float> sinc ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double x = 9.0 * (1.0 - 2.0 * i / 160.0);
        const double window = 0.42 - 0.5 * std::cos (twoPi * i / 160.0)
                                   + 0.08 * std::cos (2.0 * twoPi * i / 160.0);
        sinc[(size_t) i] = (float) (window * (x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x)));
    }
    return sinc;
}

/** |sum_m x_m e^(-i w m)| at w = 2 pi k / 161, normalised to 1 at DC: at these frequencies a
    cepstral minimum-phase version of a 161-point impulse keeps its magnitude exactly. */
std::vector<double> normalisedMagnitude (const std::vector<float>& impulse)
{
    std::vector<double> magnitude ((size_t) n / 2 + 1);
    for (size_t k = 0; k < magnitude.size(); ++k)
    {
        std::complex<double> sum;
        for (size_t m = 0; m < impulse.size(); ++m)
            sum += (double) impulse[m] * std::polar (1.0, -twoPi * (double) (k * m) / n);
        magnitude[k] = std::abs (sum);
    }
    const auto dc = magnitude[0];
    for (auto& value : magnitude)
        value /= dc;
    return magnitude;
}

float energyOfFirst (const std::vector<float>& impulse, int count)
{
    const auto total = std::inner_product (impulse.begin(), impulse.end(), impulse.begin(), 0.0f);
    return std::inner_product (impulse.begin(), impulse.begin() + count, impulse.begin(), 0.0f) / total;
}
} // namespace

TEST (BlepTables, MasterResidualIsAMinimumPhaseStepWithTheWindowedSincsMagnitude)
{
    const auto& master = BlepTableSet::getMasterStepResidual();
    EXPECT_NEAR (master.front(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (master.back(), 0.0f, 1.0e-3f);

    const auto impulse = impulseOfMaster();
    const auto sinc = referenceWindowedSinc();
    const auto minimumPhase = normalisedMagnitude (impulse);
    const auto reference = normalisedMagnitude (sinc);

    for (size_t k = 0; k < reference.size(); ++k)
        EXPECT_NEAR (minimumPhase[k], reference[k], 2.0e-5) << "bin " << k;

    // Minimum phase: of all impulses with this magnitude, its energy arrives earliest.
    for (int count : { 5, 10, 20, 40, 80 })
        EXPECT_GT (energyOfFirst (impulse, count), energyOfFirst (sinc, count)) << count;
}

TEST (BlepTables, TablesHaveTheirLengthsStartAtOneAndFadeToZero)
{
    const auto& tables = BlepTableSet::getInstance();
    const int lengths[] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 92000 };
    const int fadeStarts[] = { 80, 160, 321, 646, 1293, 2587, 5175, 10350, 20700, 41400, 82800 };

    for (int i = 0; i < BlepTableSet::numTables; ++i)
    {
        const auto& table = tables[i];
        ASSERT_EQ (table.length, lengths[i]) << "table " << i;
        EXPECT_NEAR (table.step[0], 1.0f, 1.0e-5f) << "table " << i;

        // The last entry is its unfaded value (the master read at that position) over L - b.
        const auto& master = BlepTableSet::getMasterStepResidual();
        const double x = (double) (table.length - 1) * n / table.length;
        const double unfaded = master[(size_t) x] + (x - std::floor (x)) * (master[std::min ((size_t) x + 1, master.size() - 1)] - master[(size_t) x]);
        EXPECT_NEAR (table.step[(size_t) table.length - 1], unfaded / (table.length - fadeStarts[i]), 1.0e-6) << "table " << i;
        EXPECT_LT (std::abs (table.step[(size_t) table.length - 1]), 1.0e-3f);
    }

    // A narrower band stretches the same residual: table i + 1 at 2j is table i at j.
    for (int j = 0; j < 80; ++j)
        EXPECT_NEAR (tables[1].step[(size_t) (2 * j)], tables[0].step[(size_t) j], 1.0e-6f) << j;
}

TEST (BlepTables, BuildingAgainGivesTheSameTables)
{
    BlepTableSet again;
    again.build();
    const auto& shared = BlepTableSet::getInstance();

    for (int i = 0; i < BlepTableSet::numTables; ++i)
    {
        ASSERT_EQ (again[i].length, shared[i].length);
        EXPECT_TRUE (std::equal (again[i].step.get(), again[i].step.get() + again[i].length, shared[i].step.get())) << i;
    }
}

TEST (BlepTables, ReadingInterpolatesLinearlyAndStaysInside)
{
    const auto& table = BlepTableSet::getInstance()[0];
    EXPECT_FLOAT_EQ (table.readAt (2.5f), 0.5f * (table.step[2] + table.step[3]));
    EXPECT_TRUE (std::isfinite (table.readAt ((float) table.length + 10.0f)));
}
