#pragma once

#include "framework/MidiParam.h"
#include "framework/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A bare processor that holds parameters in its array and shows them to the host, so tests
    can see host indices, gestures and value messages. */
class ParamTestProcessor : public juce::AudioProcessor, public ObjectWithParamArray
{
public:
    MidiParam* addHostParam (const juce::String& name, juce::NormalisableRange<float> range = { 0.0f, 1.0f })
    {
        return show (params.add (new MidiParam (name, range)));
    }

    /** A second host parameter over the value of `other`, as a processor's wrappers are. */
    MidiParam* addSharedHostParam (const juce::String& name, MidiParam* other)
    {
        return show (params.add (new MidiParam (name, other)));
    }

    MidiParam* show (MidiParam* param)
    {
        addParameter (param); // the host side only refers to it here; the array owns it
        param->attachHostView (rereads);
        return param;
    }

    /** How the processor has its host read the values again (each ask a display update with
        parameter information changed, which the VST3 wrapper turns into a re-read). */
    std::shared_ptr<HostValueRereads> rereads = std::make_shared<HostValueRereads> (*this);

    ~ParamTestProcessor() override
    {
        // juce::AudioProcessor deletes what was added with addParameter; the array lets go.
        for (auto* param : getParameters())
            params.removeObject (dynamic_cast<MidiParam*> (param), false);
    }

    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.add ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            rereads += details.parameterInfoChanged ? 1 : 0;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.add ("begin" + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestures.add ("end" + juce::String (index)); }
        juce::Array<std::pair<int, float>> changes;
        juce::StringArray gestures;
        int rereads = 0; // asks to read every value again
    };

    const juce::String getName() const override { return "ParamTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
