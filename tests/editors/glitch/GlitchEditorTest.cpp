#include "editors/frame/AP_Editor.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/rack/ModContainer.h"
#include "editors/rack/ModPanels.h"
#include "editors/rack/ModRow.h"
#include "engines/dsp/GlitchRing.h"
#include "ui/ParameterValueText.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Button.h"
#include "editors/EditorTestSupport.h"
#include "TestSupport.h"
#include "ui/ContrastProbe.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using P = GlitchProcessor::ParamIndex;

TEST (ShardloomUI, LaysOutTheViewsAndKnobRowsAt900x380)
{
    GlitchProcessor processor;
    ShardloomUI ui (&processor);
    ui.setSize (900, 380);

    EXPECT_EQ (ui.getMeter (0).getBounds(), juce::Rectangle<int> (0, 0, 40, 254));
    EXPECT_EQ (ui.getMeter (1).getBounds(), juce::Rectangle<int> (860, 0, 40, 254));
    EXPECT_EQ (ui.getStutterViewer().getBounds(), juce::Rectangle<int> (44, 0, 541, 95));
    EXPECT_EQ (ui.getChanceEditor().getBounds(), juce::Rectangle<int> (44, 99, 541, 190));
    EXPECT_EQ (ui.getKnob (P::lengthIndex)->getY(), ui.getChanceEditor().getBottom() + 16);
    EXPECT_EQ (ui.getKnob (P::lengthIndex)->getBottom(), 380);

    // Grain knobs, then the pitch group that the "Reverse" knob ends.
    const float A = (541 - 4) * 0.125f;
    EXPECT_EQ (ui.getKnob (P::panIndex)->getX(), (int) (44 + 3 * A));
    EXPECT_EQ (ui.getKnob (P::pitchChanceIndex)->getX(), (int) (44 + 4 * A + 4));
    EXPECT_EQ (ui.getKnob (P::reverseChanceIndex)->getX(), (int) (44 + 7 * A + 4));

    // Right column: the envelope over the filter graph, which has its knob row below.
    const int K = 44 + 541 + 4, L = 900 - K - 44;
    EXPECT_EQ (ui.getEnvelopePanel().getBounds(), juce::Rectangle<int> (K, 0, L, 95));
    EXPECT_EQ (ui.getFilterGraph().getBounds(), juce::Rectangle<int> (K, 99, L, 190));
    const int X = (L - 16) / 5;
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ (ui.getKnob (P::filterFirstIndex + 1 + n)->getBounds(),
                   juce::Rectangle<int> (K + n * (X + 4), 99 + 190 + 16, X, 380 - 305));

    // Knobs without a place stay unplaced; a tiny size leaves the layout alone.
    EXPECT_TRUE (ui.getKnob (P::enabledIndex)->getBounds().isEmpty());
    EXPECT_TRUE (ui.getKnob (P::attackIndex)->getBounds().isEmpty());
    ui.setSize (40, 300);
    EXPECT_EQ (ui.getStutterViewer().getWidth(), 541);

    EXPECT_EQ (static_cast<MidiLearner*> (processor.getParam (P::dryIndex))->getName(), "Thru");
}

