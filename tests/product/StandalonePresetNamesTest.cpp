// The real standalone program unpacks an archive at start-up whose preset stores the name of
// the user's own: the user's preset stays as it was and keeps its name, the archive's is
// installed under a name of its own.

#include "LiveProgram.h"
#include "TestFolders.h"

#include "framework/PresetFiles.h"
#include "framework/PresetHost.h"
#include "framework/SharedConstants.h"
#include "support/ArchiveMaker.h"

#include <gtest/gtest.h>

TEST (StandalonePresetNames, AnArchivesPresetOfTheUsersNameIsInstalledUnderANameOfItsOwn)
{
    const testsupport::FreshDataRoots roots;
    const testsupport::ScopedTempFolder session;
    const juce::String ownText ("<Preset name=\"Drift\"><asset/><Shardloom/></Preset>");
    const auto own = userPresetsFolder.getChildFile ("Shardloom/User/Drift.fx");
    ASSERT_TRUE (own.create().wasOk());
    ASSERT_TRUE (own.replaceWithText (ownText));
    testsupport::ArchiveMaker()
        .add ("Presets/Shardloom/User/DRIFT.fx", "<Preset name=\"Drift\" from=\"the archive\"><asset/><Shardloom/></Preset>")
        .writeTo (userDataFolder.getChildFile ("pack.zip"));

    const auto log = session.get().getChildFile ("log");
    const auto unpacked = userDataFolder.getChildFile ("Archives/pack.zip");
    {
        const testsupport::BackgroundProcess program ({ SHARDLOOM_STANDALONE_PROGRAM }, {}, log);
        ASSERT_TRUE (testsupport::waitForCondition ([&] { return unpacked.existsAsFile(); }, 4 * testsupport::answerTimeoutMs, 200))
            << log.loadFileAsString();
    }

    EXPECT_EQ (own.loadFileAsString(), ownText);
    EXPECT_EQ (PresetHost::findPresetFile ("Shardloom", "Drift"), own);
    const auto renamed = PresetHost::findPresetFile ("Shardloom", "Drift (2)");
    EXPECT_EQ (renamed, own.getSiblingFile ("Drift (2).fx"));
    EXPECT_TRUE (renamed.loadFileAsString().contains ("from=\"the archive\""));
    EXPECT_TRUE (log.loadFileAsString().contains ("is installed as \"Drift (2)\"")) << log.loadFileAsString();
}
