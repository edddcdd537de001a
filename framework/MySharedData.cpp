#include "MySharedData.h"
#include <algorithm>
#include "framework/Notifications.h"
#include "web/API_Adaptor.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/HandedOffWork.h"
#include "framework/LatestFileWrites.h"
#include "framework/IncomingPresetNames.h"
#include "framework/ProductInfo.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/SharedDataConfig.h"
#include "framework/SignalledWorker.h"
#include "framework/XmlReader.h"
#include <unistd.h>
#include "library/LibraryManager.h"
#include "modulation/AutoMod.h"
#include "framework/InterfaceHooks.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/PluginFolderSearch.h"
#include "standalone/PluginListLoader.h"

namespace
{
/** The list holds one short element (about 450 bytes) per plug-in, two levels deep, with the
    20 names JUCE's list writes: four times a very large collection of 2,000 plug-ins. Each
    entry the list takes is compared with every one it holds, so the count is bounded too. */
XmlReader::Limits pluginListLimits()
{
    XmlReader::Limits limits;
    limits.maxBytes = 4 * 1024 * 1024;
    limits.maxDepth = 16;
    limits.maxAttributesPerElement = 256;
    limits.maxElements = 8192;
    limits.maxDistinctNames = 256;
    return limits;
}

/** Keeps a flag raised for the lifetime of the scope. */
struct ScopedFlag
{
    explicit ScopedFlag (std::atomic<bool>& f) : flag (f), previous (f.exchange (true)) {}
    ~ScopedFlag() { flag = previous; }
    std::atomic<bool>& flag;
    const bool previous;
};

/** The account fields the user tree keeps; anything else an answer carries (sessions,
    keys, credentials, whatever the service adds later) is never stored. */
const juce::Identifier profileFields[] { ID::email, ID::name, ID::user_name, ID::id, ID::balance, ID::directory,
                                         "userId", "headline", "url", "userHeadline", "userURL", "label_name" };

bool isProfileField (const juce::Identifier& property)
{
    return std::find (std::begin (profileFields), std::end (profileFields), property) != std::end (profileFields);
}

/** A product's child keeps its installed version, nothing else; a child without one is not
    a product's. */
juce::ValueTree productChildOf (const juce::ValueTree& child)
{
    const auto type = child.getType().toString();
    if (! child.hasProperty (ID::version) || type.isEmpty()
        || ! type.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"))
        return {};
    return juce::ValueTree (child.getType(), { { ID::version, child[ID::version].toString() } });
}

/** An address as the maker's own are written: printable ASCII, no spaces, nothing invisible
    (zero-width or format characters, controls, line breaks) and nothing that only looks like
    a letter it is not. */
bool isPlainAddress (const juce::String& address)
{
    if (address.isEmpty())
        return false;
    for (const auto c : address)
        if (c <= ' ' || c >= 0x7f)
            return false;
    return true;
}

bool emailMatches (const juce::String& email, const juce::String& identifier)
{
    const auto wanted = identifier.trim().toLowerCase();
    if (wanted.isEmpty())
        return false;
    // "@domain" stands for every address of that domain; anything else is one whole address.
    return wanted.startsWithChar ('@') ? email.endsWith (wanted) : email == wanted;
}

juce::Image makeNoiseTexture()
{
    juce::Image image (juce::Image::SingleChannel, 256, 256, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            *pixels.getPixelPointer (x, y) = (juce::uint8) random.nextInt (256);
    return image;
}

juce::Image makeEdgeFadeMask()
{
    juce::Image image (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (image);
    for (int i = 0; i < 10; ++i)
    {
        const float opacity = (float) (i + 1) / 10.0f;
        const float inset = 1.5f * (float) i;
        const float size = 128.0f - 3.0f * (float) i;
        g.setColour (juce::Colours::white.withAlpha (opacity * opacity));
        g.fillRoundedRectangle (inset, inset, size, size, 24.0f - (float) i);
    }
    return image;
}
} // namespace

//==============================================================================
std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    static Holder holder;
    return holder.getOrCreate();
}

std::shared_ptr<MySharedData> MySharedData::Holder::getOrCreate()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (auto live = object.lock())
        return live;

    auto created = std::make_shared<MySharedData>();
    object = created;
    return created;
}

//==============================================================================
MySharedData::MySharedData()
    : validatorHost (isValidatorHost (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName()))
{
    if (! validatorHost)
    {
        installLookAndFeel();
        userDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        registerCommands();
        if (! userSettingsFolder.createDirectory() || ! userSettingsFolder.hasWriteAccess())
            reportProblem ("The data folder " + userDataFolder.getFullPathName()
                           + " cannot be written: settings and presets will not be saved");
    }
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;

    libraryManager = std::make_unique<LibraryManager>();
    preparePluginList();
    prepareJobs();

    userData.addListener (this);
    loadUserData();

    noiseTexture = makeNoiseTexture();
    edgeFadeMask = makeEdgeFadeMask();
}

void MySharedData::startJobs()
{
    if (jobsStarted.exchange (true))
        return;
    libraryManager->start();
    restorePluginList();
    unzipPackages();
}

MySharedData::~MySharedData()
{
    // Every job is asked first, the library's among them, so that they all stop at once; then
    // each is waited for. None is killed: each sees the request within milliseconds and leaves
    // its work as it is, undoing nothing, for the next start to go on with.
    libraryManager->askJobsToStop();
    archiveWorker->signalThreadShouldExit();
    pluginListLoader->askToStop();
    pluginListLoader.reset();
    // The unpacker's step under way (an entry's write and sync, which a busy disk can hold for
    // a good part of a second) ends on the handed-off work's thread: the close does not wait for
    // it. The unpacker touches nothing of this object, and the next start waits for it.
    HandedOffWork::release (std::move (archiveWorker));
    cancelPendingUpdate();
    knownPluginList.removeChangeListener (this);
    // A change not written yet stays with the handed-off work, which writes it (also when the
    // process is about to end): the user's list is never left behind, and nobody waits for it.
    // What the list holds is freed there too.
    HandedOffWork::release (knownPluginList.getTypes());
    knownPluginList.clear();
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);
    userData.removeListener (this);