TEST (ShardloomUI, EveryPlacedKnobHasATooltipAndShowsItsValueWholeOnHover)
{
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
    ShardloomUI ui (&processor);
    ui.setSize (ShardloomUI::naturalWidth, ShardloomUI::naturalHeight);
    processor.getParam (P::decayIndex)->setPlainValue (1.25f);
    processor.getParam (P::pitchShiftIndex)->setPlainValue (-7.0f);

    std::vector<ZV_Slider*> knobs { ui.getMeter (0).getFader(), ui.getMeter (1).getFader() };
    for (auto* child : ui.getChildren())
        if (auto* knob = dynamic_cast<ZV_Slider*> (child); knob != nullptr && ! knob->getBounds().isEmpty())
            knobs.push_back (knob);
    ASSERT_EQ (knobs.size(), 15u);
    for (auto* knob : knobs)
    {
        // A title, then what the knob does.
        const auto tip = knob->getTooltip();
        EXPECT_TRUE (tip.containsChar ('\n') && tip.fromFirstOccurrenceOf ("\n", false, false).length() > 10)
            << knob->getName() << ": " << tip;

        // The mouse arrives: the parameter's own text (with its units) replaces the name and
        // stays while the mouse does.
        auto& label = knob->getLabel();
        knob->mouseEnter (uitest::mouseAt (*knob, knob->getLocalBounds().getCentre().toFloat()));
        const auto text = label.getText();
        EXPECT_EQ (text, ValueText::forParam (knob->getParam())) << knob->getName();
        label.timerCallback();
        EXPECT_EQ (label.getText(), text) << knob->getName();

        // Drawn whole: nothing reaches the label's side edges.
        const auto picture = uitest::render (label);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x : { 0, picture.getWidth() - 1 })
                EXPECT_LT (picture.getPixelAt (x, y).getAlpha(), 40) << knob->getName() << " " << text << " cut at " << x;

        knob->mouseExit (uitest::mouseAt (*knob, { -4.0f, -4.0f }));
        label.timerCallback();
        EXPECT_FALSE (label.isShowingValue()) << knob->getName();
    }
    EXPECT_EQ (ui.getKnob (P::decayIndex)->getLabel().getText(), "Decay");
}

namespace
{
/** A glitch processor's state with its filter on a topology and mode, the three knobs after
    the cutoff turned to `knobs` (normalised). */
juce::MemoryBlock stateWithFilter (Topology::Index topology, int mode, float knobs)
{
    GlitchProcessor source;
    source.getFilterProcessor().setTopology (topology);
    source.getFilterProcessor().setFilterType (mode);
    for (int i = 1; i < 4; ++i)
        source.getParam (P::filterFirstIndex + 2 + i)->setNormalisedValue (knobs, true, 0.0);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

/** What the four filter knobs of an editor say (names, captions as drawn, the parameters the
    parameter editor names, tooltips), against the names a topology's knobs have. */
void expectFilterKnobsNamed (ShardloomUI& ui, GlitchProcessor& processor, const juce::StringArray& names)
{
    for (int i = 0; i < 4; ++i)
    {
        auto* knob = ui.getKnob (P::filterFirstIndex + 2 + i);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getName(), names[i]) << "knob " << i;
        EXPECT_EQ (knob->getLabel().getText(), names[i]) << "the caption of knob " << i;
        EXPECT_EQ (processor.getParam (P::filterFirstIndex + 2 + i)->getName(), names[i]) << "parameter " << i;
        TopologyParamInfo info;
        processor.getFilterProcessor().getEngine().getParameterInfo (info, i);
        EXPECT_EQ (info.name, names[i]) << "the engine's knob " << i;
        EXPECT_EQ (knob->getTooltip(), info.tooltip) << "the tooltip of knob " << i;
    }
}
} // namespace

