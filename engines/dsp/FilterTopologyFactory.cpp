#include "engines/dsp/FilterTopologyFactory.h"

#include "engines/dsp/CleanSVF.h"
#include "engines/dsp/LinearSVF.h"
#include "engines/dsp/SaturatedStageSVF.h"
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
    switch (index)
    {
        case 0: case 2: case defaultTopologyIndex:
        case 1: case 3: case 6: case 8: case 15: case 16: case 17:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<FilterTopology> createTopology (int index)
{
    // Indices whose classes do not exist yet get the fallback, as out-of-range ones do.
    switch (index)
    {
        case 1:                    return std::make_unique<SaturatedSVF>();
        case 2:                    return std::make_unique<SaturatedStageSVF>();
        case 3:                    return std::make_unique<UnifiedSVF>();
        case 6:                    return std::make_unique<BiquadFilter>();
        case 8:                    return std::make_unique<MultiPeakFilter>();
        case 15:                   return std::make_unique<FormantFilter>();
        case 16:                   return std::make_unique<MirrorSVF>();
        case 17:                   return std::make_unique<SkewedMirror>();
        case defaultTopologyIndex: return std::make_unique<LinearSVF>();
        default:                   return std::make_unique<CleanSVF>();
    }
}
