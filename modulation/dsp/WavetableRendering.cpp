#include "modulation/dsp/WavetableRendering.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int size = WavetableRendering::frameSize;
constexpr int nyquistBin = size / 2;
constexpr int fftOrder = 11;
static_assert (1 << fftOrder == size);

double wrapPhase (double phase)
{
    const auto wrapped = std::fmod (phase, twoPi);
    return wrapped < 0.0 ? wrapped + twoPi : wrapped;
}

double raisedCosine (double position) { return 0.5 * (1.0 + std::cos (pi * position)); }

//==============================================================================
/** Band limiting of one 2048-sample cycle: forward FFT, a weight per bin 0..1024, inverse. */
class BandFilter
{
public:
    template <typename BinWeight>
    void apply (const float* source, float* destination, BinWeight&& weightOfBin)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (source, source + size, work.begin());
        fft.performRealOnlyForwardTransform (work.data());

        for (int bin = 0; bin <= nyquistBin; ++bin)
        {
            const auto weight = (float) weightOfBin (bin);
            work[(size_t) (2 * bin)] *= weight;
            work[(size_t) (2 * bin + 1)] *= weight;
        }

        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + size, destination);
    }

private:
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> work = std::vector<float> ((size_t) (2 * size), 0.0f);
};

/** Band 0 of an algorithmic set: no mean, no Nyquist bin, a raised-cosine roll-off over the top octave. */
double algorithmicBandZeroWeight (int bin)
{
    if (bin == 0 || bin == nyquistBin)
        return 0.0;
    return bin < 512 ? 1.0 : raisedCosine ((bin - 512) / 512.0);
}

/** Band b > 0 of an algorithmic set: bins up to E = 1024 >> b kept, a taper of W bins above. */
double algorithmicBandWeight (int band, int bin)
{
    const int lastFullBin = nyquistBin >> band;
    const int taperWidth = juce::jlimit (4, 64, lastFullBin / 2);

    if (bin == nyquistBin || bin >= lastFullBin + taperWidth)
        return 0.0;
    return bin <= lastFullBin ? 1.0 : raisedCosine ((bin - lastFullBin) / (double) taperWidth);
}

/** Band b > 0 of a set read from a file: a brick wall above E, no mean. */
double fileBandWeight (int band, int bin)
{
    const int lastFullBin = std::max (nyquistBin >> band, 1);
    return bin == 0 || bin > lastFullBin ? 0.0 : 1.0;
}

template <typename BandWeight>
bool fillUpperBands (WavetableGrid& grid, BandWeight&& weightOf, const WavetableRendering::ShouldStop& shouldStop)
{
    BandFilter filter;

    for (int band = 1; band < WavetableGrid::numOctaves; ++band)
        for (int frame = 0; frame < grid.numFrames; ++frame)
        {
            if (shouldStop && shouldStop())
                return false;

            filter.apply (grid.getRow (0, frame), grid.getRow (band, frame),
                          [&] (int bin) { return weightOf (band, bin); });
        }

    return true;
}

//==============================================================================
/** A corner of a wave shape: a step of some height, or a change of slope (per radian). */
struct Corner
{
    double phase;
    bool isStep;
    double amount;
};

std::vector<Corner> cornersOf (int waveType)
{
    switch (waveType)
    {
        case 1:  return { { pi, true, 2.0 } };
        case 2:  return { { pi, true, -2.0 } };
        case 3:  return { { 0.5 * pi, false, -4.0 / pi }, { 1.5 * pi, false, 4.0 / pi } };
        case 4:  return { { 0.0, true, 2.0 }, { pi, true, -2.0 } };
        default: return {};
    }
}

/** The unfiltered shape at a phase in [0, 2 pi). At a corner it takes the value after it. */
double naiveValue (int waveType, double phase, juce::Random& random)
{
    switch (waveType)
    {
        case 0: return std::sin (phase);
        case 1: return -(std::fmod (phase + pi, twoPi) / pi - 1.0);
        case 2: return std::fmod (phase + pi, twoPi) / pi - 1.0;
        case 3:
        {
            const auto u = std::fmod (phase + 0.5 * pi, twoPi) / twoPi;
            return u < 0.5 ? 4.0 * u - 1.0 : 3.0 - 4.0 * u;
        }
        case 4: return phase < pi ? 1.0 : -1.0;
        case 5: return 2.0 * random.nextFloat() - 1.0;
        default: return 0.0;
    }
}

/** One cycle of a shape under the phase warp theta + warp cos(theta), with polynomial
    band-limited step (BLEP) and ramp (BLAMP) residuals at every corner the samples straddle,
    the corner through the cycle's end included (the table repeats). */
class WarpedCycle
{
public:
    WarpedCycle (int type, double warpAmount) : waveType (type), warp (warpAmount), corners (cornersOf (type)) {}

