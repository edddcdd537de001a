#include "CustomPluginScanner.h"

#include "framework/PropertyIds.h"
#include "framework/Utf8Text.h"
#include "framework/XmlReader.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    // Files under /proc report a size of 0, so they are read as streams, not by their size. A
    // process that ends while its file is read makes the read fail, and the standard library
    // throws then: such a process is gone and reads as empty.
    std::string readProcFile (int pid, const char* name)
    {
        try
        {
            std::ifstream file ("/proc/" + std::to_string (pid) + "/" + name, std::ios::binary);
            return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
        }
        catch (const std::exception&)
        {
            return {};
        }
    }

    int parentOf (int pid)
    {
        const juce::String stat (readProcFile (pid, "stat"));
        // The command name in brackets may hold spaces: the fields we want follow the last ')'.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        return fields.size() > 1 ? fields[1].getIntValue() : 0;
    }

    /** The processes this process has started and not yet reaped. */
    std::vector<int> childProcesses()
    {
        std::vector<int> children;
        const auto self = (int) getpid();
        std::error_code error; // processes come and go while the listing is read: never throw
        for (std::filesystem::directory_iterator it ("/proc", error), end; ! error && it != end; it.increment (error))
        {
            const auto pid = std::atoi (it->path().filename().c_str());
            if (pid > 0 && parentOf (pid) == self)
                children.push_back (pid);
        }
        return children;
    }

    /** The child that was not there before the worker was started: it exists as soon as the
        worker has been forked, whether or not it has started the program yet. */
    int findNewChild (const std::vector<int>& before)
    {
        for (int pid : childProcesses())
            if (std::find (before.begin(), before.end(), pid) == before.end())
                return pid;
        return 0;
    }

    /** Waits up to the grace period for the worker to end by itself, then kills it; either
        way the process is reaped, so no zombie or orphan outlives the scan. */
    void reapWorker (int pid, int graceMs)
    {
        if (pid <= 0)
            return;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) graceMs;
        int status = 0;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const auto result = waitpid (pid, &status, WNOHANG);
            if (result == pid || result < 0)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    juce::MemoryBlock makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
    {
        juce::MemoryOutputStream stream;
        stream.writeString (formatName);
        stream.writeString (fileOrIdentifier);
        return stream.getMemoryBlock();
    }
}

//==============================================================================
class CustomPluginScanner::Superprocess : public juce::ChildProcessCoordinator
{
public:
    explicit Superprocess (CustomPluginScanner& ownerToUse) : owner (ownerToUse) {}

    ~Superprocess() override { killWorkerProcess(); }

    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        if (Utf8Text::fromBytes (bytes, block.getSize()) == scannerReadyMessage)
        {
            const std::lock_guard<std::mutex> lock (owner.mutex);
            owner.workerReady = true;
            owner.condition.notify_all();
            return;
        }

        juce::String error;
        auto xml = XmlReader::parse (bytes, block.getSize(), error);
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply = std::move (xml);
        owner.gotResponse = true;
        owner.condition.notify_all();
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply.reset();
        owner.gotResponse = true;
        owner.connectionLost = true;
        owner.condition.notify_all();
    }

private:
    CustomPluginScanner& owner;
};

//==============================================================================
CustomPluginScanner::CustomPluginScanner()
    : workerProgram (juce::File::getSpecialLocation (juce::File::currentExecutableFile))
{
}

CustomPluginScanner::CustomPluginScanner (const juce::File& workerExecutable)
    : workerProgram (workerExecutable), forceOutOfProcess (true)
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    endWorker();
}

bool CustomPluginScanner::scansOutOfProcess() const
{
    return forceOutOfProcess || juce::JUCEApplicationBase::isStandaloneApp();
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! scansOutOfProcess())
    {
        endWorker();
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    // A worker that could not connect is started once more before the file counts as failed.
    if (superprocess == nullptr && ! startWorker() && ! startWorker())
        return false;

    // The answer is cleared before the request goes out, not after: a quick worker can answer
    // before this thread runs again, and that answer must not be wiped.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gotResponse = false;
        reply.reset();
    }
    if (! superprocess->sendMessageToWorker (makeScanRequest (format.getName(), fileOrIdentifier)))
    {
        endWorker();
        return false;
    }

    switch (waitForReply())
    {
        case WaitResult::cancelled:
            endWorker();
            return true;
        case WaitResult::lost:
            endWorker();
            return false;
        case WaitResult::timedOut:
            endWorker (0); // stuck in the plug-in: no point waiting for it to quit
            return false;
        case WaitResult::answered:
            break;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    if (reply == nullptr || ! reply->hasTagName (ID::LIST))
        return false; // an answer we cannot read says nothing about the file: count it as failed

    addDescriptionsFromReply (reply.get(), result);
    return true;
}

bool CustomPluginScanner::startWorker()
{
    superprocess = std::make_unique<Superprocess> (*this);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        connectionLost = workerReady = false;
    }

    const auto childrenBefore = childProcesses();
    const bool launched = superprocess->launchWorkerProcess (workerProgram, scannerCommandLineId, 0, 0);
    workerPid = findNewChild (childrenBefore);
    if (! launched)
    {
        endWorker (0);
        return false;
    }

    // Requests go out only once the worker has said it is connected: a busy machine can start
    // the worker before, or long after, the coordinator's pipe exists.
    if (! waitUntilWorkerIsReady())
    {
        endWorker (0);
        return false;
    }
    return true;
}

bool CustomPluginScanner::waitUntilWorkerIsReady()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto start = std::chrono::steady_clock::now();
    while (! workerReady)
    {
        if (connectionLost || shouldExit() || hasWorkerExited()
            || std::chrono::steady_clock::now() - start > std::chrono::milliseconds (workerStartTimeoutMs))
            return false;
        condition.wait_for (lock, std::chrono::milliseconds (50));
    }
    return true;
}

void CustomPluginScanner::endWorker (int graceMs)
{
    // Deleting the coordinator tells the worker to quit; a worker that is stuck is killed.
    superprocess.reset();
    reapWorker (workerPid, graceMs);
    workerPid = 0;
}

CustomPluginScanner::WaitResult CustomPluginScanner::waitForReply()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto start = std::chrono::steady_clock::now();
    while (! gotResponse)
    {
        if (shouldExit())
            return WaitResult::cancelled;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds (scanTimeoutMs))
            return WaitResult::timedOut;
        // A crashed worker is seen here at once; the connection would only notice it when its
        // pings stop, seconds later.
        if (hasWorkerExited())
            return WaitResult::lost;
        condition.wait_for (lock, std::chrono::milliseconds (50));
    }
    return connectionLost ? WaitResult::lost : WaitResult::answered;
}

bool CustomPluginScanner::hasWorkerExited()
{
    int status = 0;
    if (workerPid <= 0 || waitpid (workerPid, &status, WNOHANG) != workerPid)
        return false;
    workerPid = 0; // reaped
    return true;
}

void CustomPluginScanner::addDescriptionsFromReply (const juce::XmlElement* replyList,
                                                    juce::OwnedArray<juce::PluginDescription>& result)
{
    for (auto* child : replyList->getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();
        if (description->loadFromXml (*child))
            result.add (description.release());
    }
}

void CustomPluginScanner::scanFinished()
{
    endWorker();
}

void deleteStaticObjectList()
{
    // Nothing registers static objects with the scanning code, so there is nothing to delete.
}
