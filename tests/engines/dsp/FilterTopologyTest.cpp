#include "engines/dsp/LinearSVF.h"
#include "engines/dsp/SaturatedStageSVF.h"
#include "engines/dsp/FilterTopologyFactory.h"
#include "engines/dsp/StageCascade.h"
#include <gtest/gtest.h>

namespace
{
struct Descriptor
{
    const char* name;
    float minValue, maxValue, defaultValue, skewCentre;
    const char* unit;
    const char* title;
};

void expectDescriptor (const TopologyParamInfo& info, const Descriptor& d, const juce::String& where)
{
    EXPECT_EQ (info.name, juce::String (d.name)) << where;
    EXPECT_FLOAT_EQ (info.minValue, d.minValue) << where;
    EXPECT_FLOAT_EQ (info.maxValue, d.maxValue) << where;
    EXPECT_FLOAT_EQ (info.defaultValue, d.defaultValue) << where;
    EXPECT_FLOAT_EQ (info.skewCentre, d.skewCentre) << where;
    EXPECT_EQ (info.unit, juce::String (d.unit)) << where;
    EXPECT_TRUE (info.tooltip.startsWith (juce::String (d.title) + "\n")) << where << ": " << info.tooltip;
    EXPECT_GT (info.tooltip.fromFirstOccurrenceOf ("\n", false, false).length(), 10) << where;
}

struct ExposedTopology : public CleanSVF
{
    const double* weights() const { return modeMix; }
};
}

TEST (FilterTopology, KnobDescriptorsOfTheStateVariableTopologies)
{
    const Descriptor cutoff { "Cutoff", 20, 20000, 1000, 2000, "Hz", "Cutoff Frequency" };
    const Descriptor res { "Res", 0.01f, 10, 0.707f, 2, "", "Resonance" };
    const Descriptor boost { "Boost", -24, 24, 0, 0, "dB", "Boost/Cut" };
    const Descriptor spread { "Spread", 0, 100, 0, -1, "%", "Spread" };
    const Descriptor slope { "Slope", 12, 96, 12, -1, "dB", "Slope" };

    struct Case { Topology::Index index; Descriptor normal2, shelf2; };
    const Case cases[] {
        { Topology::cleanSVF, spread, spread },
        { Topology::linearSVF, spread, spread },
        { Topology::saturatedStageSVF, { "Drive", 0, 100, 25, -1, "%", "Drive" }, { "Drive", 0, 100, 20, -1, "%", "Drive" } },
    };

    for (const auto& c : cases)
    {
        const auto t = createTopology (c.index);
        const Descriptor normal[] { cutoff, res, c.normal2, slope };
        const Descriptor shelf[] { cutoff, boost, c.shelf2, slope };

        for (int knob = 0; knob < 4; ++knob)
        {
            expectDescriptor (t->getParamInfo (false, knob), normal[knob], "topology " + juce::String (c.index) + " normal " + juce::String (knob));
            expectDescriptor (t->getParamInfo (true, knob), shelf[knob], "topology " + juce::String (c.index) + " shelf " + juce::String (knob));
        }

        EXPECT_EQ (t->getParamInfo (true, 1).tooltip, "Boost/Cut\nShelving boost or cut at the cutoff frequency.");
        EXPECT_TRUE (t->getParamInfo (false, 4).name.isEmpty());
    }
}

TEST (FilterTopology, ShelfGroupModesSelectTheShelfDescriptors)
{
    const auto t = createTopology (Topology::linearSVF);
    for (int mode = 0; mode <= 12; ++mode)
    {
        const bool shelf = mode == 5 || mode == 6 || mode == 7 || mode == 11;
        EXPECT_EQ (t->getParamInfoForMode (mode, 1).name, shelf ? "Boost" : "Res") << mode;
    }
}