    // Changed files are handed off to be written: the close never waits for the disk, and
    // whoever reads one of them next waits for its write.
    saveUserData (true);
    juce::Array<juce::ValueTree> settingsToWrite;
    {
        const juce::ScopedLock sl (settingsLock);
        for (const auto& settings : allSettings)
            settingsToWrite.add (settings);
    }
    for (const auto& settings : settingsToWrite)
        if (settings.getType().toString().isNotEmpty())
            writeTreeFile (settingsFileFor (settings.getType().toString()), settings, true, false);

    libraryManager.reset();
    commandManager.reset();
    deviceManager.reset();
}

void MySharedData::registerCommands()
{
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);
}

void MySharedData::preparePluginList()
{
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new BoundedVST3Format());  // its folder walk never loops
   #endif
    knownPluginList.setCustomScanner (std::make_unique<CustomPluginScanner>());
}

void MySharedData::prepareJobs()
{
    // Made here, once, and only started by startJobs (a host's thread may start them while the
    // message thread asks about them): none changes hands while the shared data lives.
    struct ArchiveWorker : public juce::Thread
    {
        ArchiveWorker() : juce::Thread ("Unpacking archives") {}

        // Ends the thread before the object goes: a close hands this destructor off.
        ~ArchiveWorker() override
        {
            signalThreadShouldExit();
            waitForThreadToExit (-1);
        }

        void run() override
        {
            // An unpacker an earlier close stopped finishes its last step first: two never
            // work on one archive.
            if (HandedOffWork::waitUntilDone ([this] { return threadShouldExit(); }))
                unpackArchives();
        }
    };
    archiveWorker = std::make_unique<ArchiveWorker>();

    // Read in the background: whoever makes the shared data (a host creating the plug-in)
    // never waits for the file. The list is written back only once it holds what was read.
    const auto file = pluginListFile();
    pluginListLoader = std::make_unique<PluginListLoader> (knownPluginList, file, pluginListLimits(),
                                                           [this, file] (const juce::Result& read)
    {
        knownPluginList.addChangeListener (this);
        pluginListRestored = true;
        if (read.wasOk())
            return;
        reportProblem ("The plug-in list " + file.getFullPathName() + " does not read (" + read.getErrorMessage()
                       + "); kept, the list starts empty");
        const juce::ScopedLock sl (pluginListWrites->lock);
        pluginListWrites->unreadable = true;
    });
}

void MySharedData::restorePluginList()
{
    if (! pluginListFile().exists() && ! HandedOffWork::isBusy() && juce::MessageManager::existsAndIsCurrentThread())
    {
        knownPluginList.addChangeListener (this);  // nothing to read: changes are kept from the first
        pluginListRestored = true;
        return;
    }
    pluginListLoader->start();
}

