// The rack as a user meets it: opened from the top bar, an LFO added and linked to the filter's
// "Freq" by clicking, the host's state saved and loaded into a new instance.

#include "editors/frame/AP_Editor.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/rack/BlankModUI.h"
#include "editors/rack/ModContainer.h"
#include "editors/rack/ModLinking.h"
#include "engines/SiltvaneProcessor.h"
#include "ui/ZV_Slider.h"
#include "editors/EditorTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using P = GlitchProcessor::ParamIndex;
constexpr int freqParam = P::filterFirstIndex + SiltvaneProcessor::freqIndex;

/** Plays blocks of the drum-like input and records where the filter's "Freq" stands (0 to 1)
    after each, the base value plus its modulation. */
std::vector<float> playAndTrace (editortest::PlayingGlitch& playing, int blocks)
{
    std::vector<float> trace;
    auto* freq = playing.processor.getParam (freqParam);
    for (int b = 0; b < blocks; ++b)
    {
        playing.play (512.0 / 48000.0 + 1.0e-9);
        trace.push_back (freq->convertTo0to1 (freq->getPlainValue()));
    }
    return trace;
}

/** Processes silent blocks until the processor's load (settings, state) is done; counts them
    in `blocksRun` when asked. */
bool finishLoading (GlitchProcessor& processor, int* blocksRun = nullptr)
{
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    return testsupport::pumpUntil ([&]
    {
        silence.clear();
        processor.processBlock (silence, midi);
        if (blocksRun != nullptr)
            ++*blocksRun;
        return ! processor.isLoading();
    }, 10000);
}

/** The processor as the plug-in's factory makes it: the master, which runs the modulators. */
void makeMaster (GlitchProcessor& processor)
{
    processor.setAsMasterProcessor (true);
    testsupport::pumpMessages (50);
    ASSERT_TRUE (finishLoading (processor));
}

juce::MouseEvent clickOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 3.0f, 3.0f },
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { 3.0f, 3.0f }, now, 1, false);
}
} // namespace

TEST (ModRackEndToEnd, AnLfoLinkedToFreqFromTheRackPlaysTheSameAfterTheHostReloadsIt)
{
    endLinkMode();
    constexpr int blocks = 400; // a little over four seconds
    std::vector<float> before;
    juce::MemoryBlock blob;
    {
        editortest::PlayingGlitch playing;
        makeMaster (playing.processor);
        std::unique_ptr<juce::AudioProcessorEditor> editor (playing.processor.createEditorIfNeeded());
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);

        // "Automation Tools" opens the rack under the product's view.
        auto& tools = frame->getLayout().getButton ("Automation Tools");
        ASSERT_TRUE (tools.isVisible());
        tools.setToggleState (true, juce::sendNotificationSync);
        auto* rack = editortest::findRack (frame->getLayout());
        ASSERT_NE (rack, nullptr);
        EXPECT_TRUE (rack->isVisible());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rack->getNumContainers() > 0; }));

        // "+" gives an empty slot whose chooser makes it an LFO.
        const int slots = rack->getNumContainers();
        rack->getAddButton().onClick();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rack->getNumContainers() == slots + 1; }));
        auto& slot = *rack->getContainer (slots);
        auto* chooser = dynamic_cast<BlankModUI*> (slot.getEditor());
        ASSERT_NE (chooser, nullptr);
        chooser->getSelector (1).onClick(); // "lfo"
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return slot.getModulator()->getType() == AutoMod::lfoType; }));
        AutoMod::Ptr lfo = slot.getModulator();

        // Link mode from the slot, then a click on the filter's "Freq" knob.
        slot.getButton ("link").setToggleState (true, juce::sendNotificationSync);
        auto* ui = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
        ASSERT_NE (ui, nullptr);
        auto* knob = ui->getKnob (freqParam);
        ASSERT_NE (knob, nullptr);
        EXPECT_TRUE (knob->getParam()->getName (32).contains ("Freq"));
        slot.mouseDown (clickOn (*knob));
        EXPECT_FALSE (playing.shared->linkModeActive);
        ASSERT_EQ (lfo->getLinks().size(), 1);
        EXPECT_EQ (lfo->getLinks()[0].target->getValueObject(), knob->getParam()->getValueObject());
        EXPECT_TRUE (knob->getParam()->getValueObject()->hasModLinks());

        // Only the rack's LFO moves the cutoff: the filter's own LFO is turned down (in the state too).
        playing.processor.getParam (P::filterLfoFreqIndex + 1)->setPlainValue (0.0f);
        before = playAndTrace (playing, blocks);
        playing.processor.getStateInformation (blob);
        playing.processor.editorBeingDeleted (editor.get());
    }

    editortest::PlayingGlitch reloaded;
    makeMaster (reloaded.processor);
    reloaded.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    int loadBlocks = 0;
    ASSERT_TRUE (finishLoading (reloaded.processor, &loadBlocks));

    const auto after = playAndTrace (reloaded, blocks);
    const auto [low, high] = std::minmax_element (before.begin(), before.end());
    EXPECT_GT (*high - *low, 0.1f) << "the LFO moves the cutoff";

    // The same sweep: the same rate, depth and shape, up to the blocks by which the reloaded
    // instance's LFO runs ahead. A free LFO follows the blocks the host sent, the blocks played
    // while the state loaded included, and the load ends between two blocks.
    double bestError = 1.0e9;
    for (int lag = -(loadBlocks + 4); lag <= 4; ++lag)
    {
        double worst = 0.0;
        for (int i = 8 + juce::jmax (0, -lag); i < blocks - 8 - juce::jmax (0, lag); ++i)
            worst = std::max (worst, (double) std::abs (after[(size_t) (i + lag)] - before[(size_t) i]));
        bestError = std::min (bestError, worst);
    }
    EXPECT_LT (bestError, 1.0e-3);
}
