#pragma once

#include "engines/dsp/FilterTopology.h"

#include <array>
#include <memory>

/** The topologies by index: the number that states and presets store and the editor's menus
    use (item id = index + 1), so the values never change. Each is named after its class. */
namespace Topology
{
    enum Index : int
    {
        cleanSVF = 0, saturatedSVF, saturatedStageSVF, unifiedSVF, oberheim, korg35, biquad,
        sallenKey, multiPeak, combResonator, advancedComb, ladder, modernLadder, linearSVF,
        metamorph, formant, mirrorSVF, skewedMirror, morph,
        count,                      // the number of indices (valid indices 0 .. count - 1)
        defaultIndex = linearSVF    // the processor's default ("Clean")
    };
}

/** One row of the topology table: its class, and its place in the editor's menus. */
struct TopologyMenuEntry
{
    int index;
    const char* className;
    const char* menuLabel;   // nullptr when the menu does not offer it
    int menuItemId;          // index + 1 when offered, else 0
};

/** All nineteen topologies by index. */
extern const std::array<TopologyMenuEntry, Topology::count> topologyTable;

/** The filter view's menu order of the twelve offered topologies. */
extern const std::array<int, 12> topologyMenuOrder;

/** True when the index has its own class here; other indices fall back to CleanSVF. */
bool isTopologyBuilt (int index) noexcept;

/** A new, unprepared topology for the index (CleanSVF for any index without a class of
    its own). The caller sets the stereo side, prepares, resets and configures it. */
std::unique_ptr<FilterTopology> createTopology (int index);
