/*
 * Builds the filter's editor panel: one knob per processor parameter around a FilterGraph whose
 * topology menu is refilled here. Edits reach the processor through the knobs and the graph's
 * choosers, while the engine supplies the tooltips for four knobs. The processor is dereferenced
 * without a check, so it must be non-null and outlive the panel.
 */
#include "SiltvaneUI.h"

#include "engines/SiltvaneProcessor.h"

namespace
{
using P = SiltvaneProcessor::ParamIndex;
} // namespace

SiltvaneUI::SiltvaneUI (SiltvaneProcessor* p) : processor (p)
{
    setName ("filter control");
    getProperties().set ("miniview", true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* knob = knobs.add (new ZV_Slider (processor->getParam (i)));
        knob->renameFromParam = i >= P::freqIndex && i <= P::slopeIndex;
        addAndMakeVisible (knob);
    }

    graph = std::make_unique<FilterGraph> (processor);
    addAndMakeVisible (*graph);
    graph->setTypeChooserShown (true);
    graph->hoverFade = true;
    graph->refreshFromProcessor();

    auto& chooser = graph->getTopologyChooser();
    chooser.clear (juce::dontSendNotification);
    for (auto index : topologyMenuOrder)
        chooser.addItem (topologyTable[(size_t) index].menuLabel, topologyTable[(size_t) index].menuItemId);
    // Clearing the menu dropped its selection. Ids are the topology index plus one, so index 3
    // selects id 4; a notification would run the graph's onChange and set the processor's
    // topology.
    chooser.setSelectedId (processor->getEngine().getEffectiveTopologyIndex() + 1, juce::dontSendNotification);

    syncButton.setSize (40, 17);
    syncButton.setClickingTogglesState (true);
    syncButton.setToggleState (false, juce::dontSendNotification);
    syncButton.onClick = [this] { processor->setHostSync (syncButton.getToggleState()); };

    for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
        knobs[i]->refreshFromParam();
    processor->addChangeListener (this);
    handleAsyncUpdate();
    // Comes last because setSize runs resized(), which needs the graph and knobs.
    setSize (naturalWidth, naturalHeight);
}

SiltvaneUI::~SiltvaneUI()
{
    processor->removeChangeListener (this);
    // The graph's destructor also unregisters from the processor.
    graph.reset();
}

void SiltvaneUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool small = w < 700 || h < 400;
    for (auto* child : getChildren())
        if (child != graph.get())
            child->setVisible (! small);
    if (small)
    {
        graph->setBounds (getLocalBounds());
        graph->toFront (false);
        return;
    }
    // At h = 400, c is 90: knobs start at 4, 102, 200 and 298, ending at 388.
    const int c = (int) ((float) (h - 40) * 0.25f);
    for (int n = 0; n < 4; ++n)
        knobs[P::freqIndex + n]->setBounds (4, n * c + 4 + 8 * n, c, c);
    graph->setBounds (juce::Rectangle<int>::leftTopRightBottom (knobs[P::freqIndex]->getRight() + 2, 0, w - 28, h));
    knobs[P::mixIndex]->setBounds (w - 24, 0, 20, graph->getHeight());
}

void SiltvaneUI::handleAsyncUpdate()
{
    for (int i = 0; i < 4; ++i)
    {
        TopologyParamInfo info;
        processor->getEngine().getParameterInfo (info, i);
        // An empty tooltip leaves the knob's previous one in place.
        if (info.tooltip.isNotEmpty())
            knobs[P::freqIndex + i]->setTooltip (info.tooltip);
    }
}
