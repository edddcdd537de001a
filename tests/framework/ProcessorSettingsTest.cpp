/*
 * Takes a master processor through start, edit and end, and compares what it holds with the
 * settings file it leaves on disk. The settings load on a worker, so the tests pump messages until
 * the load has arrived. The last save happens while the master is destroyed, which is why
 * processors sit in inner scopes and the file is checked after them. Each test uses a processor
 * name, and so a settings file, of its own, and deletes or overwrites that file first so that an
 * earlier run cannot decide the result.
 */
#include "StateTestProcessor.h"

#include "framework/MySharedData.h"
#include "framework/SafeFiles.h"

#include <gtest/gtest.h>

namespace
{
/** A master processor after its start-up settings load. */
std::unique_ptr<StateTestProcessor> startedMaster (const juce::String& name)
{
    auto processor = std::make_unique<StateTestProcessor> (name, false);
    processor->setAsMasterProcessor (true);
    // isLoading() alone could be false for a processor whose load never took place; the pluginName
    // property shows that the settings arrived. EXPECT is used because gtest's ASSERT macros
    // cannot return from a function that has a result, so a timeout is recorded and the processor
    // is handed back all the same.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! processor->isLoading() && processor->getSettingsTree().hasProperty ("pluginName"); }));
    return processor;
}

juce::ValueTree settingsFileContent (const juce::String& name)
{
    juce::ValueTree stored;
    // A missing file also reads as ok and leaves the tree invalid, so it is the callers' property
    // checks that catch a save that never happened.
    EXPECT_TRUE (SafeFiles::readValueTreeFile (MySharedData::settingsFileFor (name), stored, MySharedData::settingsFileLimits()).wasOk());
    return stored;
}
} // namespace

TEST (ProcessorSettings, AFirstRunWritesTheDefaultsWhenTheMasterEnds)
{
    const juce::String name ("FirstRunTester");
    MySharedData::settingsFileFor (name).deleteFile();
    {
        auto processor = startedMaster (name);
        EXPECT_EQ (processor->getSettingsTree()["pluginName"].toString(), name);
        EXPECT_FALSE (processor->getArmToRec());
        for (int slot = 0; slot < 10; ++slot)
            EXPECT_TRUE (processor->getFavoriteName (slot).isEmpty()) << slot;
        // One past the last slot, 9, reads as empty too.
        EXPECT_TRUE (processor->getFavoriteName (10).isEmpty());
        EXPECT_TRUE (processor->getSharedData().settingsLoaded.load());
    }

    const auto stored = settingsFileContent (name);
    EXPECT_EQ (stored["pluginName"].toString(), name);
    // Asked first because a missing property converts to false, which would pass the next check by
    // itself.
    EXPECT_TRUE (stored.hasProperty ("armToRec"));
    EXPECT_FALSE ((bool) stored["armToRec"]);
    for (int slot = 0; slot < 10; ++slot)
    {
        EXPECT_TRUE (stored.hasProperty ("favorite" + juce::String (slot))) << slot;
        EXPECT_TRUE (stored["favorite" + juce::String (slot)].toString().isEmpty()) << slot;
    }
    EXPECT_TRUE (stored.getChildWithName ("Live").isValid());
    EXPECT_TRUE (stored.getChildWithName ("Setting").isValid()); // settings-stored parameter
}

TEST (ProcessorSettings, FavouritesLiveAndSettingsParametersSurviveARestart)
{
    const juce::String name ("RestartTester");
    MySharedData::settingsFileFor (name).deleteFile();
    {
        auto processor = startedMaster (name);
        processor->setFavoriteName (3, "Lead One");
        processor->setArmToRec (true);
        processor->settingParam->setPlainValue (8.0f);
        // Its stored form is not checked; the trigger mode after the restart shows that the value
        // came back.
        processor->getLiveParam().setPlainValue (1.0f);
    }

    // Read between the two processors, so a failure tells whether the save or the load lost a
    // value.
    const auto stored = settingsFileContent (name);
    EXPECT_EQ (stored["favorite3"].toString(), "Lead One");
    EXPECT_TRUE ((bool) stored["armToRec"]);

    auto processor = startedMaster (name);
    EXPECT_EQ (processor->getFavoriteName (3), "Lead One");
    EXPECT_TRUE (processor->getArmToRec());
    EXPECT_EQ (processor->settingParam->getPlainValue(), 8.0f);
    EXPECT_EQ (processor->getEnableParam().triggerMode, MidiParam::momentaryTrigger); // Live mode is on again
}

TEST (ProcessorSettings, TheLastSaveWritesUnderTheProcessorsOwnNameOnly)
{
    // The last save runs as the master ends, from the base class, whose own name is "Plugin".
    const juce::String name ("OwnNameTester");
    const auto baseNamed = MySharedData::settingsFileFor ("Plugin");
    MySharedData::settingsFileFor (name).deleteFile();
    // A virtual call made from a base destructor reaches the base's own version, so a name asked
    // for that late would pick this file. It is removed first, or a leftover would look like such
    // a save.
    baseNamed.deleteFile();
    {
        auto processor = startedMaster (name);
        processor->setFavoriteName (5, "Pad Two");
        processor->settingParam->setPlainValue (6.0f);
    }
    EXPECT_FALSE (baseNamed.exists()) << "settings written under the base class's name";

    const auto stored = settingsFileContent (name);
    EXPECT_EQ (stored["favorite5"].toString(), "Pad Two");
    auto processor = startedMaster (name);
    EXPECT_EQ (processor->getFavoriteName (5), "Pad Two");
    EXPECT_EQ (processor->settingParam->getPlainValue(), 6.0f);
}

