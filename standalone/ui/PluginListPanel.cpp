/*
 * Finds plug-in files in chosen or dropped folders and passes them to scanFiles. A menu choice
 * opens the folder chooser, foldersChosen may ask about a broad folder, and searchAndScan then
 * starts the walk and its window; the walk's result comes to searchFinished, which closes the
 * window and hands the files on. A live walk object is what marks a search as running, so it is
 * reset before the window is closed. The windows are modal but asynchronous, so their callbacks
 * first check that the panel still exists.
 */
#include "standalone/ui/PluginListPanel.h"

#include "ui/StyleSheet.h"

namespace
{
const juce::String searchingText = "Searching for all possible plug-in files...";
} // namespace

PluginListPanel::PluginListPanel (juce::AudioPluginFormatManager& formatManager, juce::KnownPluginList& list,
                                  const juce::File& deadMansPedal)
    : juce::PluginListComponent (formatManager, list, deadMansPedal, nullptr, true),  // scans on the list's own thread
      formats (formatManager)
{
    scanFiles = [this] (juce::AudioPluginFormat& format, const juce::StringArray& files) { scanFor (format, files); };

    // JUCE's options button shows JUCE's menu; it shows the one whose scans search here instead.
    for (auto* child : getChildren())
        if (auto* options = dynamic_cast<juce::TextButton*> (child))
            options->onClick = [this, options]
            {
                // The menu's actions hold a plain pointer to the panel, so the deletion check
                // drops its result if the panel goes first. The menu is built anew at each click.
                createScanningOptionsMenu().showMenuAsync (juce::PopupMenu::Options()
                                                               .withDeletionCheck (*this)
                                                               .withTargetComponent (options));
            };
}

PluginListPanel::~PluginListPanel()
{
    walk.reset();  // cancelled: it stops within an entry or two
    closeSearchWindow();
    // The chooser shows folderList without owning it, so it goes before that member does.
    folderChooser.reset();
}

juce::PopupMenu PluginListPanel::createScanningOptionsMenu()
{
    auto menu = createOptionsMenu();
    // Items are matched by their text, for example "Scan for new or updated VST3 plug-ins"; one
    // whose text differs keeps JUCE's own action.
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        for (auto* format : formats.getFormats())
            if (item.getItem().text == "Scan for new or updated " + format->getName() + " plug-ins")
                item.getItem().action = [this, format] { chooseFoldersToScan (*format); };
    return menu;
}

void PluginListPanel::chooseFoldersToScan (juce::AudioPluginFormat& format)
{
    // folderList is a single member and can sit in only one chooser at a time.
    if (isSearching() || folderChooser != nullptr)
        return;
    folderChooser = std::make_unique<juce::AlertWindow> ("Select folders to scan...", juce::String(),
                                                         juce::MessageBoxIconType::NoIcon);
    folderList.setSize (500, 300);
    folderList.setPath (format.getDefaultLocationsToSearch());
    // The list lies on a plate of its own (the look's folder-list colour): its paths and its
    // buttons' names are made to read on that plate, not on the window's.
    const auto plate = folderList.findColour (juce::FileSearchPathListComponent::backgroundColourId).withAlpha (1.0f);
    // An opaque colour such as 0xffffffff is 4294967295, more than a 32-bit int holds, hence the
    // 64-bit value.
    folderList.getProperties().set ("captionPlate", (juce::int64) plate.getARGB());
    folderList.setColour (juce::ListBox::textColourId,
                          StyleSheet::readableOn (plate, getLookAndFeel().findColour (juce::ListBox::textColourId)));
    folderChooser->addCustomComponent (&folderList);
    folderChooser->addButton ("Scan", 1, juce::KeyPress (juce::KeyPress::returnKey));
    folderChooser->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    folderChooser->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<PluginListPanel> (this), format = &format] (int result)
        {
            if (safe == nullptr)
                return;
            const auto folders = safe->folderList.getPath();
            // Closed before the next step, which may open a window of its own; the folders were
            // copied out above.
            safe->folderChooser.reset();
            if (result != 0)
                safe->foldersChosen (*format, folders);
        }), false);
}

void PluginListPanel::foldersChosen (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders)
{
    // One question covers the whole path: with ~/.vst3, the home folder and / chosen in that
    // order, only the home folder is named, and accepting searches all three.
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        if (! isVeryBroadFolder (folders[i]))
            continue;
        // As JUCE warns: a folder of other files takes long to search and may hold files that
        // crash the scan.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Plugin Scanning",
                                            "If you choose to scan folders that contain non-plugin files, then scanning may take "
                                            "a long time, and can cause crashes when attempting to load unsuitable files.\n"
                                            "Are you sure you want to scan the folder \"" + folders[i].getFullPathName() + "\"?",
                                            "Scan", {}, nullptr,
                                            juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<PluginListPanel> (this), format = &format, folders] (int result)
            {
                if (safe != nullptr && result != 0)
                    safe->searchAndScan (*format, folders);
            }));
        return;
    }
    searchAndScan (format, folders);
}

