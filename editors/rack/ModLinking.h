#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZV_Slider;

/** What one link gesture did to the links of a modulator. */
enum class LinkChange { none, added, reset, removed };

/** True when the keys ask a link gesture to toggle (shift, ctrl or alt): link mode then stays
    on after the click, and an existing non-zero link is removed instead of reset. */
bool linkToggleKeysDown (juce::ModifierKeys keys);

/** Links a parameter (its master when it has one) to a modulator at 50 %, or resets an
    existing link to 50 %; with the toggle keys held a non-zero link is removed. The value
    object's link count follows (AutoMod's link operations keep it). Reads the current
    modifier keys. Message thread. */
LinkChange linkParameterToModulator (MidiParam* param, AutoMod::Ptr mod);
LinkChange linkParameterToModulator (MidiParam* param, AutoMod::Ptr mod, bool toggle);

/** The index of the first link of a modulator to the value object, or -1. */
int findLinkTo (const AutoMod& mod, const ParameterValueObject* target);

/** True when the modulator may drive the parameter: audio modulators only drive parameters
    whose value object takes audio-rate modulation. */
bool canModulate (const AutoMod& mod, const MidiParam* param);

/** The knob a click landed on: the clicked component or its nearest knob among its parents. */
ZV_Slider* knobAt (juce::Component* clicked);

/** Link mode's click, shared by every component that listens to the program's mouse-downs:
    when the click is on a knob that the modulator may drive and no other listener has handled
    this click yet, links the knob's parameter (linkParameterToModulator) and returns true.
    So one click toggles a link once, whatever number of panels and slots listen. */
bool linkKnobUnderClick (const juce::MouseEvent& e, AutoMod& mod);

/** Ends link mode (flag off, no linking modulator). */
void endLinkMode();
