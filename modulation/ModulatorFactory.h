#pragma once

#include "modulation/AutoMod.h"

/** A new modulator of a kind, for the processors' modulator slots: 0 empty, and each kind that
    has a class. Null for the codes that name no creatable kind (5 meta, which has its own list,
    7 MIDI, and unknown codes). */
AutoMod::Ptr createModulatorOfType (int type);

/** A new meta modulator (kind 5), for the processors' meta list. */
AutoMod::Ptr createMetaModulator();
