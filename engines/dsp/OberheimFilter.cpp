#include "engines/dsp/OberheimFilter.h"

#include "engines/dsp/InterleavedBlocks.h"

#include <complex>

namespace
{
    constexpr double leak = 0.999999;

    /** cos by its series to the sixth power, as the damping table is defined. */
    double cosineSeries (double t) noexcept
    {
        const double t2 = t * t;
        return 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
    }
}

OberheimFilter::OberheimFilter()
{
    OberheimFilter::setFilterMode (filterMode);
    OberheimFilter::updateCoefficients();
}

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::reset()
{
    std::fill (std::begin (b), std::end (b), 0.0);
    std::fill (std::begin (l), std::end (l), 0.0);
}

bool OberheimFilter::isAtRest() const noexcept
{
    return isTiny (b) && isTiny (l);
}

void OberheimFilter::setFilterMode (int mode)
{
    filterMode = mode;
    ModeMix::writeFullTable (mode, modeMix);

    layoutValid = false;
    updateCoefficients();
}

void OberheimFilter::setParameters (float cutoffHz, float p2, float p3, float p4)
{
    cutoff = cutoffHz;
    resonance = p2;
    boostDb = p2;
    driveGain = clampSafe (1.0f + 0.09f * p3, 1.0f, 20.0f);
    inverseDrive = 1.0 / driveGain;
    stages = clampSafe (p4 / 12.0f, 1.0f, 8.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = juce::jmin ((double) tangentApprox (clampSafe (cutoff, 20.0f, (float) (0.48 * sampleRate)) / (float) sampleRate), 0.97);

    // Only the cutoff moved (a sweep): the sections' damping and weights stand.
    const float key[] { resonance, stages, boostDb, (float) filterMode };
    if (layoutValid && std::equal (std::begin (key), std::end (key), std::begin (layoutKey)))
    {
        for (int i = 0; i < maxStages; ++i)
            linearScale[i] = 1.0 / (o[i] * g + 1.0 + g * g);
        return;
    }
    std::copy (std::begin (key), std::end (key), std::begin (layoutKey));
    layoutValid = true;

    // In the shelf modes the second knob is the boost: the sections stay at the lowest
    // resonance and carry the gain instead.
    const bool shelf = FilterMode::usesShelfSet (filterMode);
    const double q = std::pow (10.0, 1.2 * (shelf ? 0.0 : clampSafe (resonance, 0.0f, 10.0f)) / 10.0);
    const int row = juce::jlimit (0, 7, (int) stages - 1);
    const int column = juce::roundToInt (juce::jlimit (0.0, 1.0, (q / 0.70710677 - 0.1) / 19.9) * 255.0);
    const double rootL = getRootTable()[row * 256 + column];

    const int n = juce::jmin ((int) std::ceil (stages), (int) maxStages);
    const float sectionGain = std::pow (10.0f, clampSafe (shelf ? boostDb : 0.0f, -48.0f, 48.0f) / (20.0f * stages));
    runningStages = 0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double theta = (2 * i + 1) * juce::MathConstants<double>::pi / (4.0 * n);
        o[i] = juce::jmax (2.0 * cosineSeries (theta) / rootL, 0.04);

        const double weight = juce::jlimit (0.0, 1.0, (double) stages - i);
        if (e[i] == 0.0 && weight > 0.0)
            b[i] = l[i] = 0.0;   // a section coming back starts from rest
        e[i] = weight;
        stageA[i] = sectionGain;
        linearScale[i] = 1.0 / (o[i] * g + 1.0 + g * g);   // with tanh taken as linear

        const double* w = modeMix;
        const double N = (double) sectionGain - 1.0;
        outLP[i] = w[ModeMix::lp] + w[ModeMix::lowShelf] * N;
        outBP[i] = w[ModeMix::bp] + w[ModeMix::peak] * N * o[i];
        outHP[i] = w[ModeMix::hp] + w[ModeMix::highShelf] * N;

        if (weight > 0.0)
            runningStages = i + 1;
    }
}

