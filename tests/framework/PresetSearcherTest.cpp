#include "StateTestProcessor.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/MySharedData.h"
#include "framework/PresetFiles.h"
#include "framework/PresetLibrary.h"
#include "framework/PresetSearcher.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "support/ArchiveMaker.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree entry (const juce::String& name, const juce::String& pack, const juce::var& id = {},
                       const juce::String& path = {})
{
    juce::ValueTree e ("Preset", { { "name", name }, { "pack", pack }, { "state", "<big>" } });
    if (! id.isVoid())
        e.setProperty ("id", id, nullptr);
    if (path.isNotEmpty())
        e.setProperty ("path", path, nullptr);
    return e;
}

juce::File writePreset (const juce::File& file, const juce::String& extra = {}, const juce::String& children = {})
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\"?>\r\n<Preset name=\"" + file.getFileNameWithoutExtension() + "\" "
                          + extra + "><Searcher/>" + children + "</Preset>\r\n");
    return file;
}

/** A master processor of its own name, with its preset folders and library entries cleared. */
struct SearchedProcessor
{
    explicit SearchedProcessor (const juce::String& name, bool master = true)
        : processor (name, false), folder (userPresetsFolder.getChildFile (name))
    {
        folder.deleteRecursively();
        processor.getSharedData().startJobs();  // as a host that prepares it: the library is read
        // The library reads its files in the background: entries an earlier test of the process
        // saved for this name would otherwise arrive over the ones the test puts in.
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return library().isLibraryLoaded(); }, 60000));
        library().getPresetsTree (name).removeAllChildren (nullptr);
        if (master)
            processor.setAsMasterProcessor (true);
    }
    ~SearchedProcessor() { folder.deleteRecursively(); }

    LibraryManager& library() { return *processor.getSharedData().getLibraryManager(); }
    juce::ValueTree presets() { return library().getPresetsTree (processor.getName()); }

    StateTestProcessor processor;
    juce::File folder;
};
} // namespace

TEST (PresetIndexCleaning, LeavesOneEntryPerNameAndPackAndDeletesNoFile)
{
    testsupport::ScopedTempFolder outside;
    const auto userFile = writePreset (userPresetsFolder.getChildFile ("Cleaner/Cleaner/Loose.fx"));
    const auto outsideFile = writePreset (outside.get().getChildFile ("Stray.fx"));

    juce::ValueTree presets ("Cleaner");
    for (auto e : { entry ("Bass One", "Lofi", 1),
                    entry ("", "Lofi", 2),                                              // no display name
                    entry ("Loose", "cleaner", {}, userFile.getFullPathName()),         // misfiled
                    entry ("Orphan", "Lofi"),                                           // neither id nor path
                    entry ("Stray", "Lofi", {}, outsideFile.getFullPathName()),         // outside the data folders
                    entry ("Relative", "Lofi", {}, "../Stray.fx"),                      // not a path we can place
                    entry ("Bass One", "Lofi", 3),                                      // same name and pack
                    entry ("bass_one", "Lofi", 5),                                      // a name of its own: kept
                    entry ("Bass One", "Keys", 4),                                      // another pack: kept
                    entry ("Pad", "Lofi", {}, userFile.getFullPathName()) })
        presets.appendChild (e, nullptr);

    EXPECT_EQ (PresetLibrary::clean (presets, "Cleaner", { userDataFolder, sharedDataFolder }), 6);

    juce::StringArray seen;
    for (const auto& e : presets)
    {
        const auto key = e["name"].toString() + "|" + e["pack"].toString();
        EXPECT_FALSE (seen.contains (key)) << key;
        seen.add (key);
        EXPECT_TRUE (e.hasProperty ("id") || e.hasProperty ("path"));
        EXPECT_FALSE (e["pack"].toString().equalsIgnoreCase ("Cleaner"));
        EXPECT_FALSE (e.hasProperty ("state"));
    }
    // Of the two "Bass One" entries in Lofi the later one stays.
    EXPECT_FALSE (presets.getChildWithProperty ("id", 1).isValid());
    EXPECT_EQ (presets.getChildWithProperty ("id", 3)["name"].toString(), "Bass One");
    EXPECT_EQ (seen.joinIntoString (", "), "Bass One|Lofi, bass_one|Lofi, Bass One|Keys, Pad|Lofi");

    EXPECT_TRUE (userFile.existsAsFile());
    EXPECT_TRUE (outsideFile.existsAsFile());
    userPresetsFolder.getChildFile ("Cleaner").deleteRecursively();
}

