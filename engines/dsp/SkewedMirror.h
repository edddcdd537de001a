#pragma once

#include "engines/dsp/MirrorCascade.h"

/** The mirror pair crossfaded by where the cutoff sits: the cutoff's path alone at
    20 Hz, the mirrored path alone at the top of the range. */
class SkewedMirror : public MirrorCascade
{
public:
    SkewedMirror() : MirrorCascade (Blend::skewed) {}
};