bool MySharedData::isPluginListRestored() const noexcept
{
    return pluginListRestored;
}

void MySharedData::loadUserData()
{
    const auto file = userFile();
    LatestFileWrites::instance().waitForWrites (file);  // an earlier close's write, handed off
    if (! file.exists())
        file.getParentDirectory().createDirectory();

    // A small file, bounded by its limits: read whole even on a thread asked to exit, so a
    // stop never leaves the account taken for unreadable.
    juce::ValueTree stored;
    if (const auto read = SafeFiles::readValueTreeFile (file, stored, userFileLimits(), SafeFiles::WhenAskedToExit::finish);
        read.failed())
    {
        reportProblem (read.getErrorMessage() + " (kept, the account starts empty)");
        const juce::ScopedLock sl (settingsLock);
        unreadableFiles.addIfNotAlreadyThere (file.getFullPathName());
    }

    if (stored.isValid())
    {
        const ScopedFlag loading (loadingUserData);
        userData.copyPropertiesAndChildrenFrom (profileOf (stored), nullptr);
        rememberFileHolds (file, profileOf (userData), userFileLimits());
    }

    if (const auto directory = userData[ID::directory].toString(); juce::File::isAbsolutePath (directory)
                                                                  && juce::File (directory).exists())
        userDirectory = juce::File (directory);
}

void MySharedData::unzipPackages()
{
    // Archives are unpacked away from the thread that starts the process (a host's message
    // thread, as a rule), and once: each is set aside when it is done.
    if (! archivesToUnpack().isEmpty())
        archiveWorker->startThread();

    for (const auto& update : userUpdatesFolder.findChildFiles (juce::File::findFiles, false))
        update.deleteFile();
}

namespace
{
juce::SpinLock archiveWatcherLock;

ArchiveUnpacker::Progress& archiveWatcher()
{
    static ArchiveUnpacker::Progress watcher;
    return watcher;
}

/** What the user is told of an archive the start-up unpacker handled: what went where, or why
    nothing of it did, and where the archive is now (`kept`). */
juce::String startUpArchiveNotice (const juce::File& archive, const ArchiveUnpacker::Report& report, const juce::String& kept)
{
    // The unpacker's reason may already begin by saying so ("Not unpacked pack.zip: ...").
    const auto why = report.opened.getErrorMessage();
    const auto notUnpacked = why.startsWith ("Not unpacked") ? why : "Not unpacked: " + why;
    if (report.noSpace)
        return notUnpacked + ". The archive stays at " + archive.getFullPathName() + " and is unpacked at the next start.";
    if (report.opened.failed())
        return notUnpacked + ". Nothing of it was added; " + kept + ".";
    juce::String text ("Unpacked " + archive.getFileName() + " into " + userDataFolder.getFullPathName() + ": "
                       + juce::String (report.filesWritten) + (report.filesWritten == 1 ? " file" : " files"));
    if (! report.keptBeside.isEmpty())
        text << " (" << report.keptBeside.size() << " of them beside a file of the same name, which stays as it was)";
    return text + "; " + kept + ".";
}

/** Why archives cannot be set aside in `folder` once unpacked; empty when they can. */
juce::String whyNotSetAside (const juce::File& folder)
{
    if (const auto made = folder.createDirectory(); made.failed())
        return made.getErrorMessage();
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return SafeFiles::describeError (errno);
    return {};
}
} // namespace

void MySharedData::watchStartUpArchives (ArchiveUnpacker::Progress watcher)
{
    const juce::SpinLock::ScopedLockType sl (archiveWatcherLock);
    archiveWatcher() = std::move (watcher);
}

