#include "library/LibraryManager.h"
#include "framework/SharedConstants.h"
#include <gtest/gtest.h>

TEST (LibraryManager, ProcessorsOfOneProductShareOnePresetTree)
{
    LibraryManager library;
    auto tree = library.getPresetsTree ("Shardloom");
    EXPECT_EQ (library.getPresetsTree ("Shardloom"), tree);
    EXPECT_NE (library.getPresetsTree ("Other"), tree);
    EXPECT_FALSE (library.getPresetsTree ("").isValid());

    tree.appendChild (juce::ValueTree ("preset", { { "name", "Bass One" }, { "pack", "User" } }), nullptr);
    EXPECT_EQ (library.getPresetInfo ("Shardloom", "Bass One")["pack"].toString(), "User");
    EXPECT_FALSE (library.getPresetInfo ("Shardloom", "Missing").isValid());
    EXPECT_FALSE (library.getPresetInfo ("Other", "Bass One").isValid());
}

TEST (LibraryManager, PacksAreCreatedOnceByName)
{
    LibraryManager library;
    auto pack = library.getPack ("Shardloom", "Core");
    EXPECT_EQ (pack.getType().toString(), "pack");
    EXPECT_EQ (pack["name"].toString(), "Core");
    EXPECT_EQ (library.getPack ("Shardloom", "Core"), pack);
    EXPECT_NE (library.getPack ("Shardloom", "Extra"), pack);
}

TEST (LibraryManager, SampleInformationIsMergedByIdAndOwnershipRead)
{
    LibraryManager library;
    library.updateSampleInfo (juce::ValueTree ("response", { { "name", "no id" } }));
    EXPECT_FALSE (library.getSampleInfo (-1).isValid());

    library.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "name", "Clip" } }));
    library.updateSampleInfo (juce::ValueTree ("response", { { "id", 17 }, { "owned", true } }));
    const auto entry = library.getSampleInfo (17);
    EXPECT_EQ (entry.getType().toString(), "sample");
    EXPECT_EQ (entry["name"].toString(), "Clip");
    EXPECT_TRUE (library.isSampleOwned (17));
    EXPECT_FALSE (library.isSampleOwned (18));
    EXPECT_FALSE (library.getSampleInfo (18).isValid());
}

TEST (LibraryManager, PackAndPresetNamesComeFromBothPresetFolders)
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
    EXPECT_TRUE (LibraryManager::getPresetFileNames ("Shardloom", "../..").isEmpty());
    EXPECT_TRUE (LibraryManager::getPresetPackNames ("Nothing").isEmpty());

    sharedPresetsFolder.deleteRecursively();
    userPresetsFolder.deleteRecursively();
}