TEST (ShardloomUI, TheFilterKnobsCarryTheTopologysNamesFromTheFirstPaintOn)
{
    // Whatever sets the topology (the processor's own start, a restored state, a preset) and
    // whenever (before the editor opens, or while it shows and the restored values are on
    // show in the captions), the filter row names what each knob does.
    testsupport::FreshDataRoots dataRoots;
    uitest::ScopedDefaultStyle style;
    const juce::StringArray clean { "Cutoff", "Res", "Spread", "Slope" }, cleanPeak { "Cutoff", "Boost", "Spread", "Slope" },
        metallic { "Cutoff", "Tone", "Shape", "Tuning" };
    const auto settled = [] (GlitchProcessor& p, Topology::Index topology)
    {
        const bool loaded = testsupport::pumpUntil ([&]
        {
            return ! p.isLoadingOrSaving() && p.getFilterProcessor().getEngine().getEffectiveTopologyIndex() == topology;
        });
        testsupport::pumpMessages (NameAndValueLabel::changeMs + 500); // restored values on show, and gone
        return loaded;
    };

    {
        SCOPED_TRACE ("a new processor, its editor just built");
        GlitchProcessor processor;
        ShardloomUI ui (&processor);
        expectFilterKnobsNamed (ui, processor, clean);
    }
    {
        SCOPED_TRACE ("a state restored before the editor opens");
        GlitchProcessor processor;
        const auto state = stateWithFilter (Topology::advancedComb, FilterMode::bandPass, 0.8f);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settled (processor, Topology::advancedComb));
        ShardloomUI ui (&processor);
        expectFilterKnobsNamed (ui, processor, metallic);
    }

    // The editor on the screen: restores and a preset while it shows.
    GlitchProcessor processor;
    auto editor = editortest::openFrameInTheme (processor, 0xff2e3327, style.style);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto& ui = *dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
    ASSERT_TRUE (testsupport::pumpUntil ([] { return MySharedData::getInstance()->editorShowing.load(); }));
    expectFilterKnobsNamed (ui, processor, clean);
    {
        SCOPED_TRACE ("a state restored while the editor shows");
        const auto state = stateWithFilter (Topology::advancedComb, FilterMode::bandPass, 0.3f);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settled (processor, Topology::advancedComb));
        expectFilterKnobsNamed (ui, processor, metallic);
    }
    {
        SCOPED_TRACE ("a preset loaded while the editor shows");
        GlitchProcessor source;
        source.getFilterProcessor().setFilterType (FilterMode::peak);
        source.getParam (P::filterFirstIndex + 3)->setPlainValue (6.0f);
        source.getPresetMeta().setProperty ("name", "Peaked", nullptr);
        ASSERT_TRUE (source.savePreset());
        ASSERT_TRUE (processor.loadPreset ("Peaked", true));
        ASSERT_TRUE (settled (processor, Topology::linearSVF));
        EXPECT_EQ (processor.getFilterProcessor().getEngine().getFilterMode(), FilterMode::peak);
        expectFilterKnobsNamed (ui, processor, cleanPeak);
    }
    processor.editorBeingDeleted (editor.get());
}

TEST (ChanceSequenceUI, StepHitTestingAndDragLimits)
{
    struct Case { float x; int step; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 33.9f, 0 }, Case { 34.0f, 1 }, Case { 270.0f, 7 },
                           Case { 543.0f, 15 }, Case { 544.0f, 15 }, Case { -1.0f, -1 }, Case { 545.0f, -1 } })
        EXPECT_EQ (ChanceSequenceUI::stepAt (c.x, 544, 16), c.step) << c.x;
    EXPECT_EQ (ChanceSequenceUI::chanceAt (-40.0f, 200), 1.0f);  // dragged above the top
    EXPECT_EQ (ChanceSequenceUI::chanceAt (260.0f, 200), 0.0f);  // below the bottom
    EXPECT_FLOAT_EQ (ChanceSequenceUI::chanceAt (50.0f, 200), 0.75f);

    GlitchProcessor processor;
    auto& sequence = processor.getChanceSequence();
    ChanceSequenceUI editor (&sequence);
    editor.setSize (544, 200);
    editor.mouseDown (uitest::mouseAt (editor, { 544.0f, 150.0f }));   // the right edge
    EXPECT_FLOAT_EQ (sequence.probabilities[15], 0.25f);
    editor.mouseDrag (uitest::mouseAt (editor, { 100.0f, -30.0f }));   // above the top
    EXPECT_FLOAT_EQ (sequence.probabilities[2], 1.0f);
    editor.mouseDrag (uitest::mouseAt (editor, { 100.0f, 400.0f }));   // below the bottom
    EXPECT_FLOAT_EQ (sequence.probabilities[2], 0.0f);
    editor.mouseDrag (uitest::mouseAt (editor, { 600.0f, 10.0f }));    // past the right edge

    // A full bar nearly fills the height, an empty one keeps a sliver; narrow editors paint nothing.
    EXPECT_EQ (ChanceSequenceUI::barFor (0, 1.0f, 168, 100), juce::Rectangle<float> (5.0f, 1.0f, 8.0f, 98.0f));
    EXPECT_EQ (ChanceSequenceUI::barFor (15, 0.0f, 168, 100), juce::Rectangle<float> (155.0f, 98.0f, 8.0f, 1.0f));
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barLineX (6.0, 4, 400), 200.0f);
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barLineX (0.0, 4, 400), 0.0f);
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barLineX (4.5, 3.0, 400), 200.0f); // 6/8: bars of three quarters
    editor.setSize (79, 100);
    EXPECT_TRUE (uitest::isBlank (uitest::render (editor)));
}

