#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "framework/TreeReader.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <memory>
#include "framework/PropertyIds.h"

class AudioScanner;
class LibraryReader;
class PackDownloader;
class SignalledWorker;

/*  The process's content library: the user's audio files (samples under 60 s, tracks of
    60 s and longer), online clips, preset entries per product, preset packs, clip packs
    and the browser's search results, kept as value trees.

    Nothing runs until start(): then the reader thread reads the saved index files (five
    content files and the folder list, in the "Library" folder of the per-user data root),
    the audio scanner indexes the user's audio folders and packs left waiting are installed.
    The pack downloader fetches every preset of a pack. Answers of the manager's web client
    are merged on the message thread, and pack archives it downloads are installed into the
    data root through a staging folder, on a worker thread.

    Going, the manager waits for no job: each is asked to stop and stops within milliseconds.
    Only the files whose trees changed since they were read are written, and the writing and
    the freeing of the trees are handed off (HandedOffWork), so that the thread that closes the
    last instance (a host's) does neither; the next reader waits for those writes.

    Nothing read from disk or from the service can lose a user's file: unreadable library
    files are kept (moved aside before the library writes its own) and the user is told where,
    the library is written only after it was read, and archives are checked in full before
    anything is installed. A read the program stops (the manager destroyed while its reader is
    still at work) is not done: no file is taken for unreadable and nothing is written over
    the files. Nor can it cost a purchase: a content file that would be beyond its limits is
    written with less of what the service sent, never without the owned entries
    (library/LibraryStore). */
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       private juce::AsyncUpdater,
                       private juce::ValueTree::Listener
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** Starts the manager's jobs: reading the folder list and the saved files, then scanning
        the audio folders, and installing packs an earlier run left waiting. Once; any thread. */
    void start();
    bool isStarted() const noexcept { return started; }

    //==============================================================================
    // Presets (any thread, under the library lock)

    /** The product's tree of preset entries, created on demand; processors of one product
        share it. "Samples" for the product "Quillmere"; invalid for an empty name. */
    juce::ValueTree getPresetsTree (const juce::String& productName);

    /** The product's preset entry with that "name"; invalid when there is none. */
    juce::ValueTree getPresetInfo (const juce::String& productName, const juce::String& presetName);

    /** The names of the pack folders under the product's folder in the shared and the
        per-user preset folders (PresetFiles::packNameOf), each once, sorted. */
    static juce::StringArray getPresetPackNames (const juce::String& productName);

    /** The preset names of the ".fx" files in that pack folder of both preset folders (the
        names they store, else their file names decoded: PresetFiles::listedNameOf), each once,
        sorted with case ignored. */
    static juce::StringArray getPresetFileNames (const juce::String& productName, const juce::String& packName);

    //==============================================================================
    // Packs and clips (message thread)

    /** The product's preset pack of that name (stored under its display form once the
        library is loaded); the service is asked once per run for a pack it has not described. */
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName);
    /** The product's preset pack with that id; invalid for -1 when none has it. */
    juce::ValueTree getPackById (const juce::String& productName, int id);
    juce::ValueTree getClipPack (int id);
    juce::ValueTree getClipPackByName (const juce::String& name);

    /** Stores a pack description that has both "id" and "name". */
    void updatePresetPack (const juce::String& productName, const juce::ValueTree& info);
    void updateClipPack (const juce::ValueTree& info);

    /** Finds or creates the "sample" entry with the information's "id" and copies the
        information's properties and children into it; nothing for an id of -1. */
    void updateSampleInfo (const juce::ValueTree& info);

    /** The clip's entry; invalid for -1, and for a clip not known yet (its description is
        then requested). */
    juce::ValueTree getSampleInfo (int clipId);

    /** The "owned" flag of the clip's entry, false when there is none. */
    bool isSampleOwned (int clipId);

    /** Marks the clip as owned (a purchase): its entry is made when there is none yet (and
        its description requested); nothing for -1. */
    void markSampleOwned (int clipId);

    //==============================================================================
    // Downloads (message thread)

    /** Stops a running pack download, then downloads every preset of the product's pack. */
    void downloadPack (const juce::String& productName, int packId);
    void stopPackDownload();
    bool isDownloadingPack (int packId) const;
    /** 0 to just below 1 while a pack downloads. */
    float getDownloadProgress() const;

    /** Downloads a web address into the local cache; a ".zip" is installed when it arrives,
        on the "Pack Installer" thread, and deleted once handled. */
    void downloadUrl (const juce::URL& url);

    //==============================================================================
    // Audio files (called by the audio scanner; any thread)

    /** Makes or updates the "Sample" entry of an audio file; invalid unless it is a file. */
    juce::ValueTree addSample (const juce::File& file);
    /** Makes or updates the "Track" entry of an audio file; invalid unless it is readable. */
    juce::ValueTree addTrack (const juce::File& file);
    /** Fills the keys an audio entry lacks from its file. */
    void readAudioInfo (juce::ValueTree entry);

    /** Adds the folder to the scanned folders and (re)starts the scanner over all of them. */
    void startAudioScanner (const juce::File& folder);
    bool isScanningAudio() const;

    /** The duration of an audio file in seconds, negative when it cannot be read. */
    double readDurationSeconds (const juce::File& file);
    juce::AudioFormatManager& getFormatManager() { return formatManager; }

    //==============================================================================
    // Loading (called by the reader)

    bool isLibraryLoaded() const noexcept { return isLoaded; }
    /** Waits until the reader finished, the time-out passed or `shouldStop` says so. */
    bool waitUntilLoaded (int timeoutMs, const std::function<bool()>& shouldStop) const;
    /** Reads the folder list (and the notices the user has not seen yet), creating the
        library's folder and an empty list at the first start. */
    void readPathListFile();
    /** A content file that does not read: skipped, and set aside when the library is written. */
    void libraryFileUnreadable (const juce::String& name, const juce::File& file, const juce::String& why);
    /** A content file that is not there: written when the library goes, even unchanged. */
    void libraryFileMissing (const juce::String& name);
    void finishLoading();

    /** True when the content file's tree (or, for "Settings", the folder list) changed since
        it was read, so that it is written when the library goes. */
    bool hasChanged (const juce::String& fileName) const;

    /** The remembered user folders. */
    juce::StringArray getPathList() const;
    /** Adds the folders of a folder-list tree (a change: written when the library goes). */
    void loadPathList (juce::ValueTree tree);
    void savePathList (juce::ValueTree tree) const;

    /** The library's folder and the files it keeps there. */
    static juce::File libraryFolder();
    static const juce::StringArray& contentFileNames();
    /** What one content file of the library (its index of presets, samples, packs...) may
        hold, read or written: about twice a large library's (20,000 clips of 24 fields: 19.4 MB,
        480,000 properties; 20,000 presets with their clips: 40,002 nodes). The folder list
        ("Settings") is kept within the settings files' limits. */
    static TreeReader::Limits contentFileLimits();

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The library lock (re-entrant): held by the reader, by the scanner around its changes
        and by every look-up. Never take another lock after it (the web client's own
        queue locks excepted). */
    juce::CriticalSection lock;

    /** The manager's web client; the browser pages listen to it and read its lastSearch. */
    API_Adaptor apiAdaptor;

    /** The search page's results; not part of the library and not saved. */
    juce::ValueTree searchResults { ID::searchResults };

