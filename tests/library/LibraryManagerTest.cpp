#include "LibraryTestFixture.h"
#include "framework/Notifications.h"
#include "framework/PresetHost.h"
#include "library/PackInstaller.h"
#include "support/ArchiveMaker.h"
#include "support/TestFolders.h"

#include <functional>
#include <map>

namespace
{
// Builds a pack description in the form of a service answer. The preset names become numbered
// properties of one child: { "Deep Cut" } gives "0" = "Deep Cut". The manager turns them into
// child entries with a name, which is what the tests read back.
juce::ValueTree packInfo (int id, const juce::String& name, juce::StringArray presetNames = {})
{
    juce::ValueTree info ("response", { { "id", id }, { "name", name }, { "plugin", "Shardloom" } });
    juce::ValueTree list ("presets");
    for (int i = 0; i < presetNames.size(); ++i)
        list.setProperty (juce::String (i), presetNames[i], nullptr);
    info.appendChild (list, nullptr);
    return info;
}
} // namespace

TEST_F (LibraryTest, FirstStartIsEmptyAnnouncesTheLoadAndWritesEveryFileAtShutdown)
{
    startLibrary();
    // The settings file is made by the start itself and stays empty until the library is written;
    // the content files are checked after the stop.
    EXPECT_TRUE (libraryFile ("Settings").existsAsFile());
    EXPECT_EQ (libraryFile ("Settings").getSize(), 0);
    // Announced from the load thread once it is done: the message can come a while after.
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return changes.count >= 1; }, 60000));
    EXPECT_EQ (library->getPresetsTree ("Shardloom").getNumChildren(), 0);

    stopLibrary();
    for (const auto& name : LibraryManager::contentFileNames())
        EXPECT_EQ (readLibraryFile (name).getType().toString(), name);
    // The path list is there even though no folder was added, so a later run finds the structure
    // in place.
    EXPECT_TRUE (readLibraryFile ("Settings").getChildWithName ("Library").getChildWithName ("PathList").isValid());
}

TEST_F (LibraryTest, EntriesAreKeptAcrossRuns)
{
    const auto folder = userDataFolder.getChildFile ("Samples");
    // The first run puts one entry of each kind in: a preset, a preset pack, a clip pack, an owned
    // sample and a folder. The second run must find them all from the files alone.
    auto& first = startLibrary();
    first.getPresetsTree ("Shardloom").appendChild (juce::ValueTree ("preset", { { "name", "Bass One" }, { "pack", "User" } }), nullptr);
    first.updatePresetPack ("Shardloom", packInfo (5, "Starter", { "Deep Cut" }));
    first.getPack ("Shardloom", "Starter").setProperty ("checkedServer", true, nullptr);
    first.updateClipPack (packInfo (3, "Clip Pack"));
    first.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "owned", true } }));
    // loadPathList expects the nesting Library, PathList, then one pathType with a path for each
    // folder.
    juce::ValueTree paths ("settings");
    paths.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr)
        .appendChild (juce::ValueTree ("pathType", { { "path", folder.getFullPathName() } }), nullptr);
    first.loadPathList (paths);
    stopLibrary();

    auto& second = startLibrary();
    EXPECT_EQ (second.getPresetInfo ("Shardloom", "Bass One")["pack"].toString(), "User");
    const auto pack = second.getPackById ("Shardloom", 5);
    EXPECT_EQ (pack["name"].toString(), "Starter");
    EXPECT_EQ (pack.getChildWithName ("presets").getChild (0)["name"].toString(), "Deep Cut");
    EXPECT_EQ (second.getClipPack (3)["name"].toString(), "Clip Pack");
    EXPECT_TRUE (second.isSampleOwned (17));
    EXPECT_EQ (second.getPathList(), juce::StringArray { folder.getFullPathName() });
}

