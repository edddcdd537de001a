#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <condition_variable>
#include <memory>
#include <mutex>

/** The identifier on the command line that makes the standalone program a scanner worker. */
inline constexpr const char* scannerCommandLineId = "ZvScanner";

/** What a worker sends its coordinator once it is connected and can take requests. */
inline constexpr const char* scannerReadyMessage = "ZvScannerReady";

/** The known-plug-in list's scanner. In the standalone program every file is scanned by a
    worker process (the program itself, started with the scanner's identifier), so a plug-in
    that crashes or hangs while it loads fails only its own file. In the plug-ins there is no
    application object and files are scanned in the host's process.

    A worker that neither answers nor dies within the scan time-out is killed; every worker
    this scanner started is reaped before the scanner lets go of it. */
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    CustomPluginScanner();

    /** Scans out of process with the given worker program even where there is no application
        object (the test suite uses the built standalone program this way). */
    explicit CustomPluginScanner (const juce::File& workerExecutable);

    ~CustomPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    void scanFinished() override;

    /** How long one file may take in the worker before the worker is killed. */
    void setScanTimeoutMs (int milliseconds) noexcept { scanTimeoutMs = milliseconds; }

    /** The process id of the running worker, or 0 (for tests and diagnostics). */
    int getWorkerProcessId() const noexcept { return workerPid; }

    class Superprocess;

private:
    enum class WaitResult { answered, lost, cancelled, timedOut };

    bool scansOutOfProcess() const;
    bool startWorker();
    bool waitUntilWorkerIsReady();
    void endWorker (int graceMs = 2000);
    WaitResult waitForReply();
    bool hasWorkerExited();
    static void addDescriptionsFromReply (const juce::XmlElement* reply,
                                          juce::OwnedArray<juce::PluginDescription>& result);

    juce::File workerProgram;
    bool forceOutOfProcess = false;
    int scanTimeoutMs = 30000;
    int workerStartTimeoutMs = 10000;
    int workerPid = 0;

    std::unique_ptr<Superprocess> superprocess;
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<juce::XmlElement> reply;
    bool gotResponse = false;
    bool workerReady = false;
    bool connectionLost = false;

    JUCE_DECLARE_NON_COPYABLE (CustomPluginScanner)
};

/** Deletes the objects that the scanning code keeps in its static list, last first. */
void deleteStaticObjectList();
