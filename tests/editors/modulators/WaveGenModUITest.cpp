#include "editors/modulators/WaveGenModUI.h"
#include "framework/MidiParam.h"
#include "modulation/WaveGenMod.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
int vertexCount (const juce::Path& path)
{
    int n = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            ++n;
    return n;
}

struct Lfo
{
    juce::ReferenceCountedObjectPtr<WaveGenMod> held { new WaveGenMod() };
    WaveGenMod& mod = *held;
};

/** Runs the box's settings watch until its settling ticks are over. */
void settle (WaveformComboBox& box)
{
    for (int i = 0; i < 6; ++i)
        box.watchSettings();
}
} // namespace

TEST (WaveformComboBox, PlotsHaveTheirPointCountAndClipWildValues)
{
    struct Case { int width; int vertices; };
    WaveGenerator generator;
    for (const auto& c : { Case { 20, 64 + 1 }, Case { 32, 64 + 1 }, Case { 100, 200 + 1 } })
    {
        WaveformComboBox::ShapePaths paths;
        WaveformComboBox::renderWaveIcons (&generator, c.width, 30, paths);
        for (const auto& p : paths)
        {
            EXPECT_EQ (vertexCount (p), c.vertices) << c.width;
            EXPECT_LE (p.getBounds().getRight(), (float) c.width + 0.001f);
        }
    }
    WaveformComboBox::ShapePaths none;
    WaveformComboBox::renderWaveIcons (nullptr, 100, 30, none);
    WaveformComboBox::renderWaveIcons (&generator, 0, 30, none);
    for (const auto& p : none)
        EXPECT_TRUE (p.isEmpty());

    // Values that are not finite sit on the centre line; the others are clipped to +-100.
    const std::vector<float> wild { 0.0f, NAN, INFINITY, 1000.0f, -1000.0f, 0.5f };
    const auto plot = WaveformComboBox::plotSamples (wild.data(), (int) wild.size(), 60, 10);
    EXPECT_FLOAT_EQ (plot.getBounds().getY(), -100.0f * 0.45f * 10.0f);
    EXPECT_FLOAT_EQ (plot.getBounds().getBottom(), 100.0f * 0.45f * 10.0f);

    // A flat plot keeps a height, so fitting it into a box leaves it in the middle.
    const std::vector<float> silence (64, 0.0f);
    const auto flat = WaveformComboBox::plotSamples (silence.data(), 64, 40, 10);
    EXPECT_FLOAT_EQ (flat.getBounds().getY(), -2.0f);
    EXPECT_FLOAT_EQ (flat.getBounds().getBottom(), 2.0f);
}

TEST (WaveformComboBox, KeepsItsAspectAndOffersSixShapes)
{
    auto generator = std::make_shared<WaveGenerator>();
    WaveformComboBox box;
    box.setSize (120, 100);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 120, 60));
    box.setWavetable (generator);
    ASSERT_EQ (box.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
}

TEST (WaveformComboBox, SettingChangesReplotOnAWorkerOrAtOnceWhenSilent)
{
    auto generator = std::make_shared<WaveGenerator>();
    WaveformComboBox box;
    box.setSize (60, 30);
    box.setWavetable (generator);
    // Skew picks a morph frame, which the rendered tables have (the stand-in sine has one).
    ASSERT_TRUE (testsupport::pumpUntil ([] { return WavetableManager::getInstance()->isStored (WaveGenerator::fallingSaw); }, 60000));
    testsupport::pumpMessages (20);
    settle (box);
    const auto before = box.getShapePaths();

    // A silent generator is re-plotted at once, without a worker.
    generator->volume = 0.0f;
    generator->skew = 0.5f;
    box.watchSettings();
    EXPECT_EQ (box.getNumWorkerPlots(), 0);
    EXPECT_FALSE (box.isWorkerPending());
    EXPECT_NE (box.getShapePaths()[1], before[1]);

    // A sounding one: one worker; a change while it runs waits for the tick after its plots arrive.
    generator->volume = 1.0f;
    generator->skew = -0.5f;
    box.watchSettings();
    EXPECT_TRUE (box.isWorkerPending());
    generator->skew = 0.25f;
    box.watchSettings();
    // The box's own 33 ms timer ticks too, so the second plot may follow the first at once.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box.getNumWorkerPlots() >= 1; }));
    box.watchSettings();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box.getNumWorkerPlots() == 2 && ! box.isWorkerPending(); }));
    WaveformComboBox::ShapePaths expected;
    WaveformComboBox::renderWaveIcons (generator.get(), 60, 30, expected);
    EXPECT_EQ (box.getShapePaths()[1], expected[1]);
    EXPECT_FLOAT_EQ (generator->toneOffset.load(), 0.0f); // the box never writes the generator
}

