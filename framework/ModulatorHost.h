#pragma once

#include "framework/ObjectWithParamArray.h"
#include "modulation/AutoMod.h"

/** What the editors see of a processor's modulators: its three lists (the rack's slots, the
    macro knobs, the MIDI sources), the operations that change them and the message that tells
    of every change. Each call takes the list's locks itself and lets go before it returns, so
    an editor never holds them. A modulator's links are edited on the modulator itself
    (AutoMod::addLink and its neighbours), which keeps the targets' link counts.

    InternalPlugin implements it. Message thread (the state loader runs the same operations on
    the load-save worker). */
class ModulatorHost
{
public:
    /** The lists a processor keeps. */
    enum class ListKind
    {
        regular, // the rack's slots
        meta,    // the macro knobs
        midi     // the MIDI sources
    };

    virtual ~ModulatorHost() = default;

    //==============================================================================
    // Looking: copies and single entries taken under the list's lock
    virtual AutoMod::ModArray getModulators (ListKind list = ListKind::regular) const = 0;
    virtual int getNumModulators (ListKind list = ListKind::regular) const = 0;
    /** The modulator at that place of the list; null past its end. */
    virtual AutoMod::Ptr getModulator (int index, ListKind list = ListKind::regular) const = 0;
    /** As getModulators, but only when the list's lock is free at once (the audio side holds it
        for a moment each block); false, and `out` untouched, when it is not. */
    virtual bool tryGetModulators (AutoMod::ModArray& out, ListKind list = ListKind::regular) const = 0;
    /** The place of a modulator in the regular list, -1 when it is not there. */
    virtual int indexOfModulator (AutoMod::Ptr modulator) = 0;

    //==============================================================================
    // Changing
    /** Appends a slot of that kind; null (and nothing added) for a kind it cannot make. */
    virtual AutoMod::Ptr addModulator (int type) = 0;
    /** Appends a macro knob. */
    virtual AutoMod::Ptr addMetaMod() = 0;
    /** Removes the slot, or empties it when it is the only one. */
    virtual void removeModulator (int index) = 0;
    /** Replaces the slot by a new modulator of that kind (not a built-in one). */
    virtual void setModulatorType (int index, int type) = 0;

    /** Sends a change message after every change of any list (message thread). */
    virtual juce::ChangeBroadcaster& getModulatorsChanged() noexcept = 0;

    //==============================================================================
    /** The parameters the modulators may be linked to: an inner processor's modulators drive
        the parameters of the processor around it. */
    virtual ObjectWithParamArray& getLinkableParameters() noexcept = 0;
    /** The processor's kind code (InternalPlugin::ProcessorKind). */
    virtual int getProcessorKind() const noexcept = 0;
};