TEST (ChanceSequenceUI, ALitStepThatMovesLooksAsIfTheBarsWereDrawnAfresh)
{
    // The bars are cached unlit and the lit step is drawn over its column: after the step
    // moves, nothing of the old one may stay, and the picture matches a view drawn for the
    // first time. An odd width gives the bars fractional, anti-aliased edges.
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
    auto& sequence = processor.getChanceSequence();
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        sequence.probabilities.set (i, (float) (i % 4 + 1) * 0.25f);
    ChanceSequenceUI editor (&sequence), fresh (&sequence);
    editor.setSize (555, 170);
    fresh.setSize (555, 170);
    for (int lit : { 5, 6, 3, -1 })
    {
        sequence.activeStep = lit;
        const auto picture = uitest::render (editor);
        EXPECT_TRUE (uitest::sameImages (picture, uitest::render (fresh))) << "lit step " << lit;
    }
    sequence.activeStep = 3;
    const auto litThree = uitest::render (editor);
    sequence.activeStep = -1;
    EXPECT_FALSE (uitest::sameImages (litThree, uitest::render (editor))) << "the lit step shows";
}

TEST (ShardloomUI, EveryTitleHeaderAndKnobCaptionReadsInBothThemes)
{
    // The ratio the style's own texts meet, for each text of the editor on what it is drawn on.
    const auto readable = uitest::reads;
    for (auto seed : { 0xff2e3327u, 0xffd9e2ccu, 0xffe8e4d8u, 0xffffffffu })
    {
        uitest::ScopedDefaultStyle style;
        style.style.setSeedColour (juce::Colour (seed));
        GlitchProcessor processor;
        ShardloomUI ui (&processor);
        ui.setSize (ShardloomUI::naturalWidth, ShardloomUI::naturalHeight);
        const auto theme = juce::Colour (seed).toString();

        const auto header = ui.sectionHeaderColours();
        EXPECT_TRUE (readable (header.plate, header.text)) << "section headers, " << theme;
        for (juce::Component* view : { (juce::Component*) &ui.getChanceEditor(), (juce::Component*) &ui.getEnvelopePanel() })
        {
            const auto title = ui.viewTitleColours (*view);
            EXPECT_TRUE (readable (title.plate, title.text)) << view->getName() << " title, " << theme;
        }
        auto& stutter = ui.getStutterViewer();
        EXPECT_TRUE (readable (stutter.findColour (StyleSheet::shadeColourId), stutter.titleColour())) << theme;
        auto& graph = ui.getFilterGraph();
        EXPECT_TRUE (readable (graph.gridLabelPlate(), graph.gridLabelColour())) << "grid labels, " << theme;

        // The knob rows and the meters' faders ("Thru", "Glitches" at the window's edges, where
        // the frame's vignette darkens the background most).
        // (The envelope's A, D, S and R bars carry their captions on plates of their own.)
        std::vector<ZV_Slider*> knobs;
        for (auto* child : ui.getChildren())
            if (auto* knob = dynamic_cast<ZV_Slider*> (child); knob != nullptr && knob->isVisible() && ! knob->getBounds().isEmpty())
                knobs.push_back (knob);
        knobs.push_back (ui.getMeter (0).getFader());
        knobs.push_back (ui.getMeter (1).getFader());
        for (auto* knob : knobs)
            EXPECT_TRUE (uitest::captionReads (*knob)) << knob->getLabel().getText() << ", " << theme;
        EXPECT_GE (knobs.size(), 15u) << "the grain, pitch and filter rows and the two meters";
    }
}

