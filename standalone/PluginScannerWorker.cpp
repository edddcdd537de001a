/*
 * Turns the process into a scan worker: a request arrives as two strings, callSync carries the
 * scan to the message thread, and the list goes back to the coordinator as XML text. A watchdog
 * thread runs beside this and ends the process when its parent has gone or a lost connection has
 * not led to a quit in time. The worker sits in a function-local static from a successful start
 * until stopScannerWorker deletes it.
 */
#include "PluginScannerWorker.h"

#include "framework/PropertyIds.h"
#include "standalone/CustomPluginScanner.h"
#include <chrono>
#include <future>
#include <optional>
#include <unistd.h>

bool callSync (std::function<void()> function)
{
    // Posting and then waiting here would block the very thread that has to run the posted call.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        function();
        return true;
    }

    // Shared with the posted call: the waiter can wake and return while the message thread is
    // still inside set_value(), which a promise on this stack might not outlive.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (! juce::MessageManager::callAsync ([function = std::move (function), done]
                                           {
                                               function();
                                               done->set_value();
                                           }))
        return false;

    finished.wait();
    return true;
}

//==============================================================================
PluginScannerWorker::PluginScannerWorker() : parentProcess ((int) getppid())
{
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
}

PluginScannerWorker::~PluginScannerWorker()
{
    // Set before the signal, so the woken watchdog sees it and returns; the join keeps the members
    // it reads alive until then.
    stopping = true;
    stopRequested.signal();
    if (watchdog.joinable())
        watchdog.join();
}

void PluginScannerWorker::watchCoordinator()
{
    if (! watchdog.joinable())
        watchdog = std::thread ([this] { watchForOrphaning(); });
}

void PluginScannerWorker::watchForOrphaning()
{
    using namespace std::chrono;
    std::optional<steady_clock::time_point> lostAt;

    while (! stopping)
    {
        stopRequested.wait (100);
        if (stopping)
            return;
        if (lost && ! lostAt)
            lostAt = steady_clock::now();

        // The message loop normally quits after the connection is lost; a plug-in stuck on the
        // message thread would keep the process alive, so end it here.
        const bool orphaned = (int) getppid() != parentProcess;
        // An orphan is given a new parent, so a changed parent id shows that the first one ended.
        // _Exit runs no destructors or exit handlers, which could wait for the stuck thread.
        if (orphaned || (lostAt && steady_clock::now() - *lostAt > seconds (3)))
            std::_Exit (0);
    }
}

void PluginScannerWorker::handleConnectionMade()
{
    const juce::String ready (scannerReadyMessage);
    sendMessageToCoordinator (juce::MemoryBlock (ready.toRawUTF8(), ready.getNumBytesAsUTF8()));
}

void PluginScannerWorker::handleConnectionLost()
{
    lost = true;
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->quit();
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    juce::MemoryInputStream stream (message, false);
    const auto formatName = stream.readString();
    const auto fileOrIdentifier = stream.readString();

    std::unique_ptr<juce::XmlElement> list;
    // Capturing by reference works because callSync returns true only after the scan has run; if
    // the call cannot be posted, list stays null and no answer is sent.
    callSync ([&] { list = scan (formatName, fileOrIdentifier); });

    if (list != nullptr)
    {
        const auto text = list->toString();
        sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
}

std::unique_ptr<juce::XmlElement> PluginScannerWorker::scan (const juce::String& formatName,
                                                             const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formatManager.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    // Made even when no format has that name or the file holds no type, so such a request is
    // answered with an empty list.
    auto list = std::make_unique<juce::XmlElement> (ID::LIST);
    for (auto* description : found)
        list->addChildElement (description->createXml().release());
    return list;
}

//==============================================================================
namespace
{
    std::unique_ptr<PluginScannerWorker>& processWorker()
    {
        static std::unique_ptr<PluginScannerWorker> worker;
        return worker;
    }
}

bool startScannerWorkerIfRequested (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();
    if (! worker->initialiseFromCommandLine (commandLine, scannerCommandLineId, 0))
    {
        // Started as a worker but unable to reach the coordinator: end, never go on as the
        // normal program (no window, device or data files).
        if (! commandLine.contains ("--" + juce::String (scannerCommandLineId) + ":"))
            return false;
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
        return true;
    }

    // The thread keeps the worker's address; moving the unique_ptr afterwards leaves the object
    // where it is.
    worker->watchCoordinator();
    processWorker() = std::move (worker);
    return true;
}

void stopScannerWorker()
{
    processWorker().reset();
}
