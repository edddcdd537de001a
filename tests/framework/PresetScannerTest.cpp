#include "StateTestProcessor.h"
#include "HangGuard.h"
#include "InternalPluginProbe.h"
#include "LogCapture.h"
#include "StandInService.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/MySharedData.h"
#include "framework/PresetScanner.h"
#include "framework/SharedConstants.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cstdio>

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
        return testsupport::pumpUntil ([&] { return ! scanner.isThreadRunning(); }, 60000);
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

    // This thread is the message thread: the run's posted calls cannot run while it waits, so
    // a stop that waited for them would never return. The guard only turns that into a failure.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    f.reset();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (stopMs, testsupport::hangGuardMs);
    std::printf ("preset scanner stopped beside a busy message thread in %.1f ms\n", stopMs);
    testsupport::pumpMessages (50);
}

namespace
{
/** A pack of many presets, each with its entry in the processor's index. */
struct LargePackFixture : ExportFixture
{
    static constexpr int presets = 300;

    LargePackFixture()
    {
        const auto lofi = folder.getChildFile ("Lofi");
        for (int i = 0; i < presets; ++i)
        {
            const auto name = "Cut " + juce::String (i).paddedLeft ('0', 3);
            processor.getPresetMeta().setProperty ("name", name, nullptr);
            EXPECT_TRUE (processor.savePreset());
            folder.getChildFile ("User/" + name + ".fx").moveFileTo (lofi.getChildFile (name + ".fx"));
            processor.getPresetEntry (name).setProperty ("pack", "Lofi", nullptr);
        }
    }

    juce::Array<juce::File> exported() const
    {
        return installers.getChildFile ("Lofi").findChildFiles (juce::File::findFiles, true, "*.fx");
    }

    const juce::File installers = userDataFolder.getChildFile ("pack_installers/Export_Tester");
};
} // namespace

TEST (PresetScanner, AStoppedExportEndsWhereItIsAndTheNextRunFinishesIt)
{
    // Exporting a large pack (one preset file after another, each with a call to the message
    // thread) is asked to stop half-way: the rescanner ends there and is never killed, every
    // preset it exported is whole, no archive is made of a half-exported pack, and a new run
    // exports the rest and packs it all.
    LargePackFixture f;
    auto& scanner = InternalPluginProbe::presetScanner (f.processor);
    LogCapture log;
    scanner.start (InternalPlugin::Preset_Scanner::exportAllPacksMode);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return f.exported().size() >= 20; }, 120000));

    scanner.stop();
    EXPECT_FALSE (scanner.isThreadRunning());
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
    const auto exported = f.exported();
    EXPECT_LT (exported.size(), LargePackFixture::presets + 1) << "exported whole before the stop";
    EXPECT_FALSE (f.installers.getChildFile ("Lofi.zip").exists());
    for (const auto& file : exported)
        EXPECT_TRUE (file.hasIdenticalContentTo (f.folder.getChildFile ("Lofi").getChildFile (file.getFileName()))) << file.getFileName();

    scanner.start (InternalPlugin::Preset_Scanner::exportAllPacksMode);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! scanner.isThreadRunning(); }, 300000));
    EXPECT_EQ (f.exported().size(), LargePackFixture::presets + 1);  // with "Deep Cut"
    juce::ZipFile zip (f.installers.getChildFile ("Lofi.zip"));
    EXPECT_EQ (zip.getNumEntries(), LargePackFixture::presets + 1);
}

TEST (PresetScanner, AStoppedPackLookUpIsAbandonedAndNothingOfThePackIsRefreshed)
{
    // Refreshing a pack first asks the service for the pack's presets: a service that never
    // answers holds the rescanner in that call until it is stopped, which abandons the call.
    StandInService service;
    StandInService::Answer silent;
    silent.hang = true;
    service.setAnswer ("presets/get_pack/", silent);
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl()));
    {
        ExportFixture f;
        f.processor.getPresetMeta().setProperty ("pack", "Lofi", nullptr);
        auto& scanner = InternalPluginProbe::presetScanner (f.processor);
        LogCapture log;
        scanner.start (InternalPlugin::Preset_Scanner::refreshPackMode);
        ASSERT_TRUE (service.waitForRequests (1, "presets/get_pack/", 120000));

        scanner.stop();
        EXPECT_FALSE (scanner.isThreadRunning());
        EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
        EXPECT_FALSE (f.processor.isLoadingOrSaving());  // no preset of the pack was loaded
    }
    service.releaseHangs();
    API_Adaptor::setServiceBaseUrl ({});
}