TEST (StutterViewer, LevelsSegmentAndSilence)
{
    EXPECT_EQ (StutterViewer::levelHeight (0.0f), 0.0f);
    EXPECT_EQ (StutterViewer::levelHeight (std::nanf ("")), 0.0f);
    EXPECT_FLOAT_EQ (StutterViewer::levelHeight (1.0f), 9.0f / 15.0f);
    EXPECT_EQ (StutterViewer::levelHeight (1.0f / 1024.0f), 0.0f);
    // Ring positions land in the window of the last two measures that ends at the write head,
    // across the ring's wrap; older positions sit at the left edge.
    EXPECT_FLOAT_EQ (StutterViewer::ringX (100000.0f, 100000, 500000, 192000, 800), 800.0f);
    EXPECT_FLOAT_EQ (StutterViewer::ringX (4000.0f, 100000, 500000, 192000, 800), 400.0f);
    EXPECT_FLOAT_EQ (StutterViewer::ringX (412000.0f, 8000, 500000, 192000, 800), 400.0f);
    EXPECT_FLOAT_EQ (StutterViewer::ringX (1000.0f, 300000, 500000, 192000, 800), 0.0f);
    EXPECT_FLOAT_EQ (StutterViewer::ringX (std::nanf (""), 3, 500000, 192000, 800), 0.0f);
}

TEST (StutterViewer, AViewPaintedBeforeLooksAsIfDrawnAfresh)
{
    // The view keeps its fill's stops between paints: as the input moves on and the view is
    // resized, its picture matches a view painting for the first time.
    uitest::ScopedDefaultStyle style;
    editortest::PlayingGlitch playing;
    StutterViewer kept (&playing.processor);
    for (auto [w, h] : { std::pair { 541, 95 }, { 541, 95 }, { 300, 60 }, { 300, 80 }, { 541, 95 } })
    {
        playing.play (0.3);
        kept.setSize (w, h);
        StutterViewer fresh (&playing.processor);
        fresh.setSize (w, h);
        EXPECT_TRUE (uitest::sameImages (uitest::render (kept), uitest::render (fresh))) << w << " x " << h;
    }
}

TEST (StutterViewer, ColumnsBuiltWhileTheAudioThreadRecordsShowOnlyLevelsItRecorded)
{
    // The audio thread records laps of one level, then of another, while the view builds its
    // columns from the levels it publishes: every column holds one level, the other or a mix of
    // the two, never a torn sum or a level from outside them.
    const int capacity = 48000, total = 36000, w = 541;
    constexpr float quiet = 0.25f, loud = 0.5f;
    GlitchRing ring;
    ring.allocate (2, capacity);
    juce::AudioBuffer<float> block (1, 512);
    const auto fill = [&] (float level)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, i % 2 == 0 ? level : -level);
    };
    fill (quiet);
    for (int written = 0; written < capacity; written += block.getNumSamples())
        ring.write (block, 0, block.getNumSamples());

    std::atomic<bool> done { false };
    std::atomic<int> lapsDone { 0 };
    std::thread audio ([&]
    {
        for (int laps = 0; ! done.load(); lapsDone = ++laps)
        {
            fill (laps % 2 == 0 ? loud : quiet);
            for (int written = 0; written < capacity && ! done.load(); written += 500)
                ring.write (block, 0, 500); // blocks that end mid-block and run across the wrap
        }
    });
    std::vector<float> heights;
    const float lowest = StutterViewer::levelHeight (quiet), highest = StutterViewer::levelHeight (loud);
    // At least a few hundred builds and a few laps under them (a bounded number of builds in all).
    for (int build = 0; (build < 300 || lapsDone.load() < 6) && build < 100000 && ! ::testing::Test::HasFailure(); ++build)
    {
        StutterViewer::columnHeights (ring.getLevels(), ring.getWriteIndex(), total, w, heights);
        EXPECT_EQ ((int) heights.size(), w - 2); // no column read as not a number
        for (size_t i = 0; i < heights.size(); ++i)
        {
            EXPECT_GE (heights[i], lowest - 1.0e-5f) << "build " << build << ", column " << w - 2 - (int) i;
            EXPECT_LE (heights[i], highest + 1.0e-5f) << "build " << build << ", column " << w - 2 - (int) i;
        }
    }
    done = true;
    audio.join();
    EXPECT_GE (lapsDone.load(), 6);
}

