#pragma once

#include "modulation/AutoMod.h"

/*  The meta modulator (kind 5), a macro knob: its one parameter "Meta" (-100 to 100 %) becomes
    the modulation value, "Meta" / 100, so one knob moves every linked parameter. "Meta" takes
    per-sample modulation itself, so other modulators can move the knob. Meta modulators live
    in the processor's meta list; the state keeps the knob's position. */
class MetaMod : public AutoMod
{
public:
    MetaMod();
    ~MetaMod() override;

    void process (ModState::Ptr state) override;
    /** The knob's position is kept with the links, so a session recalls its macros. */
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    /** Kept as the last parameter: the frame publishes its modulation for the rack's knob. */
    MidiParam* metaParam = nullptr;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MetaMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