void MySharedData::unpackArchives()
{
    // Archives may add presets, samples and the like to the content folders, never replace a
    // file there nor reach the settings, the library, the plug-in list or the crash report.
    ArchiveUnpacker unpacker (userDataFolder, { userSettingsFolder, userLibraryFolder, pluginListFile(),
                                                unpackedArchivesFolder(), userDataFolder.getChildFile ("crashLog") });
    {
        const juce::SpinLock::ScopedLockType sl (archiveWatcherLock);
        unpacker.onlyInto (archiveContentFolders()).whenEachEntry (archiveWatcher());
    }
    unpacker.keepPresetNamesApart (userPresetsFolder.getFileName(), { sharedPresetsFolder });

    for (const auto& archive : archivesToUnpack())
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        // An archive stays where it is until it is unpacked whole or refused, and is then set
        // aside, so that it is unpacked once: one that could not be set aside is not unpacked.
        const auto aside = unpackedArchivesFolder();
        if (const auto why = whyNotSetAside (aside); why.isNotEmpty())
        {
            reportProblem ("Not unpacked (cannot be moved to " + aside.getFullPathName() + ": " + why + "): "
                           + archive.getFileName() + ". The archive stays at " + archive.getFullPathName() + ".");
            continue;
        }

        const auto report = unpacker.unpack (archive);
        if (report.opened.failed())
            juce::Logger::writeToLog (report.opened.getErrorMessage()
                                      + (report.isNotDone() ? "; kept to be unpacked at the next start" : ""));
        for (const auto& refused : report.refused)
            juce::Logger::writeToLog ("Refused from " + archive.getFileName() + ": " + refused);
        for (const auto& kept : report.keptBeside)
            juce::Logger::writeToLog ("Kept both from " + archive.getFileName() + ": " + kept);
        for (const auto& renamed : report.renamed)
            juce::Logger::writeToLog ("Renamed from " + archive.getFileName() + ": " + renamed);
        if (const auto notice = IncomingPresetNames::noticeFor (archive.getFileName(), report.renamed); notice.isNotEmpty())
            reportProblem (notice);
        // Not done through no fault of the archive (the process is closing, the disk is full):
        // it stays, and its job in the staging folder, for the next start to go on with. A
        // stop or another run at work is nothing to tell; a full disk is.
        if (report.isNotDone())
        {
            if (report.noSpace)
                reportProblem (startUpArchiveNotice (archive, report, {}));
            continue;
        }

        const auto keptAs = SafeFiles::moveWithoutReplacing (archive, aside.getChildFile (archive.getFileName()));
        const auto whyNotMoved = errno;
        const auto kept = keptAs != juce::File()
                              ? "the archive is kept as " + keptAs.getFullPathName()
                              : "it cannot be moved to " + aside.getFullPathName() + " (" + SafeFiles::describeError (whyNotMoved)
                                    + "): it stays at " + archive.getFullPathName() + " and is unpacked again at the next start";
        reportProblem (startUpArchiveNotice (archive, report, kept));
    }
}

juce::Array<juce::File> MySharedData::archivesToUnpack()
{
    // Plain files only: a FIFO named like an archive would hold the unpacker in open() for good.
    // It is left where it is, for whoever made it; the unpacker judges what it opens again.
    auto archives = userDataFolder.findChildFiles (juce::File::findFiles, false, "*.zip");
    archives.removeIf ([] (const juce::File& file) { return ! file.hasFileExtension (".zip") || ! SafeFiles::isPlainFile (file); });
    return archives;
}

juce::StringArray MySharedData::archiveContentFolders()
{
    return { userPresetsFolder.getFileName(), "Samples", userSampleBanksFolder.getFileName(),
             userDownloadsFolder.getFileName(), userLayoutsFolder.getFileName(), userMidiMapsFolder.getFileName() };
}

juce::File MySharedData::unpackedArchivesFolder() { return userDataFolder.getChildFile ("Archives"); }

//==============================================================================
juce::File MySharedData::userFile() { return userSettingsFolder.getChildFile ("user"); }
juce::File MySharedData::pluginListFile() { return userDataFolder.getChildFile ("plugins_nonNative.xml"); }

TreeReader::Limits MySharedData::settingsFileLimits()
{
    TreeReader::Limits limits;
    limits.maxBytes = 2 * 1024 * 1024;
    limits.maxDepth = 8;
    limits.maxNodes = 12288;
    limits.maxProperties = 98304;
    limits.maxPropertiesPerNode = 64;
    limits.maxChildrenPerNode = 8192;   // every message learnt by one parameter
    limits.maxPropertyLookups = 1 << 19;
    limits.maxDistinctNames = 1024;
    limits.maxArrayItems = 1024;
    return limits;
}

TreeReader::Limits MySharedData::userFileLimits()
{
    TreeReader::Limits limits;
    limits.maxBytes = 256 * 1024;
    limits.maxDepth = 4;
    limits.maxNodes = 1024;
    limits.maxProperties = 4096;
    limits.maxPropertiesPerNode = 64;
    limits.maxChildrenPerNode = 1024;
    limits.maxPropertyLookups = 1 << 16;
    limits.maxDistinctNames = 2048;
    limits.maxArrayItems = 1024;
    return limits;
}

