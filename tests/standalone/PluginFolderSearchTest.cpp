#include "TestSupport.h"

#include "framework/MySharedData.h"
#include "standalone/PluginFolderSearch.h"

#include <gtest/gtest.h>

namespace
{
bool isBundle (const juce::String& path) { return path.endsWith (".vst3"); }

/** A VST3 bundle as makers ship it for Linux: its library in Contents/<arch>-linux/. */
juce::File makeBundle (const juce::File& bundle, const juce::String& architecture = "x86_64")
{
    const auto library = bundle.getChildFile ("Contents/" + architecture + "-linux/"
                                              + bundle.getFileNameWithoutExtension() + ".so");
    library.getParentDirectory().createDirectory();
    library.replaceWithText ("not really a library");
    return bundle;
}

/** A folder of plug-ins with links that lead back into it: two to itself, one to its parent
    and two that point at each other, the trees that made the plain walk run for ever. */
juce::File loopedFolder (const juce::File& scratch)
{
    const auto root = scratch.getChildFile ("vst3");
    makeBundle (root.getChildFile ("Maker/Synth.vst3"));
    makeBundle (root.getChildFile ("Fx.vst3"));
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

TEST (PluginFolderSearch, LinksAboveTheSearchedTreeAreNotWalkedAndLinksOutOfItAre)
{
    // ~/.vst3 with a link to its parent (the whole home folder) and one to the folder above
    // that, a link out to a maker's folder, whose own link to itself goes nowhere new, and one
    // into another tree whose link to the folder above it must not walk that folder.
    testsupport::ScopedTempFolder scratch;
    const auto top = scratch.get();
    const auto home = top.getChildFile ("home");
    const auto root = home.getChildFile (".vst3");
    makeBundle (root.getChildFile ("Mine.vst3"));
    makeBundle (home.getChildFile ("Music/Decoy.vst3"));          // only through "up" or "top"
    makeBundle (top.getChildFile ("maker/Out.vst3"));
    makeBundle (top.getChildFile ("maker/deeper/In.vst3"));
    makeBundle (top.getChildFile ("other/Hidden.vst3"));           // only through "inner/up"
    makeBundle (top.getChildFile ("other/inner/Inner.vst3"));
    root.getChildFile ("Vendor").createDirectory();
    ASSERT_TRUE (home.createSymbolicLink (root.getChildFile ("up"), true));
    ASSERT_TRUE (top.createSymbolicLink (root.getChildFile ("Vendor/top"), true));
    ASSERT_TRUE (top.getChildFile ("maker").createSymbolicLink (root.getChildFile ("ext"), true));
    ASSERT_TRUE (top.getChildFile ("maker").createSymbolicLink (top.getChildFile ("maker/deeper/back"), true));
    ASSERT_TRUE (top.getChildFile ("other/inner").createSymbolicLink (root.getChildFile ("ext2"), true));
    ASSERT_TRUE (top.getChildFile ("other").createSymbolicLink (top.getChildFile ("other/inner/up"), true));

    int foldersWalked = 0;
    const auto found = PluginFolderSearch::find (juce::FileSearchPath (root.getFullPathName()), true, isBundle, {},
                                                 [&] (int folders, int) { foldersWalked = folders; return true; });
    juce::StringArray names;
    for (const auto& path : found)
        names.add (juce::File (path).getFileName());
    names.sort (true);
    EXPECT_EQ (names, (juce::StringArray { "In.vst3", "Inner.vst3", "Mine.vst3", "Out.vst3" }))
        << found.joinIntoString ("\n");
    // .vst3, Vendor, maker (as ext), deeper, inner (as ext2): nothing of home or of the top.
    EXPECT_LE (foldersWalked, 5);

    // A folder asked for is walked even where it lies above another one asked for.
    juce::FileSearchPath both (root.getFullPathName());
    both.add (home);
    const auto withHome = PluginFolderSearch::find (both, true, isBundle, {});
    EXPECT_TRUE (withHome.contains (home.getChildFile ("Music/Decoy.vst3").getFullPathName()))
        << withHome.joinIntoString ("\n");
}

TEST (PluginFolderSearch, AFolderIsAPluginOnlyWhenItIsABundle)
{
    testsupport::ScopedTempFolder scratch;
    const auto folder = scratch.get().getChildFile ("vst3");
    const auto at = [&] (const char* name) { return folder.getChildFile (name); };
    makeBundle (at ("Real.vst3"));
    makeBundle (at ("Elsewhere.vst3"), "aarch64");                  // a bundle for another machine
    at (".vst3").createDirectory();
    at ("Empty.vst3").createDirectory();
    at ("Misnamed.vst3/Contents/x86_64-linux").createDirectory();
    at ("Misnamed.vst3/Contents/x86_64-linux/Other.so").replaceWithText ("x");
    at ("NoArchitecture.vst3/Contents").createDirectory();
    at ("NoArchitecture.vst3/Contents/NoArchitecture.so").replaceWithText ("x");
    at ("FolderLibrary.vst3/Contents/x86_64-linux/FolderLibrary.so").createDirectory();
    at ("Nameless/.vst3/Contents/x86_64-linux").createDirectory();
    at ("Nameless/.vst3/Contents/x86_64-linux/.so").replaceWithText ("x");
    makeBundle (at ("Plugins.vst3/Inside.vst3"));                   // a folder so named, holding one

    BoundedVST3Format format;
    struct Case { const char* name; bool plugin; };
    const Case cases[] = { { "Real.vst3", true }, { "Elsewhere.vst3", true }, { ".vst3", false }, { "Empty.vst3", false },
                           { "Misnamed.vst3", false }, { "NoArchitecture.vst3", false }, { "FolderLibrary.vst3", false },
                           { "Nameless/.vst3", false }, { "Plugins.vst3", false }, { "Plugins.vst3/Inside.vst3", true },
                           { "Gone.vst3", false } };
    for (const auto& c : cases)
        EXPECT_EQ (format.fileMightContainThisPluginType (at (c.name).getFullPathName()), c.plugin) << c.name;

    // The search offers the bundles, and walks into the folders that only look like one.
    auto found = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
    found.sort (true);
    EXPECT_EQ (found, (juce::StringArray { at ("Elsewhere.vst3").getFullPathName(), at ("Plugins.vst3/Inside.vst3").getFullPathName(),
                                           at ("Real.vst3").getFullPathName() }))
        << found.joinIntoString ("\n");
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
