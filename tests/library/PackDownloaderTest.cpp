#include "LibraryTestFixture.h"

#include "library/PackDownloader.h"
#include "library/PackInstaller.h"
#include "support/ArchiveJobs.h"
#include "support/ArchiveMaker.h"
#include "support/HangGuard.h"

#include <iostream>

namespace
{
// Describes Deep Cut only, though starterPack also lists Bass One; both are expected to be
// downloaded all the same.
const char* presetAnswer = R"([{"id": 7, "name": "Deep Cut", "pack_id": 5, "pack": "Starter", "asset_id": 12}])";

juce::ValueTree starterPack()
{
    // The id is the 5 that the tests pass to downloadPack and getPackById. The preset names are
    // numbered properties of a single child, not children of their own.
    juce::ValueTree info ("response", { { "id", 5 }, { "name", "Starter" }, { "plugin", "Shardloom" } });
    info.appendChild (juce::ValueTree ("presets", { { "0", "Deep Cut" }, { "1", "Bass One" } }), nullptr);
    return info;
}

} // namespace

/** A library whose pack download waits for a service that never answers. */
class HangingPackDownload : public LibraryTest
{
protected:
    LibraryManager& startDownload()
    {
        // Set before the download starts, or the first request could still get an ordinary answer.
        StandInService::Answer hang;
        hang.hang = true;
        service.setAnswer ("presets/get_preset/", hang);

        auto& manager = startLibrary();
        manager.updatePresetPack ("Shardloom", starterPack());
        manager.downloadPack ("Shardloom", 5);
        // Returns only once the request has reached the service, so the tests below replace, stop
        // or close a call that is really in flight.
        EXPECT_TRUE (service.waitForRequests (1, "presets/get_preset/"));
        return manager;
    }
};

TEST_F (LibraryTest, APackDownloadFetchesEveryPresetAndItsClip)
{
    service.setJson ("presets/get_preset/", presetAnswer);
    auto& manager = startLibrary();
    manager.updatePresetPack ("Shardloom", starterPack());
    // Taken after start-up, whose scan may send changes of its own; only a later one counts as
    // news of the download.
    const int before = changes.count;

    manager.downloadPack ("Shardloom", 5);
    // A quick service may have finished the pack already, so a change message counts as well as a
    // running download.
    EXPECT_TRUE (manager.isDownloadingPack (5) || changes.count > before);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! manager.isDownloadingPack (5) && changes.count > before; }, 60000));

    const auto downloads = service.requestsTo ("presets/download_preset/");
    ASSERT_EQ (downloads.size(), 2u);
    juce::StringArray names;
    for (const auto& r : downloads)
        names.add (r.field ("preset_name"));
    // The order in which the presets are asked for is not part of what is checked.
    names.sort (true);
    EXPECT_EQ (names, (juce::StringArray { "Bass One", "Deep Cut" }));
    EXPECT_TRUE (userPresetsFolder.getChildFile ("Shardloom/Starter/Deep Cut.fx").existsAsFile());
    // One look-up for the clip of each of the two presets.
    EXPECT_EQ (service.requestsTo ("clip/get_audio_info/").size(), 2u);
}

TEST_F (LibraryTest, APackIsDoneOnlyOnceEveryPresetItAskedForIsInPlace)
{
    // The pack's web client is still busy with an earlier call, as on a loaded machine: the
    // pack's downloads wait in its queue, none running, when the last preset was asked for.
    service.setJson ("presets/get_preset/", presetAnswer);
    StandInService::Answer slow;
    slow.body = "{}";
    slow.delayMs = 1500;
    service.setAnswer ("slow/", slow);

    auto& manager = startLibrary();
    manager.updatePresetPack ("Shardloom", starterPack());
    PackDownloader downloader (manager);
    // Goes into the downloader's own web client, the one its pack will use, and keeps it busy for
    // 1.5 seconds.
    downloader.apiAdaptor.addRequest (at ("slow/"), API_Adaptor::post, {});
    // Without this wait the pack's calls could get ahead of the slow one, and the queue would not
    // be held up.
    ASSERT_TRUE (service.waitForRequests (1, "slow/"));
    const int before = changes.count;

    downloader.start (manager.getPackById ("Shardloom", 5));
    // -1 means that no pack is running. Were it reported while the downloads still wait in the
    // queue, the checks below would find requests or files missing.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return downloader.getRunningPackId() == -1 && changes.count > before; }, 60000));

    EXPECT_EQ (service.requestsTo ("presets/download_preset/").size(), 2u);
    for (const auto* name : { "Deep Cut", "Bass One" })
        EXPECT_TRUE (userPresetsFolder.getChildFile ("Shardloom/Starter/" + juce::String (name) + ".fx").existsAsFile()) << name;
}

