#pragma once

#include "framework/InternalPlugin.h"

namespace testsupport
{
/** A stereo master processor with one parameter, "target", for modulators to drive; its engine
    passes audio through and it loads no preset. */
class TargetProcessor : public InternalPlugin
{
public:
    TargetProcessor (const juce::String& targetName, float start, float end, float value)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        target = params.add (new MidiParam (targetName, juce::NormalisableRange<float> (start, end)));
        target->setPlainValue (value);
        setLoadsDefaultPreset (false);
        registerParamsWithHost();
        setAsMasterProcessor (true);
    }
    ~TargetProcessor() override { stopWorkers(); }

    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createUI() override { return nullptr; }
    void loadNextPreset() override {}
    void loadPreviousPreset() override {}

    MidiParam* target = nullptr;
};
} // namespace testsupport
