/*
 * Finds the editor for a modulator by its runtime type: the factories are tried in order, and the
 * first whose dynamic_cast succeeds creates the editor, which then belongs to the caller.
 */
#include "ModulatorEditors.h"

#include "editors/modulators/ADSRModUI.h"
#include "editors/modulators/AudioModUI.h"
#include "editors/modulators/CurveModUI.h"
#include "editors/modulators/EnvFollModUI.h"
#include "editors/modulators/SeqModUI.h"
#include "editors/modulators/WaveGenModUI.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

namespace
{
template <typename Mod, typename Editor>
juce::Component* editorIf (AutoMod& mod)
{
    // The cast also accepts derived classes, so a type derived from another listed one would have
    // to stand before it in the factories array.
    if (auto* m = dynamic_cast<Mod*> (&mod))
        return new Editor (m);
    return nullptr;
}
} // namespace

juce::Component* createModulatorEditor (AutoMod& mod)
{
    using Factory = juce::Component* (*) (AutoMod&);
    const Factory factories[] = { editorIf<ADSRMod, ADSRModUI>, editorIf<WaveGenMod, WaveGenModUI>,
                                  editorIf<CurveMod, CurveModUI>, editorIf<SeqMod, SeqModUI>,
                                  editorIf<EnvFollMod, EnvFollModUI>, editorIf<AudioMod, AudioModUI> };
    for (auto factory : factories)
        if (auto* editor = factory (mod))
            return editor;
    return nullptr;
}
