/*
 * Builds the step residuals once per process and reads them back with linear interpolation. A
 * Blackman-windowed sinc is turned into a minimum-phase impulse through its cepstrum, the
 * impulse's running sum becomes a step, and what that step still lacks of 1 is the master
 * residual. Each table is the master stretched to a length inversely proportional to its cutoff,
 * so a narrower band gets a longer table. The first caller pays for the work, since the master and
 * the set are both function-local statics.
 */
#include "modulation/dsp/BlepTables.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;
constexpr double pi = 3.14159265358979323846;
constexpr int n = BlepTableSet::masterLength;

// Direct transforms: 161 points is not a power of two, and this runs once per process.
Spectrum directDft (const Spectrum& input)
{
    const auto size = input.size();
    Spectrum output (size);
    // The modulo keeps the angle within one turn, where rounding costs least; with 161 points the
    // product would otherwise grow to 160 * 160 = 25600.
    for (size_t k = 0; k < size; ++k)
        for (size_t m = 0; m < size; ++m)
            output[k] += input[m] * std::polar (1.0, -2.0 * pi * (double) ((k * m) % size) / (double) size);
    return output;
}

// Conjugating before and after the forward transform reverses the sign of its exponent, and
// dividing by the size makes a round trip return its input.
Spectrum directInverseDft (const Spectrum& input)
{
    Spectrum conjugated (input.size());
    std::transform (input.begin(), input.end(), conjugated.begin(), [] (Complex c) { return std::conj (c); });
    auto output = directDft (conjugated);
    for (auto& value : output)
        value = std::conj (value) / (double) input.size();
    return output;
}

std::vector<double> windowedSinc()
{
    std::vector<double> samples ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Runs from 9 at i = 0 through exactly 0 at i = 80 to -9 at i = 160, so the centre sample
        // needs the limit 1 in place of 0 / 0.
        const double x = 9.0 - 18.0 * i / (n - 1);  // 0.9 of the 10 zero crossings each side
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double blackman = 0.42 - 0.5 * std::cos (2.0 * pi * i / (n - 1)) + 0.08 * std::cos (4.0 * pi * i / (n - 1));
        samples[(size_t) i] = sinc * blackman;
    }
    return samples;
}

Spectrum realCepstrum (const std::vector<double>& signal)
{
    auto spectrum = directDft (Spectrum (signal.begin(), signal.end()));
    for (auto& bin : spectrum)
        bin = std::log (std::max (std::abs (bin), 1.0e-30));  // guard exact zeros of the magnitude
    auto cepstrum = directInverseDft (spectrum);
    // The log magnitude of a real signal is symmetric, so the imaginary parts here are only
    // rounding.
    for (auto& value : cepstrum)
        value = value.real();
    return cepstrum;
}

/** Folds the real cepstrum onto positive quefrencies: the impulse with the same magnitude
    response and all of its energy as early as possible. */
std::vector<double> makeMinimumPhase (const Spectrum& cepstrum)
{
    const auto size = cepstrum.size();
    Spectrum folded (size);
    folded[0] = cepstrum[0];
    // With 161 entries, 1 to 80 are doubled and 81 to 160 stay zero. Only an even size has a
    // middle entry that is its own mirror and is kept undoubled.
    for (size_t m = 1; m < (size + 1) / 2; ++m)
        folded[m] = 2.0 * cepstrum[m];
    if (size % 2 == 0)
        folded[size / 2] = cepstrum[size / 2];

    auto spectrum = directDft (folded);
    for (auto& bin : spectrum)
        bin = std::exp (bin);

    const auto impulse = directInverseDft (spectrum);
    std::vector<double> real (size);
    std::transform (impulse.begin(), impulse.end(), real.begin(), [] (Complex c) { return c.real(); });
    return real;
}

std::array<float, n> buildMasterStepResidual()
{
    const auto impulse = makeMinimumPhase (realCepstrum (windowedSinc()));

    std::vector<double> integral ((size_t) n);
    double sum = 0.0;
    for (size_t i = 0; i < (size_t) n; ++i)
        integral[i] = sum += impulse[i];

    std::array<float, n> residual {};
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        const double step = integral[i] / sum;
        // The added integral[0] / sum makes the first entry 1. The last entry is then that same
        // offset, not 0, because the step ends at 1.
        residual[i] = (float) (1.0 + integral[0] / sum - step);
    }
    return residual;
}

/** Stretches the master over 80.5 / cutoff entries and fades out the last tenth. */
void resampleStepResidual (BlepTable& table, float cutoff)
{
    const auto& master = BlepTableSet::getMasterStepResidual();
    // The floor only keeps a zero cutoff from dividing by zero; the narrowest table (0.000875) lies below 0.001.
    const float clamped = std::clamp (cutoff, 1.0e-4f, 1.0f);
    // Cutoff 0.9 gives 161 / 1.8, cut to 89 entries; 0.45 gives 178.
    const int length = std::max (1, (int) ((float) n / (clamped * 0.5f * 4.0f)));

    table.step = std::make_unique<float[]> ((size_t) length);
    table.length = length;

    for (int j = 0; j < length; ++j)
    {
        const double x = (double) j * n / length;
        const int k = (int) x;
        const double f = x - k;
        // In a table longer than the master the last positions pass 160, where k is already the
        // final entry, so the neighbour index is held at n - 1.
        table.step[(size_t) j] = (float) ((1.0 - f) * master[(size_t) k] + f * master[(size_t) std::min (k + 1, n - 1)]);
    }

    // For 89 entries the fade starts at 80 and its weights fall from 1 to 1/9.
    const int fadeStart = (int) (0.9f * (float) length);
    for (int j = fadeStart; j < length; ++j)
        table.step[(size_t) j] *= 1.0f - (float) (j - fadeStart) / (float) (length - fadeStart);
}
} // namespace

const std::array<float, BlepTableSet::numTables> BlepTableSet::cutoffs {
    0.9f, 0.45f, 0.225f, 0.112f, 0.056f, 0.028f, 0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f
};

float BlepTable::readAt (float position) const noexcept
{
    // Stopping at length - 2 lets position length - 1 read the last entry with weight 1; a
    // single-entry table yields that entry.
    const int j = std::clamp ((int) position, 0, std::max (length - 2, 0));
    const int next = std::min (j + 1, length - 1);
    return step[(size_t) j] + (step[(size_t) next] - step[(size_t) j]) * (position - (float) j);
}

const std::array<float, BlepTableSet::masterLength>& BlepTableSet::getMasterStepResidual()
{
    static const auto master = buildMasterStepResidual();
    return master;
}

const BlepTableSet& BlepTableSet::getInstance()
{
    static const BlepTableSet set = []
    {
        BlepTableSet built;
        built.build();
        return built;
    }();
    return set;
}

void BlepTableSet::build()
{
    for (int i = 0; i < numTables; ++i)
        resampleStepResidual (tables[(size_t) i], cutoffs[(size_t) i]);
}
