#pragma once

#include "engines/dsp/FilterTopology.h"

/** What one topology's four knobs are: their descriptors outside the shelf group and in it. */
struct TopologyKnobs
{
    TopologyParamInfo normal[FilterTopology::numKnobs];
    TopologyParamInfo shelf[FilterTopology::numKnobs];
};

/** The knobs every topology starts from (cutoff, resonance, drive, slope; in the shelf
    group cutoff, boost, shape, slope). */
const TopologyKnobs& baseTopologyKnobs();

/** The knobs of the topology, the one table of every topology's knob names, ranges, defaults,
    units and tooltips; a value outside the index table gets the base set. Built on first use
    and never changed. */
const TopologyKnobs& topologyKnobs (Topology::Index topology);