bool PluginListPanel::isVeryBroadFolder (const juce::File& folder)
{
    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    if (roots.contains (folder))
        return true;
    for (const auto location : { juce::File::globalApplicationsDirectory, juce::File::userHomeDirectory,
                                 juce::File::userDocumentsDirectory, juce::File::userDesktopDirectory,
                                 juce::File::tempDirectory, juce::File::userMusicDirectory,
                                 juce::File::userMoviesDirectory, juce::File::userPicturesDirectory })
    {
        const auto broad = juce::File::getSpecialLocation (location);
        // Broad means one of these places or a parent of one: with a home folder of /home/user,
        // /home is broad, while a plug-in folder inside the music folder is not.
        if (folder == broad || broad.isAChildOf (folder))
            return true;
    }
    return false;
}

void PluginListPanel::searchAndScan (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                                     const juce::StringArray& alsoScan)
{
    if (isSearching())
        return;
    // An empty path needs no walk; searchFinished then reports that nothing was found.
    if (folders.getNumPaths() == 0)
    {
        searchFinished (format, {});
        return;
    }
    scanAlongside = alsoScan;

    searchWindow = std::make_unique<juce::AlertWindow> ("Scanning for plug-ins...", searchingText,
                                                        juce::MessageBoxIconType::NoIcon);
    searchWindow->addProgressBarComponent (searchProgress);
    searchWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // A window's callback can come late: if search 1 ends and search 2 starts before the first
    // window's callback runs, 1 no longer equals searches and search 2 goes on.
    const int search = ++searches;
    searchWindow->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<PluginListPanel> (this), search] (int)
        {
            // Also called once a search that ended closed the window: only this one is cancelled.
            if (safe != nullptr && safe->searches == search && safe->isSearching())
                safe->cancelSearch();
        }), false);

    // The window is already up, so the result finds it there to close. The result callback holds a
    // plain pointer to the panel, which is why the destructor resets the walk first.
    walk = std::make_unique<PluginFolderWalk> (
        folders, [format = &format] (const juce::String& path) { return format->fileMightContainThisPluginType (path); },
        [this, format = &format] (const juce::StringArray& found) { searchFinished (*format, found); });
    startTimer (progressIntervalMs);
}

void PluginListPanel::timerCallback()
{
    if (walk == nullptr || searchWindow == nullptr)
    {
        stopTimer();
        return;
    }
    searchWindow->setMessage (searchingText + "\n\n" + juce::String (walk->getFoldersWalked()) + " folders, "
                              + juce::String (walk->getEntriesSeen()) + " files and folders looked at");
}

void PluginListPanel::searchFinished (juce::AudioPluginFormat& format, juce::StringArray found)
{
    // found is a copy and so survives the walk that passed it. With the walk gone, the window's
    // callback sees no search to cancel.
    walk.reset();
    closeSearchWindow();
    found.addArray (scanAlongside);
    scanAlongside.clear();
    // A dropped file may also lie in a dropped folder; it is then scanned once. Case counts, so
    // a.vst3 and A.vst3 both stay.
    found.removeDuplicates (false);
    if (found.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Scan complete",
                                                "No " + format.getName() + " plug-in files were found in the folders chosen.");
        return;
    }
    if (scanFiles)
        scanFiles (format, found);
}

void PluginListPanel::cancelSearch()
{
    // Ends the search without searchFinished, so neither found nor dropped files are scanned.
    walk.reset();
    scanAlongside.clear();
    closeSearchWindow();
}

void PluginListPanel::closeSearchWindow()
{
    stopTimer();
    if (searchWindow == nullptr)
        return;
    auto window = std::move (searchWindow);  // its modal callback finds it gone
    // A press on "Cancel" has already ended the modal state; after a finished search it has to be
    // ended here, before the window is deleted.
    if (window->isCurrentlyModal())
        window->exitModalState (1);
}

void PluginListPanel::filesDropped (const juce::StringArray& files, int, int)
{
    for (auto* format : formats.getFormats())
    {
        if (! format->canScanForPlugins())
            continue;
        juce::StringArray plugins;
        juce::FileSearchPath folders;
        for (const auto& path : files)
        {
            // Tested before the folder check, since a VST3 plug-in can itself be a folder and
            // would otherwise be walked. juce::File expects an absolute path, so a relative one is
            // left out.
            if (format->fileMightContainThisPluginType (path))
                plugins.add (path);
            else if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
                folders.add (juce::File (path));
        }
        // With a folder among the drops, the plug-in files wait for the walk and join its result;
        // without one they are scanned at once.
        if (folders.getNumPaths() > 0)
            searchAndScan (*format, folders, plugins);
        else if (! plugins.isEmpty() && scanFiles)
            scanFiles (*format, plugins);
        return;  // one format's scan at a time, as JUCE's list runs them
    }
}
