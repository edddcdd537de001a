/*
 * Runs each sample through a chain of stages in which two state-variable filters, one at the
 * cutoff and one at its mirror image, share the same input. Their outputs are merged after every
 * stage and the result feeds both filters of the next, so the paths are not independent cascades.
 * The setters store values and end in updateCoefficients, which rebuilds the stage layout only
 * when something other than the cutoff changed, then refreshes the tangents and the blend. Both
 * filter and getMagnitudeForFrequency read those results, so the drawn curve follows the same
 * weights as the sound.
 */
#include "engines/dsp/MirrorCascade.h"
#include "engines/dsp/FilterTopologyFactory.h"
#include "engines/dsp/TopologyShaping.h"

namespace
{
double melOf (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

const double melLow = melOf (20.0);
const double melHigh = melOf (20000.0);
constexpr double melSkew = 0.45577088;   // places 800 Hz at mid-travel

/** Weights of a path for the mode: the base's seven mode-mix weights with the complementary
    response on path B. */
void writeMirrorRow (int mode, bool pathB, double (&w)[ModeMix::count])
{
    // Rows are written sparsely below, so whatever the previous mode left must be cleared first.
    std::fill (std::begin (w), std::end (w), 0.0);
    switch (mode)
    {
        case FilterMode::highPass:            w[pathB ? ModeMix::lp : ModeMix::hp] = 1.0; break;
        case FilterMode::bandPass:            w[ModeMix::bp] = 1.0; break;
        case FilterMode::notch:
        case FilterMode::morphLpNotchHp:      w[ModeMix::lp] = 1.0; w[ModeMix::hp] = 1.0; break;
        // The shelf weight is later multiplied by the stage gain minus 1, so with the dry weight
        // of 1 the response is flat at 0 dB.
        case FilterMode::lowShelf:            w[ModeMix::dry] = 1.0; w[pathB ? ModeMix::highShelf : ModeMix::lowShelf] = 1.0; break;
        case FilterMode::highShelf:           w[ModeMix::dry] = 1.0; w[pathB ? ModeMix::lowShelf : ModeMix::highShelf] = 1.0; break;
        case FilterMode::peak:                w[ModeMix::dry] = 1.0; w[ModeMix::peak] = 1.0; break;
        case FilterMode::morphLpBpHp:         w[ModeMix::lp] = 0.5; w[ModeMix::bp] = 1.0; w[ModeMix::hp] = 0.5; break;
        case FilterMode::morphShelfPeakShelf:
            w[ModeMix::dry] = 1.0; w[ModeMix::lowShelf] = 1.0; w[ModeMix::peak] = 1.0; w[ModeMix::highShelf] = 1.0;
            break;
        // An unknown mode number plays as a low-pass.
        case FilterMode::lowPass:
        default:                              w[pathB ? ModeMix::hp : ModeMix::lp] = 1.0; break;
    }
}
}

double MirrorCascade::melPosition (double hz) noexcept
{
    // Frequencies outside 20 Hz to 20 kHz land on the ends, which also keeps a negative base out
    // of pow.
    const double p = juce::jlimit (0.0, 1.0, (melOf (hz) - melLow) / (melHigh - melLow));
    return std::pow (p, melSkew);
}

double MirrorCascade::frequencyAtMelPosition (double position) noexcept
{
    // Undoes melPosition step by step. The clamp means the result stays between 20 Hz and 20 kHz,
    // whatever position is asked for.
    const double p = std::pow (juce::jlimit (0.0, 1.0, position), 1.0 / melSkew);
    return (std::pow (10.0, ((melHigh - melLow) * p + melLow) / 2595.0) - 1.0) * 700.0;
}

void MirrorCascade::PathWeights::derive (double stageGain) noexcept
{
    // Folds the seven mode weights into three per-output gains so that filter has less to do per
    // sample. The dry weight is left out because it is added once for both paths, in
    // deriveCompensation and filter.
    const double boost = stageGain - 1.0;
    lp = boost * w[ModeMix::lowShelf] + w[ModeMix::lp];
    bp = boost * w[ModeMix::peak] + w[ModeMix::bp];
    hp = boost * w[ModeMix::highShelf] + w[ModeMix::hp];
}

MirrorCascade::MirrorCascade (Blend b) : blend (b)
{
    useKnobsOf (Topology::mirrorSVF);   // the same knobs as SkewedMirror
    // The table must be filled before setFilterMode, which goes on to updateLayout and reads it
    // there.
    fillButterworthQTable (qTable);
    MirrorCascade::setFilterMode (filterMode);
    MirrorCascade::updateCoefficients();
}

void MirrorCascade::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The rate is stored first because setFilterMode recomputes the layout and tangents from it.
    sampleRate = spec.sampleRate;
    MirrorCascade::setFilterMode (filterMode);
    reset();
}

