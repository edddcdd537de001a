/*
 * Creates the editor component for an ADSRMod; other modulators get a null pointer.
 */
#include "ModulatorEditors.h"

#include "editors/ADSRModUI.h"
#include "modulation/ADSRMod.h"

juce::Component* createModulatorEditor (AutoMod& mod)
{
    if (auto* adsr = dynamic_cast<ADSRMod*> (&mod))
        return new ADSRModUI (adsr);
    return nullptr;
}
