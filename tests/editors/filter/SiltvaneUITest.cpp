#include "editors/filter/SiltvaneUI.h"
#include "editors/frame/AP_Editor.h"
#include "editors/rack/ModPanels.h"
#include "engines/FFTProcessor.h"
#include "engines/SiltvaneProcessor.h"
#include "framework/MidiParam.h"
#include "editors/EditorTestSupport.h"
#include "ScreenGrab.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using P = SiltvaneProcessor::ParamIndex;

namespace
{
int countMacros (SiltvaneProcessor& filter)
{
    return filter.getNumModulators (ModulatorHost::ListKind::meta);
}

/** Long enough for a machine busy with other work; reached only by a view that stopped. */
constexpr int hangGuardMs = 60000;
} // namespace

TEST (SiltvaneUI, LaysOutTheTopologyKnobsGraphAndMixStripOrOnlyTheGraphWhenSmall)
{
    SiltvaneProcessor filter;
    SiltvaneUI ui (&filter);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 720, 400));
    EXPECT_EQ (ui.getName(), "filter control");
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);

    const int c = (int) ((400 - 40) * 0.25f); // 90
    const int tops[] = { 4, c + 12, 2 * c + 20, 3 * c + 28 };
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (ui.getKnob (P::freqIndex + n)->getBounds(), juce::Rectangle<int> (4, tops[n], c, c)) << n;
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int>::leftTopRightBottom (4 + c + 2, 0, 720 - 28, 400));
    EXPECT_EQ (ui.getKnob (P::mixIndex)->getBounds(), juce::Rectangle<int> (720 - 24, 0, 20, 400));
    EXPECT_TRUE (ui.getKnob (P::enabledIndex)->getBounds().isEmpty());
    EXPECT_TRUE (ui.getKnob (P::lfoPhaseIndex)->getBounds().isEmpty());
    EXPECT_TRUE (ui.getKnob (P::freqIndex)->isVisible());

    for (auto size : { juce::Point<int> (699, 500), juce::Point<int> (800, 399) })
    {
        ui.setSize (size.x, size.y);
        EXPECT_EQ (ui.getGraph().getBounds(), ui.getLocalBounds());
        for (auto* child : ui.getChildren())
            EXPECT_EQ (child->isVisible(), child == &ui.getGraph()) << child->getName();
    }
    ui.setSize (720, 400);
    EXPECT_TRUE (ui.getKnob (P::slopeIndex)->isVisible());
}

