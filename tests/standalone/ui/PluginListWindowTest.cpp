#include "TestSupport.h"

#include "framework/MySharedData.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/ui/PluginListWindow.h"

#include <gtest/gtest.h>

namespace
{
const juce::File standaloneProgram { SHARDLOOM_STANDALONE_PROGRAM };

juce::File builtShardloomBundle()
{
    return juce::File (SHARDLOOM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

TEST (PluginListWindowPicture, ShowsTheKnownPluginsAfterAScan)
{
    auto shared = MySharedData::getInstance();
    {
        CustomPluginScanner scanner { standaloneProgram };
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        ASSERT_TRUE (scanner.findPluginTypesFor (vst3, found, builtShardloomBundle().getFullPathName()));
        for (auto* description : found)
            shared->knownPluginList.addType (*description);
    }
    ASSERT_EQ (shared->knownPluginList.getNumTypes(), 1);

    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_TRUE (window->isAlwaysOnTop());
    testsupport::pumpMessages (200);

    const auto picture = window->createComponentSnapshot (window->getLocalBounds());
    if (const auto* screenshots = std::getenv ("SHARDLOOM_SCREENSHOT_DIR"))
    {
        const auto file = juce::File (screenshots).getChildFile ("plugin-list-window.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }

    window->closeButtonPressed();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window == nullptr; }));
    shared->knownPluginList.clear();
}
