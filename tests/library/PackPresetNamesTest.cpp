// A pack's presets never hide the presets already there: each case of the table goes through
// the pack installer, and everything the product then lists is opened by its listed name.

#include "library/PackInstaller.h"
#include "support/PresetClashes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// Googletest builds a new fixture object for each case, so the data roots and the scratch folder
// are not shared between cases.
class PackPresetNames : public ::testing::TestWithParam<ClashCase>
{
protected:
    FreshDataRoots roots;
    ScopedTempFolder scratch;
};
} // namespace

TEST_P (PackPresetNames, EveryPresetStaysInReach)
{
    const auto& c = GetParam();
    // Kept for the whole test: the same stored presets are checked after the first install and
    // again after the second.
    const auto stored = writeStoredPresets (c, plainClashPreset);
    const auto archive = writeClashArchive (c, plainClashPreset, scratch.get().getChildFile ("pack.zip"));

    const auto installed = PackInstaller (userDataFolder).install (archive);
    ASSERT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    EXPECT_EQ (installed.renamed.size(), c.renamed) << installed.renamed.joinIntoString ("\n");
    expectClashOutcome (c, stored);

    // The same pack installed again adds nothing: each preset is found where it went.
    const auto files = allClashPresetFiles().size();
    // A second installer object carries nothing over from the first. The file count alone would
    // miss a preset overwritten in place, so the outcome is checked again too.
    const auto again = PackInstaller (userDataFolder).install (archive);
    ASSERT_TRUE (again.wasOk()) << again.getErrorMessage();
    EXPECT_EQ (allClashPresetFiles().size(), files);
    expectClashOutcome (c, stored);
}

// The label becomes the last part of the test's name, so each case needs a unique one made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, PackPresetNames, ::testing::ValuesIn (clashCases()),
                          [] (const auto& info) { return std::string (info.param.label); });

// A plain TEST does not use the fixture class of the same name, so it sets up its own roots and
// folder.
TEST (PackPresetNames, TheReportSaysWhatEachRenamedPresetIsCalledNowAndWhy)
{
    FreshDataRoots roots;
    ScopedTempFolder scratch;
    const auto cases = clashCases();
    // The expected text below belongs to the table's first case, so putting another case first
    // breaks this test. The table is held in a local because this reference points into it.
    const auto& c = cases.front();
    writeStoredPresets (c, plainClashPreset);
    const auto installed = PackInstaller (userDataFolder)
                               .install (writeClashArchive (c, plainClashPreset, scratch.get().getChildFile ("pack.zip")));
    ASSERT_EQ (installed.renamed.size(), 1);
    EXPECT_EQ (installed.renamed[0], "\"Drift\" from Presets/Shardloom/User/DRIFT.fx is installed as \"Drift (2)\": "
                                     "the preset \"Drift\" is already there");
}

TEST (PackPresetNames, APresetOfATakenNameThatCannotBeRenamedRefusesThePack)
{
    FreshDataRoots roots;
    ScopedTempFolder scratch;
    const auto own = userPresetsFolder.getChildFile ("Shardloom/User/Drift.fx");
    own.create();
    own.replaceWithText (plainClashPreset ("Drift", 1));
    // Fine.fx clashes with nothing and comes first, so an installer that wrote files as it went
    // would leave it behind and fail the last check.
    const auto archive = ArchiveMaker()
                             .add ("Presets/Shardloom/Pack/Fine.fx", plainClashPreset ("Fine", 2))
                             .add ("Presets/Shardloom/Pack/Drift.fx", "<Preset name=\"Drift\"><asset>")  // cut short
                             .writeTo (scratch.get().getChildFile ("pack.zip"));

    const auto installed = PackInstaller (userDataFolder).install (archive);
    EXPECT_TRUE (installed.failed());
    EXPECT_TRUE (installed.getErrorMessage().contains ("Presets/Shardloom/Pack/Drift.fx takes the name of the preset \"Drift\" "
                                                       "already there and does not read as a preset to be renamed"))
        << installed.getErrorMessage();
    EXPECT_EQ (own.loadFileAsString(), plainClashPreset ("Drift", 1));
    EXPECT_FALSE (userPresetsFolder.getChildFile ("Shardloom/Pack").exists()) << "nothing of the pack is installed";
}