TEST (SiltvaneUI, OffersTheTopologiesInItsOwnOrderAndNamesTheKnobsAfterTheTopology)
{
    SiltvaneProcessor filter;
    filter.setTopology (Topology::saturatedStageSVF); // "Warm"
    SiltvaneUI ui (&filter);
    auto& chooser = ui.getGraph().getTopologyChooser();
    const juce::StringArray order { "Clean", "Analog", "Warm", "Harsh", "Morph", "Metamorph", "Metallic", "Mirror",
                                    "Vintage Ladder", "Fat Ladder", "Harmonic", "Formant" };
    ASSERT_EQ (chooser.getNumItems(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (chooser.getItemText (i), order[i]);
    EXPECT_EQ (chooser.getItemId (4), 19);
    EXPECT_EQ (chooser.getSelectedId(), 3);
    EXPECT_TRUE (ui.getGraph().getTypeChooser().isVisible());

    // Each topology knob carries its control's explanation, as the engine describes it.
    for (int i = 0; i < 4; ++i)
    {
        TopologyParamInfo info;
        filter.getEngine().getParameterInfo (info, i);
        if (info.tooltip.isNotEmpty())
            EXPECT_EQ (ui.getKnob (P::freqIndex + i)->getTooltip(), info.tooltip) << i;
    }

    // Choosing from the editor's list changes the topology like the graph's own list.
    chooser.setSelectedId (13, juce::sendNotificationSync); // "Fat Ladder"
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::modernLadder);

    // The sync button (kept for the top bar) copies its state into the host-sync flag.
    auto& sync = ui.getSyncButton();
    EXPECT_EQ (sync.getBounds().getWidth(), 40);
    EXPECT_FALSE (sync.getToggleState());
    filter.setHostSync (true);
    sync.triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_TRUE (sync.getToggleState());
    EXPECT_TRUE (filter.getHostSync());
    sync.triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_FALSE (filter.getHostSync());
}

TEST (SpectrumOptions, RowsChooseTypeColourAndLengthAndTheGraphFollows)
{
    SiltvaneProcessor filter;
    filter.prepareToPlay (48000.0, 512); // the analysis length is counted in samples
    FilterGraph graph (&filter);
    graph.setSize (300, 200);
    auto& options = graph.getSpectrum().getOptions();
    EXPECT_EQ (options.getParentComponent(), &graph);
    EXPECT_FALSE (options.isVisible());

    // The hidden "FFT" button opens the panel at 170 x 200 to its right, and closes it.
    auto& button = graph.getSpectrumButton();
    EXPECT_EQ (button.getTooltip(), "FFT options");
    button.triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_TRUE (options.isVisible());
    EXPECT_EQ (options.getBounds(), juce::Rectangle<int> (button.getRight(), button.getY(), 170, 200));
    button.triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_FALSE (options.isVisible());

    // Layout: rows of three, c = (200 - 36) / 6 high, e = (170 - 8) / 3 wide.
    options.setSize (170, 200);
    const int c = 27, e = 54;
    EXPECT_EQ (options.getButton (0, 0).getBounds(), juce::Rectangle<int> (4, c + 20, e, c));
    EXPECT_EQ (options.getButton (1, 2).getBounds(), juce::Rectangle<int> (2 * e + 4, 2 * c + 20 + c + 4, e, c));
    EXPECT_EQ (options.getButton (2, 1).getBounds(), juce::Rectangle<int> (e + 4, 2 * (2 * c + 4) + c + 20, e, c));
    EXPECT_EQ (options.getButton (1, 0).getName(), "Spectrum");

    auto* feed = filter.getSpectrumFeed();
    ASSERT_NE (feed, nullptr);
    struct Case { int row, index; bool difference; int type, colour, length; };
    for (const auto& k : { Case { 0, 2, true, 2, 0, 0 }, Case { 1, 1, true, 2, 1, 0 }, Case { 0, 1, false, 1, 1, 0 },
                           Case { 2, 2, false, 1, 1, 2 }, Case { 2, 0, false, 1, 1, 0 } })
    {
        options.getButton (k.row, k.index).triggerClick();
        testsupport::pumpMessages (10);
        EXPECT_EQ (graph.getSpectrum().differenceMode.load(), k.difference) << k.row << k.index;
        EXPECT_EQ (options.getType(), k.type);
        EXPECT_EQ (options.getColourMode(), k.colour);
        EXPECT_EQ (options.getLength(), k.length);
    }
    // "L" asked for a 250 ms analysis, "S" for 50 ms: the feed's FFT is the larger for "L".
    options.getButton (2, 2).triggerClick();
    testsupport::pumpMessages (10);
    const int longSize = feed->fftSize.load();
    options.getButton (2, 0).triggerClick();
    testsupport::pumpMessages (10);
    EXPECT_GT (longSize, feed->fftSize.load());
}

TEST (SpectrumOptions, FillIsARainbowOrOneColourFadingOutAtBothEnds)
{
    const auto text = juce::Colour (0xffd0d8c0);
    const auto rainbow = FilterGraph::spectrumFill (0, text, 400.0f);
    ASSERT_EQ (rainbow.getNumColours(), 6);
    EXPECT_EQ (rainbow.getColour (0).getAlpha(), 0);
    EXPECT_EQ (rainbow.getColour (5).getAlpha(), 0);
    EXPECT_EQ (rainbow.getColour (2), text.withRotatedHue (0.4f));
    EXPECT_FLOAT_EQ (rainbow.point2.x, 400.0f);
    for (int mode : { 1, 2 })
    {
        const auto single = FilterGraph::spectrumFill (mode, text, 300.0f);
        ASSERT_EQ (single.getNumColours(), 3);
        EXPECT_EQ (single.getColour (1), text);
        EXPECT_EQ (single.getColour (0).getAlpha(), 0);
        EXPECT_EQ (single.getColour (2).getAlpha(), 0);
    }
}

TEST (SiltvaneUI, PicturesOfTheFilterEditorInItsFrameWithTheSpectrumOptions)
{
    SiltvaneProcessor filter;
    filter.prepareToPlay (48000.0, 512);
    filter.setTopology (Topology::metamorph); // "Metamorph": the morphing modes in the type chooser
    filter.getParam (P::resIndex)->setNormalisedValue (0.8f, true, 0.0);
    juce::AudioBuffer<float> block (2, 512); // noise through it: the new topology runs, the spectrum fills
    juce::MidiBuffer midi;
    juce::Random random (3);
    auto play = [&]
    {
        for (int b = 0; b < 20; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, random.nextFloat() * 0.4f - 0.2f);
            filter.processBlock (block, midi);
        }
    };
    play();
    for (bool light : { false, true })
    {
        uitest::ScopedDefaultStyle style;
        std::unique_ptr<juce::AudioProcessorEditor> editor (filter.createEditorIfNeeded());
        if (light)
            style.style.setSeedColour (juce::Colour (0xffe8e4d8));
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        auto* ui = dynamic_cast<SiltvaneUI*> (frame->getLayout().getContent());
        ASSERT_NE (ui, nullptr) << "the filter's editor is its own view in the frame";
        frame->sendLookAndFeelChange();
        // The filter's frame opens with its modulation rack: once the rack has built its
        // slots it shows the macro knobs and the "+" of an empty row, not a bare strip.
        auto* rack = editortest::findRack (frame->getLayout());
        ASSERT_NE (rack, nullptr);
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            const int macros = countMacros (filter);
            return macros > 0 && rack->getMetaPanel().getNumKnobs() == macros;
        }, hangGuardMs));
        uitest::render (*editor);
        EXPECT_TRUE (rack->isVisible());
        EXPECT_GT (rack->getMetaPanel().getWidth(), 0);
        auto& graph = ui->getGraph();
        graph.getCanvas().paintWithoutPeer = true;
        auto& options = graph.getSpectrum().getOptions();
        options.setBounds (graph.getWidth() - 180, 40, 170, 200);
        options.setVisible (true);
        // The view's own thread renders the spectrum once messages run: wait for its frames
        // rather than render beside it. It may take up the noise while it is still being fed
        // (counted from before the feeding, then), and it skips frames until a quarter of an
        // analysis of new samples waits: the spectrum shows all it will of the noise once a
        // frame came and less than that waits.
        auto& spectrum = graph.getSpectrum();
        auto* feed = filter.getSpectrumFeed();
        ASSERT_NE (feed, nullptr);
        for (int round = 0; round < 6; ++round)
        {
            const int framesBefore = spectrum.getFrameCount();
            play();
            EXPECT_TRUE (testsupport::pumpUntil ([&]
            {
                return spectrum.getFrameCount() > framesBefore && feed->getNumSamplesReady() < feed->fftSize.load() / 4;
            }, hangGuardMs)) << "round " << round << ": " << spectrum.getFrameCount() - framesBefore << " new frames, "
                             << feed->getNumSamplesReady() << " samples waiting";
            uitest::render (*editor);
        }
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_GE (picture.getWidth(), SiltvaneUI::naturalWidth);
        testsupport::savePicture (picture, juce::String ("filter-editor-") + (light ? "light" : "dark") + ".png");
        filter.editorBeingDeleted (editor.get());
    }
}
