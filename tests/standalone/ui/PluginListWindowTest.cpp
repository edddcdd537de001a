#include "ScreenGrab.h"
#include "TestSupport.h"

#include "framework/MySharedData.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/ui/PluginListPanel.h"
#include "standalone/ui/PluginListWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
const juce::File standaloneProgram { SHARDLOOM_STANDALONE_PROGRAM };

juce::File builtShardloomBundle()
{
    return juce::File (SHARDLOOM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

/** A VST3 bundle's layout (Contents/x86_64-linux/<name>.so), with no real library in it. */
juce::File makeBundle (const juce::File& bundle)
{
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so");
    library.getParentDirectory().createDirectory();
    library.replaceWithText ("not a library");
    return bundle;
}

/** Links in `folder` to every folder at the top of the file system but the one it lies in:
    a walk that follows them goes on to its limits (a link to "/" itself is not followed, as
    it lies above every folder). */
bool linkToTheWholeSystem (const juce::File& folder)
{
    const auto real = folder.getLinkedTarget().getFullPathName();
    bool linked = false;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/"), false, "*", juce::File::findDirectories))
    {
        const auto top = entry.getFile();
        if (real.startsWith (top.getLinkedTarget().getFullPathName() + "/"))
            continue;
        linked = top.createSymbolicLink (folder.getChildFile ("everything-" + top.getFileName()), true) || linked;
    }
    return linked;
}
} // namespace

TEST (PluginListWindowPicture, ShowsTheKnownPluginsAfterAScan)
{
    auto shared = MySharedData::getInstance();
    {
        CustomPluginScanner scanner { standaloneProgram };
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        ASSERT_TRUE (scanner.findPluginTypesFor (vst3, found, builtShardloomBundle().getFullPathName()));
        for (auto* description : found)
            shared->knownPluginList.addType (*description);
    }
    ASSERT_EQ (shared->knownPluginList.getNumTypes(), 1);

    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_TRUE (window->isAlwaysOnTop());
    auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getTableListBox().getNumRows(), 1); // the scanned Shardloom is what it lists
    testsupport::pumpMessages (200);

    testsupport::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "plugin-list-window.png");

    window->closeButtonPressed();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window == nullptr; }));
    shared->knownPluginList.clear();
}

namespace
{
/** The shared list's window content, with what a search finds recorded instead of scanned. */
struct SearchingPanel
{
    SearchingPanel()
    {
        panel.scanFiles = [this] (juce::AudioPluginFormat&, const juce::StringArray& files) { scanned.add (files); };
        panel.setSize (900, 500);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::AudioPluginFormat& format = *shared->formatManager.getFormat (0);
    PluginListPanel panel { shared->formatManager, shared->knownPluginList, {} };
    juce::Array<juce::StringArray> scanned;
};
} // namespace

TEST (PluginListPanel, FoldersAreSearchedOffTheMessageThreadWhileTheSearchWindowShows)
{
    // A plug-in folder with links out to the whole system: the walk goes on to its limits
    // (20,000 folders or 200,000 entries), which JUCE's scan did on the message thread before
    // scanning anything.
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("vst3");
    makeBundle (root.getChildFile ("Synth.vst3"));
    ASSERT_TRUE (linkToTheWholeSystem (root));
    const juce::FileSearchPath folders (root.getFullPathName());

    SearchingPanel searching;
    auto& panel = searching.panel;
    const auto startedAt = testsupport::threadBusyMs();
    panel.searchAndScan (searching.format, folders);
    const auto startBusyMs = testsupport::threadBusyMs() - startedAt;
    ASSERT_TRUE (panel.isSearching());
    ASSERT_NE (panel.getSearchWindow(), nullptr);
    EXPECT_TRUE (panel.getSearchWindow()->isCurrentlyModal());

    testsupport::Stalls stalls;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return ! panel.isSearching(); }, 60000, stalls));
    EXPECT_EQ (panel.getSearchWindow(), nullptr);
    ASSERT_EQ (searching.scanned.size(), 1);
    EXPECT_TRUE (searching.scanned[0].contains (root.getChildFile ("Synth.vst3").getFullPathName()));

    std::printf ("folder search through links to the whole system: %.1f ms of the message thread to start, then at most %.1f ms "
                 "per turn (held %.1f ms), %d plug-ins found\n",
                 startBusyMs, stalls.longestBusyMs, stalls.longestMs, searching.scanned[0].size());
    EXPECT_LT (startBusyMs, 100.0);
    EXPECT_LT (stalls.longestBusyMs, 100.0);
    EXPECT_LT (stalls.longestMs, 2000.0);  // a hang guard: on a loaded machine others share the core
}

