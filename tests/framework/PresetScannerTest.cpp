#include "StateTestProcessor.h"
#include "InternalPluginProbe.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/MySharedData.h"
#include "framework/PresetScanner.h"
#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

namespace
{
struct ExportFixture
{
    ExportFixture()
    {
        cleanUp();
        processor.getPresetMeta().setProperty ("pack", "Lofi", nullptr);
        for (const auto* name : { "Deep Cut", "Mine" })
        {
            processor.getPresetMeta().setProperty ("name", name, nullptr);
            EXPECT_TRUE (processor.savePreset());
        }
        // Saved into the user's own pack; "Deep Cut" belongs to the Lofi pack.
        const auto lofi = folder.getChildFile ("Lofi");
        lofi.createDirectory();
        folder.getChildFile ("User/Deep Cut.fx").moveFileTo (lofi.getChildFile ("Deep Cut.fx"));
        processor.getPresetEntry ("Deep Cut").setProperty ("pack", "Lofi", nullptr);
        InternalPluginProbe::packsTree (processor).appendChild (juce::ValueTree ("Lofi", { { "name", "Lofi" }, { "id", 5 } }), nullptr);
        InternalPluginProbe::packsTree (processor).appendChild (juce::ValueTree ("User", { { "name", "User" } }), nullptr);
    }
    ~ExportFixture() { cleanUp(); }

    void cleanUp()
    {
        folder.deleteRecursively();
        userDataFolder.getChildFile ("pack_installers").deleteRecursively();
    }

    /** Runs one rescanner mode to its end. */
    bool run (int mode)
    {
        auto& scanner = InternalPluginProbe::presetScanner (processor);
        scanner.start (mode);
        return testsupport::pumpUntil ([&] { return ! scanner.isThreadRunning(); }, 10000);
    }

    StateTestProcessor processor { "Export Tester", false };
    juce::File folder = userPresetsFolder.getChildFile ("Export Tester");
};
} // namespace

TEST (PresetScanner, ExportsPacksIntoTheDataFolderAndZipsThem)
{
    ExportFixture f;
    const auto installers = userDataFolder.getChildFile ("pack_installers/Export_Tester");
    EXPECT_EQ (f.processor.getPresetScanner(), nullptr);
    ASSERT_TRUE (f.run (InternalPlugin::Preset_Scanner::exportAllPacksMode));

    EXPECT_EQ (f.processor.getPresetScanner()->getInstallersFolder(), installers);
    EXPECT_TRUE (installers.getChildFile ("Lofi/Presets/Export Tester/Lofi/Deep Cut.fx").existsAsFile());
    EXPECT_FALSE (installers.getChildFile ("User").exists());

    const auto archive = installers.getChildFile ("Lofi.zip");
    ASSERT_TRUE (archive.existsAsFile());
    juce::ZipFile zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, "Presets/Export Tester/Lofi/Deep Cut.fx");

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    EXPECT_FALSE (desktop.getChildFile ("pack_installers").exists());
    EXPECT_FALSE (desktop.getChildFile ("broken clip list.txt").exists());
    EXPECT_TRUE (InternalPlugin::Preset_Scanner::getBrokenClipList().isAChildOf (userDataFolder));
}

TEST (PresetScanner, APresetOfTheUserPackIsNotExported)
{
    ExportFixture f;
    f.processor.getPresetMeta().setProperty ("name", "Mine", nullptr);
    ASSERT_TRUE (f.run (InternalPlugin::Preset_Scanner::exportPresetMode));
    EXPECT_FALSE (userDataFolder.getChildFile ("pack_installers").exists());
}

TEST (PresetScanner, ModesThatChangePresetsAreForStaffOnly)
{
    ExportFixture f;
    ASSERT_FALSE (f.processor.getSharedData().isStaffUser());
    for (int mode = 1; mode <= 4; ++mode)
        f.processor.startPresetScanner (mode);
    EXPECT_EQ (f.processor.getPresetScanner(), nullptr);

    f.processor.startPresetScanner (InternalPlugin::Preset_Scanner::refreshCurrentMode);
    ASSERT_NE (f.processor.getPresetScanner(), nullptr);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! f.processor.getPresetScanner()->isThreadRunning(); }));
}

TEST (PresetScanner, StoppingARunNeverWaitsForTheBusyMessageThread)
{
    auto f = std::make_unique<ExportFixture>();
    InternalPluginProbe::setPresetNames (f->processor, { "Deep Cut", "Mine" });
    InternalPluginProbe::presetScanner (f->processor).start (InternalPlugin::Preset_Scanner::refreshAllMode);
    testsupport::pumpMessages (20);  // the run is now waiting for a load it asked for

    // This thread is the message thread: the run's posted calls cannot run while it waits.
    const auto started = juce::Time::getMillisecondCounter();
    f.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    testsupport::pumpMessages (50);
}
