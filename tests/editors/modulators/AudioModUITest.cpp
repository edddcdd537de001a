/*
 * Checks the panel of the audio follower: the shape pad, the output bar, the input meter, the
 * source box and the layout. The drawing and mapping rules are static functions, fed with plain
 * numbers and compared with positions worked out by hand. The controls are tested on a real
 * modulator, with clicks, drags and menu results going in through the component and the outcome
 * read back from the modulator's parameter or source index.
 */
#include "editors/modulators/AudioModUI.h"
#include "framework/MidiParam.h"
#include "modulation/AudioMod.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Shape = AudioModUI::ShapeControl;

// Builds a source as a host bus would describe it: `channel` is the index of its first channel, so
// a stereo "Main" at 0 puts "Side" at 2.
AudioSourceInfo source (const char* name, int channel)
{
    AudioSourceInfo s;
    s.identifier = juce::String (name).toLowerCase();
    s.displayName = name;
    s.firstChannel = channel;
    return s;
}

// Keeps a modulator alive for one test. `held` must stay declared before `mod`, because members
// are initialised in that order and the reference is bound to the object `held` owns.
struct Follower
{
    juce::ReferenceCountedObjectPtr<AudioMod> held { new AudioMod() };
    AudioMod& mod = *held;
};
} // namespace

TEST (AudioModUI, ShapeLabelsAndTheirClicksCycle)
{
    // The label is that of the nearest of -100, 0 and 100, so it changes around -50 and 50. The
    // next preset follows from the label and not from the exact value: -40 reads as Smooth and
    // goes on to 100, as 0 does.
    struct Case { float shape; const char* label; float next; };
    const Case cases[] = {
        { -100.0f, "Punch", 0.0f }, { -60.0f, "Punch", 0.0f }, { -40.0f, "Smooth", 100.0f },
        { 0.0f, "Smooth", 100.0f }, { 49.0f, "Smooth", 100.0f }, { 51.0f, "Bloom", -100.0f },
        { 100.0f, "Bloom", -100.0f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Shape::nearestLabel (c.shape), c.label) << c.shape;
        EXPECT_FLOAT_EQ (Shape::nextPreset (c.shape), c.next) << c.shape;
    }

    // Clicks on the label row walk Smooth -> Bloom -> Punch -> Smooth, through the parameter.
    Follower f;
    // The walk starts from Smooth, and each click goes on from the value the last one left, so the
    // order of the expected values matters.
    f.mod.shapeParam->setPlainValue (0.0f);
    Shape pad (&f.mod);
    pad.setSize (80, 80);
    for (float expected : { 100.0f, -100.0f, 0.0f })
    {
        pad.mouseDown (uitest::mouseAt (pad, { 40.0f, 10.0f }));
        pad.mouseUp (uitest::mouseAt (pad, { 40.0f, 10.0f }));
        EXPECT_NEAR (f.mod.shapeParam->getPlainValue(), expected, 1e-3f);
    }
}

TEST (AudioModUI, ShapeDragSweepsTheRangeAcrossTheWidth)
{
    Follower f;
    f.mod.shapeParam->setPlainValue (0.0f);
    Shape pad (&f.mod);
    pad.setSize (100, 80);
    struct Case { float dx; float normalised; };
    // The range spans the pad's 100 px and each drag starts from the middle, 0.5. So 25 px give
    // 0.75, 80 px would give 1.3 and stop at 1, and -120 px would give -0.7 and stop at 0.
    for (const auto& c : { Case { 25.0f, 0.75f }, Case { 80.0f, 1.0f }, Case { -50.0f, 0.0f }, Case { -120.0f, 0.0f } })
    {
        // Every case starts from the centre again, otherwise the result of one drag would shift
        // the next.
        f.mod.shapeParam->setPlainValue (0.0f);
        const juce::Point<float> from (50.0f, 50.0f);
        pad.mouseDown (uitest::mouseAt (pad, from));
        const auto start = uitest::mouseAt (pad, from);
        pad.mouseDrag (juce::MouseEvent (start.source, from + juce::Point<float> (c.dx, 0.0f), start.mods, 1.0f, 0, 0, 0, 0,
                                         &pad, &pad, start.eventTime, from, start.eventTime, 1, true));
        // The release is sent at the press position and not where the drag ended. The value must
        // stay as the drag left it.
        pad.mouseUp (start);
        EXPECT_NEAR (f.mod.shapeParam->getNormalisedValue(), c.normalised, 1e-4f) << c.dx;
    }
}

