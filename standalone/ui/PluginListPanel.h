#pragma once

#include "standalone/PluginFolderWalk.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/*  The content of the "Available Plugins" window: JUCE's plug-in list, whose scans start here.
    JUCE's own scan walks the chosen folders on the message thread before it scans a file (a
    large tree, or a link to "/", froze the window for up to two seconds), and it walks and
    scans dropped folders there too. Here the folders are walked on a thread of their own
    (PluginFolderWalk) while a window says how far the search has got and offers "Cancel";
    the files found are then handed to JUCE's scanner, which scans them on its own thread
    with its progress window. */
class PluginListPanel : public juce::PluginListComponent,
                        private juce::Timer
{
public:
    PluginListPanel (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& list, const juce::File& deadMansPedal);
    ~PluginListPanel() override;

    /** JUCE's options menu, whose "Scan for new or updated ..." items choose folders and walk
        them here. The "Options..." button shows it. */
    juce::PopupMenu createScanningOptionsMenu();

    /** Asks which folders to scan for the format (its default folders offered), then searches
        them (searchAndScan). */
    void chooseFoldersToScan (juce::AudioPluginFormat& format);

    /** Walks the folders in the background while the search window shows, then scans what was
        found there together with `alsoScan`. Nothing happens while a search runs. */
    void searchAndScan (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                        const juce::StringArray& alsoScan = {});

    /** Dropped plug-in files are scanned, dropped folders searched first, as a scan does. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isSearching() const noexcept { return walk != nullptr; }
    /** The window that shows the search under way (and its "Cancel"), while one runs. */
    juce::AlertWindow* getSearchWindow() const noexcept { return searchWindow.get(); }
    /** The folder chooser, while it shows. */
    juce::AlertWindow* getFolderChooser() const noexcept { return folderChooser.get(); }

    /** What becomes of the files a search found: by default JUCE's scan of them. */
    std::function<void (juce::AudioPluginFormat&, const juce::StringArray&)> scanFiles;

    /** How often the search window tells how far the search has got. */
    static constexpr int progressIntervalMs = 100;

private:
    void timerCallback() override;
    void foldersChosen (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders);
    void searchFinished (juce::AudioPluginFormat& format, juce::StringArray found);
    void cancelSearch();
    void closeSearchWindow();
    static bool isVeryBroadFolder (const juce::File& folder);

    juce::AudioPluginFormatManager& formats;
    std::unique_ptr<PluginFolderWalk> walk;
    juce::StringArray scanAlongside;  // dropped plug-in files, scanned with what the search finds
    std::unique_ptr<juce::AlertWindow> searchWindow, folderChooser;
    juce::FileSearchPathListComponent folderList;
    double searchProgress = -1.0;  // a bar that moves without saying how far
    int searches = 0;              // the number of the latest search

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListPanel)
};