TEST (FilterTopology, FullModeMixTableHasFixedMorphRowsAndFallsBackToLowPass)
{
    // dry, LP, BP, HP, low shelf, peak, high shelf
    struct Row { int mode; double w[7]; };
    const Row rows[] {
        { 1, { 0, 1, 0, 0, 0, 0, 0 } }, { 2, { 0, 0, 0, 1, 0, 0, 0 } }, { 3, { 0, 0, 1, 0, 0, 0, 0 } },
        { 4, { 0, 1, 0, 1, 0, 0, 0 } }, { 5, { 1, 0, 0, 0, 1, 0, 0 } }, { 6, { 1, 0, 0, 0, 0, 0, 1 } },
        { 7, { 1, 0, 0, 0, 0, 1, 0 } }, { 8, { 0, 1, 0, 0, 0, 0, 0 } }, { 9, { 0, 0.5, 1, 0.5, 0, 0, 0 } },
        { 10, { 0, 1, 0, 1, 0, 0, 0 } }, { 11, { 1, 0, 0, 0, 1, 1, 1 } }, { 12, { 0, 1, 0, 0, 0, 0, 0 } },
        { -3, { 0, 1, 0, 0, 0, 0, 0 } },
    };

    for (const auto& row : rows)
    {
        double full[ModeMix::count], shortTable[ModeMix::count];
        ModeMix::writeFullTable (row.mode, full);
        ModeMix::writeShortTable (row.mode, shortTable);
        const bool morph = row.mode >= 9 && row.mode <= 11;

        for (int i = 0; i < ModeMix::count; ++i)
        {
            EXPECT_EQ (full[i], row.w[i]) << "mode " << row.mode << " weight " << i;
            EXPECT_EQ (shortTable[i], morph ? (i == ModeMix::lp ? 1.0 : 0.0) : row.w[i]) << "mode " << row.mode << " weight " << i;
        }
    }

    ExposedTopology t;
    t.setFilterMode (12);
    EXPECT_EQ (t.weights()[ModeMix::lp], 1.0);
    EXPECT_EQ (t.getFilterMode(), 12);
}

TEST (TopologyFactory, TableListsAllNineteenWithTheirMenuEntries)
{
    ASSERT_EQ (topologyTable.size(), 19u);
    int offered = 0;
    for (int i = 0; i < Topology::count; ++i)
    {
        const auto& e = topologyTable[(size_t) i];
        EXPECT_EQ (e.index, i);
        EXPECT_NE (juce::String (e.className), juce::String());
        EXPECT_EQ (e.menuItemId, e.menuLabel != nullptr ? i + 1 : 0) << i;
        offered += e.menuLabel != nullptr ? 1 : 0;
    }
    EXPECT_EQ (offered, 12);

    juce::StringArray labels;
    for (auto index : topologyMenuOrder)
        labels.add (topologyTable[(size_t) index].menuLabel);
    EXPECT_EQ (labels.joinIntoString (","),
               "Clean,Analog,Warm,Harsh,Morph,Metamorph,Metallic,Mirror,Vintage Ladder,Fat Ladder,Harmonic,Formant");

    // The numbers that states and presets store name the same classes for good.
    const char* const storedClasses[] { "CleanSVF", "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF", "OberheimFilter",
                                        "Korg35Filter", "BiquadFilter", "SallenKeyFilter", "MultiPeakFilter", "CombResonator",
                                        "AdvancedComb", "LadderFilter", "ModernLadderFilter", "LinearSVF", "MetamorphFilter",
                                        "FormantFilter", "MirrorSVF", "SkewedMirror", "MorphFilter" };
    for (int stored = 0; stored < 19; ++stored)
        EXPECT_STREQ (topologyTable[(size_t) stored].className, storedClasses[stored]) << stored;
    EXPECT_EQ (Topology::defaultIndex, 13);
}