juce::File MySharedData::settingsFileFor (const juce::String& type)
{
    const auto name = SafeFiles::legalFileNameSegment (type);
    return name.isEmpty() ? juce::File() : userSettingsFolder.getChildFile (name + ".settings");
}

bool MySharedData::writeTreeFile (const juce::File& file, const juce::ValueTree& tree, bool atExit, bool isUserFile)
{
    if (file == juce::File())
        return false;

    // The account's file is the user's alone; each kind is written within what its reader takes.
    const auto limits = isUserFile ? userFileLimits() : settingsFileLimits();
    juce::String error;
    auto bytes = SafeFiles::serialiseWithin (tree, limits, error);
    if (! bytes)
    {
        reportProblem ("Beyond what its reader takes (" + error + "), not written: " + file.getFullPathName());
        return false;
    }

    LatestFileWrites::Write write { std::move (*bytes),
                                    isUserFile ? SafeFiles::Access::ownerOnly : SafeFiles::Access::normal };
    if (! mayWriteOver (file, atExit, write.setAsideFirst))
        return false;
    if (atExit)
    {
        LatestFileWrites::instance().handOff (file, std::move (write));
        return true;
    }
    return LatestFileWrites::instance().write (file, std::move (write));
}

void MySharedData::rememberFileHolds (const juce::File& file, const juce::ValueTree& tree, const TreeReader::Limits& limits)
{
    juce::String error;
    if (! file.existsAsFile())
        return;
    if (const auto bytes = SafeFiles::serialiseWithin (tree, limits, error))
        LatestFileWrites::instance().remember (file, *bytes);
}

bool MySharedData::mayWriteOver (const juce::File& file, bool atExit, bool& setAsideFirst)
{
    const juce::ScopedLock sl (settingsLock);
    const auto path = file.getFullPathName();
    setAsideFirst = false;
    if (! unreadableFiles.contains (path))
        return true;

    // Never replace a file we could not read with what little we have at exit; on a real
    // save, keep the original beside the new file.
    if (atExit)
        return false;
    unreadableFiles.removeString (path);
    setAsideFirst = true;
    return true;
}

//==============================================================================
juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty (ID::email))
        return userData[ID::email].toString();
    return API_Adaptor::getPlaceholderEmail();
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty (ID::name))
        return userData[ID::name].toString();
    return userData[ID::user_name].toString();
}

int MySharedData::getUserId() const
{
    return userData.hasProperty (ID::id) ? (int) userData[ID::id] : -1;
}

bool MySharedData::areStaffFeaturesEnabled()
{
    return (bool) getSettingsTree (ProductInfo::name).getProperty (ID::staffFeatures, false);
}

bool MySharedData::isStaffUser()
{
    if (! areStaffFeaturesEnabled() || ! isLoggedIn())
        return false;

    // Only the account's own address counts, never the placeholder that stands for nobody,
    // and only as it is: one with spaces or a line break around it, or any character that does
    // not show, is another account's that would pass for staff once cleaned up.
    const auto stored = userData[ID::email].toString();
    if (! isPlainAddress (stored))
        return false;
    const auto email = stored.toLowerCase();
    if (email == API_Adaptor::getPlaceholderEmail().trim().toLowerCase())
        return false;

    const auto identifiers = juce::StringArray::fromTokens (
        getSettingsTree (ProductInfo::name)[ID::staffIdentifiers].toString(), ",", "");
    for (const auto& identifier : identifiers)
        if (emailMatches (email, identifier))
            return true;
    return false;
}

juce::ValueTree MySharedData::profileOf (const juce::ValueTree& tree)
{
    juce::ValueTree profile (ID::userData);
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto property = tree.getPropertyName (i); isProfileField (property))
            profile.setProperty (property, tree[property], nullptr);

    for (const auto& child : tree)
        if (auto product = productChildOf (child); product.isValid())
        {
            profile.removeChild (profile.getChildWithName (product.getType()), nullptr);
            profile.appendChild (product, nullptr);
        }
    return profile;
}

