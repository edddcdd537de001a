// Presets of archives the program unpacks at start-up never hide the presets already there:
// each case of the table goes through the start-up unpacker of the shared data, and every
// name the product then lists is loaded by a processor, which must get that preset's sound.

#include "StateTestProcessor.h"

#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "support/PresetClashes.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
/** A preset holding the processor's state with the gain its mark gives (marks 1 to 16). */
float gainOfMark (int mark)
{
    return 0.25f * (float) mark;
}

juce::String statePreset (const juce::String& storedName, int mark)
{
    StateTestProcessor writer (clashProcessor, false);
    writer.gain->setPlainValue (gainOfMark (mark));
    juce::ValueTree preset ("Preset");
    if (storedName.isNotEmpty())
        preset.setProperty ("name", storedName, nullptr);
    preset.setProperty ("mark", mark, nullptr);
    writer.writeStateInto (preset);
    return preset.createXml()->toString();
}

/** Unpacks the archives in the user data folder as the program does when it starts. */
void unpackAtStartUp()
{
    auto shared = MySharedData::getInstance();
    shared->startJobs();
    ASSERT_TRUE (pumpUntil ([&] { return ! shared->isUnpackingArchives(); }, 120000));
}

class StartUpPresetNames : public ::testing::TestWithParam<ClashCase>
{
protected:
    void SetUp() override { takeReportedProblems(); }
    void TearDown() override { ASSERT_TRUE (HandedOffWork::waitUntilDone()); }

    FreshDataRoots roots;
};
} // namespace

TEST_P (StartUpPresetNames, EveryListedNameLoadsItsOwnPreset)
{
    const auto& c = GetParam();
    const auto stored = writeStoredPresets (c, statePreset);
    writeClashArchive (c, statePreset, userDataFolder.getChildFile ("pack.zip"));

    unpackAtStartUp();
    EXPECT_TRUE (MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").existsAsFile());
    expectClashOutcome (c, stored);

    // The user is told what each renamed preset is called now (the first few by name).
    const auto told = takeReportedProblems().joinIntoString ("\n");
    EXPECT_EQ (told.startsWith ("pack.zip: "), c.renamed > 0) << told;
    int named = 0;
    for (int at = told.indexOf ("is installed as"); at >= 0; at = told.indexOf (at + 1, "is installed as"))
        ++named;
    EXPECT_EQ (named, juce::jmin (c.renamed, 3)) << told;
    EXPECT_EQ (told.contains ("; and 1 more preset under a new name"), c.renamed == 4) << told;

    // Each name the list shows loads the preset it stands for, and is then the current one.
    for (const auto& load : c.loads)
    {
        StateTestProcessor target (clashProcessor, false);
        target.gain->setPlainValue (0.0f);
        ASSERT_TRUE (target.loadPreset (load.name, true)) << "[" << load.name << "]";
        ASSERT_TRUE (target.waitUntilLoaded (120000)) << "[" << load.name << "]";
        EXPECT_FLOAT_EQ (target.gain->getPlainValue(), gainOfMark (load.mark)) << "[" << load.name << "]";
        EXPECT_EQ (target.getCurrentPresetName(), load.name);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, StartUpPresetNames, ::testing::ValuesIn (clashCases()),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (StartUpPresetNamesAlone, APresetOfATakenNameThatCannotBeRenamedRefusesTheArchiveWholeAndIsTold)
{
    FreshDataRoots roots;
    const auto own = userPresetsFolder.getChildFile ("Shardloom/User/Drift.fx");
    own.create();
    own.replaceWithText (plainClashPreset ("Drift", 1));
    ArchiveMaker()
        .add ("Presets/Shardloom/Pack/Fine.fx", plainClashPreset ("Fine", 2))
        .add ("Presets/Shardloom/Pack/Drift.fx", "<Preset name=\"Drift\"><asset>")  // cut short
        .writeTo (userDataFolder.getChildFile ("pack.zip"));

    takeReportedProblems();
    unpackAtStartUp();
    // Judged as the pack installer judges it: all of it or nothing, and the user told why.
    EXPECT_EQ (own.loadFileAsString(), plainClashPreset ("Drift", 1));
    EXPECT_EQ (markOpenedFor ("Drift"), 1);
    EXPECT_EQ (listedClashPresets().joinIntoString (" | "), "Drift");
    const auto told = takeReportedProblems().joinIntoString ("\n");
    EXPECT_TRUE (told.startsWith ("Not unpacked pack.zip: Presets/Shardloom/Pack/Drift.fx takes the name of the preset \"Drift\" "
                                  "already there and does not read as a preset to be renamed")) << told;
    EXPECT_TRUE (told.contains ("Nothing of it was added")) << told;
    ASSERT_TRUE (HandedOffWork::waitUntilDone());
}