TEST_F (HangingPackDownload, StartingAndStoppingNeverWaitForTheCallInFlight)
{
    auto& manager = startDownload();
    EXPECT_TRUE (manager.isDownloadingPack (5));

    // Another pack replaces it at once: the call in flight is aborted, not waited for.
    auto started = juce::Time::getMillisecondCounterHiRes();
    // No pack 6 was put into the library; what matters here is that pack 5 stops being the running
    // one at once.
    manager.downloadPack ("Shardloom", 6);
    const auto replaceMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_FALSE (manager.isDownloadingPack (5));

    // The first pack again: it runs once the aborted call has let go, and a stop is as quick.
    manager.downloadPack ("Shardloom", 5);
    EXPECT_TRUE (manager.isDownloadingPack (5));
    // startDownload has already seen one request, so a second is needed to show that a new call
    // went out after the aborted one.
    ASSERT_TRUE (service.waitForRequests (2, "presets/get_preset/"));
    started = juce::Time::getMillisecondCounterHiRes();
    manager.stopPackDownload();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_FALSE (manager.isDownloadingPack (5));

    // The call in flight never answers (until the end of the test): a replacement or a stop
    // that waited for it would not return.
    EXPECT_LT (replaceMs, testsupport::hangGuardMs);
    EXPECT_LT (stopMs, testsupport::hangGuardMs);
    // The times are only printed: the checks above rule out a hang, and a tighter bound could fail
    // on a loaded machine.
    std::cout << "[ measured ] pack download against a silent service: replaced in " << replaceMs
              << " ms, stopped in " << stopMs << " ms" << std::endl;
}

TEST_F (HangingPackDownload, ShutdownDuringADownloadJoinsTheThreadsAndSavesTheLibrary)
{
    startDownload();
    // Waits for the handed-off writes too, so the file can be read straight after. The pack was
    // only added in memory, and its download never finished.
    stopLibrary();
    EXPECT_EQ (readLibraryFile ("Packs").getChildWithName ("Shardloom").getChild (0)["name"].toString(), "Starter");
}

TEST_F (LibraryTest, AFinishedClipDownloadBringsItsPreset)
{
    auto& manager = startLibrary();
    PackDownloader downloader (manager);
    // The path is all that is used here, no such file is written. The preset name comes from the
    // file name: "kick_sample.flac" is expected to ask for "Kick".
    const auto clip = userDownloadsFolder.getChildFile ("kick_sample.flac");
    downloader.apiAdaptor.storeResponse (juce::URL (clip), clip.getFullPathName());

    // Called by hand in place of the change message the web client would send, so nothing has to
    // be downloaded first.
    downloader.changeListenerCallback (&downloader.apiAdaptor);
    ASSERT_TRUE (service.waitForRequests (1, "presets/download_preset/"));
    const auto request = service.requestsTo ("presets/download_preset/")[0];
    EXPECT_EQ (request.field ("preset_name"), "Kick");
    EXPECT_EQ (request.field ("product_name"), "SFZ");
}

//==============================================================================
struct ArchiveCase
{
    // Also the last part of the test's name, so it must be unique and without spaces; "Corrupt"
    // makes the test serve junk instead of an archive.
    const char* name;
    const char* path;          // on the service
    bool hostile;
    const char* notification;  // empty: none
    const char* reason = "";   // how the notice goes on after "Install Failed: "
};

// WithParamInterface adds the parameter to a fixture that is already a test class, so the folders
// and the service are set up afresh for each case.
class DownloadedArchive : public LibraryTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P (DownloadedArchive, IsInstalledOnlyWhenItIsASoundPackArchive)
{
    const auto& param = GetParam();
    testsupport::ArchiveMaker maker;
    // The sound preset is in the hostile archive too: one entry outside the permitted folders must
    // keep this one from being installed as well.
    maker.add ("Presets/Shardloom/Starter/Deep Cut.fx", "<Preset/>");
    if (param.hostile)
        maker.add ("Settings/user", "taken over");
    // Seven bytes are the text without its closing zero: it begins like a zip archive but cannot
    // be read as one.
    service.setFile (param.path, juce::String (param.name) == "Corrupt" ? juce::MemoryBlock ("PK junk", 7) : maker.toBytes());

