#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The answers every processor gives its host alike: one program (its name is the loaded
    preset's, which InternalPlugin answers), a tail of one second, MIDI in but none out, an editor
    of its own, nothing to release or reset and nothing to do for a bypassed double-precision
    block. InternalPlugin builds on it; an engine overrides what it answers otherwise. */
class HostAnswers : public juce::AudioPluginInstance
{
public:
    void releaseResources() override {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override {}
    void refreshParameterList() override {}
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    void changeProgramName (int, const juce::String&) override {}

protected:
    explicit HostAnswers (const juce::AudioProcessor::BusesProperties& buses) : juce::AudioPluginInstance (buses) {}
};