void MySharedData::mergeUserData (const juce::ValueTree& tree)
{
    const auto profile = profileOf (tree);
    {
        const ScopedFlag loading (loadingUserData);
        for (int i = 0; i < profile.getNumProperties(); ++i)
            userData.setProperty (profile.getPropertyName (i), profile[profile.getPropertyName (i)], nullptr);

        // A second answer replaces the first instead of piling up copies.
        for (const auto& child : profile)
        {
            userData.removeChild (userData.getChildWithName (child.getType()), nullptr);
            userData.appendChild (child.createCopy(), nullptr);
        }
    }
    saveUserData();
}

void MySharedData::clearUserData()
{
    {
        const ScopedFlag loading (loadingUserData);
        userData.removeAllProperties (nullptr);
        userData.removeAllChildren (nullptr);
    }
    saveUserData();
}

void MySharedData::setBalance (int balance)
{
    userData.setProperty (ID::balance, balance, nullptr);
}

juce::ValueTree MySharedData::getProductTree (const juce::String& productName)
{
    const auto type = productName.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    if (type.isEmpty())
        return {};
    return userData.getOrCreateChildWithName (type, nullptr);
}

void MySharedData::saveUserData() { saveUserData (false); }

void MySharedData::saveUserData (bool atExit)
{
    if (! settingsLoaded)
        return;

    {
        const ScopedFlag loading (loadingUserData);
        userData.setProperty (ID::directory, userDirectory.getFullPathName(), nullptr);
    }

    writeTreeFile (userFile(), profileOf (userData), atExit, true);
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (! loadingUserData && (tree == userData || tree.isAChildOf (userData)))
        saveUserData();
}

//==============================================================================
juce::ValueTree MySharedData::getSettingsTree (const juce::String& type)
{
    if (type.isEmpty())
        return {};
    if (auto existing = findSettingsTree (type); existing.isValid())
        return existing;

    // Read with no lock held: a thread that asks for a settings tree meanwhile never waits for
    // this file. Read whole even on a thread asked to exit, as the user file is: a stop never
    // leaves the defaults cached in place of the user's settings, nor the file taken for unreadable.
    const auto file = settingsFileFor (type);
    LatestFileWrites::instance().waitForWrites (file);  // an earlier close's write, handed off
    juce::ValueTree stored;
    const auto read = SafeFiles::readValueTreeFile (file, stored, settingsFileLimits(), SafeFiles::WhenAskedToExit::finish);
    juce::ValueTree settings (type);
    if (stored.isValid())
        settings.copyPropertiesAndChildrenFrom (stored, nullptr);
    rememberFileHolds (file, settings, settingsFileLimits());

    const juce::ScopedLock sl (settingsLock);
    if (auto existing = allSettings.getChildWithName (type); existing.isValid())
        return existing;  // another thread read it meanwhile: one tree per type
    if (read.failed())
    {
        reportProblem (read.getErrorMessage() + " (kept, defaults in use)");
        unreadableFiles.addIfNotAlreadyThere (file.getFullPathName());
    }
    allSettings.appendChild (settings, nullptr);
    return settings;
}

juce::ValueTree MySharedData::findSettingsTree (const juce::String& type) const
{
    const juce::ScopedLock sl (settingsLock);
    return allSettings.getChildWithName (type);
}

bool MySharedData::saveSettingsTree (const juce::String& type, const juce::ValueTree& tree)
{
    if (type.isEmpty())
        return false;
    return writeTreeFile (settingsFileFor (type), tree, false, false);
}

//==============================================================================
bool MySharedData::isValidatorHost (const juce::String& executableName)
{
    return executableName.contains ("auval"); // also covers "auvaltool"
}

void MySharedData::addProcessor (InternalPlugin* processor)
{
    if (validatorHost || processor == nullptr)
        return;
    const juce::ScopedLock sl (processorLock);
    liveProcessors.addIfNotAlreadyThere (processor);
}

void MySharedData::removeProcessor (InternalPlugin* processor)
{
    const juce::ScopedLock sl (processorLock);
    liveProcessors.removeAllInstancesOf (processor);
}

void MySharedData::installLookAndFeel()
{
    // The look lives in the interface layer; until it installs its hook, JUCE's default
    // look stays. A validator host keeps JUCE's look, and only the message thread may swap it.
    if (validatorHost)
        return;
    if (const auto& install = interfaceHooks().installLookAndFeel; install && juce::MessageManager::existsAndIsCurrentThread())
        install();
}

//==============================================================================
float MySharedData::getSampleRate() const noexcept
{
    const float processing = processingSampleRate.load (std::memory_order_relaxed);
    return processing > 0.0f ? processing : (float) deviceSetup.sampleRate;
}

