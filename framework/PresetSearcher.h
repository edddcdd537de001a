#pragma once

#include "framework/InternalPlugin.h"

/** The master processor's "Preset Searching" worker and its 400 ms timer.

    On request it scans the preset folders into the preset-name list; in the master it also
    builds the library's index of preset entries once, completing entries from their files and
    cleaning the index. The worker only touches files and its own trees: every change to a
    tree that the processor, the library or the browser share is made on the message thread. */
class InternalPlugin::PresetSearcher : public juce::Thread,
                                       private juce::Timer
{
public:
    enum Mode
    {
        scanMode = 1,
        indexMode = 2,
        scannedMode = 3
    };

    explicit PresetSearcher (InternalPlugin& owner);
    ~PresetSearcher() override;

    /** Asks the thread to finish and waits until it has (within a preset file's read). */
    void stop();

    /** Starts the timer that scans the preset files and then builds the index, once the
        processor is the master: a timer started with the processor could tick before the
        host's thread made it the master (a loaded machine), see an inner processor and stop
        for good, leaving program changes nothing to step through. */
    void startWatching();

    /** Runs a scan of the preset files when the thread is idle; false when it was busy. */
    bool requestScan();

    bool isIndexBuilt() const noexcept { return indexBuilt.load(); }
    int getMode() const noexcept { return mode.load(); }
    /** False once the timer has stopped for good (inner processors, or the index is built). */
    bool isTicking() const { return isTimerRunning(); }

    void run() override;

    static constexpr int timerIntervalMs = 400;

private:
    /** One entry to be completed from its file, read on the worker. */
    struct FileFill
    {
        juce::String name;
        juce::ValueTree fileTree;
    };

    void timerCallback() override;
    void scanPresetFiles();
    void scanPresetFolder (const juce::File& folder, juce::StringArray& found);
    void indexLibraryPresets();
    void applyIndex (std::vector<FileFill> fills);
    /** Message thread: the processor's entries from now on are the library's. */
    static void adoptLibraryTree (InternalPlugin& owner, juce::ValueTree libraryTree);

    juce::WeakReference<InternalPlugin> processor;
    juce::String processorName;  // set on the message thread before each run
    std::shared_ptr<MySharedData> sharedData;
    std::atomic<int> mode { 0 };
    std::atomic<bool> indexBuilt { false };
    bool scanned = false;  // message thread
    /** Names of the library entries to complete, copied on the message thread. */
    juce::StringArray entriesWithoutId;
};
