#pragma once

#include "editors/filter/FilterGraph.h"
#include "ui/ZV_Slider.h"

class SiltvaneProcessor;

/** The filter processor's own editor (720 x 400): the response graph with its choosers, the
    four topology knobs down the left (named after the topology's controls), the mix as a strip
    on the right. Below 700 x 400 only the graph shows, filling the editor. Message thread. */
class SiltvaneUI : public ColorShiftingComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater
{
public:
    explicit SiltvaneUI (SiltvaneProcessor* processor);
    ~SiltvaneUI() override;

    static constexpr int naturalWidth = 720, naturalHeight = 400;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    /** Each topology knob takes its control's explanation as its tooltip. */
    void handleAsyncUpdate() override;

    FilterGraph& getGraph() noexcept { return *graph; }
    ZV_Slider* getKnob (int parameterIndex) const { return knobs[parameterIndex]; }
    /** Follows the host's tempo; built for the top bar, not shown in the editor itself. */
    juce::TextButton& getSyncButton() noexcept { return syncButton; }

private:
    SiltvaneProcessor* processor;
    juce::OwnedArray<ZV_Slider> knobs;
    std::unique_ptr<FilterGraph> graph;
    juce::TextButton syncButton { "sync" };
};