TEST (PluginListPanel, ACancelledSearchScansNothingAndDroppedFoldersAreSearched)
{
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("dropped");
    makeBundle (root.getChildFile ("Deep/Fx.vst3"));
    ASSERT_TRUE (linkToTheWholeSystem (root));
    const auto single = makeBundle (scratch.get().getChildFile ("Single.vst3"));

    SearchingPanel searching;
    auto& panel = searching.panel;
    panel.searchAndScan (searching.format, juce::FileSearchPath (root.getFullPathName()));
    ASSERT_NE (panel.getSearchWindow(), nullptr);
    testsupport::pumpMessages (3 * PluginListPanel::progressIntervalMs);  // the counts shown a few times
    if (auto* window = panel.getSearchWindow())
        testsupport::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "plugin-search-window.png");
    ASSERT_NE (panel.getSearchWindow(), nullptr);  // a walk through the whole system takes longer
    panel.getSearchWindow()->exitModalState (0);  // "Cancel"
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! panel.isSearching(); }, 5000));
    testsupport::pumpMessages (100);
    EXPECT_TRUE (searching.scanned.isEmpty());

    // A dropped plug-in and a dropped folder: the folder is searched, then both are scanned.
    panel.filesDropped ({ single.getFullPathName(), root.getChildFile ("Deep").getFullPathName() }, 10, 10);
    ASSERT_TRUE (panel.isSearching());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! searching.scanned.isEmpty(); }, 60000));
    EXPECT_EQ (searching.scanned[0], (juce::StringArray { root.getChildFile ("Deep/Fx.vst3").getFullPathName(),
                                                          single.getFullPathName() }));

    // The options menu's scan asks for folders first, offering the format's own.
    panel.chooseFoldersToScan (searching.format);
    ASSERT_NE (panel.getFolderChooser(), nullptr);
    EXPECT_TRUE (panel.getFolderChooser()->isCurrentlyModal());
    panel.getFolderChooser()->exitModalState (0);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel.getFolderChooser() == nullptr; }, 5000));
    EXPECT_FALSE (panel.isSearching());
}

namespace
{
/** The bar inside a window, or nothing. */
juce::ProgressBar* progressBarIn (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
            return bar;
    return nullptr;
}

/** How far the bar's most distinct pixel stands out from the window's plate beside it. */
float barContrast (const juce::Image& picture, juce::Rectangle<int> bar)
{
    const auto plate = picture.getPixelAt (bar.getX() - 4, bar.getCentreY());
    float most = 1.0f;
    for (int y = bar.getY(); y < bar.getBottom(); ++y)
        for (int x = bar.getX(); x < bar.getRight(); ++x)
            most = juce::jmax (most, StyleSheet::contrastRatio (plate, picture.getPixelAt (x, y)));
    return most;
}
} // namespace

TEST (PluginListPanel, TheSearchWindowShowsABarThatMovesAndTheCounts)
{
    // A walk through links to the whole system lasts long enough to watch the window.
    testsupport::ScopedTempFolder scratch;
    const auto root = scratch.get().getChildFile ("vst3");
    root.createDirectory();
    ASSERT_TRUE (linkToTheWholeSystem (root));

    SearchingPanel searching;
    auto& panel = searching.panel;
    panel.searchAndScan (searching.format, juce::FileSearchPath (root.getFullPathName()));
    auto* window = panel.getSearchWindow();
    ASSERT_NE (window, nullptr);
    testsupport::pumpMessages (3 * PluginListPanel::progressIntervalMs);
    ASSERT_EQ (panel.getSearchWindow(), window);

    // The bar lies across the window, under the message and above "Cancel".
    auto* bar = progressBarIn (*window);
    ASSERT_NE (bar, nullptr);
    EXPECT_TRUE (bar->isVisible());
    const auto area = bar->getBoundsInParent();
    EXPECT_TRUE (window->getLocalBounds().contains (area)) << area.toString();
    EXPECT_GE (area.getWidth(), window->getWidth() / 2);
    EXPECT_GE (area.getHeight(), 10);

    // It stands out from the window (3:1, as every mark does), and it moves. The bar shows an
    // empty track until its own timer has first run, which a loaded machine may hold up: it is
    // judged once it has taken up its stripes.
    juce::Image first;
    testsupport::pumpUntil ([&]
    {
        first = window->createComponentSnapshot (window->getLocalBounds());
        return barContrast (first, area) >= StyleSheet::visibleContrast;
    }, 30000);
    testsupport::pumpMessages (250);
    const auto second = window->createComponentSnapshot (window->getLocalBounds());
    testsupport::savePicture (second, "plugin-search-window-bar.png");
    EXPECT_GE (barContrast (first, area), StyleSheet::visibleContrast);
    int moved = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            moved += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (moved, area.getWidth()) << "the bar stood still";

    // The message says how far the walk has got (the window's text, as screen readers get it).
    juce::String message;
    for (auto* child : window->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            message << label->getText();
    EXPECT_TRUE (message.contains ("files and folders looked at")) << message;

    window->exitModalState (0); // "Cancel"
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! panel.isSearching(); }, 5000));
    testsupport::pumpMessages (100);
}
