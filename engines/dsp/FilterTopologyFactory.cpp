/*
 * Maps the numeric filter index kept in states and presets to three things: a table row for the
 * editor's menus, a validity test and a new filter object. The table, the display order and the
 * switch are separate lists over the same enum, so a new index has to be entered in each one that
 * should know it. Nothing here keeps mutable state, and the caller owns what the factory returns.
 */
#include "engines/dsp/FilterTopologyFactory.h"

#include "engines/dsp/CleanSVF.h"
#include "engines/dsp/LinearSVF.h"
#include "engines/dsp/SaturatedStageSVF.h"
#include "engines/dsp/AdvancedComb.h"
#include "engines/dsp/CombResonator.h"
#include "engines/dsp/Korg35Filter.h"
#include "engines/dsp/LadderFilter.h"
#include "engines/dsp/MetamorphFilter.h"
#include "engines/dsp/MorphFilter.h"
#include "engines/dsp/OberheimFilter.h"
#include "engines/dsp/SallenKeyFilter.h"
#include "engines/dsp/SaturatedSVF.h"
#include "engines/dsp/BiquadFilter.h"
#include "engines/dsp/MultiPeakFilter.h"
#include "engines/dsp/FormantFilter.h"
#include "engines/dsp/MirrorSVF.h"
#include "engines/dsp/SkewedMirror.h"
#include "engines/dsp/UnifiedSVF.h"

using namespace Topology;

// Rows stand in enum order, so a row's position equals its index and the table can be subscripted
// with one. A forgotten row would still compile: the array would end in a zeroed entry with a null
// className. Item ids are shifted by one so that 0 stays free to mean "not offered"; linearSVF,
// index 13, has id 14.
const std::array<TopologyMenuEntry, count> topologyTable {{
    { cleanSVF,          "CleanSVF",           nullptr,          0 },
    { saturatedSVF,      "SaturatedSVF",       "Analog",         saturatedSVF + 1 },
    { saturatedStageSVF, "SaturatedStageSVF",  "Warm",           saturatedStageSVF + 1 },
    { unifiedSVF,        "UnifiedSVF",         nullptr,          0 },
    { oberheim,          "OberheimFilter",     nullptr,          0 },
    { korg35,            "Korg35Filter",       nullptr,          0 },
    { biquad,            "BiquadFilter",       nullptr,          0 },
    { sallenKey,         "SallenKeyFilter",    "Harsh",          sallenKey + 1 },
    { multiPeak,         "MultiPeakFilter",    "Harmonic",       multiPeak + 1 },
    { combResonator,     "CombResonator",      nullptr,          0 },
    { advancedComb,      "AdvancedComb",       "Metallic",       advancedComb + 1 },
    { ladder,            "LadderFilter",       "Vintage Ladder", ladder + 1 },
    { modernLadder,      "ModernLadderFilter", "Fat Ladder",     modernLadder + 1 },
    { linearSVF,         "LinearSVF",          "Clean",          linearSVF + 1 },
    { metamorph,         "MetamorphFilter",    "Metamorph",      metamorph + 1 },
    { formant,           "FormantFilter",      "Formant",        formant + 1 },
    { mirrorSVF,         "MirrorSVF",          "Mirror",         mirrorSVF + 1 },
    { skewedMirror,      "SkewedMirror",       nullptr,          0 },
    { morph,             "MorphFilter",        "Morph",          morph + 1 },
}};

// Display order only. Item ids come from the index, so rearranging this list leaves stored numbers
// valid. Its entries must be the rows above that have a label.
const std::array<Index, 12> topologyMenuOrder { linearSVF, saturatedSVF, saturatedStageSVF, sallenKey, morph, metamorph,
                                              advancedComb, mirrorSVF, ladder, modernLadder, multiPeak, formant };

// Takes a plain int so that a stored number can be tested before it is cast: 0 and 18 pass, -1 and
// 19 do not.
bool isTopologyBuilt (int index) noexcept
{
    return index >= 0 && index < count;
}

// Allocates a separate object on each call. The enum's underlying type is fixed as int, so a cast
// number outside the list is still a defined value and reaches the default branch.
std::unique_ptr<FilterTopology> createTopology (Index topology)
{
    // A number from a damaged preset or state gets the plain state-variable filter.
    switch (topology)
    {
        case saturatedSVF:      return std::make_unique<SaturatedSVF>();
        case saturatedStageSVF: return std::make_unique<SaturatedStageSVF>();
        case unifiedSVF:        return std::make_unique<UnifiedSVF>();
        case oberheim:          return std::make_unique<OberheimFilter>();
        case korg35:            return std::make_unique<Korg35Filter>();
        case biquad:            return std::make_unique<BiquadFilter>();
        case sallenKey:         return std::make_unique<SallenKeyFilter>();
        case multiPeak:         return std::make_unique<MultiPeakFilter>();
        case combResonator:     return std::make_unique<CombResonator>();
        case advancedComb:      return std::make_unique<AdvancedComb>();
        case ladder:            return std::make_unique<LadderFilter>();
        case modernLadder:      return std::make_unique<ModernLadderFilter>();
        case linearSVF:         return std::make_unique<LinearSVF>();
        case metamorph:         return std::make_unique<MetamorphFilter>();
        case formant:           return std::make_unique<FormantFilter>();
        case mirrorSVF:         return std::make_unique<MirrorSVF>();
        case skewedMirror:      return std::make_unique<SkewedMirror>();
        case morph:             return std::make_unique<MorphFilter>();
        // Serves cleanSVF itself too, which has no case of its own. An index added to the enum
        // without a case would also land here, although isTopologyBuilt accepts it.
        default:                return std::make_unique<CleanSVF>();
    }
}
