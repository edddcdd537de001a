// The standalone program's filter knobs at every start (a new user's first, a restart with the
// sound it quit with, a start after an unreadable saved sound): from the window's first paint
// on they carry the chosen topology's names, and keep them.

#include "editors/glitch/ShardloomUI.h"
#include "ui/ParameterValueText.h"
#include "engines/GlitchProcessor.h"
#include "FakeAudioDevice.h"
#include "StartedProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The program with its glitch editor. */
struct Start : StartedProgram
{
    GlitchProcessor& processor() { return *dynamic_cast<GlitchProcessor*> (app.getProcessor()); }
    ShardloomUI& view() { return *dynamic_cast<ShardloomUI*> (frame().getLayout().getContent()); }
    /** The four filter knobs' names and captions, "name/caption" each. */
    juce::String filterKnobs()
    {
        juce::StringArray shown;
        for (int i = 0; i < 4; ++i)
        {
            auto* knob = view().getKnob (GlitchProcessor::filterFirstIndex + 2 + i);
            shown.add (knob->getName() + "/" + knob->getLabel().getText());
        }
        return shown.joinIntoString (", ");
    }
};

const juce::String clean ("Cutoff/Cutoff, Res/Res, Spread/Spread, Slope/Slope"),
    metallic ("Cutoff/Cutoff, Tone/Tone, Shape/Shape, Tuning/Tuning");

/** The knobs as the window first shows them, then over the next seconds (a late settings read,
    a restore in the background, a caption showing a restored value and turning back). */
void expectNamesFromTheStartOn (Start& start, const juce::String& expected)
{
    EXPECT_EQ (start.filterKnobs(), expected) << "at the first paint";
    const auto until = juce::Time::getMillisecondCounter() + 7000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        testsupport::pumpMessages (250);
        // A caption may show a value for a moment; its name returns.
        if (start.filterKnobs() != expected)
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE (start.view().getKnob (GlitchProcessor::filterFirstIndex + 2 + i)->getLabel().isShowingValue())
                    << start.filterKnobs();
    }
    EXPECT_EQ (start.filterKnobs(), expected) << "seven seconds on";
}
} // namespace

TEST (StandaloneKnobNames, EveryStartShowsTheChosenTopologysNames)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots;
    {
        SCOPED_TRACE ("a new user's first start");
        Start first;
        expectNamesFromTheStartOn (first, clean);
        first.processor().getFilterProcessor().setTopology (Topology::advancedComb); // "Metallic"
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return first.filterKnobs() == metallic; })) << first.filterKnobs();
    }
    testsupport::pumpMessages (50);
    {
        SCOPED_TRACE ("a restart with the sound it quit with");
        Start restart;
        expectNamesFromTheStartOn (restart, metallic);
    }
    testsupport::pumpMessages (50);
    {
        SCOPED_TRACE ("a start after an unreadable saved sound");
        ASSERT_TRUE (ZV_PluginStandaloneApp::processorStateFile().replaceWithText ("not a state"));
        Start unreadable;
        expectNamesFromTheStartOn (unreadable, clean);
    }
}

TEST (StandaloneKnobNames, TheCutoffCaptionReadsItsNameFromTheStartWithAudioRunning)
{
    // The built-in LFO sweeps the cutoff from the first block of audio on, while the messages
    // of the start (the filter's knobs named, ranged and linked) are still on their way: the
    // caption reads "Cutoff" all along, as it does once the start is over.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots;
    Start start;
    auto* device = dynamic_cast<testsupport::FakeAudioDevice*> (start.shared->getAudioDeviceManager()->getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    auto& cutoff = *start.view().getKnob (GlitchProcessor::filterFirstIndex + 2);
    ASSERT_EQ (cutoff.getName(), "Cutoff");
    auto* param = cutoff.getParam();
    const auto swept = [param] { return std::abs (param->getNormalisedValue() - param->getValue()) > 0.002f; };

    // The audio runs before the program's first turn at its messages, until the LFO has
    // moved the cutoff.
    for (int block = 0; block < 5000 && ! swept(); ++block)
        device->playBlocks (1);
    ASSERT_TRUE (swept()) << "the built-in LFO did not move the cutoff";

    // Then the program runs with its audio: each turn delivers what waits, the LFO moves on.
    float lowest = 1.0f, highest = 0.0f;
    for (int turn = 0; turn < 60; ++turn)
    {
        device->playBlocks (4);
        testsupport::pumpMessages (20);
        lowest = juce::jmin (lowest, param->getNormalisedValue());
        highest = juce::jmax (highest, param->getNormalisedValue());
        ASSERT_EQ (cutoff.getLabel().getText(), "Cutoff") << "at turn " << turn << ", the cutoff at " << ValueText::forParam (param);
    }
    EXPECT_GT (highest - lowest, 0.002f) << "the cutoff held still: the caption was not tried against a moving value";
}
