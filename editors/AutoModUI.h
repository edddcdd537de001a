#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

/** The base of every modulator's editor: it holds a reference to the modulator, so the
    modulator lives at least as long as the editor that shows it. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod::Ptr modulator) : mod (std::move (modulator)) {}
    ~AutoModUI() override { mod = nullptr; }

    AutoMod* getModulator() const noexcept { return mod.get(); }

protected:
    AutoMod::Ptr mod;
};