// Comparing two ValueTrees asks whether they are the same shared node, not whether their contents
// match. The load therefore has to fill the tree already handed out; putting a new one in its
// place would leave the early holder with an empty tree.
TEST_F (LibraryTest, APresetTreeTakenBeforeTheLoadStillHoldsTheSavedEntries)
{
    juce::ValueTree saved ("Presets");
    saved.getOrCreateChildWithName ("Shardloom", nullptr)
        .appendChild (juce::ValueTree ("preset", { { "name", "Saved" } }), nullptr);
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (libraryFile ("Presets"), saved, LibraryManager::contentFileLimits()).wasOk());

    // A processor takes its tree at once, whether or not the reader has run yet.
    library = std::make_unique<LibraryManager>();
    const auto tree = library->getPresetsTree ("Shardloom");
    library->start();
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return library->isLibraryLoaded(); }));
    EXPECT_TRUE (tree.getChildWithProperty ("name", "Saved").isValid());
    EXPECT_EQ (library->getPresetsTree ("Shardloom"), tree);
}

// Two files cannot be read, one for its content and one because a folder has its name. Neither may
// keep Samples from loading.
TEST_F (LibraryTest, UnreadableFilesAreSkippedKeptAndNeverOverwrittenInPlace)
{
    LibraryManager::libraryFolder().createDirectory();
    const juce::String garbage ("not a value tree at all");
    libraryFile ("Packs").replaceWithText (garbage);
    libraryFile ("Tracks").createDirectory();  // cannot be opened as a file
    juce::ValueTree samples ("Samples");
    samples.appendChild (juce::ValueTree ("sample", { { "id", 4 }, { "name", "Kept" } }), nullptr);
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (libraryFile ("Samples"), samples, LibraryManager::contentFileLimits()).wasOk());

    auto& manager = startLibrary();
    EXPECT_TRUE (manager.isLibraryLoaded());
    EXPECT_EQ (manager.getSampleInfo (4)["name"].toString(), "Kept");
    // During the run the bad file stays where it was. It is moved aside when the library is
    // written, so its content is still there under the new name afterwards.
    EXPECT_EQ (libraryFile ("Packs").loadFileAsString(), garbage);

    stopLibrary();
    EXPECT_EQ (libraryFile ("Packs.unreadable").loadFileAsString(), garbage);
    EXPECT_EQ (readLibraryFile ("Packs").getType().toString(), "Packs");
    EXPECT_TRUE (libraryFile ("Tracks.unreadable").isDirectory());
    EXPECT_EQ (readLibraryFile ("Samples").getNumChildren(), 1);
}

/** A content file at its own node limit is read whole; one node past it is skipped and kept
    (moved aside when the library is next written), and the other files are read as usual. */
TEST_F (LibraryTest, ContentFilesAreReadWithinTheirOwnLimits)
{
    const int limit = LibraryManager::contentFileLimits().maxNodes;
    for (const int nodes : { limit, limit + 1 })
    {
        SCOPED_TRACE (nodes);
        juce::ValueTree samples ("Samples");
        samples.appendChild (juce::ValueTree ("sample", { { "id", 4 }, { "owned", true } }), nullptr);
        // The root counts as a node too, so the tree is filled up to nodes - 1 children. At the
        // limit the file must load, and with one child more it must not.
        while (samples.getNumChildren() < nodes - 1)
            samples.appendChild (juce::ValueTree ("sample"), nullptr);
        // The bytes go to disk directly, since the usual writer takes the limits as well; they
        // also serve for the comparison with the kept file below.
        const auto bytes = testsupport::serialise (samples);
        LibraryManager::libraryFolder().createDirectory();
        ASSERT_TRUE (libraryFile ("Samples").replaceWithData (bytes.getData(), bytes.getSize()));
        juce::ValueTree packs ("Packs");
        packs.appendChild (juce::ValueTree ("pack", { { "id", 2 } }), nullptr);
        ASSERT_TRUE (SafeFiles::writeValueTreeFile (libraryFile ("Packs"), packs, LibraryManager::contentFileLimits()).wasOk());

        auto& manager = startLibrary();
        // The owned entry is the first child, so it shows whether the file was read: true at the
        // limit, false one node past it.
        EXPECT_EQ (manager.isSampleOwned (4), nodes <= limit);
        stopLibrary();
        if (nodes > limit)
        {
            juce::MemoryBlock kept;
            libraryFile ("Samples.unreadable").loadFileAsData (kept);
            EXPECT_EQ (kept, bytes);
        }
        EXPECT_EQ (readLibraryFile ("Packs").getNumChildren(), 1);
        // Without this the second round would start with the files of the first.
        LibraryManager::libraryFolder().deleteRecursively();
    }
}

