#pragma once

#include "engines/dsp/FilterTopology.h"

/*  Block loops for topologies whose per-sample step (a non-virtual filter (float)) is a
    long dependency chain: no virtual call per sample, and the two channels of a stereo
    pair run in one loop so that the processor works on both at once. */

template <typename Topology>
void filterBlock (Topology& topology, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = topology.filter (samples[i]);
}

/** False (and nothing processed) when right is not of the same class. */
template <typename Topology>
bool filterBlockPair (Topology& left, FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) noexcept
{
    auto* other = dynamic_cast<Topology*> (&right);
    if (other == nullptr)
        return false;

    for (int i = 0; i < numSamples; ++i)
    {
        leftSamples[i] = left.filter (leftSamples[i]);
        rightSamples[i] = other->filter (rightSamples[i]);
    }
    return true;
}
