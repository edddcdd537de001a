#pragma once

// The largest state the product writes, shared by the state tests and the benchmark program
// (which links no test framework: keep this file free of it).

class GlitchProcessor;

namespace testsupport
{
/** Gives a new processor the most a state of it holds: every modulator slot the loader keeps
    (128) filled, in turn with each kind (curves of the most points, sequences of the most
    steps) or, with `onlyCurves`, with full curves alone (the most nodes and bytes a state can
    have); every slot and four macro knobs linked to every parameter. */
void fillWithTheLargestState (GlitchProcessor& product, bool onlyCurves = false);
} // namespace testsupport