    auto& manager = startLibrary();
    manager.downloadUrl (juce::URL (service.baseUrl() + param.path));
    const auto cached = API_Adaptor::getCacheFileForUrl (juce::URL (service.baseUrl() + param.path), false);
    const bool expectNote = juce::String (param.notification).isNotEmpty();
    // Without a notice to wait for, the downloaded file itself is the sign that the download is
    // over.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return expectNote ? ! shown.isEmpty() : cached.existsAsFile(); }, 60000));
    // Leaves time for a notice that should not come: a second one, or one in the case that expects
    // none.
    testsupport::pumpMessages (100);

    const auto preset = userPresetsFolder.getChildFile ("Shardloom/Starter/Deep Cut.fx");
    EXPECT_EQ (shown.size(), expectNote ? 1 : 0) << shown.joinIntoString ("|");
    // With an empty notification this holds for any text; there the count above is what proves
    // that nothing was shown.
    EXPECT_TRUE (shown.joinIntoString ("|").startsWith (juce::String (param.notification) + param.reason)) << shown.joinIntoString ("|");
    EXPECT_EQ (preset.existsAsFile(), juce::String (param.notification) == "New Presets Installed");
    EXPECT_EQ (cached.existsAsFile(), ! expectNote);  // an archive is deleted once handled
    EXPECT_FALSE (userSettingsFolder.getChildFile ("user").exists());
    EXPECT_FALSE (PackInstaller (userDataFolder).stagingRoot().exists());
}

// In the last row only the case of the extension differs from the first, and the file is expected
// to be left as an ordinary download: no notice, no preset, and the file still in place.
INSTANTIATE_TEST_SUITE_P (LibraryManager, DownloadedArchive,
    ::testing::Values (ArchiveCase { "Sound", "media/packs/starter.zip", false, "New Presets Installed" },
                       ArchiveCase { "Hostile", "media/packs/hostile.zip", true, "Install Failed: ",
                                     "Refused hostile.zip: Settings/user - outside the folders an archive may fill" },
                       ArchiveCase { "Corrupt", "media/packs/corrupt.zip", false, "Install Failed: ",
                                     "Not a readable zip archive: " },
                       ArchiveCase { "UpperCaseExtension", "media/packs/starter.ZIP", false, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LibraryTest, ADownloadedArchiveWithABadEntryIsRefusedWholeAndTheNoticeSaysWhy)
{
    // The start-up unpacker's cases (one judge for both), downloaded as packs: nothing of any is
    // installed, the sound preset beside the bad entry neither, and the notice carries the reason.
    auto cases = testsupport::archivesWithABadEntry();
    // Brings the damaged archives into the shape of the others. The lambda holds a copy, since it
    // runs after the loop and the list it walks are gone. The expected reason stops at the
    // bracket, because only the start of the notice is compared.
    for (const auto& damaged : testsupport::damagedArchives())
        cases.push_back ({ damaged.what, [damaged] (const juce::File& file) { return damaged.writeTo (file); },
                           juce::String (damaged.damagedEntry) + " is damaged (", {} });
    auto& manager = startLibrary();
    int index = 0;
    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.what);
        // A notice left from the case before would end the wait below at once.
        shown.clear();
        // A new name for each case, so that no earlier download can stand in for this one; the
        // notice has to repeat it, "bad1.zip" for the first.
        const auto path = "media/packs/bad" + juce::String (++index) + ".zip";
        testsupport::ScopedTempFolder scratch;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (bad.writeTo (scratch.get().getChildFile ("bad.zip")).loadFileAsData (bytes));
        service.setFile (path, bytes);

        manager.downloadUrl (juce::URL (service.baseUrl() + path));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shown.isEmpty(); }));
        EXPECT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
        EXPECT_TRUE (shown[0].startsWith ("Install Failed: Refused bad" + juce::String (index) + ".zip: " + bad.why)) << shown[0];
        EXPECT_FALSE (userPresetsFolder.getChildFile ("Shardloom/Pack").exists());
        EXPECT_FALSE (userSettingsFolder.getChildFile ("user").exists());
        // An absolute path would lead out of the data folders altogether, so it is looked for
        // where it points.
        EXPECT_FALSE (juce::File ("/tmp/shardloom-absolute-evil.fx").exists());
    }
}

TEST_F (LibraryTest, APackThatFindsTheDiskFullIsToldWithTheSystemsReasonAndWaits)
{
    // The test named here is disabled, so an ordinary run passes over it; it makes sense only on
    // the small disk this macro provides.
    SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK ("LibraryTest.DISABLED_APackOnATinyDiskFilledUp", 4096);
}