void MirrorCascade::reset()
{
    for (auto* states : { &s1A, &s2A, &s1B, &s2B })
        std::fill (std::begin (*states), std::end (*states), 0.0);
}

bool MirrorCascade::isAtRest() const noexcept
{
    // Checks every stage of both paths, including those the slope does not use at the moment.
    return isTiny (s1A) && isTiny (s2A) && isTiny (s1B) && isTiny (s2B);
}

void MirrorCascade::flushStates() noexcept
{
    flushTiny (s1A);
    flushTiny (s2A);
    flushTiny (s1B);
    flushTiny (s2B);
}

void MirrorCascade::setFilterMode (int mode)
{
    filterMode = mode;
    writeMirrorRow (mode, false, pathA.w);
    writeMirrorRow (mode, true, pathB.w);
    // An empty key has a rate of 0 and so can never match a usable one. This forces updateLayout
    // to derive the path gains from the rows just written, even if the mode number is the same as
    // before.
    layoutKey = {};
    updateCoefficients();
}

void MirrorCascade::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    // The third knob is the mirror point here, not a drive: 50 % puts it halfway along the
    // position scale between 20 Hz and the top of the range.
    centre = clampSafe (drive * 0.01f, 0.0f, 1.0f);
    cutoff = cutoffHz;
    const float f = clampSafe (slopeDb, 12.0f, 96.0f) / 12.0f;

    if (FilterMode::usesShelfSet (filterMode))
    {
        // The second knob reads "Boost" in dB in the shelf group, for both blends.
        gainDb = clampSafe (newResonance, -48.0f, 48.0f);
        resonance = 0.707f;
        // The slope knob sets the peak's Q instead of its steepness: 12 dB gives 0.707, 48 dB
        // about 4.69 and 96 dB gives 10. The peak therefore runs as a single stage.
        peakQ = (f - 1.0f) / 7.0f * 9.293f + 0.707f;
        stageCount = filterMode == FilterMode::peak ? 1.0f : f;
    }
    else
    {
        gainDb = 0.0f;
        resonance = clampSafe (newResonance, 0.01f, 10.0f);   // modulation never beyond the knob
        stageCount = f;
    }

    updateCoefficients();
}

