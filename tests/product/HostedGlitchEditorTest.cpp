// The product's editor opened through JUCE's VST3 hosting while audio with glitches plays:
// pictures of the real window (grabbed from the X server, since the plug-in draws with its own
// copy of the toolkit) at the smallest, working and largest sizes.

#include "engines/GlitchProcessor.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::String bundlePath()
{
    return juce::File (SHARDLOOM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

/** The screen area of a window, as the X server shows it (the test display may be smaller
    than the largest editor: what it shows). */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    const auto screen = testsupport::grabScreen();
    area = area.getIntersection (screen.getBounds());
    return area.isEmpty() ? juce::Image() : screen.getClippedImage (area);
}

struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

TEST (HostedGlitchEditor, ShowsTheGlitchEditorWhileGlitchesPlay)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath());
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    GlitchProcessor local;
    for (int i = 0; i < 16; ++i)
        local.getChanceSequence().probabilities.set (i, i % 4 == 0 ? 1.0f : 0.45f);
    juce::MemoryBlock blob;
    local.getStateInformation (blob);
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    plugin->setStateInformation (wrapped.getData(), (int) wrapped.getSize());

    Transport transport;
    transport.info.setBpm (120.0);
    transport.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    transport.info.setIsPlaying (true);
    transport.info.setPpqPosition (0.0);
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Shardloom host", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (false);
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
        for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
        {
            for (int i = 0; i < 512; ++i, ++n)
            {
                const float beat = (float) (n % 24000) / 24000.0f;
                const float v = std::exp (-beat * 12.0f) * std::sin ((float) n * 0.03f) * 0.8f + 0.1f * std::sin ((float) n * 0.011f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            plugin->processBlock (buffer, midi);
            transport.info.setPpqPosition (*transport.info.getPpqPosition() + 512.0 / 24000.0);
            testsupport::pumpMessages (0);
            juce::Thread::sleep (5);
        }
    };

    for (auto [scale, name] : { std::pair { 1.0f, "" }, { 0.5f, "-smallest" }, { 2.0f, "-largest" } })
    {
        editor->setSize ((int) (900 * scale), (int) (380 * scale));
        play (2.5);
        testsupport::pumpMessages (200);
        EXPECT_GE (editor->getWidth(), 400);
        const auto picture = grabScreen (editor->getScreenBounds());
        ASSERT_TRUE (picture.isValid());
        testsupport::savePicture (picture, juce::String ("hosted-glitch-editor") + name + ".png");
    }
    window.clearContentComponent();
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    plugin->releaseResources();
}
