#pragma once

#include "engines/dsp/FilterTopology.h"

#include <array>
#include <memory>

/** Number of topology indices (valid indices 0..18). */
constexpr int topologyCount = 19;
/** The processor's default topology ("Clean"). */
constexpr int defaultTopologyIndex = 13;

/** One row of the topology table: its class, and its place in the editor's menus. */
struct TopologyMenuEntry
{
    int index;
    const char* className;
    const char* menuLabel;   // nullptr when the menu does not offer it
    int menuItemId;          // index + 1 when offered, else 0
};

/** All nineteen topologies by index. */
extern const std::array<TopologyMenuEntry, topologyCount> topologyTable;

/** The filter view's menu order of the twelve offered topologies. */
extern const std::array<int, 12> topologyMenuOrder;

/** True when the index has its own class here; other indices fall back to CleanSVF. */
bool isTopologyBuilt (int index) noexcept;

/** A new, unprepared topology for the index (CleanSVF for any index without a class of
    its own). The caller sets the stereo side, prepares, resets and configures it. */
std::unique_ptr<FilterTopology> createTopology (int index);