// Sets dryWeight, notchCorrection and compensation, which filter applies in each stage. It needs
// both paths' derived gains, so PathWeights::derive has to run first.
void MirrorCascade::deriveCompensation (double a, double melFromCentre)
{
    const double melDistance = std::abs (melFromCentre);
    // Two responses 100 mel apart count as 0.75 overlapped, and those at the same point as 1.
    const double overlap = juce::jmax (0.0, 1.0 - melDistance / 400.0);   // fades out 400 mel apart
    dryWeight = juce::jmax (pathA.w[ModeMix::dry], pathB.w[ModeMix::dry]);
    notchCorrection = 0.0;
    compensation = 1.0;

    // The skewed blend crossfades the paths with weights that add up to 1, so it keeps a
    // compensation of 1 and no notch correction.
    if (blend == Blend::skewed)
        return;

    // Once the cutoff passes the centre, the two complementary responses cross: both pass (or
    // both shelve) the band between the cutoff and its mirror, which would sound twice in every
    // stage and compound over the slope. The paths are halved there, fully 200 mel past it.
    const bool lowSideOnA = filterMode == FilterMode::lowShelf || ! (filterMode == FilterMode::highPass || filterMode == FilterMode::highShelf);
    // The sign flips when path A holds the high side, because its pass band then meets path B's on
    // the other side of the centre. At 100 mel past the centre crossed is 0.5 and the paths are
    // scaled by 0.667; from 200 mel on they are scaled by 0.5.
    const double crossed = juce::jlimit (0.0, 1.0, (lowSideOnA ? melFromCentre : -melFromCentre) / 200.0);
    const double crossing = 1.0 / (1.0 + crossed);

    switch (filterMode)
    {
        case FilterMode::notch:
        case FilterMode::morphLpNotchHp:
            // Each notch contributes only its cut; deeper with resonance.
            dryWeight = 1.0;
            // Each notch passes 1 away from its dip, so subtracting both low-pass weights (2 in
            // total) leaves just the two cuts, which are then added to the dry signal. The
            // compensation is the depth of those cuts: about 0.18 at resonance 0.707 and 0.94 at
            // 10.
            notchCorrection = pathA.lp + pathB.lp;
            compensation = 1.0 - std::pow (10.0, -0.12 * clampSafe (resonance, -100.0f, 100.0f));
            break;
        case FilterMode::peak:
            // With the cutoff on the centre both peaks coincide, and halving them keeps the boost
            // at that of one peak. Far apart, each keeps its full height.
            compensation = 1.0 / (1.0 + overlap);
            break;
        case FilterMode::lowShelf:
        case FilterMode::highShelf:
            // Only boosts are reduced; at unity gain or in a cut the compensation stays 1. For a
            // stage gain of 2 with full overlap the second term is 2 / 2.414, about 0.83, and it
            // returns to 1 as the overlap fades. The smaller of this and the crossing factor wins.
            if (a > 1.0)
                compensation = juce::jmin (crossing, 1.0 + (a / (1.0 + juce::MathConstants<double>::sqrt2 * (a - 1.0)) - 1.0) * overlap);
            break;
        case FilterMode::morphShelfPeakShelf:
            if (a > 1.0)
                compensation = 1.0 + (a / (1.0 + juce::MathConstants<double>::sqrt2 * (a - 1.0)) - 1.0) * overlap;
            break;
        case FilterMode::bandPass:
        case FilterMode::morphLpBpHp:
            break;
        default:   // low-pass and high-pass
            compensation = crossing;
            break;
    }
}

// Does nothing without a valid sample rate. Otherwise the layout has to be current before the
// mirror, the compensation and the crossfade are worked out, since they read centrePosition,
// centreMel, stageGain and the range ends from it.
void MirrorCascade::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    // The stage layout depends on everything but the cutoff: while only the cutoff moves
    // (a sweep), only the two tangents and the blend are recomputed.
    const LayoutKey key { filterMode, resonance, gainDb, centre, stageCount, sampleRate };
    if (! (key == layoutKey))
    {
        layoutKey = key;
        updateLayout();
    }

    // The mirror image of the cutoff about the centre point on the mel position scale.
    const double top = 0.49 * sampleRate;
    const double fA = clampSafe (cutoff, 20.0f, (float) top);
    const double nF = melPosition (fA);
    // With the centre at position 0.5, a cutoff at 0.3 is mirrored to 0.7. A mirror image past
    // either end of the scale stays at that end, and the outer limit keeps it below half the
    // sample rate for the tangent.
    const double fB = juce::jlimit (20.0, top, frequencyAtMelPosition (juce::jlimit (0.0, 1.0, 2.0 * centrePosition - nF)));
    mirroredCutoff = (float) fB;
    gA = tangentApprox ((float) (fA / sampleRate));
    gB = tangentApprox ((float) (fB / sampleRate));

    // In the summed blend the compensation depends on the cutoff, so it has to follow each cutoff
    // move and not just layout changes.
    if (needsOverlap)
        deriveCompensation (stageGain, melOf (fA) - centreMel);

    if (blend == Blend::skewed)
    {
        // Path A plays alone at 20 Hz and path B alone at the top of the range, with a linear
        // crossfade over the position scale between them. If the range is empty, path A takes
        // everything and the division is avoided.
        weightA = topPosition > lowPosition ? juce::jlimit (0.0, 1.0, (topPosition - nF) / (topPosition - lowPosition)) : 1.0;
        weightB = 1.0 - weightA;
    }
}

