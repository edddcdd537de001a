/*
 * Checks the table of knob descriptors shared by the filter topologies, from three sides. First,
 * what each instance reports is compared field by field with its table row. Then the names and
 * ranges in the rows are compared with text written out here, and last, out-of-range indices are
 * shown to fall back to the base set. The first test proves only that instance and table agree;
 * the literal text of the second is what catches a wrong value in the table itself.
 */
#include "engines/dsp/FilterTopologyFactory.h"
#include "engines/dsp/TopologyKnobs.h"
#include <gtest/gtest.h>

namespace
{
// Numbers are compared exactly, with no tolerance, because both sides should carry the same table
// values. A field not listed here is not compared, so a new descriptor field needs its own term.
bool sameDescriptor (const TopologyParamInfo& a, const TopologyParamInfo& b)
{
    return a.name == b.name && a.minValue == b.minValue && a.maxValue == b.maxValue && a.defaultValue == b.defaultValue
        && a.skewCentre == b.skewCentre && a.unit == b.unit && a.tooltip == b.tooltip;
}

// Renders one knob set as a single line in knob order, so two swapped knobs fail just as a wrong
// range does. A knob named Cutoff from 20 to 20000 becomes "Cutoff 20..20000". The array reference
// fixes the length, so a pointer or a set of another size does not compile.
juce::String namesOf (const TopologyParamInfo (&knobs)[FilterTopology::numKnobs])
{
    juce::StringArray names;
    for (const auto& k : knobs)
        names.add (k.name + " " + juce::String (k.minValue) + ".." + juce::String (k.maxValue));
    return names.joinIntoString (", ");
}
} // namespace

// Each class takes its knobs from the table: what an instance describes is its table row.
TEST (TopologyKnobs, EveryTopologyDescribesTheKnobsOfItsTableRow)
{
    for (auto index : allTopologies())
    {
        const auto t = createTopology (index);
        const auto& row = topologyKnobs (index);
        for (int knob = 0; knob < FilterTopology::numKnobs; ++knob)
        {
            EXPECT_TRUE (sameDescriptor (t->getParamInfo (false, knob), row.normal[knob])) << index << " normal " << knob;
            EXPECT_TRUE (sameDescriptor (t->getParamInfo (true, knob), row.shelf[knob])) << index << " shelf " << knob;
        }
    }
}

// The names and ranges the editor shows for each topology, outside the shelf group and in it.
TEST (TopologyKnobs, NamesAndRangesPerTopology)
{
    using namespace Topology;
    // The position in the text is the knob index: Res is knob 1 in the normal set, and Boost takes
    // that place in the shelf set.
    const juce::String base = "Cutoff 20..20000, Res 0.01..10, Drive 0..100, Slope 12..96";
    const juce::String baseShelf = "Cutoff 20..20000, Boost -24..24, Shape 0..100, Slope 12..96";
    const juce::String spread = "Cutoff 20..20000, Res 0.01..10, Spread 0..100, Slope 12..96";
    const juce::String spreadShelf = "Cutoff 20..20000, Boost -24..24, Spread 0..100, Slope 12..96";
    const juce::String driveShelf = "Cutoff 20..20000, Boost -24..24, Drive 0..100, Slope 12..96";
    const juce::String ladders = "Cutoff 20..20000, Res 0.01..10, Drive 0..100, Slope 12..48";
    const juce::String laddersShelf = "Cutoff 20..20000, Boost -24..24, Drive 0..100, Shape 0..100";
    const juce::String mirrors = "Cutoff 20..20000, Res 0.01..10, Center 25..75, Slope 12..96";
    const juce::String mirrorsShelf = "Cutoff 20..20000, Boost -24..24, Center 25..75, Slope 12..96";

    struct Case { Topology::Index index; juce::String normal, shelf; };
    const Case cases[] {
        { cleanSVF, spread, spreadShelf },
        { saturatedSVF, base, driveShelf },
        { saturatedStageSVF, base, driveShelf },
        { unifiedSVF, base, baseShelf },
        { oberheim, base, baseShelf },
        { korg35, base, baseShelf },
        { biquad, "Freq 20..20000, Q 0.01..10, Gain -24..24, Slope 12..96", "Freq 20..20000, Boost -24..24, Q 0.01..10, Slope 12..96" },
        { sallenKey, "Cutoff 20..20000, Res 0.01..10, Drive 0..100, Saturation 0..100",
          "Cutoff 20..20000, Boost -24..24, Shape 0..100, Saturation 0..100" },
        { multiPeak, base, baseShelf },
        { combResonator, "Cutoff 20..20000, Res 0.1..20, Drive 0..100, Brightness 0..100",
          "Cutoff 20..20000, Boost -24..24, Shape 0..100, Brightness 0..100" },
        { advancedComb, "Cutoff 20..20000, Tone 0..100, Shape 0.01..10, Tuning 0..10",
          "Cutoff 20..20000, Tone 0..100, Boost -24..24, Tuning 0..10" },
        { ladder, ladders, laddersShelf },
        { modernLadder, ladders, laddersShelf },
        { linearSVF, spread, spreadShelf },
        { metamorph, base, baseShelf },
        { formant, base, baseShelf },
        { mirrorSVF, mirrors, mirrorsShelf },
        { skewedMirror, mirrors, mirrorsShelf },
        { morph, "Cutoff 20..20000, Res 0.01..10, Morph 0..100, Slope 12..96",
          "Cutoff 20..20000, Boost -24..24, Morph 0..100, Slope 12..96" },
    };
    // Stops the test when a topology is added to the enum without a row here, before the loop can
    // pass on an incomplete list.
    ASSERT_EQ (std::size (cases), (size_t) count);

    for (const auto& c : cases)
    {
        EXPECT_EQ (namesOf (topologyKnobs (c.index).normal), c.normal) << topologyTable[(size_t) c.index].className;
        EXPECT_EQ (namesOf (topologyKnobs (c.index).shelf), c.shelf) << topologyTable[(size_t) c.index].className;
    }
}

// An index no topology has gets the base set, whose shelf "Boost" reads as the editor shows it.
TEST (TopologyKnobs, AnUnknownIndexGetsTheBaseSet)
{
    // One index just below the range, the first one past its end, and one far outside it.
    for (int index : { -1, (int) Topology::count, 500 })
        for (int knob = 0; knob < FilterTopology::numKnobs; ++knob)
        {
            const auto& unknown = topologyKnobs (static_cast<Topology::Index> (index));
            EXPECT_TRUE (sameDescriptor (unknown.normal[knob], baseTopologyKnobs().normal[knob])) << index;
            EXPECT_TRUE (sameDescriptor (unknown.shelf[knob], baseTopologyKnobs().shelf[knob])) << index;
        }

    // Knob 1 is the shelf gain, as in the baseShelf text above.
    const auto& boost = baseTopologyKnobs().shelf[1];
    EXPECT_EQ (boost.name, "Boost");
    EXPECT_EQ (boost.unit, "dB");
    EXPECT_EQ (boost.tooltip, "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.");
}
