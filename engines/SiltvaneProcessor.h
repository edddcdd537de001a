#pragma once

#include "engines/dsp/FilterEngine.h"
#include "framework/InternalPlugin.h"

#include <vector>

class FFTProcessor;

/** The resonant filter processor: runs a FilterEngine over the selected topology, with its own
    built-in LFO, limits its output when it is the master, and feeds the spectrum view.

    Parameters: 0 "intPlugEnabled", 1 "Mix", 2 "Freq", 3 "Res", 4 "Drive", 5 "Slope", 6 "Mode",
    7 "LFO Freq", 8 "LFO Amp", 9 "LFO Warp", 10 "LFO Phase" (the last four share the built-in
    LFO's controls). Knobs 2 to 5 are relabelled for the topology and mode. */
class SiltvaneProcessor : public InternalPlugin
{
public:
    SiltvaneProcessor();
    ~SiltvaneProcessor() override;

    enum ParamIndex { enabledIndex = 0, mixIndex, freqIndex, resIndex, driveIndex, slopeIndex, modeIndex,
                      lfoFreqIndex, lfoAmpIndex, lfoWarpIndex, lfoPhaseIndex, numParams };

    void setTopology (Topology::Index topology);
    void setFilterType (int mode);
    void refreshResponseCurve (int numPoints);
    void updateKnobsFromTopology();
    void updateKnobsForTopology (Topology::Index topology);

    FilterEngine& getEngine() noexcept { return engine; }
    const std::vector<double>& getResponseCurve() const noexcept { return responseCurve; }
    FFTProcessor* getSpectrumFeed() const noexcept { return spectrumFeed.get(); }

    // InternalPlugin
    const juce::String getName() const override { return "Siltvane"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override { return nullptr; }
    void reset() override { engine.reset(); }
    void setPlayHead (juce::AudioPlayHead* head) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void loadExtraState (juce::ValueTree state) override;
    void saveExtraState (juce::ValueTree state) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterValueChanged (int index, float value) override;
    void handleAsyncUpdate() override;
    void relabelKnob (int knob, const TopologyParamInfo& info);
    void followKnobs();
    void applyFilterMode (int mode);
    void buildBuiltInLfo();

    float lastFreq = -1.0f, lastRes = -1.0f, lastSlope = -1.0f;
    double sampleRate = 44100.0;
    FilterEngine engine;
    std::unique_ptr<FFTProcessor> spectrumFeed;
    AutoMod::Ptr builtInLfo;
    std::vector<double> responseCurve;
    DeferredNotifier knobUpdate { [this] { handleAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SiltvaneProcessor)
};
