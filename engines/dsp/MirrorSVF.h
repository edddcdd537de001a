#pragma once

#include "engines/dsp/MirrorCascade.h"

/** "Mirror": the cutoff's path and its mirror image added, overlaps compensated. */
class MirrorSVF : public MirrorCascade
{
public:
    MirrorSVF() : MirrorCascade (Blend::sum) {}
};