double OberheimFilter::solveSection (int i, double h, double m, double u) const noexcept
{
    // (1 + g^2) u = h - m - 3 tanh (o (g u + b) / 3), from the linear solution, in a
    // bracket. The damping saturates from about three times full scale: a full-scale
    // signal still hears the curve, a driven resonance is held back by it.
    const double g2 = 1.0 + g * g, oi = o[i], bi = b[i];
    const double v = oi * (g * u + bi);

    // Up to about half full scale 3 tanh (v/3) is taken by its series (error below 1e-4 at
    // the edge, far less below) and the steps use the linear slope 1 / linearScale: it
    // differs from the true slope by a few percent there, so each step still gains about
    // two digits, without a division.
    if (std::abs (v) < 0.3)
    {
        const double v2 = v * v;
        return u - v2 * v * (-1.0 / 27.0 + v2 * (2.0 / 1215.0)) * linearScale[i];
    }

    if (std::abs (v) < 1.5)
    {
        for (int step = 0; step < 3; ++step)
        {
            const double x = oi * (g * u + bi), x2 = x * x;
            const double series = x * (1.0 + x2 * (-1.0 / 27.0 + x2 * (2.0 / 1215.0 + x2 * (-17.0 / 76545.0 + x2 * (62.0 / 3444525.0)))));
            u -= (g2 * u - h + m + series) * linearScale[i];
        }
        return u;
    }

    double lo = u - 2.0, hi = u + 2.0;

    for (int step = 0; step < 4; ++step)
    {
        const double a = 3.0 * fastTanh (oi * (g * u + bi) * (1.0 / 3.0));
        const double F = g2 * u - h + m + a;

        if (std::abs (F) < 1.0e-9)
            break;

        (F > 0.0 ? hi : lo) = u;
        const double t = a * (1.0 / 3.0);
        double slope = (1.0 - t * t) * oi * g + g2;
        if (std::abs (slope) < 1.0e-6)
            slope = 1.0e-6;

        u -= juce::jlimit (-0.25, 0.25, F / slope);
        if (u <= lo || u >= hi)
            u = 0.5 * (lo + hi);
    }

    return u;
}

float OberheimFilter::filter (float x) noexcept
{
    const double* w = modeMix;
    const double dry = w[ModeMix::dry];
    double c = x;

    for (int i = 0; i < runningStages; ++i)
    {
        // The section's clipper: unity for quiet signals, the drive sets where it bites.
        const double h = softSaturate ((float) (driveGain * c)) * inverseDrive;
        const double m = b[i] * g + l[i];
        const double linear = (h - m - o[i] * b[i]) * linearScale[i];   // the clipper-free solution
        double u = solveSection (i, h, m, linear);
        if (! std::isfinite (u))
            u = linear;

        const double bp = g * u + b[i];
        const double lp = g * bp + l[i];
        b[i] = (2.0 * bp - b[i]) * leak;
        l[i] = (2.0 * lp - l[i]) * leak;

        const double out = outLP[i] * lp + dry * c + outBP[i] * bp + outHP[i] * u;
        c = e[i] * out + (1.0 - e[i]) * c;
    }

    return guarded ((float) c);
}

void OberheimFilter::processBlock (float* samples, int numSamples)
{
    filterBlock (*this, samples, numSamples);
}

void OberheimFilter::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    if (! filterBlockPair (*this, right, leftSamples, rightSamples, numSamples))
        FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
}

float OberheimFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const double gc = juce::jmin ((double) tangentApprox (clampSafe (cutoff, 20.0f, 0.48f * rate) / rate), 0.97);
    if (gc < 0.001)
        return 1.0f;

    using C = std::complex<double>;
    const double W = tangentApprox (clampSafe (hz, 0.0f, 0.49f * rate) / rate) / gc;
    const C s (0.0, W);
    const double* w = modeMix;
    double product = 1.0;

    // Each section as it plays, blended with its input by its weight.
    for (int i = 0; i < runningStages; ++i)
    {
        const C d = s * s + o[i] * s + 1.0;
        if (std::norm (d) < 1.0e-10)
            continue;

        const double N = (double) stageA[i] - 1.0;
        const C section = w[ModeMix::dry] + ((w[ModeMix::lp] + w[ModeMix::lowShelf] * N)
                                             + (w[ModeMix::bp] + w[ModeMix::peak] * N * o[i]) * s
                                             + (w[ModeMix::hp] + w[ModeMix::highShelf] * N) * s * s) / d;
        product *= std::abs (e[i] * section + (1.0 - e[i]));
    }

    return std::isfinite (product) ? (float) product : 0.0f;
}
