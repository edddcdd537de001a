#include "engines/dsp/CleanSVF.h"
#include "engines/dsp/FilterTopologyFactory.h"

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define SHARDLOOM_CLEAN_SVF_SSE 1
#else
 #define SHARDLOOM_CLEAN_SVF_SSE 0
#endif

CleanSVF::CleanSVF()
{
    useKnobsOf (Topology::cleanSVF);

    // A fresh instance is already a consistent 1 kHz low-pass at 44.1 kHz, so an
    // unprepared one neither mutes nor answers a bogus response.
    fillButterworthQTable (cascade.qTable);
    CleanSVF::setFilterMode (filterMode);
    CleanSVF::applyParameters();
    CleanSVF::updateCoefficients();
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    settleCoefficients();
    sampling.set (spec.sampleRate);
    CleanSVF::setFilterMode (filterMode);
    fillButterworthQTable (cascade.qTable);
    reset();
}

void CleanSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);
}

bool CleanSVF::isAtRest() const noexcept
{
    for (int k = 0; k < maxStages; ++k)
        if (flushTiny (ic1[k]) != 0.0f || flushTiny (ic2[k]) != 0.0f)
            return false;
    return true;
}

CleanSVF::Stage CleanSVF::loadStage (int k) const noexcept
{
    return { ic1[k], ic2[k], K[k], a[k], stageG[k], cLP[k], cBP[k], cHP[k], dryWeight, cascade.weight[k] };
}

void CleanSVF::storeStage (int k, const Stage& stage) noexcept
{
    ic1[k] = flushTiny (stage.s1);
    ic2[k] = flushTiny (stage.s2);
}

void CleanSVF::processSafeBlock (float* samples, int numSamples) noexcept
{
    settleCoefficients();
    for (int k = 0; k < cascade.activeStages; ++k)
    {
        auto stage = loadStage (k);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = stage.process (samples[i]);
        storeStage (k, stage);
    }
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    if (! isBlockSafe (samples, numSamples))
    {
        FilterTopology::processBlock (samples, numSamples);
        return;
    }

    processSafeBlock (samples, numSamples);

    if (! isBlockSafe (samples, numSamples))   // cannot happen with a healthy state; never let it out
    {
        reset();
        std::fill (samples, samples + numSamples, 0.0f);
    }
}

void CleanSVF::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    auto* other = dynamic_cast<CleanSVF*> (&right);

    if (other == nullptr || other->cascade.activeStages != cascade.activeStages
        || ! isBlockSafe (leftSamples, numSamples) || ! isBlockSafe (rightSamples, numSamples))
    {
        FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
        return;
    }

    // Two independent channels in one loop: each sample's stage is a dependency chain,
    // so interleaving them lets the processor work on both at once.
    batch.count = 0;
    addSpan (*other, 0);
    filterBatch (*other, leftSamples, rightSamples, numSamples);

    for (auto [topology, samples] : { std::pair<CleanSVF*, float*> { this, leftSamples }, { other, rightSamples } })
    {
        if (! isBlockSafe (samples, numSamples))
        {
            topology->reset();
            std::fill (samples, samples + numSamples, 0.0f);
        }
    }
}

