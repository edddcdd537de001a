#include "library/LibraryReader.h"

#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "library/LibraryManager.h"

LibraryReader::LibraryReader (Delivery deliverRead)
    : juce::Thread ("Library Reader"), deliver (std::move (deliverRead))
{
}

LibraryReader::~LibraryReader()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);  // every step of a read, the parse included, watches for the exit
}

void LibraryReader::run()
{
    // What the last instance to close left to be written is written first: reading before
    // that would take the files as they were.
    if (! HandedOffWork::waitUntilDone ([this] { return threadShouldExit(); }))
        return;

    auto content = std::make_unique<LibraryContent>();
    readFolderList (*content);
    // A read this thread is asked to stop is not done: it is never handed over, so the library
    // is not marked loaded (nothing is written over its files when it goes) and no file is
    // taken for unreadable because of it.
    if (! readContentFiles (*content))
    {
        HandedOffWork::release (std::move (content));  // freed off the thread that waits for this one
        return;
    }
    deliver (std::move (content));
}

void LibraryReader::readFolderList (LibraryContent& content)
{
    // A file in the folder's place is the user's: it is moved aside when the library is written.
    const auto folder = LibraryManager::libraryFolder();
    if (! folder.exists())
        if (const auto created = folder.createDirectory(); created.failed())
            reportProblem ("Library: cannot create " + folder.getFullPathName() + " (" + created.getErrorMessage()
                           + "); the library is not saved");

    const auto file = LibraryManager::pathListFile();
    if (! file.exists())
    {
        content.pathListMade = true;  // made at the first start: written when the library goes
        if (folder.isDirectory())
            file.create();
    }

    // Small and bounded by its limits: read whole even when this thread is asked to exit, so a
    // stop never leaves the list taken for unreadable.
    juce::ValueTree stored;
    if (const auto read = SafeFiles::readValueTreeFile (file, stored, MySharedData::settingsFileLimits(),
                                                        SafeFiles::WhenAskedToExit::finish);
        read.failed())
    {
        juce::Logger::writeToLog ("Library: " + read.getErrorMessage() + " (kept; the folder list starts empty)");
        content.pathListUnreadable = true;
    }
    if (! stored.isValid())
        return;

    content.paths = LibraryManager::existingPathsIn (stored);
    // Notices about the library that no editor showed in the run that made them: told again.
    for (const auto& notice : stored.getChildWithName (ID::Library).getChildWithName (ID::UntoldNotices))
        if (const auto text = notice[ID::text].toString(); text.isNotEmpty())
            content.keptNotices.addIfNotAlreadyThere (text);
}

bool LibraryReader::readContentFiles (LibraryContent& content)
{
    const auto askedToExit = [this] { return threadShouldExit(); };
    for (const auto& name : LibraryManager::contentFileNames())
    {
        if (threadShouldExit())
            return false;

        const auto file = LibraryManager::libraryFolder().getChildFile (name);
        juce::ValueTree stored;
        const auto read = SafeFiles::readValueTreeFile (file, stored, LibraryManager::contentFileLimits(),
                                                        SafeFiles::WhenAskedToExit::stop);
        if (read.wasStopped())
            return false;
        if (read.failed())
        {
            juce::Logger::writeToLog ("Library: " + read.getErrorMessage() + " (skipped and kept)");
            content.unreadable.push_back ({ name, read.getErrorMessage(), LibraryManager::keptAsUnreadable (file) });
            continue;
        }
        if (! stored.isValid())
        {
            // An empty file is what a write cut short leaves (a crash, a full disk), never one
            // the library wrote: what it held is lost to this read, so it is kept and the user
            // told, as for a file that does not parse.
            if (file.existsAsFile() && file.getSize() == 0)
            {
                const juce::String why ("Empty (0 bytes): " + file.getFullPathName());
                juce::Logger::writeToLog ("Library: " + why + " (skipped and kept)");
                content.unreadable.push_back ({ name, why, LibraryManager::keptAsUnreadable (file) });
            }
            else
            {
                content.missing.add (name);  // written when the library goes, even unchanged
            }
            continue;
        }

        content.files.emplace_back();
        if (! LibraryContent::prepare (name, stored, content.files.back(), askedToExit))
            return false;
    }
    return true;
}