TEST_F (LibraryTest, AClipAnswerOfThousandsOfFieldsLeavesTheLibraryReadable)
{
    auto& first = startLibrary();
    first.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "owned", true }, { "name", "Bought" } }));
    // The answer carries 5000 fields of 100 characters and one of 1,048,576. It has to be cut down
    // to the limits of a single record, so that it cannot make the whole file unreadable and take
    // the purchase of clip 17 with it. The name is set before the flood and must survive.
    juce::ValueTree hostile ("response", { { "id", 18 }, { "name", "Flood" } });
    for (int i = 0; i < 5000; ++i)
        hostile.setProperty ("field" + juce::String (i), juce::String::repeatedString ("x", 100), nullptr);
    hostile.setProperty ("huge", juce::String::repeatedString ("y", 1 << 20), nullptr);
    first.updateSampleInfo (hostile);
    // The copy gets the pack's id; setting it on the answer itself would change the clip answer,
    // as ValueTrees share their data.
    first.updatePresetPack ("Shardloom", hostile.createCopy().setProperty ("id", 5, nullptr));
    stopLibrary();

    auto& second = startLibrary();
    EXPECT_TRUE (second.isSampleOwned (17));
    EXPECT_EQ (second.getSampleInfo (17)["name"].toString(), "Bought");
    const auto flood = second.getSampleInfo (18);
    EXPECT_EQ (flood["name"].toString(), "Flood");
    EXPECT_LE (flood.getNumProperties(), SafeFiles::RecordLimits().maxProperties);
    // A field that was dropped reads as an empty text, so this holds whether the long text was
    // shortened or left out.
    EXPECT_LE (flood["huge"].toString().length(), SafeFiles::RecordLimits().maxTextLength);
    EXPECT_LT (second.getPackById ("Shardloom", 5).getNumProperties(), SafeFiles::RecordLimits().maxProperties + 8); // and its own marks
    EXPECT_FALSE (libraryFile ("Samples.unreadable").exists());
}

/** 300 clip answers, each within what one clip may bring but with field names of their own
    (75,000 in all, beyond the 65,536 names a library file holds), then a purchase: the file
    is still written, with the fields the product knows, and the next start owns the clip. */
TEST_F (LibraryTest, ClipAnswersBeyondTheFilesNameLimitNeverCostAPurchase)
{
    auto& first = startLibrary();
    first.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "name", "To Buy" } }));
    for (int clip = 0; clip < 300; ++clip)
    {
        juce::ValueTree answer ("response", { { "id", 1000 + clip }, { "name", "Clip " + juce::String (clip) } });
        for (int field = 0; field < 250; ++field)
            answer.setProperty ("c" + juce::String (clip) + "_" + juce::String (field), field, nullptr);
        // Each answer has 252 properties, the 250 odd ones plus id and name. That has to fit the
        // limit for one record, or the test would exercise the trimming of a record instead of the
        // name limit of the file.
        ASSERT_LE (answer.getNumProperties(), SafeFiles::RecordLimits().maxProperties);
        first.updateSampleInfo (answer);
    }
    auto& client = first.apiAdaptor;
    // The purchase answer is stored in the client and the listener is called by hand, so the
    // manager handles it at once and without a request to the service.
    client.storeResponse (API_Adaptor::endpoint ("clip/purchase/"), R"({"clip_id": 17})");
    first.changeListenerCallback (&client);
    ASSERT_TRUE (first.isSampleOwned (17));
    stopLibrary();

    // The last clip has the id 1000 + 299 = 1299. Its name is kept while its invented fields are
    // gone from the file, which is what makes room for the purchase.
    const auto stored = readLibraryFile ("Samples");
    EXPECT_TRUE ((bool) stored.getChildWithProperty ("id", 17)["owned"]);
    EXPECT_EQ (stored.getChildWithProperty ("id", 1299)["name"].toString(), "Clip 299");
    EXPECT_FALSE (stored.getChildWithProperty ("id", 1299).hasProperty ("c299_0"));
    EXPECT_FALSE (libraryFile ("Samples.unreadable").exists());

    auto& second = startLibrary();
    EXPECT_TRUE (second.isSampleOwned (17));
    EXPECT_EQ (second.getSampleInfo (17)["name"].toString(), "To Buy");
}

/** A clip bought straight from a list, before its description was asked for, is owned all
    the same, and its description is asked for. */