TEST (GlitchEditor, PicturesWhileGlitchesPlay)
{
    editortest::PlayingGlitch playing;
    for (bool light : { false, true })
    {
        uitest::ScopedDefaultStyle style;
        std::unique_ptr<juce::AudioProcessorEditor> editor (playing.processor.createEditorIfNeeded());
        if (light)
            style.style.setSeedColour (juce::Colour (0xffe8e4d8));
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        auto* shown = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
        ASSERT_NE (shown, nullptr);
        auto& view = *shown;
        view.getFilterGraph().getCanvas().paintWithoutPeer = true;
        playing.shared->editorShowing = true;

        for (auto [size, name] : { std::pair { 1.0f, "" }, { 0.5f, "-smallest" }, { 2.0f, "-largest" } })
        {
            editor->setSize ((int) (900 * size), (int) (editor->getHeight() * size / (float) editor->getWidth() * 900));
            playing.play (1.3);
            for (int wait = 0; wait < 200 && playing.processor.getChanceSequence().activeStep.load() < 0; ++wait)
                playing.play (0.02); // catch a moment with a glitch playing
            for (int frame = 0; frame < 3; ++frame)
                uitest::render (*editor); // let the graphs render and ease
            const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (picture.getWidth(), editor->getWidth());
            editortest::savePicture (picture, juce::String ("glitch-editor-") + (light ? "light" : "dark") + name + ".png");
        }
        playing.processor.editorBeingDeleted (editor.get());
    }
}

namespace
{
juce::AudioProcessorEditor* openAtNaturalSize (GlitchProcessor& processor)
{
    editortest::forgetSavedWindowSize (processor);
    return processor.createEditorIfNeeded();
}

/** The glitch editor in its frame, off screen, at its natural size, while glitches play. */
struct FramedEditor
{
    ~FramedEditor() { playing.processor.editorBeingDeleted (editor.get()); }

    editortest::PlayingGlitch playing;
    uitest::ScopedDefaultStyle style;
    std::unique_ptr<juce::AudioProcessorEditor> editor { openAtNaturalSize (playing.processor) };
    AP_Editor* frame = dynamic_cast<AP_Editor*> (editor.get());
};
} // namespace

TEST (GlitchEditor, EveryLetterReadsInEveryReachableTheme)
{
    // The whole editor in its frame, each letter measured as drawn against the pixels behind it
    // (the frame's edge shading and the filter graph's grid included) and again in the finished
    // picture, after everything else has painted, in every theme the colour panel reaches.
    FramedEditor framed;
    auto& [playing, style, editor, frame] = framed;
    ASSERT_NE (frame, nullptr);
    auto* shown = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
    ASSERT_NE (shown, nullptr);
    shown->getFilterGraph().getCanvas().paintWithoutPeer = true;
    playing.shared->editorShowing = true;
    editor->setSize (900, editor->getHeight() * 900 / editor->getWidth());
    int faintPictures = 0;
    for (auto seed : uitest::reachableThemes())
    {
        style.style.setSeedColour (seed);
        editor->sendLookAndFeelChange();
        juce::Image drawn;
        auto glyphs = uitest::measureText (*editor, style.style.findColour (StyleSheet::backgroundColourId), &drawn);
        ASSERT_GE (glyphs.size(), 100u) << "titles, captions and the preset chooser";
        uitest::measureFinalPixels (glyphs, drawn);
        bool faintHere = false;
        for (auto reading : { uitest::Reading::asDrawn, uitest::Reading::finished })
            if (const int faint = uitest::countFaintGlyphs (glyphs, StyleSheet::readableContrast, reading); faint > 0)
            {
                ADD_FAILURE() << faint << " of " << glyphs.size() << " glyphs below 4.5:1 "
                              << (reading == uitest::Reading::finished ? "in the finished picture" : "as drawn")
                              << " in the theme of " << seed.toString() << "\n"
                              << uitest::describeFaintGlyphs (glyphs, StyleSheet::readableContrast, 12, reading);
                faintHere = true;
            }
        if (faintHere && ++faintPictures <= 3)
            editortest::savePicture (drawn, "contrast-glitch-editor-" + seed.toString() + ".png");
    }
}

