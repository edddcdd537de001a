#pragma once

#include "editors/filter/FilterGraph.h"
#include "editors/glitch/ADSR_ControlUI.h"
#include "editors/glitch/ChanceSequenceUI.h"
#include "editors/glitch/StutterViewer.h"
#include "editors/glitch/AudioLevelIndicator.h"
#include "ui/ZV_Slider.h"

class GlitchProcessor;

/** The glitch processor's own view (900 x 380 working size, scaled by the editor frame): the
    recorded input with the playing segment, the step chances, the "Thru" and "Glitches" meters,
    the grain and pitch knobs, the filter graph with its knobs and the envelope panel. */
class ShardloomUI : public ColorShiftingComponent,
                    public juce::SettableTooltipClient,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    explicit ShardloomUI (GlitchProcessor* processor);
    ~ShardloomUI() override;

    /** The size the layout is made for; the editor frame scales it. */
    static constexpr int naturalWidth = 900, naturalHeight = 380;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    StutterViewer& getStutterViewer() noexcept { return stutter; }
    ChanceSequenceUI& getChanceEditor() noexcept { return chanceEditor; }
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    ADSR_ControlUI& getEnvelopePanel() noexcept { return envelopePanel; }
    AudioLevelIndicator& getMeter (int i) noexcept { return i == 0 ? dryMeter : wetMeter; }
    ZV_Slider* getKnob (int parameterIndex) const { return knobs[parameterIndex]; }

    /** A text colour and the plate it is read on. */
    struct TextOnPlate
    {
        juce::Colour plate, text;
    };
    /** The section headers ("GRAIN", "PITCH SHIFT", "FILTER") on their soft plates. */
    TextOnPlate sectionHeaderColours() const;
    /** The title over a view ("Chance" over the chance editor, "ADSR" over the envelope). */
    TextOnPlate viewTitleColours (const juce::Component& view) const;

private:
    void attachMeter (AudioLevelIndicator&, int parameterIndex, const juce::String& knobName);
    void paintCaption (juce::Graphics&, const juce::String& text, int firstKnob, int lastKnob);

    GlitchProcessor* processor;
    StutterViewer stutter;
    ChanceSequenceUI chanceEditor;
    juce::OwnedArray<ZV_Slider> knobs;
    AudioLevelIndicator dryMeter, wetMeter;
    FilterGraph filterGraph;
    ADSR_ControlUI envelopePanel;
};
