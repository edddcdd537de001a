// The standalone program's filter knobs at every start (a new user's first, a restart with the
// sound it quit with, a start after an unreadable saved sound): from the window's first paint
// on they carry the chosen topology's names, and keep them.

#include "editors/glitch/ShardloomUI.h"
#include "engines/GlitchProcessor.h"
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