TEST_F (LibraryTest, AClipBoughtBeforeItWasLookedAtIsOwnedAtTheNextStart)
{
    auto& first = startLibrary();
    auto& client = first.apiAdaptor;
    client.storeResponse (API_Adaptor::endpoint ("clip/purchase/"), R"({"clip_id": 33})");
    first.changeListenerCallback (&client);
    EXPECT_TRUE (first.isSampleOwned (33));
    // The purchase answer holds nothing but the id, so the manager has to ask for the rest.
    EXPECT_TRUE (service.waitForRequests (1, "clip/get_audio_info/"));
    stopLibrary();

    EXPECT_TRUE (startLibrary().isSampleOwned (33));
}

TEST_F (LibraryTest, AFileInPlaceOfTheLibraryFolderIsMovedAside)
{
    startLibrary();
    stopLibrary();
    // The folder from the first run has to go before a plain file can take its name.
    LibraryManager::libraryFolder().deleteRecursively();
    LibraryManager::libraryFolder().replaceWithText ("mine");

    startLibrary();
    stopLibrary();
    EXPECT_TRUE (LibraryManager::libraryFolder().isDirectory());
    // The user's file is kept beside the new folder, with its text unchanged, and the library is
    // then written as usual.
    EXPECT_EQ (userDataFolder.getChildFile ("Library.unreadable").loadFileAsString(), "mine");
    EXPECT_TRUE (libraryFile ("Samples").existsAsFile());
}

// Asking is limited by run, not by what is stored: the same pack looked up twice in one run makes
// one request, and a new run asks again although the pack was saved.
TEST_F (LibraryTest, PackLookUpsAskTheServiceOncePerRun)
{
    auto& manager = startLibrary();
    const auto pack = manager.getPack ("Shardloom", "my_cool_pack");
    // The entry exists before any answer: the underscores become spaces and the words get
    // capitals. The request still carries the name as it was given.
    EXPECT_EQ (pack["name"].toString(), "My Cool Pack");
    EXPECT_EQ (manager.getPack ("Shardloom", "my_cool_pack"), pack);
    ASSERT_TRUE (service.waitForRequests (1, "presets/get_pack/"));
    // A second request would need time to arrive. The pause gives it that chance before the count
    // is checked.
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.requestsTo ("presets/get_pack/").size(), 1u);
    EXPECT_EQ (service.requestsTo ("presets/get_pack/")[0].field ("pack_name"), "my_cool_pack");

    // The sample product keeps its packs with the clip packs.
    EXPECT_TRUE (manager.getPack ("Quillmere", "Drums").isAChildOf (manager.getClipPackByName ("Drums").getParent()));
    EXPECT_EQ (manager.getPresetsTree ("Quillmere").getType().toString(), "Samples");

    stopLibrary();
    // The log still holds the request of the first run, which would satisfy the wait below.
    service.clearLog();
    startLibrary().getPack ("Shardloom", "My Cool Pack");
    EXPECT_TRUE (service.waitForRequests (1, "presets/get_pack/"));
}

TEST_F (LibraryTest, ServiceAnswersAreMergedIntoTheTrees)
{
    service.setJson ("presets/get_pack/", R"({"presets": ["Deep Cut", "Bass One"], "plugin": "Shardloom", "name": "Starter", "id": 5})");
    service.setJson ("clip/get_audio_info/", R"({"id": 12, "name": "Loop One", "bpm": 120})");

    auto& manager = startLibrary();
    EXPECT_FALSE (manager.getSampleInfo (-1).isValid());
    EXPECT_FALSE (manager.getSampleInfo (12).isValid());  // asks for it
    // The pack entry is handed out before its description arrives. The answer is merged into the
    // same node, so this handle gains its name and presets without being fetched again.
    const auto pack = manager.getPackById ("Shardloom", 5);
    const auto clips = manager.getPresetsTree ("Quillmere");

    // The two answers may come in either order, so both have to be in before the checks.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return clips.getChildWithProperty ("id", 12).isValid() && pack.hasProperty ("name"); }));
    EXPECT_EQ (manager.getSampleInfo (12)["name"].toString(), "Loop One");
    EXPECT_EQ (pack["name"].toString(), "Starter");
    EXPECT_EQ (pack.getChildWithName ("presets").getNumChildren(), 2);
    // One request in all: the look-up of -1 sent none, and the second look-up of 12 was served
    // from the tree.
    EXPECT_EQ (service.requestsTo ("clip/get_audio_info/").size(), 1u);
}