TEST (AudioModUI, ShapePeakMovesWithTheBalance)
{
    // In an 88 px wide pad the peak runs from x = 4 (Punch) through 44 to 84 (Bloom).
    struct Case { float shape, peakX; };
    // The ends are 4.08 and 83.92 and not 4 and 84, because the balance stops 0.001 short of
    // either side: 4 + 80 * 0.001 = 4.08. The tolerance of 0.01 is tight enough to tell them
    // apart.
    for (const auto& c : { Case { -100.0f, 4.08f }, Case { 0.0f, 44.0f }, Case { 100.0f, 83.92f } })
    {
        float peakX = 0.0f;
        const auto path = Shape::envelopePath (c.shape, 88.0f, 80.0f, &peakX);
        EXPECT_NEAR (peakX, c.peakX, 0.01f) << c.shape;
        EXPECT_NEAR (path.getBounds().getY(), 24.0f, 1.5f);     // the peak reaches the top of the drawing
        EXPECT_NEAR (path.getBounds().getBottom(), 76.0f, 0.01f);
    }
}

TEST (AudioModUI, OutputBarSpansTheLastBlocksRange)
{
    // The bar reaches from the block's range to the zero line, even if the range lies wholly on
    // one side. For 0.2 to 0.6 the top is 40 - 0.6 * 40 = 16 and the bottom is zero's 40.
    // One-sided output has its zero at the bottom, 80. Values that aren't finite leave a bar of no
    // height at zero.
    struct Case { float lo, hi; bool bipolar; float top, bottom, zero; };
    const float h = 80.0f;
    const Case cases[] = {
        { -0.5f, 0.25f, true, 30.0f, 60.0f, 40.0f },   // h/2 - h/8 to h/2 + h/4
        { 0.2f, 0.6f, true, 16.0f, 40.0f, 40.0f },
        { -0.6f, -0.2f, true, 40.0f, 64.0f, 40.0f },
        { -2.0f, 3.0f, true, 0.0f, 80.0f, 40.0f },     // beyond the range: clipped
        { 0.1f, 0.5f, false, 40.0f, 80.0f, 80.0f },
        { NAN, INFINITY, false, 80.0f, 80.0f, 80.0f } };
    for (const auto& c : cases)
    {
        const auto bar = AudioModUI::OutputRangeIndicator::barFor (c.lo, c.hi, c.bipolar, h);
        EXPECT_FLOAT_EQ (bar.top, c.top) << c.lo << " " << c.hi;
        EXPECT_FLOAT_EQ (bar.bottom, c.bottom) << c.lo << " " << c.hi;
        EXPECT_FLOAT_EQ (bar.zero, c.zero);
    }
    // Without `log` the level is placed on a 60 dB scale: 0.1 is -20 dB and gives 2/3, and 0.0001
    // lies below the scale and gives 0. With `log` the level is used as the proportion itself, cut
    // at 1.
    struct Level { float level; bool log; float bar; };
    for (const auto& c : { Level { 1.0f, false, 1.0f }, Level { 0.0001f, false, 0.0f }, Level { 0.0f, false, 0.0f },
                           Level { 0.1f, false, 2.0f / 3.0f }, Level { 0.4f, true, 0.4f }, Level { 3.0f, true, 1.0f } })
        EXPECT_NEAR (AudioModUI::InputLevelMeter::barProportion (c.level, c.log), c.bar, 1e-3f) << c.level;
}

