/*
 * Builds the knob descriptors of the filter topologies, four for the normal modes and four for the
 * shelf modes of each. Row helpers fix the ranges that recur, the set builders start from a copy
 * of the base set or from blank descriptors, and makeTable fills the table with the base set
 * before it overwrites the entries that differ. Slot 0 is a cutoff throughout, but the other slots
 * change meaning between topologies, so read a knob through its own topology's row.
 */
#include "engines/dsp/TopologyKnobs.h"

#include "engines/dsp/FilterTopologyFactory.h"

namespace
{
using Info = TopologyParamInfo;

/** One descriptor; its tooltip is the title, a line break and the explanation. */
Info info (const juce::String& name, float minValue, float maxValue, float defaultValue, float skewCentre,
           const juce::String& unit, const juce::String& title, const juce::String& text)
{
    Info i;
    i.name = name;
    i.minValue = minValue;
    i.maxValue = maxValue;
    i.defaultValue = defaultValue;
    i.skewCentre = skewCentre;
    i.unit = unit;
    i.tooltip = title + "\n" + text;
    return i;
}

// The rows many topologies share; each topology's own rows are written out where it is built.
const char* const filterSlopeText = "Controls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
const char* const shelfSlopeText = "Controls the steepness of the shelving filter roll-off.";
const char* const shelfBoostText = "Shelving boost or cut at the cutoff frequency.";

Info cutoffRow (const juce::String& name, float defaultValue, const juce::String& text)
{
    return info (name, 20.0f, 20000.0f, defaultValue, 2000.0f, "Hz", "Cutoff Frequency", text);
}

// The skew centre is 0, the middle of the range. The -1 that other rows pass lies below their
// minimum, but here it would be a value inside the range.
Info boostRow (const juce::String& text)
{
    return info ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut", text);
}

// UnifiedSVF::setParameters divides a slope in dB by 12 to get its stage count, so 12 means one
// stage and 96 asks for eight, subject to maxStages.
Info slopeRow (const juce::String& text)
{
    return info ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope", text);
}

/** A knob in percent from 0 to 100 whose title is its name. */
Info percentRow (const juce::String& name, float defaultValue, const juce::String& text, float skewCentre = -1.0f)
{
    return info (name, 0.0f, 100.0f, defaultValue, skewCentre, "%", name, text);
}

// The slots follow the argument order of UnifiedSVF::setParameters. In shelf modes it reads the
// second argument as the boost in dB and the third as the Shape percentage, so slots 1 and 2 need
// other ranges there.
TopologyKnobs makeBase()
{
    TopologyKnobs k;
    k.normal[0] = cutoffRow ("Cutoff", 1000.0f, "Determines the center frequency of the filter. Lower values sound darker, higher values brighter.");
    k.normal[1] = info ("Res", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Resonance",
                        "Emphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate.");
    k.normal[2] = percentRow ("Drive", 0.0f, "Adds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit.");
    k.normal[3] = slopeRow ("Controls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.");

    k.shelf[0] = cutoffRow ("Cutoff", 1000.0f, "Determines the center frequency of the shelving filter.");
    k.shelf[1] = boostRow ("Shelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.");
    // shaping::qFromShape turns 0 into a Q of 0.707, 50 into about 2.66 and 100 into 10.
    k.shelf[2] = percentRow ("Shape", 0.0f, "Adjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff.");
    k.shelf[3] = slopeRow (shelfSlopeText);
    return k;
}

/** The cascades share slope and shelf boost and differ in their third knob. */
TopologyKnobs cascade (const Info& normalThird, const Info& shelfThird)
{
    // The auto drops the reference, so this is a copy and the edits below leave the shared base
    // set alone. Normal slots 0 and 1 and the shelf cutoff stay as the base has them.
    auto k = baseTopologyKnobs();
    k.normal[2] = normalThird;
    k.normal[3] = slopeRow (filterSlopeText);
    k.shelf[1] = boostRow (shelfBoostText);
    k.shelf[2] = shelfThird;
    k.shelf[3] = slopeRow (shelfSlopeText);
    return k;
}

// Starts from blank descriptors, not the base set, so each of the eight slots has to be assigned
// here. Q sits in slot 1 of the normal group but in slot 2 of the shelf group, where the boost
// takes slot 1.
TopologyKnobs biquadKnobs()
{
    TopologyKnobs k;
    k.normal[0] = cutoffRow ("Freq", 1000.0f, "Determines the center frequency of the filter. Lower values sound darker, higher values brighter.");
    k.normal[1] = info ("Q", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Q Factor",
                        "Controls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff.");
    k.normal[2] = info ("Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Gain",
                        "Adjusts the output level of the filter. Positive values boost, negative values cut.");
    k.normal[3] = slopeRow (filterSlopeText);

    k.shelf[0] = cutoffRow ("Freq", 1000.0f, "Determines the center frequency of the shelving filter.");
    k.shelf[1] = boostRow (shelfBoostText);
    k.shelf[2] = info ("Q", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Q Factor", "Controls the sharpness of the shelving resonance.");
    k.shelf[3] = slopeRow (shelfSlopeText);
    return k;
}

// Slot 3 is Saturation in both groups, so this topology has no slope knob; cutoff, resonance and
// drive come from the base copy.
TopologyKnobs sallenKeyKnobs()
{
    auto k = baseTopologyKnobs();
    k.normal[3] = percentRow ("Saturation", 50.0f, "Controls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content.");
    k.shelf[1] = boostRow (shelfBoostText);
    k.shelf[2] = percentRow ("Shape", 0.0f, "Adjusts the contour of the shelving curve. Higher values create a steeper transition.");
    k.shelf[3] = percentRow ("Saturation", 50.0f, "Controls the intensity of the input waveshaper for the shelving filter.");
    return k;
}

TopologyKnobs combResonatorKnobs()
{
    TopologyKnobs k;
    // At 44.1 kHz TunedDelay::setPitch turns 440 Hz into about 100.2 samples. It holds pitches to
    // 0.45 of the sample rate, 19845 Hz there, just under the top of this row.
    k.normal[0] = cutoffRow ("Cutoff", 440.0f, "Determines the fundamental pitch of the comb resonator.");
    k.normal[1] = info ("Res", 0.1f, 20.0f, 1.0f, 2.0f, {}, "Resonance",
                        "Controls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing.");
    k.normal[2] = percentRow ("Drive", 50.0f, "Adds saturation to the comb feedback path. Higher values warm up the resonance.");
    k.normal[3] = percentRow ("Brightness", 100.0f, "Filters the high-frequency content of the comb feedback. Lower values darken the resonance.");
    // Copied from the normal group, so normal[0] must be assigned before this line.
    k.shelf[0] = k.normal[0];
    k.shelf[1] = boostRow (shelfBoostText);
    k.shelf[2] = percentRow ("Shape", 50.0f, "Adjusts the contour of the shelving curve.");
    k.shelf[3] = percentRow ("Brightness", 100.0f, "Filters the high-frequency content of the comb feedback.");
    return k;
}

// Tone holds slot 1 in both groups, which puts the shelf boost in slot 2, while the other sets
// have it in slot 1. Looking for the boost by a fixed index would pick up a percentage here.
TopologyKnobs advancedCombKnobs()
{
    auto k = baseTopologyKnobs();
    k.normal[1] = percentRow ("Tone", 66.0f, "Controls the tonal character of the comb filter. Higher values brighten the metallic resonance.");
    k.normal[2] = info ("Shape", 0.01f, 10.0f, 1.0f, 2.0f, {}, "Shape",
                        "Adjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures.");
    k.normal[3] = info ("Tuning", 0.0f, 10.0f, 1.0f, -1.0f, {}, "Tuning",
                        "Fine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships.");
    k.shelf[1] = percentRow ("Tone", 66.0f, "Controls the tonal character of the comb filter in shelf mode.");
    k.shelf[2] = boostRow (shelfBoostText);
    k.shelf[3] = info ("Tuning", 0.0f, 10.0f, 1.0f, -1.0f, {}, "Tuning", "Fine-tunes the pitch of the comb resonators.");
    return k;
}

TopologyKnobs ladderKnobs()
{
    auto k = baseTopologyKnobs();
    k.normal[3] = info ("Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB", "Slope", filterSlopeText);
    k.shelf[2] = percentRow ("Drive", 50.0f, "Saturates the ladder filter stages. Higher values add analog-style warmth and compression.");
    // Drive takes slot 2, so Shape moves to slot 3 and the shelf group has no slope knob.
    k.shelf[3] = percentRow ("Shape", 50.0f, "Adjusts the shelving response curve. Higher values create a steeper transition around the cutoff.");
    return k;
}

TopologyKnobs mirrorKnobs()
{
    const auto centre = [] (const juce::String& text) { return info ("Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center", text); };
    return cascade (centre ("Shifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble."),
                    centre ("Shifts the spectral mirror point for the shelving filter."));
}

std::array<TopologyKnobs, Topology::count> makeTable()
{
    using namespace Topology;
    std::array<TopologyKnobs, count> table;
    // Has to come first: an index without a line below still gets complete descriptors, and a
    // later fill would wipe the overrides.
    table.fill (baseTopologyKnobs());   // unifiedSVF, oberheim, korg35, multiPeak, metamorph and formant keep these

    table[cleanSVF] = cascade (percentRow ("Spread", 0.0f, "Stereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels."),
                               percentRow ("Spread", 0.0f, "Stereo filter spread for the shelving filter."));
    // Copies the finished entry, so it has to follow the cleanSVF line.
    table[linearSVF] = table[cleanSVF];
    table[saturatedSVF] = cascade (percentRow ("Drive", 25.0f, "Adds analog-style saturation with randomized component tolerances for a rich, organic character.", 50.0f),
                                   percentRow ("Drive", 25.0f, "Adds analog-style saturation to the shelving filter."));
    table[saturatedStageSVF] = cascade (percentRow ("Drive", 25.0f, "Adds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone."),
                                        percentRow ("Drive", 20.0f, "Adds analog-style saturation to the shelving filter."));
    table[morph] = cascade (percentRow ("Morph", 0.0f, "Blends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP."),
                            percentRow ("Morph", 0.0f, "Blends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS."));
    table[mirrorSVF] = table[skewedMirror] = mirrorKnobs();
    table[biquad] = biquadKnobs();
    table[sallenKey] = sallenKeyKnobs();
    table[combResonator] = combResonatorKnobs();
    table[advancedComb] = advancedCombKnobs();
    table[ladder] = table[modernLadder] = ladderKnobs();
    return table;
}
} // namespace

const TopologyKnobs& baseTopologyKnobs()
{
    // Built once, on the first call, which C++11 makes thread-safe for local statics. makeBase
    // must not call this function, since re-entering the initialisation of the same static is
    // undefined behaviour; the builders behind makeTable may.
    static const TopologyKnobs base = makeBase();
    return base;
}

const TopologyKnobs& topologyKnobs (Topology::Index topology)
{
    static const auto table = makeTable();
    // The check sees the signed value, so a negative index is caught before the cast to size_t
    // would make it huge; count itself also gets the base set.
    return juce::isPositiveAndBelow ((int) topology, (int) Topology::count) ? table[(size_t) topology] : baseTopologyKnobs();
}