TEST (PresetSearcher, ScanListsEachFileUnderItsStoredNameAndRenamesNothing)
{
    SearchedProcessor s ("ScanTester");
    const auto lofi = s.folder.getChildFile ("Lofi");
    const auto lone = writePreset (lofi.getChildFile ("deep_cut.fx"));
    const auto copy = writePreset (lofi.getChildFile ("my_pad.fx"));
    const auto original = writePreset (lofi.getChildFile ("My Pad.fx"));
    const auto beingWritten = writePreset (lofi.getChildFile (".deep_cut_temp5a1f.fx"));  // a writer's temporary file
    // A file whose name is not its preset's: listed under the name it stores.
    const auto renamedByHand = lofi.getChildFile ("Old Name.fx");
    renamedByHand.replaceWithText ("<Preset name=\"Glass Steps\"><Searcher/></Preset>");
    writePreset (sharedPresetsFolder.getChildFile ("ScanTester/Factory/Zed.fx"));

    ASSERT_TRUE (s.processor.getPresetSearcher()->requestScan());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.processor.getPresetSearcher()->getMode() == InternalPlugin::PresetSearcher::scannedMode
                                                      && ! s.processor.getPresetSearcher()->isThreadRunning(); }));
    testsupport::pumpMessages (20);

    for (const auto& file : { lone, copy, original, beingWritten, renamedByHand })
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    EXPECT_EQ (lofi.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 4);
    // The writer's temporary file is left to its writer and is not a preset to list.
    EXPECT_EQ (s.processor.getPresetNames(), juce::StringArray ({ "deep_cut", "Glass Steps", "My Pad", "my_pad", "Zed" }));
    EXPECT_EQ (s.processor.getPresetsTree(), s.presets());  // the library's tree from now on

    sharedPresetsFolder.getChildFile ("ScanTester").deleteRecursively();
}

TEST (PresetSearcher, PresetsAnArchiveInstalledListAndLoadUnderTheirOwnNames)
{
    SearchedProcessor s ("ArchiveNames");
    const auto presetText = [] (const juce::String& name, float gain)
    {
        StateTestProcessor writer ("ArchiveNames", false);
        writer.gain->setPlainValue (gain);
        juce::ValueTree preset ("Preset", { { "name", name } });
        writer.writeStateInto (preset);
        return preset.createXml()->toString();
    };
    // "~Drift" beside "Drift", and a pack whose name starts with "~" beside one whose does not.
    testsupport::ScopedTempFolder scratch;
    const auto archive = testsupport::ArchiveMaker()
                             .add ("Presets/ArchiveNames/Starter/~Drift.fx", presetText ("~Drift", 2.5f))
                             .add ("Presets/ArchiveNames/Starter/Drift.fx", presetText ("Drift", 1.5f))
                             .add ("Presets/ArchiveNames/~Starter/Glass.fx", presetText ("Glass", 3.5f))
                             .writeTo (scratch.get().getChildFile ("pack.zip"));
    ArchiveUnpacker unpacker (userDataFolder, {});
    unpacker.onlyInto ({ "Presets" });
    ASSERT_EQ (unpacker.unpack (archive).filesWritten, 3);

    // Scanned once the scan at start (which may have come before the archive) is over.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.processor.getPresetSearcher()->requestScan(); }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.processor.getPresetNames().size() == 3; }));
    EXPECT_EQ (s.processor.getPresetNames(), juce::StringArray ({ "Drift", "Glass", "~Drift" }));
    EXPECT_TRUE (s.folder.getChildFile ("Starter/~Drift.fx").existsAsFile()) << "kept its name";

    EXPECT_EQ (LibraryManager::getPresetPackNames ("ArchiveNames"), juce::StringArray ({ "Starter", "~Starter" }));
    EXPECT_EQ (LibraryManager::getPresetFileNames ("ArchiveNames", "Starter"), juce::StringArray ({ "Drift", "~Drift" }));
    EXPECT_EQ (LibraryManager::getPresetFileNames ("ArchiveNames", "~Starter"), juce::StringArray ({ "Glass" }));

    for (const auto& [name, gain] : { std::pair<const char*, float> { "Drift", 1.5f }, { "~Drift", 2.5f }, { "Glass", 3.5f } })
    {
        StateTestProcessor target ("ArchiveNames", false);
        ASSERT_TRUE (target.loadPreset (name, true)) << name;
        ASSERT_TRUE (target.waitUntilLoaded()) << name;
        EXPECT_EQ (target.getCurrentPresetName(), juce::String (name));
        EXPECT_FLOAT_EQ (target.gain->getPlainValue(), gain) << name;
    }
}