void CleanSVF::processPairWithSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                                     int numSamples, const ParameterSend* sends, int numSends)
{
    auto* other = dynamic_cast<CleanSVF*> (&right);

    if (other == nullptr || ! isBlockSafe (leftSamples, numSamples) || ! isBlockSafe (rightSamples, numSamples))
    {
        FilterTopology::processPairWithSends (right, leftSamples, rightSamples, numSamples, sends, numSends);
        return;
    }

    // A send that lays the stages out anew (every 64th) or changes their number ends a batch:
    // it must come after the spans before it are filtered.
    const auto layoutDue = [this, other] { return updates.isFullUpdateDue() || other->updates.isFullUpdateDue(); };
    int from = 0, s = 0;

    while (from < numSamples || s < numSends)
    {
        if (other->cascade.activeStages != cascade.activeStages)
        {
            filterSpansBetweenSends (right, leftSamples, rightSamples, from, numSamples, sends + s, numSends - s);
            return;
        }

        batch.count = 0;
        addSpan (*other, from);

        for (; s < numSends && batch.count < SpanBatch::maxSpans && ! layoutDue(); ++s)
        {
            const auto& send = sends[s];
            setParameters (send.cutoff, send.resonance, send.drive, send.slope);
            other->setParameters (send.cutoff, send.resonance, send.drive, send.slope);
            addSpan (*other, send.at);
        }

        const int end = s < numSends ? sends[s].at : numSamples;
        filterBatch (*other, leftSamples, rightSamples, end);
        from = end;

        if (s < numSends && layoutDue())
        {
            const auto& send = sends[s++];
            setParameters (send.cutoff, send.resonance, send.drive, send.slope);
            other->setParameters (send.cutoff, send.resonance, send.drive, send.slope);
        }
    }

    for (auto [topology, samples] : { std::pair<CleanSVF*, float*> { this, leftSamples }, { other, rightSamples } })
    {
        if (! isBlockSafe (samples, numSamples))   // cannot happen with a healthy state; never let it out
        {
            topology->reset();
            std::fill (samples, samples + numSamples, 0.0f);
        }
    }
}

void CleanSVF::addSpan (CleanSVF& other, int start) noexcept
{
    settleCoefficients();
    other.settleCoefficients();
    // A span that would be empty gives way to the one that starts where it would.
    if (batch.count > 0 && batch.start[batch.count - 1] == start)
        --batch.count;
    const int span = batch.count++;
    batch.start[span] = start;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        auto* c = batch.coefficients[k][span];
        // Left and right side by side, so a pair of them loads as one.
        for (const auto* channel : { this, &other })
        {
            c[0] = channel->K[k];
            c[2] = channel->a[k];
            c[4] = channel->stageG[k];
            c[6] = channel->cBP[k];
            ++c;
        }
    }
}

