#include "ScreenGrab.h"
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
    auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getTableListBox().getNumRows(), 1); // the scanned Shardloom is what it lists
    testsupport::pumpMessages (200);

    testsupport::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "plugin-list-window.png");

    window->closeButtonPressed();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window == nullptr; }));
    shared->knownPluginList.clear();
}