TEST (AudioModUI, SourceBoxOffersOnlyIndicesTheFollowerHas)
{
    struct Case { const char* name; juce::Array<AudioSourceInfo> sources; int stored; juce::StringArray shown; int selected; };
    const Case cases[] = {
        { "none given: the stand-ins", {}, 0, { "Input", "Sidechain" }, 0 },
        { "past the end: the last", { source ("Main", 0), source ("Side", 2), source ("Aux", 4) }, 7, { "Main", "Side", "Aux" }, 2 },
        { "negative: the first", { source ("Main", 0), source ("Side", 2) }, -3, { "Main", "Side" }, 0 },
        { "two sources", { source ("Main", 0), source ("Side", 2) }, 1, { "Main", "Side" }, 1 } };
    for (const auto& c : cases)
    {
        Follower f;
        f.mod.setSources (c.sources);
        // The index is stored before the panel is built, so the panel meets a value that may not
        // fit the list, as 7 does with three sources.
        f.mod.sourceIndex = c.stored;
        AudioModUI ui (&f.mod);
        auto& box = ui.getSourceBox();
        // Stops the test on a wrong count, since the loop below reads an item for each expected
        // name.
        ASSERT_EQ (box.getNumItems(), c.shown.size()) << c.name;
        for (int i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ (box.getItemText (i), c.shown[i]) << c.name;
        EXPECT_EQ (box.getSelectedItem(), c.selected) << c.name;
    }

    // With no sources given, choosing the stand-in "Sidechain" cannot hand the audio thread index 1.
    Follower f;
    AudioModUI ui (&f.mod);
    // Menu results count from 1, so 2 is the second entry, index 1. The follower has no such
    // source, so both the stored index and the box must stay at 0.
    ui.getSourceBox().handleMenuResult (2);
    EXPECT_EQ (f.mod.sourceIndex.load(), 0);
    EXPECT_EQ (ui.getSourceBox().getSelectedItem(), 0);

    // With two sources the choice goes through.
    Follower g;
    g.mod.setSources ({ source ("Main", 0), source ("Side", 2) });
    AudioModUI two (&g.mod);
    two.getSourceBox().handleMenuResult (2);
    EXPECT_EQ (g.mod.sourceIndex.load(), 1);
    // The accepted index must also lead to the right input: the tap of "Side" starts at channel 2.
    EXPECT_TRUE (g.mod.getSelectedTap().exists);
    EXPECT_EQ (g.mod.getSelectedTap().firstChannel, 2);
}

TEST (AudioModUI, LaysOutItsColumnsAndKeepsTheLayoutWhenTooSmall)
{
    Follower f;
    AudioModUI ui (&f.mod);
    // An eighth of the width is c = 40. The columns are 1, 2, 2, 2 and 1 of these wide and start
    // at 0, 40, 120, 200 and 280. Taking 8 px of margin from one and from two units gives e = 32
    // and g = 72.
    ui.setSize (320, 120);
    // c = 40, e = 32, g = 72
    EXPECT_EQ (ui.getSourceBox().getBounds(), juce::Rectangle<int> (4, 4, 32, 24));
    EXPECT_EQ (ui.getInputMeter().getBounds(), juce::Rectangle<int> (4, 28, 32, 88));
    EXPECT_EQ (ui.getKnob (AudioModUI::skew).getBounds(), juce::Rectangle<int> (44, 4, 72, 72));
    EXPECT_EQ (ui.getShapeControl().getBounds(), juce::Rectangle<int> (124, 4, 72, 72));
    EXPECT_EQ (ui.getKnob (AudioModUI::time).getBounds(), juce::Rectangle<int> (124, 90, 72, 20));
    EXPECT_EQ (ui.getKnob (AudioModUI::depth).getBounds(), juce::Rectangle<int> (204, 4, 72, 72));
    EXPECT_EQ (ui.getOutputIndicator().getBounds(), juce::Rectangle<int> (280, 4, 32, 80));
    EXPECT_EQ (ui.getKnob (AudioModUI::range).getBounds(), juce::Rectangle<int> (280, 88, 32, 32));
    EXPECT_TRUE (ui.getKnob (AudioModUI::step).labelOnly);
    EXPECT_TRUE (ui.getKnob (AudioModUI::logMode).labelOnly);

    const auto before = ui.getShapeControl().getBounds();
    // An eighth of 50 px is about 6 px, less than the 8 px of margin, so no column could have a
    // positive width. The earlier bounds must stay.
    ui.setSize (50, 120);
    EXPECT_EQ (ui.getShapeControl().getBounds(), before);
}