TEST (WaveformComboBox, ABoxDestroyedWhileItsWorkerRunsGetsNothing)
{
    auto generator = std::make_shared<WaveGenerator>();
    for (int round = 0; round < 10; ++round)
    {
        auto box = std::make_unique<WaveformComboBox>();
        box->setSize (400, 200);
        box->setWavetable (generator);
        settle (*box);
        generator->skew = (float) round * 0.05f - 0.2f;
        box->watchSettings();
        box.reset(); // joins the worker; its posted hand-over is cancelled
        testsupport::pumpMessages (5);
    }
    SUCCEED();
}

TEST (WaveGeneratorGraph, SamplesAroundNowAndScalesByAmplitude)
{
    // With the amplitude at 0 the wave collapses to the middle row.
    const float H = 84.0f;
    for (float s : { -1.0f, 0.0f, 0.7f, NAN })
        EXPECT_FLOAT_EQ (WaveGeneratorGraph::rowFor (s, 0.0f, H), 1.2f / 2.4f * H + 8.0f);
    EXPECT_FLOAT_EQ (WaveGeneratorGraph::rowFor (-1.0f, 1.0f, H), 0.2f / 2.4f * H + 8.0f);

    // A window across phase 0 is continuous: the sine's picture has no jump where it wraps.
    WaveGenerator generator;
    juce::Array<float> samples;
    samples.resize (101);
    const float increment = 0.002f;   // the window spans 0.2 * 101 radians around the phase
    WaveGeneratorGraph::sampleWave (generator, 0.05f, increment, samples);
    for (int i = 0; i < samples.size(); ++i)
    {
        const double angle = (double) i / 100.0 * increment * 100.0 * 101 + 0.05 - increment * 100.0 * 101 * 0.5;
        EXPECT_NEAR (samples[i], -std::sin (angle), 0.02) << i;
    }
}

TEST (WaveGeneratorGraph, ShapeChoicesAndLoadsMeetWithoutEchoes)
{
    Lfo lfo;
    WaveGenModUI ui (&lfo.mod);
    ui.setSize (300, 150);
    auto& graph = ui.getGraph();
    auto& box = graph.getBox();
    ASSERT_EQ (box.getNumItems(), 6);

    box.handleMenuResult (4);   // the fourth entry: the triangle
    testsupport::pumpMessages (20);
    EXPECT_EQ (lfo.mod.generator->waveType.load(), (int) WaveGenerator::triangle);

    // A load changes the generator: the box follows without writing back.
    int choices = 0;
    box.onSelectionChange = [&choices] (int) { ++choices; };
    lfo.mod.generator->waveType = WaveGenerator::square;
    lfo.mod.generator->sendChangeMessage();
    testsupport::pumpMessages (20);
    EXPECT_EQ (box.getSelectedItem(), (int) WaveGenerator::square);
    EXPECT_EQ (choices, 0);
    EXPECT_EQ (lfo.mod.generator->waveType.load(), (int) WaveGenerator::square);

    EXPECT_EQ (graph.getXParam(), lfo.mod.freqParam);
    EXPECT_EQ (graph.getYParam(), lfo.mod.ampParam);
    EXPECT_EQ (graph.getSamples().size(), graph.getWidth());
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (graph.getWidth() - 32, 2, 30, 15)); // 30 x 17 kept at half the width
}

TEST (WaveGenModUI, LaysOutGraphAndKnobs)
{
    Lfo lfo;
    WaveGenModUI ui (&lfo.mod);
    ui.setSize (270, 150);
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 262, 90));
    const float c = 270.0f / 4.5f;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.getKnob (k).getBounds(), juce::Rectangle<int> ((int) (k * c), 94, (int) c, 56)) << k;
    EXPECT_EQ (ui.getKnob (WaveGenModUI::sync).getBounds(), juce::Rectangle<int> ((int) (4 * c + 2), 94, (int) (c * 0.5f - 2), 28));
    EXPECT_EQ (ui.getKnob (WaveGenModUI::range).getBounds(), juce::Rectangle<int> ((int) (4 * c + 2), 122, (int) (c * 0.5f - 2), 28));
    EXPECT_EQ (ui.getKnob (WaveGenModUI::freq).getParam(), lfo.mod.freqParam);

    // A graph 10 px high keeps its previous layout.
    const auto boxBefore = ui.getGraph().getBox().getBounds();
    ui.getGraph().setSize (200, 10);
    EXPECT_EQ (ui.getGraph().getBox().getBounds(), boxBefore);
}
