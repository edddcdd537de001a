// The standalone program's application object, in the test process: start-up order with a
// scanner command line, and a normal start with its window and device state.

#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "standalone/ui/ZV_PluginStandaloneApp.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        names.add (f.getRelativePathFrom (folder));
    return names;
}
} // namespace

TEST (StandaloneApp, AScannerWorkerStartsNothingElse)
{
    const auto before = filesUnder (userDataFolder);
    juce::String seenCommandLine;
    {
        ZV_PluginStandaloneApp app;
        app.scannerCheck = [&] (const juce::String& commandLine)
        {
            seenCommandLine = commandLine;
            return true;
        };
        app.initialise ("--shardloom-scanner:abc");
        EXPECT_TRUE (app.isScannerWorker());
        EXPECT_EQ (app.getProcessor(), nullptr);
        EXPECT_EQ (app.getWindow(), nullptr);
        EXPECT_EQ (app.getPlayer().getCurrentProcessor(), nullptr);
        app.scannerCheck = nullptr;
    }
    EXPECT_EQ (seenCommandLine, "--shardloom-scanner:abc");
    // No shared data was built: no settings, library or user file written.
    EXPECT_EQ (filesUnder (userDataFolder), before);
}

TEST (StandaloneApp, OpensItsWindowAndSavesTheDeviceStateWhenItQuits)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    juce::String errors;
    {
        ZV_PluginStandaloneApp app;
        app.scannerCheck = [] (const juce::String&) { return false; };
        app.reportError = [&] (const juce::String& text) { errors << text << "\n"; };
        app.initialise ({});
        ASSERT_NE (app.getProcessor(), nullptr);
        ASSERT_NE (app.getWindow(), nullptr);
        EXPECT_EQ (app.getPlayer().getCurrentProcessor(), app.getProcessor());
        EXPECT_EQ (app.getWindow()->getName(), "Shardloom");
        EXPECT_GE (app.getWindow()->getWidth(), ZV_Plugin_Standalone_Window::minWidth);
        EXPECT_GE (app.getWindow()->getHeight(), ZV_Plugin_Standalone_Window::minHeight);
        EXPECT_EQ (app.getApplicationVersion(), "9.37");
        testsupport::pumpMessages (800);
        testsupport::savePicture (testsupport::grabScreen(), "standalone-window.png");
        app.shutdown();
        EXPECT_EQ (app.getPlayer().getCurrentProcessor(), nullptr);
    }
    testsupport::pumpMessages (50);
    // With no sound card there is no state to save; with one it lands in the settings file.
    auto settings = MySharedData::getInstance()->getSettingsTree ("Shardloom");
    if (errors.contains ("No audio device"))
        GTEST_SKIP() << "no audio device here, so no device state to save: " << errors;
    EXPECT_TRUE (settings.hasProperty ("audioDevice"));
}
