// The built VST3's editor as a host shows it (JUCE's VST3 hosting), in both themes, and
// opened and closed many times in one host.

#include "framework/MySharedData.h"
#include "HostedPlugin.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
float averageBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return area.isEmpty() ? 0.0f : (float) (sum / area.getWidth() / area.getHeight());
}

struct ThemeCase
{
    const char* name;
    juce::uint32 seed;
};

class HostedEditor : public ::testing::TestWithParam<ThemeCase>
{
    testsupport::FreshDataRoots dataRoots; // the settings file each test writes is its own
};

class HostedEditorLifetime : public ::testing::Test
{
    testsupport::FreshDataRoots dataRoots;
};
} // namespace

TEST_P (HostedEditor, OpensInItsFrameInTheSavedTheme)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    // The plug-in reads its theme from the settings file the user's last session left.
    auto shared = MySharedData::getInstance();
    auto settings = shared->getSettingsTree ("Shardloom");
    settings.setProperty ("UISeedColor", juce::Colour (GetParam().seed).toString(), nullptr);
    settings.setProperty ("width", 1000, nullptr);
    ASSERT_TRUE (shared->saveSettingsTree ("Shardloom", settings));

    auto plugin = testsupport::loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_NEAR (editor->getWidth(), 1000, 2); // the saved size
    juce::DocumentWindow window ("Host", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);
    testsupport::pumpMessages (900);
    // The module paints on its own: a loaded machine may take seconds before the window shows
    // more than the host's black.
    const auto topBar = editor->getScreenBounds().removeFromTop (20).reduced (60, 4) - window.getScreenPosition();
    juce::Image picture;
    float brightness = 0.0f;
    testsupport::pumpUntil ([&]
    {
        picture = testsupport::grabScreen (window.getScreenBounds());
        brightness = averageBrightness (picture, topBar);
        return brightness > 0.02f;
    }, 20000);
    ASSERT_TRUE (picture.isValid());
    testsupport::savePicture (picture, juce::String ("hosted-editor-") + GetParam().name + ".png");
    // The module drew in the theme the settings file holds: its top bar is light or dark.
    if (juce::Colour (GetParam().seed).getBrightness() >= 0.5f)
        EXPECT_GT (brightness, 0.45f);
    else
        EXPECT_LT (brightness, 0.3f);

    window.clearContentComponent();
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    plugin.reset();
    settings.removeProperty ("UISeedColor", nullptr);
    settings.removeProperty ("width", nullptr);
    shared->saveSettingsTree ("Shardloom", settings);
}

INSTANTIATE_TEST_SUITE_P (Themes, HostedEditor,
                          ::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "light", 0xffd9e2cc }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostedEditorLifetime, OpensAndClosesFiftyTimesInOneHost)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    auto plugin = testsupport::loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const int before = juce::Desktop::getInstance().getNumComponents();
    for (int i = 0; i < 50; ++i)
    {
        juce::DocumentWindow window ("Host", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        testsupport::pumpMessages (i % 10 == 0 ? 50 : 0);
        window.clearContentComponent();
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
    testsupport::pumpMessages (50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
}