TEST (PresetSearcher, OnlyTheMasterBuildsTheIndexFromTheFiles)
{
    SearchedProcessor inner ("InnerIndex", false);
    SearchedProcessor s ("IndexTester");
    writePreset (s.folder.getChildFile ("Lofi/Deep Cut.fx"), "author=\"ann\" state=\"x\"", "<asset id=\"44\" owned=\"1\"/>");
    auto presets = s.presets();
    presets.appendChild (juce::ValueTree ("Preset", { { "name", "Deep Cut" }, { "path", s.folder.getChildFile ("Lofi/Deep Cut.fx").getFullPathName() } }), nullptr);
    presets.appendChild (juce::ValueTree ("Preset", { { "name", "Misfiled" }, { "id", 5 }, { "pack", "IndexTester" } }), nullptr);

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.processor.getPresetSearcher()->isIndexBuilt(); }));
    EXPECT_EQ (s.processor.getPresetNames(), juce::StringArray ({ "Deep Cut" }));  // scanned at start
    EXPECT_TRUE (inner.processor.getPresetNames().isEmpty());
    EXPECT_FALSE (inner.processor.getPresetSearcher()->isIndexBuilt());
    EXPECT_FALSE (inner.processor.getPresetSearcher()->isTicking());

    ASSERT_EQ (presets.getNumChildren(), 1);
    const auto filled = presets.getChild (0);
    EXPECT_EQ (filled["pack"].toString(), "Lofi");
    EXPECT_EQ (filled["author"].toString(), "ann");
    EXPECT_FALSE (filled.hasProperty ("state"));
    EXPECT_TRUE (filled.getChildWithName ("asset").isValid());
    // The file's clip is known to the library; the current preset's asset is not touched.
    EXPECT_TRUE (s.library().isSampleOwned (44));
    EXPECT_FALSE (s.processor.getPresetMeta().getChildWithName ("asset").hasProperty ("owned"));

    // A scan is for the master only.
    EXPECT_FALSE (inner.processor.getPresetSearcher()->requestScan());
}

TEST (PresetSearcher, WhatTheProcessorLearntBeforeItsFirstScanStaysInTheLibrary)
{
    // On a busy machine the service's answer about the current preset can come before the
    // first scan has handed the processor the library's entries.
    SearchedProcessor s ("EarlyAnswer");
    s.presets().appendChild (juce::ValueTree ("Preset", { { "name", "Known" }, { "id", 3 }, { "author", "old" } }), nullptr);
    ASSERT_NE (s.processor.getPresetsTree(), s.presets());
    for (const auto& [name, id] : { std::pair<const char*, int> { "Current", 7 }, { "Known", 3 } })
        s.processor.updatePresetEntry (juce::ValueTree ("Preset", { { "name", name }, { "id", id }, { "author", "ann" },
                                                                    { "product_name", "EarlyAnswer" } }), true);
    s.processor.getPresetsTree().getChildWithProperty ("name", "Current").appendChild (juce::ValueTree ("asset", { { "id", 12 } }), nullptr);
    ASSERT_EQ (s.processor.getPresetsTree().getNumChildren(), 2) << "the answers were taken in";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.processor.getPresetsTree() == s.presets(); }, 60000));
    const auto current = s.presets().getChildWithProperty ("name", "Current");
    EXPECT_EQ ((int) current["id"], 7);
    EXPECT_EQ (current["author"].toString(), "ann");
    EXPECT_EQ ((int) current.getChildWithName ("asset")["id"], 12);
    EXPECT_EQ (s.presets().getChildWithProperty ("name", "Known")["author"].toString(), "ann");
    EXPECT_EQ (s.presets().getNumChildren(), 2);
}

TEST (PresetSearcher, AProcessorMadeMasterAfterItsSearcherCouldHaveTickedStillReadsItsPresets)
{
    // A host's thread may be held up between creating the processor and making it the master
    // (a loaded machine): the list must still be read, or program changes step nowhere.
    SearchedProcessor late ("LateMaster", false);
    writePreset (late.folder.getChildFile ("Lofi/Deep Cut.fx"));
    testsupport::pumpMessages (3 * InternalPlugin::PresetSearcher::timerIntervalMs);
    EXPECT_TRUE (late.processor.getPresetNames().isEmpty());

    late.processor.setAsMasterProcessor (true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return late.processor.getPresetNames() == juce::StringArray ({ "Deep Cut" }); }));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return late.processor.getPresetSearcher()->isIndexBuilt(); }));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! late.processor.getPresetSearcher()->isTicking(); }));
}
