/*
 * Fills a processor with modulators, long curve and sequence data and links to its parameters, so
 * that its saved state grows very large. The modulators get their type first, then their data,
 * then their links; macros linked to the same parameters follow.
 */
#include "LargestState.h"

#include "engines/GlitchProcessor.h"
#include "modulation/CurveMod.h"
#include "modulation/SeqMod.h"

namespace testsupport
{
namespace
{
void fillCurve (CurveMod& curve)
{
    // Held from the clearing to the last point, so other holders of the lock never meet a
    // half-filled curve.
    const juce::ScopedLock sl (curve.curve.points.getLock());
    curve.curve.points.clear();
    for (int p = 0; p < Curve::maxPoints; ++p)
        curve.curve.points.add (new CurvePoint { true, (float) p / Curve::maxPoints, 0.123456f, 0.654321f, 0.3f, 1 });
}

/** Every step a distinct value with four decimals, as the longest stored sequence has them. */
void fillSequence (SeqMod& sequence)
{
    juce::ValueTree entry ("mod");
    // Saved first so the entry keeps the sequence's other properties; only the steps are replaced
    // before it is loaded back.
    sequence.saveState (entry);
    juce::String steps;
    for (int s = 0; s < SeqMod::maxTableSize; ++s)
        steps << juce::String (-0.987654f + (float) s / SeqMod::maxTableSize, 4) << ' ';
    entry.setProperty ("autoData", steps.trimEnd(), nullptr);
    sequence.loadState (entry);
}
} // namespace

void fillWithTheLargestState (GlitchProcessor& product, bool onlyCurves)
{
    constexpr int slots = 128;
    const int kinds[] { AutoMod::curveType, AutoMod::sequencerType, AutoMod::lfoType, AutoMod::adsrType,
                        AutoMod::envelopeFollowerType, AutoMod::audioType };
    product.setModulatorCount (slots);
    for (int i = 0; i < slots; ++i)
    {
        // The six kinds take turns: 128 slots make 21 full rounds, and the last two slots are a
        // curve and a sequencer.
        product.setModulatorType (i, onlyCurves ? (int) AutoMod::curveType : kinds[i % 6]);
        auto modulator = product.getModulator (i);
        if (auto* curve = dynamic_cast<CurveMod*> (modulator.get()))
            fillCurve (*curve);
        if (auto* sequence = dynamic_cast<SeqMod*> (modulator.get()))
            fillSequence (*sequence);
        for (auto* param : product.params)
            modulator->addLink (param, -0.123456f);
    }
    for (int i = 0; i < 4; ++i)
        if (auto meta = product.addMetaMod())
            for (auto* param : product.params)
                meta->addLink (param, 0.5f);
}
} // namespace testsupport