void MirrorCascade::updateLayout()
{
    // A stage count of 2.5 gives n = 2, frac = 0.5 and nNext = 3. The lower limit keeps the
    // divisions by s below finite.
    const double s = clampSafe (stageCount, 0.001f, (float) maxStages);
    const int n = (int) s;
    const double frac = s - n;
    const int nNext = juce::jmin (n + 1, (int) maxStages);

    lowPosition = melPosition (20.0);
    topPosition = melPosition (0.49 * sampleRate);
    // The centre is a fraction of the range that this sample rate can play, so the same knob value
    // can stand for another frequency at another rate.
    centrePosition = lowPosition + centre * (topPosition - lowPosition);
    centreMel = melOf (frequencyAtMelPosition (centrePosition));

    // The boost is split evenly in dB over the stages: 12 dB over two stages is 6 dB each, a
    // factor of about 1.995.
    const double a = std::pow (10.0, clampSafe (gainDb, -96.0f, 96.0f) / (20.0 * s));
    stageGain = a;
    pathA.derive (a);
    pathB.derive (a);
    // The huge distance stands for no overlap. For the skewed blend this is the result that stays;
    // for the sum, updateCoefficients replaces it with one for the real cutoff.
    deriveCompensation (a, 1.0e9);
    // The summed paths are compensated by where the cutoff lies against the centre.
    needsOverlap = blend == Blend::sum;

    const bool peakMode = filterMode == FilterMode::peak;
    const bool shelfGain = filterMode == FilterMode::lowShelf || filterMode == FilterMode::highShelf
                        || filterMode == FilterMode::morphShelfPeakShelf;
    const bool scaled = blend == Blend::sum ? ! peakMode : ! shelfGain;
    // The resonance boost is divided over the stages like the gain: resonance 10 is a factor of
    // about 22.4 in total, so two stages get about 4.73 each.
    const double scale = scaled ? std::pow (10.0, ((2.4 * clampSafe (resonance, -100.0f, 100.0f)) / 20.0 + 0.150515) / s) : 1.0;
    // The peak narrows as it is boosted: 12 dB doubles its Q, and a cut lowers it.
    const double boostedPeakQ = peakQ * std::pow (10.0, clampSafe (gainDb, -96.0f, 96.0f) / 40.0);

    const auto butterworth = [this] (int rows, int k)
    {
        const int row = juce::jmax (rows, 1);
        return (double) qTable[row - 1][juce::jmin (k, row - 1)];
    };

    // The partial stage counts as active, so a stage count of 2.5 runs three stages.
    activeStages = frac > 0.001 ? nNext : juce::jmax (n, 1);

    for (int k = 0; k < maxStages; ++k)
    {
        // Whole stages move between the Q rows for n and n + 1 stages as the fraction grows, while
        // the partial stage takes its Q from the longer row straight away. Without this the Qs
        // would jump when another stage becomes whole.
        const double stageQ = k < n ? (1.0 - frac) * butterworth (n, k) + frac * butterworth (nNext, k) : butterworth (nNext, k);
        const double q = peakMode ? boostedPeakQ : stageQ * scale;
        // The floor limits each stage's Q to 10, however far resonance or boost push it.
        twoR[k] = 2.0 * juce::jmax (1.0 / (2.0 * q), 0.05);

        // A partial last stage blends in by the fraction of its gain (or resonance) in dB,
        // so the response moves evenly between whole stage counts.
        const double v = peakMode || shelfGain ? a : q;
        // For a gain of 4 and half a stage the weight is (2 - 1) / 3, and mixing a third of 4 with
        // two thirds of 1 gives 2, which is half the dB. Near a gain of 1 the formula turns into 0
        // / 0, so its limit, the plain fraction, is used.
        const double partial = std::abs (v - 1.0) <= 0.001 ? frac : (std::pow (v, frac) - 1.0) / (v - 1.0);
        weight[k] = k < n ? 1.0 : (k == n && frac > 0.001 ? partial : 0.0);
    }

    // Stages the slope no longer uses fade out rather than stopping with stale states.
    for (int k = activeStages; k < maxStages; ++k)
        for (auto* states : { &s1A, &s2A, &s1B, &s2B })
            (*states)[k] *= 0.5;
}