// Every index builds the class its table row names, and an index outside the table the
// fallback (CleanSVF); the type's mangled name carries the class name.
TEST (TopologyFactory, BuildsTheClassForEachIndexAndFallsBackToCleanSVF)
{
    for (int index = -2; index <= 20; ++index)
    {
        const auto t = createTopology (static_cast<Topology::Index> (index));
        ASSERT_NE (t, nullptr) << index;
        const bool inTable = juce::isPositiveAndBelow (index, Topology::count);
        const juce::String expected = inTable && isTopologyBuilt (index) ? topologyTable[(size_t) index].className : "CleanSVF";
        const juce::String actual (typeid (*t).name());
        EXPECT_TRUE (actual.endsWith (expected) && actual.dropLastCharacters (expected.length()).containsOnly ("0123456789"))
            << index << ": " << actual;
        EXPECT_EQ (t->isMorphing(), (index == Topology::metamorph || index == Topology::morph) && isTopologyBuilt (index)) << index;
    }

    for (int index = 0; index < Topology::count; ++index)
        EXPECT_TRUE (isTopologyBuilt (index)) << index;
    EXPECT_FALSE (isTopologyBuilt (-1));
    EXPECT_FALSE (isTopologyBuilt (Topology::count));
}

TEST (StageTables, ButterworthQAndRootTable)
{
    ButterworthQTable q;
    fillButterworthQTable (q);
    EXPECT_NEAR (q[0][0], 0.70711f, 1.0e-4f);
    EXPECT_NEAR (q[1][0], 0.54120f, 1.0e-4f);   // 4th order: 0.5412, 1.3066
    EXPECT_NEAR (q[1][1], 1.30656f, 1.0e-4f);
    EXPECT_NEAR (q[7][7], 5.10115f, 1.0e-4f);   // highest section of the 16th order
    EXPECT_EQ (q[0][1], 0.0f);

    const float* roots = getRootTable();
    ASSERT_EQ (roots, getRootTable());
    EXPECT_FLOAT_EQ (roots[0], 0.1f);
    EXPECT_FLOAT_EQ (roots[255], 20.0f);
    EXPECT_NEAR (roots[256 + 255], std::sqrt (20.0f), 1.0e-5f);
    EXPECT_NEAR (roots[7 * 256 + 128], std::pow (128.0f / 255.0f * 19.9f + 0.1f, 1.0f / 8.0f), 1.0e-5f);
}

TEST (StageTables, TangentApproximationAndClipper)
{
    for (float w : { 0.001f, 0.05f, 0.2f, 0.3f })
        EXPECT_NEAR (tangentApprox (w) / std::tan (juce::MathConstants<float>::pi * w), 1.0f, 5.0e-4f) << w;

    EXPECT_FLOAT_EQ (rationalClip (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (rationalClip (-1.2f), -rationalClip (1.2f));
    EXPECT_NEAR (rationalClip (1.5f), 0.84f, 0.01f);
    EXPECT_LT (rationalClip (20.0f), 0.2f);
}

// A block is safe when every sample is finite and below 1e20 in magnitude. Each kind of
// bad sample is placed first, in the middle and last of blocks of many lengths (the check
// runs in vector-wide steps with a tail), against a plain per-sample reference.
TEST (FilterTopology, BlockSafetyFindsEveryBadSampleWherever)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] { 0.0f, -0.0f, 1.0f, -1.0f, 9.99e19f, -9.99e19f, 1.0e20f, -1.0e20f, 3.0e38f,
                           std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                           inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };

    EXPECT_TRUE (FilterTopology::isBlockSafe (nullptr, 0));

    for (float bad : values)
    {
        const bool badIsSafe = std::isfinite (bad) && std::abs (bad) < 1.0e20f;

        for (int length : { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100 })
            for (int at : { 0, length / 2, length - 1 })
            {
                std::vector<float> block ((size_t) length, 0.25f);
                block[(size_t) at] = bad;
                EXPECT_EQ (FilterTopology::isBlockSafe (block.data(), length), badIsSafe)
                    << "value " << bad << " at " << at << " of " << length;
            }
    }
}
