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

const std::array<TopologyMenuEntry, topologyCount> topologyTable {{
    {  0, "CleanSVF",           nullptr,          0 },
    {  1, "SaturatedSVF",       "Analog",         2 },
    {  2, "SaturatedStageSVF",  "Warm",           3 },
    {  3, "UnifiedSVF",         nullptr,          0 },
    {  4, "OberheimFilter",     nullptr,          0 },
    {  5, "Korg35Filter",       nullptr,          0 },
    {  6, "BiquadFilter",       nullptr,          0 },
    {  7, "SallenKeyFilter",    "Harsh",          8 },
    {  8, "MultiPeakFilter",    "Harmonic",       9 },
    {  9, "CombResonator",      nullptr,          0 },
    { 10, "AdvancedComb",       "Metallic",      11 },
    { 11, "LadderFilter",       "Vintage Ladder",12 },
    { 12, "ModernLadderFilter", "Fat Ladder",    13 },
    { 13, "LinearSVF",          "Clean",         14 },
    { 14, "MetamorphFilter",    "Metamorph",     15 },
    { 15, "FormantFilter",      "Formant",       16 },
    { 16, "MirrorSVF",          "Mirror",        17 },
    { 17, "SkewedMirror",       nullptr,          0 },
    { 18, "MorphFilter",        "Morph",         19 },
}};

const std::array<int, 12> topologyMenuOrder { 13, 1, 2, 7, 18, 14, 10, 16, 11, 12, 8, 15 };

bool isTopologyBuilt (int index) noexcept
{
    return index >= 0 && index < topologyCount;
}

std::unique_ptr<FilterTopology> createTopology (int index)
{
    // An index from a damaged preset or state gets the plain state-variable filter.
    switch (index)
    {
        case 1:                    return std::make_unique<SaturatedSVF>();
        case 2:                    return std::make_unique<SaturatedStageSVF>();
        case 3:                    return std::make_unique<UnifiedSVF>();
        case 4:                    return std::make_unique<OberheimFilter>();
        case 5:                    return std::make_unique<Korg35Filter>();
        case 6:                    return std::make_unique<BiquadFilter>();
        case 7:                    return std::make_unique<SallenKeyFilter>();
        case 8:                    return std::make_unique<MultiPeakFilter>();
        case 9:                    return std::make_unique<CombResonator>();
        case 10:                   return std::make_unique<AdvancedComb>();
        case 11:                   return std::make_unique<LadderFilter>();
        case 12:                   return std::make_unique<ModernLadderFilter>();
        case 14:                   return std::make_unique<MetamorphFilter>();
        case 15:                   return std::make_unique<FormantFilter>();
        case 16:                   return std::make_unique<MirrorSVF>();
        case 17:                   return std::make_unique<SkewedMirror>();
        case 18:                   return std::make_unique<MorphFilter>();
        case defaultTopologyIndex: return std::make_unique<LinearSVF>();
        default:                   return std::make_unique<CleanSVF>();
    }
}