// Reads coefficients and weights without changing them; the integrator states of the active stages
// are all that it writes.
float MirrorCascade::filter (float x) noexcept
{
    double u = x;

    for (int k = 0; k < activeStages; ++k)
    {
        const double r2 = twoR[k];
        double out[2];
        const double g[2] { gA, gB };
        double* s1[2] { &s1A[k], &s1B[k] };
        double* s2[2] { &s2A[k], &s2B[k] };
        const PathWeights* paths[2] { &pathA, &pathB };

        // Both paths read the same u, which must not change until the two outputs have been
        // merged.
        for (int p = 0; p < 2; ++p)
        {
            const double gp = g[p];
            // Solves the feedback within the sample, so hp has to be computed from the old states
            // before they are overwritten below.
            const double hp = (u - *s2[p] - (gp + r2) * *s1[p]) / (1.0 + gp * (gp + r2));
            const double bp = hp * gp + *s1[p];
            const double lp = bp * gp + *s2[p];
            *s1[p] = 2.0 * bp - *s1[p];
            *s2[p] = (2.0 * lp - *s2[p]) * 0.999999;
            // Multiplying bp by 2R normalises the band-pass to a peak of 1, so resonance changes
            // its width and not its height.
            out[p] = paths[p]->lp * lp + paths[p]->bp * r2 * bp + paths[p]->hp * hp;
        }

        // The dry signal is added once, outside the compensation, so scaling down overlapping
        // paths does not lower the untouched part.
        const double sum = blend == Blend::sum
                             ? compensation * (out[0] + out[1] - notchCorrection * u) + dryWeight * u
                             : compensation * (weightA * out[0] + weightB * out[1]) + dryWeight * u;
        // A partial stage lets the rest of its input through, and the mix becomes the input of
        // both paths in the next stage.
        u = weight[k] * sum + (1.0 - weight[k]) * u;
    }

    return (float) u;
}

float MirrorCascade::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // Frequencies beyond these limits are drawn with the value at the limit.
    const double f = clampSafe (hz, 20.0f, 0.499f * rate);
    std::complex<double> product (1.0, 0.0);

    for (int k = 0; k < activeStages; ++k)
    {
        if (weight[k] < 0.001)
            continue;

        // Gives one path's complex response with the same output weights as filter, including the
        // 2R on the band-pass. The phase has to be kept because the two paths can partly cancel
        // when they are added.
        const auto respond = [&] (double g, const PathWeights& path)
        {
            const auto r = shaping::sectionResponse (f, rate, g, twoR[k]);
            return path.lp * r.lp + path.bp * twoR[k] * r.bp + path.hp * r.hp;
        };

        const auto hA = respond (gA, pathA), hB = respond (gB, pathB);
        // Mirrors the merge in filter for an input of 1, which is why notchCorrection and
        // dryWeight stand without u. A change to one formula needs the same change in the other.
        const auto sum = blend == Blend::sum ? compensation * (hA + hB - notchCorrection) + dryWeight
                                             : compensation * (weightA * hA + weightB * hB) + dryWeight;
        product *= 1.0 - weight[k] + weight[k] * sum;
    }

    return (float) std::abs (product);
}