namespace
{
/** How far the letters drawn inside an area of a picture stand out from it: the colour most
    of its pixels have (its plate; letters cover less than half of it, and their edges are
    blends) against the pixel that stands out most (a letter's fully covered stem), as a
    measurement of the screen would read them. */
float drawnContrast (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour* platePixel = nullptr)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[juce::Colours::black.overlaidWith (picture.getPixelAt (x, y)).getARGB()];
    if (counts.empty())
        return 0.0f;
    const auto plate = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                       [] (auto& a, auto& b) { return a.second < b.second; })->first);
    if (platePixel != nullptr)
        *platePixel = plate;
    float most = 1.0f;
    for (const auto& [argb, count] : counts)
        most = juce::jmax (most, StyleSheet::contrastRatio (juce::Colour (argb), plate));
    return most;
}
} // namespace

TEST (GlitchEditor, TheFilterGraphsLabelsReadOnTheirPatchesInTheDrawnPicture)
{
    // The grid's frequency and level labels ("50" to "15k", "-18" to "18"), each read from the
    // finished picture of the whole editor as the window shows it, at its natural size and at
    // window sizes that scale it (a few pixels narrower, an odd scale, the largest): every
    // theme the colour panel reaches at the natural size, the dark, mid and light themes at
    // every size.
    FramedEditor framed;
    auto& [playing, style, editor, frame] = framed;
    ASSERT_NE (frame, nullptr);
    auto* shown = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
    ASSERT_NE (shown, nullptr);
    auto& graph = shown->getFilterGraph();
    graph.getCanvas().paintWithoutPeer = true;
    playing.shared->editorShowing = true;
    std::vector<juce::Colour> named, everyTheme = uitest::reachableThemes();
    for (const juce::uint32 seed : { 0xff2e3327u, 0xff7a8670u, 0xffd9e2ccu })
        named.emplace_back (seed);
    everyTheme.insert (everyTheme.begin(), named.begin(), named.end());

    const int natural = editor->getWidth();
    const std::pair<int, const std::vector<juce::Colour>*> sizes[] {
        { natural, &everyTheme }, { natural - 8, &named },
        { (int) ((float) natural * 1.37f), &named }, { (int) ((float) natural * AP_Editor::maxScale), &named }
    };
    for (const auto& [width, themes] : sizes)
    {
        editor->setSize (width, editor->getHeight() * width / editor->getWidth());
        ASSERT_EQ (editor->getWidth(), width);
        for (const auto seed : *themes)
        {
            style.style.setSeedColour (seed);
            editor->sendLookAndFeelChange();
            const auto picture = uitest::render (*editor);
            const auto labels = graph.gridLabels (graph.getWidth(), graph.getHeight());
            ASSERT_GE (labels.size(), 8u) << "frequencies and levels";
            for (const auto& label : labels)
            {
                juce::Colour plate;
                const float ratio = drawnContrast (picture, editor->getLocalArea (&graph, label.patch.reduced (1)), &plate);
                EXPECT_GE (ratio, StyleSheet::readableContrast)
                    << "\"" << label.text << "\" on " << plate.toDisplayString (false) << " (its patch " << graph.gridLabelPlate().toDisplayString (false) << ", its letters "
                    << graph.gridLabelColour().toDisplayString (true) << ") in the theme of " << seed.toString() << " in a window " << width << " wide";
            }
        }
    }
}