namespace
{
int truncatedMeasure (double samples) noexcept
{
    return (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());
}
} // namespace

int MySharedData::getSamplesPerMeasure() const noexcept
{
    return truncatedMeasure (getMeasureLengthInSamples());
}

int MySharedData::getDisplayedSamplesPerMeasure() const noexcept
{
    return truncatedMeasure (measureLengthOf (playHead.snapshot()));
}

double MySharedData::getMeasureLengthInSamples() const noexcept
{
    return measureLengthOf (playHead.position);
}

double MySharedData::measureLengthOf (const juce::AudioPlayHead::PositionInfo& position) const noexcept
{
    const double sampleRate = getSampleRate();
    if (! (sampleRate > 0.0))
        return 44100.0;

    const auto signature = position.getTimeSignature();
    if (! signature.hasValue())
        return 44100.0;

    // A host may report a tempo of 0 or below: count as if no tempo were known.
    double tempo = position.getBpm().orFallback (120.0);
    if (! (tempo > 0.0) || ! std::isfinite (tempo))
        tempo = 120.0;

    const int beats = juce::jlimit (2, 20, signature->numerator);
    const double quarters = CustomPlayHead::quarterNotesPerMeasure (beats, signature->denominator);
    const double samples = 60.0 / tempo * quarters * sampleRate;
    return std::isfinite (samples) ? samples : (double) std::numeric_limits<int>::max();
}

//==============================================================================
void MySharedData::addRecentMidi (const juce::MidiMessage& message) noexcept
{
    recentMidi.add (message);
}

void MySharedData::setLinkingMod (AutoMod* mod)
{
    if (linkingMod.get() == mod)
        return;
    linkingMod = mod;
    sendChangeMessage();
}

bool MySharedData::setDebugSwitch (std::atomic<bool>& debugSwitch, bool shouldBeOn)
{
    debugSwitch = shouldBeOn && areStaffFeaturesEnabled();
    return debugSwitch;
}

//==============================================================================
juce::String MySharedData::applicationName()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        return application->getApplicationName();
    return {};
}

juce::AudioDeviceManager* MySharedData::getAudioDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return deviceManager.get();
}

void MySharedData::setAudioDeviceError (const juce::String& error)
{
    audioDeviceError = error; // the program says it once, where it shows it
}

bool MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto* manager = getAudioDeviceManager();

    if (numInputs < 0 || numOutputs < 0)
    {
        auto* current = manager->getCurrentAudioDevice();
        if (numInputs < 0)
            numInputs = current != nullptr ? current->getActiveInputChannels().countNumberOfSetBits() : 1;
        if (numOutputs < 0)
            numOutputs = current != nullptr ? current->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    if (! juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});

    juce::String error;
    if (const auto name = applicationName(); name.isNotEmpty())
    {
        const auto savedState = getSettingsTree (name)[ID::audioDevice].toString();
        if (savedState.isNotEmpty())
        {
            const auto xml = XmlReader::parse (savedState, error);
            error = manager->initialise (numInputs, numOutputs, xml.get(), true);
        }
    }

    bool openedFromState = manager->getCurrentAudioDevice() != nullptr;
    if (! openedFromState)
        error = manager->initialiseWithDefaultDevices (numInputs, numOutputs);

    if (manager->getCurrentAudioDevice() == nullptr)
        setAudioDeviceError (error.isNotEmpty() ? error : juce::String ("no device could be opened"));
    else
        setAudioDeviceError ({});

    deviceSetup = manager->getAudioDeviceSetup();
    settingsLoaded = true;
    return openedFromState;
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deviceManager != nullptr && source == deviceManager.get())
    {
        const auto setup = deviceManager->getAudioDeviceSetup();
        if (setup.sampleRate == 0.0)
            return;
        deviceSetup = setup;

        const auto name = applicationName();
        if (auto xml = deviceManager->createStateXml(); xml != nullptr && name.isNotEmpty())
        {
            auto settings = getSettingsTree (name);
            settings.setProperty (ID::audioDevice, xml->toString(), nullptr);
            if (settingsLoaded)
                saveSettingsTree (name, settings);
        }
    }
    else if (source == &knownPluginList)
    {
        savePluginList();
    }
}