TEST_F (LibraryTest, AListAnswerWithoutProductIsDroppedAndTheOthersStillCount)
{
    auto& manager = startLibrary();
    auto& client = manager.apiAdaptor;
    const auto list = API_Adaptor::endpoint ("presets/list_packs/");
    const juce::String json (R"({"packs": [{"id": 8, "name": "Listed"}]})");
    // Both answers carry the same list, and only the url tells which product it belongs to.
    client.storeResponse (list.withParameter ("product", "Shardloom"), json);
    client.storeResponse (list, json);  // newest: handled first

    manager.changeListenerCallback (&client);
    EXPECT_EQ (manager.getPackById ("Shardloom", 8)["name"].toString(), "Listed");
    // The answer without a product is removed from the client. The one for Shardloom has been read
    // into the tree but stays stored.
    const auto left = client.copyResponses();
    EXPECT_EQ (left.size(), 1);
    EXPECT_EQ (left[0].url.getParameterNames(), juce::StringArray { "product" });
}

// Processors see each other's presets because they hold the same node: an entry appended through
// one handle is found by the manager under that product, and under no other. An empty product name
// gets an invalid tree.
TEST_F (LibraryTest, ProcessorsOfOneProductShareOnePresetTree)
{
    auto& manager = startLibrary();
    auto tree = manager.getPresetsTree ("Shardloom");
    EXPECT_EQ (manager.getPresetsTree ("Shardloom"), tree);
    EXPECT_NE (manager.getPresetsTree ("Other"), tree);
    EXPECT_FALSE (manager.getPresetsTree ("").isValid());

    tree.appendChild (juce::ValueTree ("preset", { { "name", "Bass One" }, { "pack", "User" } }), nullptr);
    EXPECT_EQ (manager.getPresetInfo ("Shardloom", "Bass One")["pack"].toString(), "User");
    EXPECT_FALSE (manager.getPresetInfo ("Shardloom", "Missing").isValid());
    EXPECT_FALSE (manager.getPresetInfo ("Other", "Bass One").isValid());
}

TEST_F (LibraryTest, SampleInformationIsMergedByIdAndOwnershipRead)
{
    auto& manager = startLibrary();
    // An answer without an id cannot be matched to an entry, so it must add nothing; the count of
    // one below confirms it.
    manager.updateSampleInfo (juce::ValueTree ("response", { { "name", "no id" } }));
    manager.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "name", "Clip" } }));
    manager.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "owned", true } }));
    // The entry combines both answers: the name from the first, the ownership from the second. Its
    // type is sample, not the response type it came in.
    const auto entry = manager.getSampleInfo (17);
    EXPECT_EQ (entry.getType().toString(), "sample");
    EXPECT_EQ (entry["name"].toString(), "Clip");
    EXPECT_TRUE (manager.isSampleOwned (17));
    EXPECT_EQ (manager.getPresetsTree ("Quillmere").getNumChildren(), 1);

    manager.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "owned", false }, { "name", "Renamed" } }));
    EXPECT_TRUE (manager.isSampleOwned (17));  // a later description never takes a purchase back
    EXPECT_EQ (manager.getSampleInfo (17)["name"].toString(), "Renamed");
}

TEST (LibraryManagerFolders, PackAndPresetNamesComeFromBothPresetFolders)
{
    const auto make = [] (const juce::File& root, const char* path) { root.getChildFile (path).create(); };
    make (sharedPresetsFolder, "Shardloom/Core/Zeta.fx");
    make (sharedPresetsFolder, "Shardloom/Core/Alpha.fx");
    make (userPresetsFolder, "Shardloom/Core/Alpha.fx");
    make (userPresetsFolder, "Shardloom/Core/notes.txt");
    make (userPresetsFolder, "Shardloom/User/Mine.fx");
    make (userPresetsFolder, "Shardloom/loose.fx");

    EXPECT_EQ (LibraryManager::getPresetPackNames ("Shardloom"), (juce::StringArray { "Core", "User" }));
    EXPECT_EQ (LibraryManager::getPresetFileNames ("Shardloom", "Core"), (juce::StringArray { "Alpha", "Zeta" }));
    EXPECT_EQ (LibraryManager::getPresetFileNames ("Shardloom", "User"), (juce::StringArray { "Mine" }));
    // A pack name that climbs out of the product's folder lists nothing.
    EXPECT_TRUE (LibraryManager::getPresetFileNames ("Shardloom", "../..").isEmpty());
    EXPECT_TRUE (LibraryManager::getPresetPackNames ("Nothing").isEmpty());

    sharedPresetsFolder.deleteRecursively();
    userPresetsFolder.deleteRecursively();
}