void CleanSVF::filterBatch (CleanSVF& other, float* leftSamples, float* rightSamples, int end) noexcept
{
    batch.start[batch.count] = end;   // the next span never starts within the batch
    const int first = batch.start[0];
    if (end <= first)
        return;

    // One stage of both channels on one sample with the coefficients of a span.
    const auto run = [] (Stage& l, Stage& r, const float* c, float& xl, float& xr)
    {
        l.K = c[0]; l.a = c[2]; l.g = c[4]; l.cBP = c[6];
        r.K = c[1]; r.a = c[3]; r.g = c[5]; r.cBP = c[7];
        xl = l.process (xl);
        xr = r.process (xr);
    };

    // Each stage's samples form one long chain of dependent operations, so stages go in
    // pairs, the second `lag` samples behind the first (it filters what the first left in the
    // buffer): four chains at once instead of two, without the second stage waiting on the
    // first's newest sample. The span advances by arithmetic, not by a loop of its own per
    // span: spans of a few samples would otherwise cost a mispredicted branch each.
    constexpr int lag = 3;
    const auto nextSpan = [this] (int span, int i) { return span + (i == batch.start[span + 1] ? 1 : 0); };

    int k = 0;
    for (; k + 1 < cascade.activeStages; k += 2)
    {
        Stage l0 = loadStage (k), r0 = other.loadStage (k), l1 = loadStage (k + 1), r1 = other.loadStage (k + 1);
        const auto* spans0 = batch.coefficients[k];
        const auto* spans1 = batch.coefficients[k + 1];
        int span0 = 0, span1 = 0;

        const int leadEnd = juce::jmin (end, first + lag);
        for (int i = first; i < leadEnd; ++i)
        {
            span0 = nextSpan (span0, i);
            run (l0, r0, spans0[span0], leftSamples[i], rightSamples[i]);
        }

       #if SHARDLOOM_CLEAN_SVF_SSE
        // The four chains in the four lanes of one register (first stage left and right, then
        // the second), each lane with the same operations in the same order as one stage alone.
        Stage* lanes[] { &l0, &r0, &l1, &r1 };
        const auto across = [&lanes] (float Stage::* member)
        {
            return _mm_setr_ps (lanes[0]->*member, lanes[1]->*member, lanes[2]->*member, lanes[3]->*member);
        };
        __m128 s1 = across (&Stage::s1), s2 = across (&Stage::s2);
        const __m128 cLP = across (&Stage::cLP), cHP = across (&Stage::cHP), dry = across (&Stage::dry),
                     weight = across (&Stage::weight), leak = _mm_set1_ps (0.999999f);
        // A coefficient's left/right pair of each stage, on the first stage's span and the second's.
        const auto pairs = [] (const float* first, const float* second)
        {
            return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (first)),
                                 reinterpret_cast<const __m64*> (second));
        };
        const auto two = [] (const float* left, const float* right)
        {
            return _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right));
        };

        for (int i = leadEnd; i < end; ++i)
        {
            span0 = nextSpan (span0, i);
            span1 = nextSpan (span1, i - lag);
            const float* c0 = spans0[span0];
            const float* c1 = spans1[span1];

            const __m128 x = _mm_movelh_ps (two (leftSamples + i, rightSamples + i),
                                            two (leftSamples + i - lag, rightSamples + i - lag));
            const __m128 K = pairs (c0, c1), a = pairs (c0 + 2, c1 + 2), g = pairs (c0 + 4, c1 + 4), cBP = pairs (c0 + 6, c1 + 6);

            const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, s2), _mm_mul_ps (K, s1)), a);
            const __m128 bp = _mm_add_ps (_mm_mul_ps (hp, g), s1);
            s1 = _mm_sub_ps (_mm_add_ps (bp, bp), s1);
            const __m128 lp = _mm_add_ps (_mm_mul_ps (bp, g), s2);
            s2 = _mm_mul_ps (_mm_sub_ps (_mm_add_ps (lp, lp), s2), leak);
            const __m128 out = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (cLP, lp), _mm_mul_ps (dry, x)),
                                                       _mm_mul_ps (cBP, bp)),
                                           _mm_mul_ps (cHP, hp));
            const __m128 y = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (out, x), weight));

            const __m128 behind = _mm_movehl_ps (y, y);
            _mm_store_ss (leftSamples + i, y);
            _mm_store_ss (rightSamples + i, _mm_shuffle_ps (y, y, 1));
            _mm_store_ss (leftSamples + i - lag, behind);
            _mm_store_ss (rightSamples + i - lag, _mm_shuffle_ps (behind, behind, 1));
        }

        alignas (16) float states[2][4];
        _mm_store_ps (states[0], s1);
        _mm_store_ps (states[1], s2);
        for (int lane = 0; lane < 4; ++lane)
        {
            lanes[lane]->s1 = states[0][lane];
            lanes[lane]->s2 = states[1][lane];
        }
       #else
        for (int i = leadEnd; i < end; ++i)
        {
            span0 = nextSpan (span0, i);
            span1 = nextSpan (span1, i - lag);
            run (l1, r1, spans1[span1], leftSamples[i - lag], rightSamples[i - lag]);
            run (l0, r0, spans0[span0], leftSamples[i], rightSamples[i]);
        }
       #endif

        for (int i = juce::jmax (first, end - lag); i < end; ++i)
        {
            span1 = nextSpan (span1, i);
            run (l1, r1, spans1[span1], leftSamples[i], rightSamples[i]);
        }

        storeStage (k, l0);
        other.storeStage (k, r0);
        storeStage (k + 1, l1);
        other.storeStage (k + 1, r1);
    }

    if (k < cascade.activeStages)
    {
        Stage l = loadStage (k), r = other.loadStage (k);
        const auto* spans = batch.coefficients[k];
        int span = 0;

        for (int i = first; i < end; ++i)
        {
            span = nextSpan (span, i);
            run (l, r, spans[span], leftSamples[i], rightSamples[i]);
        }

        storeStage (k, l);
        other.storeStage (k, r);
    }
}

