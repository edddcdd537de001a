// The product's editor opened through JUCE's VST3 hosting while audio with glitches plays:
// pictures of the real window (grabbed from the X server, since the plug-in draws with its own
// copy of the toolkit) at the smallest, working and largest sizes.

#include "engines/GlitchProcessor.h"
#include "HostedPlugin.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The data roots are a member, so they are in place before the test body loads the plug-in and go
// only after its locals are destroyed.
class HostedGlitchEditor : public ::testing::Test
{
    testsupport::FreshDataRoots dataRoots;
};
} // namespace

TEST_F (HostedGlitchEditor, ShowsTheGlitchEditorWhileGlitchesPlay)
{
    auto plugin = testsupport::loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto state = testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        // Steps 0, 4, 8 and 12 are certain to glitch and the other twelve have a 45 % chance, so
        // the pictures show uneven chances.
        for (int i = 0; i < 16; ++i)
            local.getChanceSequence().probabilities.set (i, i % 4 == 0 ? 1.0f : 0.45f);
    });
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    testsupport::HostTransport transport;
    testsupport::prepareOnARollingTransport (*plugin, transport, 48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Shardloom host", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (false);
    // With no title bar the editor starts at the window's top edge.
    window.setTitleBarHeight (0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int n = 0;
    auto play = [&] (double seconds)
    {
        // 2.5 s gives 234 whole blocks (234.375 cut down).
        for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
        {
            for (int i = 0; i < 512; ++i, ++n)
            {
                // A decaying burst restarts every 24,000 samples, half a second; n runs on across
                // calls, so a resize does not restart the signal. The peak stays within 0.8 + 0.1.
                const float beat = (float) (n % 24000) / 24000.0f;
                const float v = std::exp (-beat * 12.0f) * std::sin ((float) n * 0.03f) * 0.8f + 0.1f * std::sin ((float) n * 0.011f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            plugin->processBlock (buffer, midi);
            transport.advance (512, 48000.0);
            // Audio and messages share this thread, so the host's messages run only between
            // blocks.
            testsupport::pumpMessages (0);
            juce::Thread::sleep (5);
        }
    };

    for (auto [scale, name] : { std::pair { 1.0f, "" }, { 0.5f, "-smallest" }, { 2.0f, "-largest" } })
    {
        // Asks for 900 x 380, then 450 x 190, then 1800 x 760.
        editor->setSize ((int) (900 * scale), (int) (380 * scale));
        play (2.5);
        testsupport::pumpMessages (200);
        EXPECT_GE (editor->getWidth(), 400);
        const auto picture = testsupport::grabScreen (editor->getScreenBounds());
        ASSERT_TRUE (picture.isValid());
        testsupport::savePicture (picture, juce::String ("hosted-glitch-editor") + name + ".png");
    }
    // The window does not own the editor, so it lets go first; the plug-in is then told, and only
    // after that is the editor deleted.
    window.clearContentComponent();
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    plugin->releaseResources();
}
