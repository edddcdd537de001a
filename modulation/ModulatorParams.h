#pragma once

#include "framework/MidiParam.h"
#include "framework/ObjectWithParamArray.h"

#include <juce_events/juce_events.h>
#include <cmath>

/** Parameter helpers the modulator kinds share. */
namespace modparams
{
/** A new parameter of the holder with a plain range and units. */
inline MidiParam* add (ObjectWithParamArray& holder, const juce::String& name, float start, float end, const juce::String& units = {})
{
    auto* param = holder.params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    param->setUnits (units);
    return param;
}

/** "Length" of a looping kind: 1/8 to 8 measures with 1 at mid travel, in tempo divisions. */
inline MidiParam* addLoopLength (ObjectWithParamArray& holder)
{
    auto* length = add (holder, "Length", 0.125f, 8.0f);
    length->setBeatQuantisation (3);  // beat mode: its own range block, set next
    length->setFullRange (0.125f, 8.0f);
    length->setRange (0.125f, 8.0f);
    length->setSkewForCentre (1.0);
    length->setUnits ({});
    length->setValueLabels ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" }, false);
    length->setPlainValue (1.0f);
    length->setDefaultValue (1.0f, false);
    return length;
}

/** A switch-like parameter read as on above one half. */
inline bool isOn (const MidiParam* param) noexcept { return param->getPlainValue() >= 0.5f; }

/** A plain value, or the fallback when the value is not finite. */
inline float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
/** Registers a modulator as a change listener of some of its own broadcasters, on the message
    thread: modulators are also built on the load-save thread, and the modulator may be gone by
    the time the posted registration runs. */
template <typename Kind>
void listenOnMessageThread (Kind& kind, juce::Array<juce::ChangeBroadcaster*> sources)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        for (auto* source : sources)
            source->addChangeListener (&kind);
        return;
    }

    juce::WeakReference<Kind> weak (&kind);
    juce::MessageManager::callAsync ([weak, sources]
    {
        if (auto* alive = weak.get())
            for (auto* source : sources)
                source->addChangeListener (alive);
    });
}
} // namespace modparams