void CleanSVF::setFilterMode (int mode)
{
    settleCoefficients();
    filterMode = mode;
    ModeMix::writeFullTable (mode, modeMix);
    dryWeight = (float) modeMix[ModeMix::dry];
    scaleDirty = true;
}

void CleanSVF::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = newResonance;

    if (updates.isFullUpdateDue())
    {
        spread = clampSafe (drive * 0.01f, 0.0f, 1.0f);
        cascade.deriveFromKnobs (filterMode, newResonance, slopeDb);
        applyLayout();
    }

    // Computed when next needed: the engine may send many values between two samples
    // it filters (or none filtered at all while the input is silent).
    coefficientsPending = true;

    updates.step();
}

void CleanSVF::applyParameters()
{
    settleCoefficients();
    applyLayout();
}

void CleanSVF::applyLayout()
{
    cascade.apply (stageA);

    // Stages that drop out fade by half at each application instead of being cleared.
    for (int k = cascade.activeStages; k < maxStages; ++k)
    {
        ic1[k] *= 0.5f;
        ic2[k] *= 0.5f;
    }

    spreadFactor = std::exp2 ((2.0f * stereoSide - 1.0f) * spread * 0.5f);

    for (int k = 0; k < maxStages; ++k)
    {
        const auto boost = (double) stageA[k] - 1.0;
        cLP[k] = (float) (boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp]);
        cHP[k] = (float) (boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp]);
        bpWeight[k] = (float) (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]);
    }

    scaleDirty = true;
}

float CleanSVF::resonanceScale() noexcept
{
    if (scaleDirty || resonance != scaleResonance)
    {
        scaleResonance = resonance;
        scaleDirty = false;
        const float r = clampSafe (resonance, -100.0f, 100.0f);
        cachedScale = FilterMode::usesShelfSet (filterMode)
                        ? 1.0f
                        : std::pow (10.0f, ((2.7f * r - 3.0f) / 20.0f + 0.150515f) * cascade.inverseStageCount);
    }

    return cachedScale;
}

void CleanSVF::updateCoefficients()
{
    coefficientsPending = false;
    const float fc = clampSafe (cutoff * spreadFactor, 20.0f, sampling.maxCutoff);
    const float g = tangentApprox (fc * sampling.inverseSampleRate);
    const bool peakMode = filterMode == FilterMode::peak;
    const float scale = resonanceScale();
    const float peakQ = peakMode ? cascade.peakModeQ() : 0.0f;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const float q = peakMode ? peakQ : scale * cascade.stageQ[k];
        const float r = juce::jmax (0.5f / q, 0.01f);
        stageG[k] = g;
        stageR[k] = r;
        K[k] = 2.0f * r + g;
        cBP[k] = 2.0f * r * bpWeight[k];
        a[k] = 1.0f / (1.0f + K[k] * g);
    }
}

float CleanSVF::magnitudeFor (float hz, float rate, bool relativeToUnspreadCutoff)
{
    settleCoefficients();

    if (rate <= 0.0f)
        return 1.0f;

    const float f = clampSafe (hz, 20.0f, 0.499f * rate);
    const double t = tangentApprox (f / rate);
    const double unspreadG = tangentApprox (clampSafe (cutoff, 20.0f, 0.499f * rate) / rate);
    double product = 1.0;

    for (int k = 0; k < maxStages; ++k)
    {
        if (cascade.weight[k] < 0.001f || k >= cascade.activeStages)
            continue;

        const StageTerms stage { t / (relativeToUnspreadCutoff ? unspreadG : (double) stageG[k]),
                                 stageR[k], cascade.weight[k], dryWeight,
                                 cLP[k], bpWeight[k], cHP[k] };

        if (! multiplyStageMagnitude (product, stage))
            break;
    }

    return (float) product;
}

float CleanSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return magnitudeFor (hz, rate, false);
}