    void render (std::vector<double>& cycle, juce::Random& random) const
    {
        for (int s = 0; s < size; ++s)
            cycle[(size_t) s] = naiveValue (waveType, wrapPhase (unwrappedPhase (s)), random);

        for (int s = 1; s <= size; ++s)
            for (const auto& corner : corners)
                correctCrossing (cycle, s, corner);
    }

private:
    double linearPhase (double sample) const { return twoPi * sample / size; }

    double unwrappedPhase (double sample) const
    {
        const auto theta = linearPhase (sample);
        return warp == 0.0 ? theta : theta + warp * std::cos (theta);
    }

    /** Adds the residuals when the corner lies in (phase of s - 1, phase of s]. */
    void correctCrossing (std::vector<double>& cycle, int s, const Corner& corner) const
    {
        const auto from = unwrappedPhase (s - 1);
        const auto to = unwrappedPhase (s);
        if (! (to > from))
            return;

        auto crossing = corner.phase + twoPi * (std::floor ((from - corner.phase) / twoPi) + 1.0);
        if (crossing <= from)
            crossing += twoPi;
        if (crossing > to)
            return;

        const auto fraction = (crossing - from) / (to - from);  // (0, 1]: where between the samples
        auto& before = cycle[(size_t) ((s - 1) % size)];
        auto& after = cycle[(size_t) (s % size)];

        if (corner.isStep)
        {
            before += corner.amount * 0.5 * (1.0 - fraction) * (1.0 - fraction);
            after -= corner.amount * 0.5 * fraction * fraction;
        }
        else
        {
            const auto phasePerSample = linearPhase (1.0) * (1.0 - warp * std::sin (linearPhase (s - 1 + fraction)));
            const auto slopeChange = corner.amount * phasePerSample;
            before += slopeChange * std::pow (1.0 - fraction, 3.0) / 6.0;
            after += slopeChange * std::pow (fraction, 3.0) / 6.0;
        }
    }

    int waveType;
    double warp;
    std::vector<Corner> corners;
};
} // namespace

//==============================================================================
void WavetableRendering::fillWithSine (WavetableGrid& grid)
{
    grid.setSize (size, 1);

    for (int s = 0; s < size; ++s)
        grid.getRow (0, 0)[s] = (float) std::sin (twoPi * s / size);

    for (int band = 1; band < WavetableGrid::numOctaves; ++band)
        std::copy (grid.getRow (0, 0), grid.getRow (0, 0) + size, grid.getRow (band, 0));

    grid.ready = true;
}

bool WavetableRendering::renderAlgorithmicTable (WavetableGrid& grid, int waveType, const ShouldStop& shouldStop)
{
    grid.setSize (size, numMorphFrames);

    juce::Random random;  // our own generator: the shared system one is not thread-safe
    std::vector<double> cycle ((size_t) size);
    std::vector<float> naive ((size_t) size);
    BandFilter filter;
    const int middleFrame = numMorphFrames / 2;

    for (int frame = 0; frame < numMorphFrames; ++frame)
    {
        if (shouldStop && shouldStop())
            return false;

        WarpedCycle (waveType, (double) frame / middleFrame - 1.0).render (cycle, random);
        std::transform (cycle.begin(), cycle.end(), naive.begin(), [] (double v) { return (float) v; });
        filter.apply (naive.data(), grid.getRow (0, frame), algorithmicBandZeroWeight);
    }

    return fillUpperBands (grid, algorithmicBandWeight, shouldStop);
}

bool WavetableRendering::renderTableFromFile (WavetableGrid& grid, const juce::String& path, const ShouldStop& shouldStop)
{
    if (! juce::File::isAbsolutePath (path))
    {
        fillWithSine (grid);
        return true;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));

    // Only the frames we keep are read, so a long file costs no more than a short one.
    const auto wholeFrames = reader != nullptr ? reader->lengthInSamples / size : 0;
    const int numFrames = (int) std::min<juce::int64> (wholeFrames, maxFileFrames);
    juce::AudioBuffer<float> samples (1, std::max (numFrames, 1) * size);

    // Read a few frames at a time, so a file that decodes slowly still stops promptly.
    constexpr int framesPerRead = 8;
    bool read = numFrames >= 1;
    for (int frame = 0; read && frame < numFrames; frame += framesPerRead)
    {
        if (shouldStop && shouldStop())
            return false;
        const int frames = std::min (framesPerRead, numFrames - frame);
        read = reader->read (&samples, frame * size, frames * size, (juce::int64) frame * size, true, false);
    }
    if (! read)
    {
        fillWithSine (grid);
        return true;
    }

    grid.setSize (size, numFrames);
    for (int frame = 0; frame < numFrames; ++frame)
        std::copy_n (samples.getReadPointer (0, frame * size), size, grid.getRow (0, frame));

    return fillUpperBands (grid, fileBandWeight, shouldStop);
}