void MySharedData::savePluginList()
{
    // Only the copy is made here: making thousands of entries into XML and writing them (with
    // the file synced to the disk) held this thread 30-90 ms a change under load. The copy is
    // written by the handed-off work, which a close does not wait for and which is done before
    // the process ends.
    PluginListCopy copy { knownPluginList.getTypes(), knownPluginList.getBlacklistedFiles() };
    bool queueJob = false;
    {
        const juce::ScopedLock sl (pluginListWrites->lock);
        pluginListWrites->pending = std::move (copy);  // a copy not written yet is older: it goes
        queueJob = ! std::exchange (pluginListWrites->jobQueued, true);
    }
    if (queueJob)
        HandedOffWork::run ([writes = pluginListWrites] { writes->writePending(); });
}

void MySharedData::PluginListWrites::writePending()
{
    std::optional<PluginListCopy> copy;
    bool setAsideFirst = false;
    {
        const juce::ScopedLock sl (lock);
        copy.swap (pending);
        jobQueued = false;
        setAsideFirst = std::exchange (unreadable, false);
    }
    if (copy.has_value())
        writePluginList (*copy, setAsideFirst);
}

namespace
{
/** The list in the form of JUCE's own KnownPluginList::createXml, which reads it back: the
    blocked files (few, and each keeps a crashing plug-in from being scanned again), then the
    first `types` plug-ins. */
juce::String pluginListText (const juce::Array<juce::PluginDescription>& allTypes, const juce::StringArray& blacklisted,
                             int types, int blocked)
{
    juce::XmlElement xml ("KNOWNPLUGINS");
    for (int i = 0; i < types; ++i)
        xml.addChildElement (allTypes.getReference (i).createXml().release());
    for (int i = 0; i < blocked; ++i)
        xml.createNewChildElement ("BLACKLISTED")->setAttribute ("id", blacklisted[i]);
    return xml.toString();
}

bool pluginListReads (const juce::String& text)
{
    juce::String error;
    return XmlReader::parse (text, error, pluginListLimits()) != nullptr;
}
} // namespace

void MySharedData::writePluginList (const PluginListCopy& copy, bool setAsideFirst)
{
    // Written only as its reader takes it at the next start, where a list beyond the limits
    // would be set aside and every plug-in lost: what does not fit is left out (and logged),
    // from the end of the list.
    const auto limits = pluginListLimits();
    int blocked = juce::jmin (copy.blacklisted.size(), limits.maxElements - 1);
    int types = juce::jmin (copy.types.size(), limits.maxElements - 1 - blocked);
    auto text = pluginListText (copy.types, copy.blacklisted, types, blocked);
    for (int attempt = 0; ! pluginListReads (text); ++attempt)
    {
        if (attempt == 8 || types + blocked == 0)
        {
            juce::Logger::writeToLog ("The plug-in list is beyond what its reader takes, not written: " + pluginListFile().getFullPathName());
            return;
        }
        // Fewer by the share of bytes beyond the limit, and at least one.
        const auto share = juce::jmin (0.99, (double) limits.maxBytes / (double) juce::jmax ((size_t) 1, (size_t) text.getNumBytesAsUTF8()));
        types = juce::jmin (types - 1, (int) (types * share));
        if (types < 0)
        {
            types = 0;
            blocked = juce::jmax (0, juce::jmin (blocked - 1, (int) (blocked * share)));
        }
        text = pluginListText (copy.types, copy.blacklisted, types, blocked);
    }
    if (types < copy.types.size() || blocked < copy.blacklisted.size())
        juce::Logger::writeToLog ("The plug-in list holds more than its reader takes: "
                                  + juce::String (copy.types.size() - types) + " plug-ins and "
                                  + juce::String (copy.blacklisted.size() - blocked) + " blocked files left out of "
                                  + pluginListFile().getFullPathName());

    const auto file = pluginListFile();
    if (setAsideFirst && file.exists())
        file.moveFileTo (file.getParentDirectory().getNonexistentChildFile (file.getFileName(), ".unreadable", false));
    const auto written = SafeFiles::writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (written.failed())
        juce::Logger::writeToLog (written.getErrorMessage());
}

void MySharedData::handleAsyncUpdate()
{
    if (const auto name = applicationName(); name.isNotEmpty())
        saveSettingsTree (name, getSettingsTree (name));
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand, downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case managePluginsCommand:
            if (const auto& show = interfaceHooks().showPluginList)
                show();
            return true;
        case downloadPluginsCommand:
            juce::URL (SharedDataConfig::productsPageUrl).launchInDefaultBrowser();
            return true;
        default:
            return false;
    }
}
