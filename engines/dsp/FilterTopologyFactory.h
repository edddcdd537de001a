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
    Topology::Index index;
    const char* className;
    const char* menuLabel;   // nullptr when the menu does not offer it
    int menuItemId;          // index + 1 when offered, else 0
};

/** All nineteen topologies by index. */
extern const std::array<TopologyMenuEntry, Topology::count> topologyTable;

/** The filter view's menu order of the twelve offered topologies. */
extern const std::array<Topology::Index, 12> topologyMenuOrder;

/** Every topology, in index order. */
inline std::array<Topology::Index, Topology::count> allTopologies() noexcept
{
    std::array<Topology::Index, Topology::count> all {};
    for (int i = 0; i < Topology::count; ++i)
        all[(size_t) i] = static_cast<Topology::Index> (i);
    return all;
}

/** True when a stored or offered number names a topology with its own class here; other
    numbers fall back to CleanSVF. */
bool isTopologyBuilt (int index) noexcept;

/** A new, unprepared topology (CleanSVF for a value outside the index table). The caller sets
    the stereo side, prepares, resets and configures it. */
std::unique_ptr<FilterTopology> createTopology (Topology::Index topology);
