#include "engines/dsp/BiquadFilter.h"
#include "engines/dsp/FilterTopologyFactory.h"

namespace
{
using Design = juce::dsp::IIR::ArrayCoefficients<double>;
}

BiquadFilter::BiquadFilter()
{
    useKnobsOf (Topology::biquad);
    updateCoefficients();
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    dirty = true;
    reset();
}

void BiquadFilter::flushStates() noexcept
{
    flushTiny (z1);
    flushTiny (z2);
}

void BiquadFilter::reset()
{
    std::fill (std::begin (z1), std::end (z1), 0.0);
    std::fill (std::begin (z2), std::end (z2), 0.0);
}

bool BiquadFilter::isAtRest() const noexcept
{
    return isTiny (z1) && isTiny (z2);
}

void BiquadFilter::setParameters (float cutoffHz, float resonance, float drive, float slopeDb)
{
    // In the shelf group the second knob is the boost and the third the Q; a Q of zero or
    // below would make the designs infinite.
    const bool shelfSet = FilterMode::usesShelfSet (designMode());
    cutoff = cutoffHz;
    q = clampSafe (shelfSet ? drive : resonance, 0.01f, 20.0f);
    gainDb = clampSafe (shelfSet ? resonance : drive, -48.0f, 48.0f);
    stageCount = clampSafe (slopeDb / 12.0f, 1.0f, (float) maxStages);
    dirty = true;
}

int BiquadFilter::designMode() const noexcept
{
    // Every mode without a design of its own is the low-pass, with the low-pass's hold on the
    // resonance peaks: eight undamped Q-10 sections would otherwise lift it by 160 dB.
    return filterMode >= FilterMode::lowPass && filterMode <= FilterMode::peak ? filterMode : FilterMode::lowPass;
}

void BiquadFilter::design (double rate, Coefficients& out) const
{
    const double fc = clampSafe (cutoff, 20.0f, (float) (0.48 * rate));
    const double m = stageCount;
    // Shelves and peaks share the Q out over the sections, so that identical resonant
    // sections do not compound into a runaway bump.
    const int mode = designMode();
    const double sectionQ = FilterMode::usesShelfSet (mode) ? std::pow ((double) q, 1.0 / m) : (double) q;
    const double sectionGain = std::pow (10.0, gainDb / (20.0 * m));   // the whole chain reaches gainDb
    std::array<double, 6> c;
    double outputDb = 0.0;

    switch (mode)
    {
        case FilterMode::highPass:  c = Design::makeHighPass (rate, fc, q); break;
        case FilterMode::bandPass:  c = Design::makeBandPass (rate, fc, q); break;
        case FilterMode::notch:     c = Design::makeNotch (rate, fc, q); break;
        case FilterMode::lowShelf:  c = Design::makeLowShelf (rate, fc, sectionQ, sectionGain); break;
        case FilterMode::highShelf: c = Design::makeHighShelf (rate, fc, sectionQ, sectionGain); break;
        case FilterMode::peak:      c = Design::makePeakFilter (rate, fc, sectionQ, sectionGain); break;
        case FilterMode::lowPass:
        default:                    c = Design::makeLowPass (rate, fc, q); break;
    }

    if (mode == FilterMode::lowPass || mode == FilterMode::highPass)
    {
        // The sections' resonance peaks plus the gain are held to +24 dB in total.
        const double peaks = q > 0.707f ? 20.0 * m * std::log10 ((double) q) : 0.0;
        outputDb = gainDb - juce::jmax (0.0, peaks + gainDb - 24.0);
    }
    else if (mode == FilterMode::bandPass || mode == FilterMode::notch)
    {
        outputDb = gainDb;
    }

    const double scale = std::pow (10.0, outputDb / (20.0 * m)) / c[3];
    out[0] = c[0] * scale;
    out[1] = c[1] * scale;
    out[2] = c[2] * scale;
    out[3] = c[4] / c[3];
    out[4] = c[5] / c[3];
}

void BiquadFilter::updateCoefficients()
{
    dirty = false;
    fullSections = (int) stageCount;
    partialWeight = stageCount - (float) fullSections;
    if (partialWeight < 0.001f)
        partialWeight = 0.0f;

    if (sampleRate > 0.0)
        design (sampleRate, coefficients);
}

float BiquadFilter::filter (float x) noexcept
{
    if (dirty)
        updateCoefficients();

    const auto [b0, b1, b2, a1, a2] = coefficients;
    const int sections = fullSections + (partialWeight > 0.0f ? 1 : 0);
    double u = x;

    for (int k = 0; k < sections; ++k)
    {
        // Transposed direct form II.
        const double y = b0 * u + z1[k];
        z1[k] = b1 * u - a1 * y + z2[k];
        z2[k] = b2 * u - a2 * y;
        u = k < fullSections ? y : u + partialWeight * (y - u);
    }

    return (float) u;
}

float BiquadFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    Coefficients c;
    design (rate, c);
    const auto h = shaping::biquadResponse (c, juce::jmax (0.0f, hz), rate);
    const int full = (int) stageCount;
    const double w = stageCount - (float) full < 0.001f ? 0.0 : stageCount - (float) full;
    return (float) (std::pow (std::abs (h), full) * std::abs (1.0 - w + w * h));
}