TEST (ProcessorSettings, AFolderInTheWayIsNeitherDeletedNorWrittenInto)
{
    const juce::String name ("FolderTester");
    const auto file = MySharedData::settingsFileFor (name);
    // Recursive, since an interrupted run may have left a folder here.
    file.deleteRecursively();
    {
        auto processor = startedMaster (name);
        // The folder takes the file's place only after the load, so the save at the end of the
        // scope is what meets it.
        file.createDirectory();
        file.getChildFile ("keep.txt").replaceWithText ("user data");
    }
    EXPECT_TRUE (file.isDirectory());
    EXPECT_TRUE (file.getChildFile ("keep.txt").existsAsFile());
    file.deleteRecursively();
}

TEST (ProcessorSettings, InnerProcessorsNeitherReadNorWriteSettings)
{
    const juce::String name ("InnerTester");
    MySharedData::settingsFileFor (name).deleteFile();
    {
        StateTestProcessor inner (name, false);
        // This processor is never made master. Pumping gives a load that was started anyway the
        // time to deliver before the tree is checked.
        testsupport::pumpMessages (50);
        EXPECT_EQ (inner.getSettingsTree().getNumProperties(), 0);
    }
    EXPECT_FALSE (MySharedData::settingsFileFor (name).exists());
}

TEST (ProcessorSettings, TheServiceAddressIsASettingAndMustBeSafe)
{
    // The address belongs to the whole process, not to one processor, so it is put back at the end
    // for the tests that follow.
    const auto before = API_Adaptor::getServiceBaseUrl();
    const juce::String name ("ServiceTester");
    // The first case shows that a missing trailing slash is added, the second that plain http is
    // accepted for the loopback host.
    const struct { const char* stored; const char* expected; } cases[] = {
        { "https://service.example.com/api", "https://service.example.com/api/" },
        { "http://127.0.0.1:8123/", "http://127.0.0.1:8123/" },
        { "http://service.example.com/api/", "" }, // plain http to another host is refused
    };
    for (const auto& c : cases)
    {
        // Cleared so that the address of the case before cannot pass for the result of this one.
        API_Adaptor::setServiceBaseUrl ({});
        juce::ValueTree settings ("settings", { { "serviceBaseUrl", c.stored } });
        ASSERT_TRUE (SafeFiles::writeValueTreeFile (MySharedData::settingsFileFor (name), settings, MySharedData::settingsFileLimits()).wasOk());
        // Destroyed at the end of each round, so its last save is over before the next round
        // writes the file.
        auto processor = startedMaster (name);
        EXPECT_EQ (API_Adaptor::getServiceBaseUrl(), juce::String (c.expected)) << c.stored;
    }
    API_Adaptor::setServiceBaseUrl (before);
}

TEST (ProcessorSettings, EditsAndLearningWhileTheSettingsLoadKeepEverything)
{
    // The load runs on the worker while this thread edits the shared settings (as the editor
    // does) and learns triggers: neither side may touch what the other is building, and what
    // was learnt meanwhile joins the stored triggers.
    const juce::String name ("LearnWhileLoadingTester");
    juce::ValueTree stored ("settings");
    {
        MidiParam gain ("Gain", { 0.0f, 4.0f });
        // The parameter is tied to the tree before the mapping is added, so the mapping for
        // controller 20 lands in the tree in the parameter's own format.
        gain.loadSettings (stored);
        gain.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), juce::String()));
    }
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (MySharedData::settingsFileFor (name), stored, MySharedData::settingsFileLimits()).wasOk());

    // startedMaster() would return only after the load, and this test needs to act during it.
    auto processor = std::make_unique<StateTestProcessor> (name, false);
    processor->setAsMasterProcessor (true);
    auto shared = processor->getSharedData().getSettingsTree (name);
    int edits = 0;
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        shared.setProperty ("editorEdit", ++edits, nullptr);
        // The second poll is reached only if the first found the load unfinished, so controller 21
        // is learnt before the stored mappings have been seen to arrive.
        if (edits == 2)
            processor->gain->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), juce::String()));
        return ! processor->isLoading() && processor->getSettingsTree().hasProperty ("pluginName");
    }));
    EXPECT_GE (edits, 2);

    // ValueTree's == compares the underlying object, not the content: the load must fill the tree
    // handed out earlier, not swap in another.
    EXPECT_EQ (processor->getSettingsTree(), shared);
    EXPECT_EQ ((int) shared["editorEdit"], edits);
    const auto& mappings = processor->gain->getMappings();
    ASSERT_EQ (mappings.size(), 2);
    // The mappings sit under two nested nodes that are both called Gain.
    const auto map = shared.getChildWithName ("Gain").getChildWithName ("Gain").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 2);
    juce::Array<int> numbers;
    for (const auto& entry : map)
        numbers.add ((int) entry["controllerNumber"]);
    // Sorted because the order in which stored and learnt mappings are joined is not part of the
    // rule.
    numbers.sort();
    EXPECT_EQ (numbers, juce::Array<int> ({ 20, 21 }));
    MySharedData::settingsFileFor (name).deleteFile();
}