TEST (GlitchEditor, EveryIconStandsOutInEveryReachableTheme)
{
    // The bar's icons and the rack's (a slot's power, pin, links list and link, the clear "X" of
    // a slot switched off, the macro panel's link and its "<<" and ">>"), each line of each icon
    // measured in the finished picture of the whole editor against the pixels around it: 3:1 in
    // every theme the colour panel reaches.
    FramedEditor framed;
    auto& [playing, style, editor, frame] = framed;
    ASSERT_NE (frame, nullptr);
    auto& layout = frame->getLayout();
    layout.getButton ("Automation Tools").setToggleState (true, juce::sendNotificationSync);
    auto* rack = editortest::findRack (layout);
    ASSERT_NE (rack, nullptr);
    auto lfo = playing.processor.addModulator (AutoMod::lfoType);
    rack->rebuildContainers();
    auto switchedOff = playing.processor.addModulator (AutoMod::lfoType);
    switchedOff->enabled = false;
    rack->rebuildContainers();
    auto* slot = rack->getContainer (playing.processor.indexOfModulator (lfo));
    auto* offSlot = rack->getContainer (playing.processor.indexOfModulator (switchedOff));
    ASSERT_NE (slot, nullptr);
    ASSERT_NE (offSlot, nullptr);
    playing.shared->editorShowing = true;

    std::vector<std::pair<juce::String, juce::Component*>> icons;
    for (auto* name : { "Automation Tools", "favorites", "menu", "save program", "browse presets", "Refresh" })
        icons.emplace_back (name, &layout.getButton (name));
    for (auto* child : layout.getChildren())
        if (auto* button = dynamic_cast<ZV_Button*> (child))
            icons.emplace_back ("bar switch " + button->getName(), button);
    for (auto* name : { "IO", "pin", "showLinks", "link" })
    {
        auto& button = slot->getButton (name);
        button.setVisible (true); // they show while the mouse is over the slot
        button.setAlpha (1.0f);
        icons.emplace_back (juce::String ("slot ") + name, &button);
    }
    auto& clear = offSlot->getButton ("clearButton");
    clear.setVisible (true); // over a switched-off slot
    clear.setAlpha (1.0f);
    icons.emplace_back ("switched-off slot's clear", &clear);
    auto& meta = rack->getMetaPanel();
    icons.emplace_back ("macro link", &meta.getLinkButton());
    ASSERT_GE (icons.size(), 13u);

    for (auto seed : uitest::reachableThemes())
    {
        style.style.setSeedColour (seed);
        editor->sendLookAndFeelChange();
        const auto behind = style.style.findColour (StyleSheet::backgroundColourId);
        for (bool collapsed : { false, true })
        {
            meta.setCollapsed (collapsed);
            meta.getLinkButton().setVisible (! collapsed); // as while a macro is selected
            auto drawing = uitest::measureDrawing (*editor, behind);
            uitest::measureFinalPixels (drawing.marks, drawing.picture);
            uitest::measureFinalPixels (drawing.glyphs, drawing.picture);
            const auto arrowArea = editor->getLocalArea (&meta.getCollapseButton(), meta.getCollapseButton().getLocalBounds());
            int arrowGlyphs = 0;
            for (const auto& glyph : drawing.glyphs)
                if (arrowArea.contains (glyph.area))
                {
                    ++arrowGlyphs;
                    EXPECT_GE (glyph.finalRatio, StyleSheet::visibleContrast)
                        << (collapsed ? "\">>\"" : "\"<<\"") << " in the theme of " << seed.toString();
                }
            EXPECT_EQ (arrowGlyphs, 2) << seed.toString();
            if (collapsed)
                continue;
            for (const auto& [name, icon] : icons)
            {
                const auto marks = uitest::marksWithin (drawing.marks, *editor, *icon);
                EXPECT_FALSE (marks.empty()) << name << " drew no line in the theme of " << seed.toString();
                for (const auto& mark : marks)
                    EXPECT_GE (mark.finalRatio, StyleSheet::visibleContrast)
                        << name << " at " << mark.area.toString() << ": " << mark.finalInk.toDisplayString (false) << " on "
                        << mark.finalPlate.toDisplayString (false) << " in the theme of " << seed.toString();
            }
        }
    }
    meta.setCollapsed (false);
}