private:
    /** Announces the load from the message thread, when listeners added after construction exist. */
    void handleAsyncUpdate() override { sendChangeMessage(); }
    juce::ValueTree productChild (juce::ValueTree& parent, const juce::String& productName);
    /** The entry of that path in the parent, appended when missing (under the lock). */
    static juce::ValueTree audioEntryFor (juce::ValueTree parent, const juce::Identifier& type, const juce::String& path);
    /** The pack of that name (or its display form), named in display form; the service is
        asked once per run about a pack without an id. */
    juce::ValueTree findOrAddPack (juce::ValueTree parent, const juce::String& packName,
                                   const std::function<void()>& askService);
    void mergePackInfo (juce::ValueTree parent, const juce::ValueTree& info);
    void handleAnswer (const API_Adaptor::Response& answer);
    void installArchiveAnswer (const API_Adaptor::Response& answer);
    void installQueuedArchives (SignalledWorker& worker);
    void addPaths (const juce::ValueTree& tree);
    void stopWorkers();
    void saveLibrary();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { markChanged (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { markChanged (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { markChanged (parent); }
    /** Marks the content file the changed tree lies in; the reader's own changes do not count. */
    void markChanged (const juce::ValueTree& changed);
    void markChanged (int fileIndex) noexcept
    {
        if (fileIndex >= 0)
            changedFiles |= 1u << fileIndex;
    }
    /** The untold notices the folder list keeps: those of this run still not shown. */
    juce::StringArray untoldNotices() const;

    std::unique_ptr<PackDownloader> packDownloader;
    std::unique_ptr<SignalledWorker> packInstallWorker;  // "Pack Installer": downloaded archives, one at a time
    juce::CriticalSection archivesLock;                   // guards archivesToInstall only
    juce::Array<juce::File> archivesToInstall;
    bool stagingTidied = false;                           // the installer's thread only
    juce::StringArray pathList;
    juce::ValueTree library { ID::Library };
    juce::ValueTree samples { ID::Samples };
    juce::ValueTree tracks { ID::Tracks };
    juce::ValueTree presets { ID::Presets };
    juce::ValueTree packs { ID::Packs };
    juce::ValueTree audioPacks { ID::AudioPacks };
    std::unique_ptr<LibraryReader> libraryReader;
    /** The reader's thread, published by start() (on whichever thread starts the jobs: a host's
        own thread for a plug-in) for markChanged, called on the message thread and the reader's,
        to tell the reader's own changes; cleared before the reader goes. */
    std::atomic<const juce::Thread*> readerThread { nullptr };
    std::atomic<bool> isLoaded { false };
    juce::WaitableEvent loadedEvent { true };
    juce::AudioFormatManager formatManager;
    std::unique_ptr<AudioScanner> audioScanner;
    std::atomic<bool> started { false };
    /** The folder list's bit among the changed files. */
    static constexpr int settingsFileIndex = 5;
    /** One bit per content file (in contentFileNames' order), then one for the folder list. */
    std::atomic<juce::uint32> changedFiles { 0 };
    /** Library files that failed to read, by name, and where each is kept when the library
        writes its own: moved aside, never overwritten in place (under the lock). */
    juce::StringPairArray unreadableFiles;
    bool pathListUnreadable = false;
    bool pathListRead = false;
    /** Notices about the library the user is to see, and those the folder list kept from an
        earlier run because they were not shown then (under the lock). */
    juce::StringArray notices, noticesKept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