TEST_F (LibraryTest, DISABLED_APackOnATinyDiskFilledUp)
{
    // Stops here on an ordinary disk, which the filler below would otherwise fill.
    ASSERT_TRUE (testsupport::isOnATinyDisk());
    const auto downloaded = userDownloadsFolder.getChildFile ("media/packs/full.zip");
    downloaded.getParentDirectory().createDirectory();
    // Written while there is still room: the archive has to be on the disk before the filler takes
    // the rest, so that it is the install that fails.
    testsupport::ArchiveMaker().addNoise ("Samples/Full/loop.wav", 300 << 10).writeTo (downloaded);

    auto& manager = startLibrary();
    {
        // Lives only as long as this block, so the space is free again before the second start.
        testsupport::DiskFiller filler (userDataFolder.getParentDirectory().getChildFile ("filler"));
        manager.apiAdaptor.storeResponse (juce::URL (downloaded), downloaded.getFullPathName());
        // The message is delivered later, on the message thread, so the install starts only while
        // the wait below pumps.
        manager.apiAdaptor.sendChangeMessage();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shown.isEmpty(); }));
        EXPECT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
        EXPECT_TRUE (shown[0].startsWith ("Install Failed: ")) << shown[0];
        EXPECT_TRUE (shown[0].contains ("(No space left on device)")) << shown[0];
        EXPECT_TRUE (shown[0].endsWith ("; kept to be installed at the next start")) << shown[0];
    }
    // The first library has to be gone before the next start: startLibrary makes the new one
    // before it lets go of the one it replaces.
    stopLibrary();

    // With room again, the next start installs it.
    shown.clear();
    startLibrary();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shown.isEmpty(); }));
    EXPECT_EQ (shown.joinIntoString ("|"), "New Presets Installed");
    // The full 300 << 10 = 307,200 bytes, so a part written while the disk was full does not pass
    // for the sample.
    EXPECT_EQ (userDataFolder.getChildFile ("Samples/Full/loop.wav").getSize(), 300 << 10);
}

TEST_F (LibraryTest, ALargeArchiveIsInstalledWithoutHoldingUpTheMessageThread)
{
    // Stored noise: as much to write as to download, the worst a real pack asks.
    testsupport::ArchiveMaker maker;
    maker.add ("Presets/Shardloom/Starter/Deep Cut.fx", "<Preset/>");
    // Four files of 12 << 20 = 12,582,912 bytes each, 48 MB together, enough for the writing to
    // last over many turns of the message loop.
    for (int i = 0; i < 4; ++i)
        maker.addNoise ("Samples/Starter/loop" + juce::String (i) + ".wav", 12 << 20, i + 1);
    const auto downloaded = userDownloadsFolder.getChildFile ("media/packs/large.zip");
    downloaded.getParentDirectory().createDirectory();
    maker.writeTo (downloaded);

    // As the web client announces a finished download.
    auto& manager = startLibrary();
    manager.apiAdaptor.storeResponse (juce::URL (downloaded), downloaded.getFullPathName());
    manager.apiAdaptor.sendChangeMessage();
    // The message loop turns while the samples are written: between its turns some of them
    // stand in the staging folder. Installing on the message thread would write and place them
    // all within one turn.
    const auto staging = PackInstaller (userDataFolder).stagingRoot();
    const auto someStaged = [&]
    {
        // Empty files do not count, as they show only that a file was made, not that samples are
        // being written.
        for (const auto& file : staging.findChildFiles (juce::File::findFiles, true))
            if (file.getSize() > 0)
                return true;
        return false;
    };
    bool turnedMidway = false;
    testsupport::Stalls stalls;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&]
    {
        // Runs between turns of the message loop. Staged samples count only while no notice has
        // come, and once seen the answer stays true and the folder is not searched again.
        turnedMidway = turnedMidway || (shown.isEmpty() && someStaged());
        return ! shown.isEmpty();
    }, 60000, stalls));
    RecordProperty ("longest_message_stall_ms", juce::String (stalls.longestMs, 1).toStdString());
    // Measured for the record only; what the test demands is that the loop turned midway, which
    // does not depend on the speed of the machine.
    std::cout << "[ measured ] installing a 48 MB pack: message thread busy at most " << stalls.longestBusyMs
              << " ms per turn (held " << stalls.longestMs << " ms)" << std::endl;

    EXPECT_EQ (shown.joinIntoString ("|"), "New Presets Installed");
    // loop3 is the last of the four files added, and its full size shows that it was not cut
    // short.
    EXPECT_EQ (userDataFolder.getChildFile ("Samples/Starter/loop3.wav").getSize(), 12 << 20);
    EXPECT_FALSE (downloaded.exists());
    EXPECT_TRUE (turnedMidway) << "the message loop did not turn while the pack was written";
}
