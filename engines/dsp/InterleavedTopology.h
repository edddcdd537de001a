#pragma once

#include "engines/dsp/StageCascade.h"

/**
    Block processing for a topology whose per-sample work is one dependency chain: a
    stereo pair runs both channels in one loop so the processor overlaps the two chains.
    Derived supplies filter (float) -> float and flushStates (which zeroes states that
    have decayed to nothing), and befriends this class.
*/
template <typename Derived>
class InterleavedTopology : public FilterTopology
{
public:
    float processSample (float x) override { return guarded (self().filter (x)); }

    void processBlock (float* samples, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = guarded (self().filter (samples[i]));

        self().flushStates();
    }

    void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) override
    {
        auto* other = dynamic_cast<Derived*> (&right);
        if (other == nullptr)
        {
            FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            leftSamples[i] = guarded (self().filter (leftSamples[i]));
            rightSamples[i] = other->guarded (other->filter (rightSamples[i]));
        }

        self().flushStates();
        other->flushStates();
    }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};