TEST_F (LibraryTest, WhatAnInstallCutShortLeftIsRemovedWhenTheLibraryStarts)
{
    // A host killed while a pack was being unpacked left its staging folder behind.
    const PackInstaller installer (userDataFolder);
    const auto leftover = installer.stagingRoot().getChildFile ("pack-999999999-/Presets/Shardloom/Pack/a.fx");
    ASSERT_TRUE (leftover.create());

    startLibrary();
    // The folder is polled for, so the test does not depend on the clean-up being done when
    // startLibrary returns.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! installer.stagingRoot().exists(); }));
}

TEST_F (LibraryTest, APackWhoseInstallWasNotDoneIsInstalledWhenTheLibraryStarts)
{
    // The program closed (or the disk was full) while the pack was installed: it waited.
    const PackInstaller installer (userDataFolder);
    installer.waitingFolder().createDirectory();
    const auto waiting = testsupport::ArchiveMaker()
                             .add ("Presets/Shardloom/Starter/Waited.fx", "waited")
                             .writeTo (installer.waitingFolder().getChildFile ("pack.zip"));

    startLibrary();
    // The staging folder disappearing is the sign that the install is over; the installed file and
    // the waiting archive are checked after that.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! installer.stagingRoot().exists(); }));
    EXPECT_EQ (userDataFolder.getChildFile ("Presets/Shardloom/Starter/Waited.fx").loadFileAsString(), "waited");
    EXPECT_FALSE (waiting.exists());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return shown.contains ("New Presets Installed"); }));
}

// The pack's file differs from the user's only in the case of its file name, while the name inside
// both is Drift. The user's file must stay as it was, and the pack's preset goes in beside it as
// Drift (2).
TEST_F (LibraryTest, APackPresetOfAStoredNameIsInstalledUnderANewNameAndTheUserIsTold)
{
    const auto own = userPresetsFolder.getChildFile ("Shardloom/User/Drift.fx");
    own.create();
    own.replaceWithText ("<Preset name=\"Drift\"><asset/><Shardloom/></Preset>");
    const PackInstaller installer (userDataFolder);
    installer.waitingFolder().createDirectory();
    testsupport::ArchiveMaker()
        .add ("Presets/Shardloom/User/DRIFT.fx", "<Preset name=\"Drift\"><asset/><Shardloom gain=\"2\"/></Preset>")
        .writeTo (installer.waitingFolder().getChildFile ("pack.zip"));

    // Takes out reports from earlier on, so the text compared below holds only what this run
    // reports.
    takeReportedProblems();
    startLibrary();
    juce::StringArray told;
    // Taking the reports empties them, so each round adds to the list instead of replacing it.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { told.addArray (takeReportedProblems()); return ! told.isEmpty(); }, 120000));
    EXPECT_EQ (told.joinIntoString ("\n"), "pack.zip: \"Drift\" from Presets/Shardloom/User/DRIFT.fx is installed as \"Drift (2)\": "
                                          "the preset \"Drift\" is already there");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return shown.contains ("New Presets Installed"); }, 120000));
    EXPECT_EQ (own.loadFileAsString(), "<Preset name=\"Drift\"><asset/><Shardloom/></Preset>");
    EXPECT_EQ (PresetHost::findPresetFile ("Shardloom", "Drift"), own);
    EXPECT_EQ (PresetHost::findPresetFile ("Shardloom", "Drift (2)"), own.getSiblingFile ("Drift (2).fx"));
}

namespace
{
/** What tells each library file's version: a file written again is a new one. */
std::map<juce::String, SafeFiles::Stamp> stampsOfTheLibraryFiles()
{
    std::map<juce::String, SafeFiles::Stamp> stamps;
    for (const auto& name : LibraryManager::contentFileNames())
        stamps[name] = SafeFiles::stampOf (LibraryManager::libraryFolder().getChildFile (name));
    // The settings are not among the content file names, so they are added by hand.
    stamps["Settings"] = SafeFiles::stampOf (LibraryManager::libraryFolder().getChildFile ("Settings"));
    return stamps;
}
} // namespace

