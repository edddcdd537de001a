/*
 * Creates modulators from numeric type codes, handing each new object straight to a Ptr. Meta
 * modulators have their own function and are not reachable through the type switch.
 */
#include "ModulatorFactory.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

AutoMod::Ptr createModulatorOfType (int type)
{
    switch (type)
    {
        case AutoMod::emptyType:
            // An empty slot is a plain AutoMod and not null, so callers can tell it from a code
            // that cannot be created.
            return new AutoMod (AutoMod::emptyType);
        case AutoMod::lfoType:
            return new WaveGenMod();
        case AutoMod::envelopeFollowerType:
            return new EnvFollMod();
        case AutoMod::adsrType:
            return new ADSRMod();
        case AutoMod::sequencerType:
            return new SeqMod();
        case AutoMod::curveType:
            return new CurveMod();
        case AutoMod::audioType:
            return new AudioMod();
        default:
            return nullptr;
    }
}

AutoMod::Ptr createMetaModulator()
{
    return new MetaMod();
}
