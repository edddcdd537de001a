#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AutoMod;

/** The editor of a modulator by its kind, owned by the caller: the envelope, LFO, curve,
    sequencer, envelope-follower and audio-follower editors; null for the other kinds (empty
    slots, meta and MIDI modulators have panels of their own). */
juce::Component* createModulatorEditor (AutoMod& mod);