/** A library read whole and left as it was is not written when it goes; one that changed has
    only the files of what changed written. Asking the service about a pack (which lasts one
    run) is no change. */
TEST_F (LibraryTest, OnlyTheFilesOfWhatChangedAreWrittenWhenTheLibraryGoes)
{
    // This run leaves every file on disk, so each case below starts with stamps to compare, and
    // pack 5 is there to be asked about.
    startLibrary().updatePresetPack ("Shardloom", packInfo (5, "Starter", { "Deep Cut" }));
    stopLibrary();

    struct Case { const char* what; std::function<void (LibraryManager&)> change; juce::StringArray written; };
    // The cases build on each other: each run loads what the one before it saved. A change must
    // therefore mark its own file and leave the files of earlier changes alone.
    const Case cases[] {
        { "nothing", [] (LibraryManager&) {}, {} },
        { "a pack asked about", [] (LibraryManager& m) { ASSERT_TRUE (m.getPackById ("Shardloom", 5).isValid()); }, {} },
        { "a clip pack described", [] (LibraryManager& m) { m.updateClipPack (packInfo (3, "Clip Pack")); }, { "AudioPacks" } },
        { "a clip bought", [] (LibraryManager& m) { m.markSampleOwned (77); }, { "Samples" } },
        { "a preset entry", [] (LibraryManager& m)
          { m.getPresetsTree ("Shardloom").appendChild (juce::ValueTree ("preset", { { "name", "New" } }), nullptr); },
          { "Presets" } },
        { "a folder added", [] (LibraryManager& m)
          {
              juce::ValueTree paths ("settings");
              paths.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr)
                  .appendChild (juce::ValueTree ("pathType", { { "path", userDataFolder.getFullPathName() } }), nullptr);
              m.loadPathList (paths);
          },
          { "Settings" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = stampsOfTheLibraryFiles();
        auto& manager = startLibrary();
        c.change (manager);
        // The same expectation is checked twice, first on what the manager says of itself while
        // running, then on the files after the stop. For a clip bought, Samples must differ and
        // every other stamp must be equal.
        for (const auto& [name, stamp] : before)
            EXPECT_EQ (manager.hasChanged (name), c.written.contains (name)) << name;
        stopLibrary();

        const auto after = stampsOfTheLibraryFiles();
        for (const auto& [name, stamp] : before)
            EXPECT_EQ (after.at (name) != stamp, c.written.contains (name)) << name;
    }

    // One more run shows that the selective writing lost nothing: each change from the table is
    // read back.
    auto& manager = startLibrary();
    EXPECT_EQ (manager.getClipPack (3)["name"].toString(), "Clip Pack");
    EXPECT_TRUE (manager.isSampleOwned (77));
    EXPECT_TRUE (manager.getPresetInfo ("Shardloom", "New").isValid());
    EXPECT_EQ (manager.getPathList(), juce::StringArray { userDataFolder.getFullPathName() });
}

/** Nothing runs before the library is started (an instance made and unmade by a host's scan):
    no file is read, made or written. */
TEST_F (LibraryTest, ALibraryNeverStartedTouchesNoFile)
{
    library = std::make_unique<LibraryManager>();
    // There is even a change to save here, yet without a start it must not reach the disk.
    library->getPresetsTree ("Shardloom").appendChild (juce::ValueTree ("preset", { { "name", "Early" } }), nullptr);
    EXPECT_FALSE (library->isStarted());
    stopLibrary();
    EXPECT_FALSE (LibraryManager::libraryFolder().exists());
}

/** A library file that does not read is named to the user, with where it is kept, once: in the
    run that found it, or (when no editor showed the notice then) at the next start. */
TEST_F (LibraryTest, AFileThatDoesNotReadIsToldOnceWithWhereItIsKept)
{
    LibraryManager::libraryFolder().createDirectory();
    ASSERT_TRUE (libraryFile ("AudioPacks").replaceWithText ("not a value tree"));
    const auto keptAs = libraryFile ("AudioPacks.unreadable").getFullPathName();
    // Other problems may be reported in the same run, so one message that names the file and its
    // kept copy is enough.
    const auto toldOfIt = [&keptAs] (const juce::StringArray& problems)
    {
        for (const auto& problem : problems)
            if (problem.contains (libraryFile ("AudioPacks").getFullPathName()) && problem.contains (keptAs))
                return true;
        return false;
    };

    takeReportedProblems();
    startLibrary();
    stopLibrary();
    EXPECT_EQ (libraryFile ("AudioPacks.unreadable").loadFileAsString(), "not a value tree");
    // No editor took the notice in that run (a host that only played the project): the process
    // ends, and the next one tells it.
    EXPECT_TRUE (toldOfIt (takeReportedProblems()));

    // The bad file has already been moved aside and a good one written, so this start can only
    // know of it from a notice that was carried over.
    startLibrary();
    const auto toldAgain = takeReportedProblems();  // an editor shows it
    EXPECT_TRUE (toldOfIt (toldAgain)) << toldAgain.joinIntoString ("\n");
    stopLibrary();

    startLibrary();
    // The notice was taken during the run before, which settles it: it is not repeated, though the
    // kept file is still there.
    EXPECT_FALSE (toldOfIt (takeReportedProblems()));
    stopLibrary();
    EXPECT_EQ (libraryFile ("AudioPacks.unreadable").loadFileAsString(), "not a value tree");
}

TEST_F (LibraryTest, AnEmptyContentFileIsSetAsideAndToldLikeOneThatDoesNotRead)
{
    // What a write cut short leaves: the library goes on without it, the file is kept beside
    // the new one and the user is told which, why and where. The folder list, which the first
    // start makes empty, is no such file.
    for (const auto& name : LibraryManager::contentFileNames())
    {
        SCOPED_TRACE (name);
        // Each round needs clean folders, or the kept file of the round before would still be
        // there.
        removeDataFolders();
        LibraryManager::libraryFolder().createDirectory();
        ASSERT_TRUE (libraryFile (name).create());
        ASSERT_TRUE (libraryFile ("Settings").create());

        takeReportedProblems();
        startLibrary();
        // The whole list is compared, so the empty settings file beside it must not have caused a
        // second message.
        EXPECT_EQ (takeReportedProblems(), juce::StringArray ("The library file " + libraryFile (name).getFullPathName()
                                                              + " does not read (Empty (0 bytes): " + libraryFile (name).getFullPathName()
                                                              + "). The library goes on without it; the file is kept, as "
                                                              + libraryFile (name + ".unreadable").getFullPathName()
                                                              + " once the library is saved."));
        stopLibrary();
        EXPECT_TRUE (libraryFile (name + ".unreadable").existsAsFile());
        EXPECT_EQ (libraryFile (name + ".unreadable").getSize(), 0);
        EXPECT_EQ (readLibraryFile (name).getType().toString(), name);
        EXPECT_FALSE (libraryFile ("Settings.unreadable").exists());
    }
}

TEST_F (LibraryTest, ALibraryFolderThatCannotBeMadeIsToldWithTheSystemsReason)
{
    testsupport::ScopedTempFolder elsewhere;
    const auto plainFile = elsewhere.get().getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("a file, not a folder"));
    // The library folder becomes a link to a path below a plain file. No folder can be made there,
    // so creating the library folder has to fail whatever rights the user has.
    ASSERT_TRUE (plainFile.getChildFile ("Library").createSymbolicLink (LibraryManager::libraryFolder(), true)
                 || LibraryManager::libraryFolder().isSymbolicLink());

    takeReportedProblems();
    library = std::make_unique<LibraryManager>();
    library->start();
    juce::StringArray problems;
    // This waits for the report, not for a loaded library, which is why the library is started by
    // hand above.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { problems.addArray (takeReportedProblems()); return problems.size() > 0; }));
    const auto told = problems.joinIntoString ("\n");
    EXPECT_TRUE (told.contains ("cannot create " + LibraryManager::libraryFolder().getFullPathName() + " (")) << told;
    EXPECT_TRUE (told.contains ("exists") || told.contains ("directory")) << told;  // the system's own words
    stopLibrary();
    // Removes the link itself, so that the next test can make a real folder at this path.
    LibraryManager::libraryFolder().deleteFile();
}
