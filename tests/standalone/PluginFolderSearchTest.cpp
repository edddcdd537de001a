#include "TestSupport.h"

#include "framework/MySharedData.h"
#include "standalone/PluginFolderSearch.h"

#include <gtest/gtest.h>

namespace
{
bool isBundle (const juce::String& path) { return path.endsWith (".vst3"); }

/** A folder of plug-ins with links that lead back into it: two to itself, one to its parent
    and two that point at each other, the trees that made the plain walk run for ever. */
juce::File loopedFolder (const juce::File& scratch)
{
    const auto root = scratch.getChildFile ("vst3");
    root.getChildFile ("Maker/Synth.vst3/Contents").createDirectory();
    root.getChildFile ("Fx.vst3").createDirectory();
    root.createSymbolicLink (root.getChildFile ("self"), true);
    root.createSymbolicLink (root.getChildFile ("again"), true);
    root.createSymbolicLink (root.getChildFile ("Maker/up"), true);
    root.getChildFile ("pong").createSymbolicLink (root.getChildFile ("ping"), true);
    root.getChildFile ("ping").createSymbolicLink (root.getChildFile ("pong"), true);
    return root;
}
} // namespace

TEST (PluginFolderSearch, LinksBackIntoTheTreeAreWalkedOnceAndEveryPluginIsFound)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = loopedFolder (scratch.get());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto found = PluginFolderSearch::find (juce::FileSearchPath (root.getFullPathName()), true, isBundle, {});
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    RecordProperty ("search_ms", juce::String (elapsedMs, 2).toStdString());

    // Each plug-in once, by whichever path reached it first.
    EXPECT_EQ (found.size(), 2) << found.joinIntoString ("\n");
    juce::StringArray names;
    for (const auto& path : found)
        names.add (juce::File (path).getFileName());
    names.sort (true);
    EXPECT_EQ (names, (juce::StringArray { "Fx.vst3", "Synth.vst3" }));
    EXPECT_LT (elapsedMs, 2000.0);  // a hang guard: the plain walk never returns here

    EXPECT_TRUE (PluginFolderSearch::find (juce::FileSearchPath (root.getFullPathName()), false, isBundle, {})
                     .contains (root.getChildFile ("Fx.vst3").getFullPathName()));
}

TEST (PluginFolderSearch, AHugeTreeIsCutOffAtTheLimits)
{
    testsupport::ScopedTempFolder scratch;
    auto deep = scratch.get().getChildFile ("deep");
    for (int level = 0; level < 12; ++level)
    {
        deep.getChildFile ("P" + juce::String (level) + ".vst3").createDirectory();
        deep = deep.getChildFile ("d");
    }
    const juce::FileSearchPath path (scratch.get().getChildFile ("deep").getFullPathName());

    PluginFolderSearch::Limits limits;
    limits.maxDepth = 3;
    EXPECT_EQ (PluginFolderSearch::find (path, true, isBundle, limits).size(), 4);
    limits = {};
    limits.maxFolders = 5;
    EXPECT_EQ (PluginFolderSearch::find (path, true, isBundle, limits).size(), 5);
    limits = {};
    limits.maxEntries = 6;  // two entries per folder
    EXPECT_EQ (PluginFolderSearch::find (path, true, isBundle, limits).size(), 3);
    EXPECT_EQ (PluginFolderSearch::find (path, true, isBundle, {}).size(), 12);
}

TEST (PluginFolderSearch, TheProgramsPluginListScansWithTheBoundedWalk)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = loopedFolder (scratch.get());
    auto shared = MySharedData::getInstance();
    ASSERT_GT (shared->formatManager.getNumFormats(), 0);
    auto* format = shared->formatManager.getFormat (0);
    ASSERT_NE (dynamic_cast<BoundedVST3Format*> (format), nullptr);
    EXPECT_EQ (format->searchPathsForPlugins (juce::FileSearchPath (root.getFullPathName()), true, false).size(), 2);
}
