#include "TestSupport.h"

#include "standalone/CustomPluginScanner.h"
#include "standalone/PluginScannerWorker.h"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
const juce::File standaloneProgram { SHARDLOOM_STANDALONE_PROGRAM };

juce::File builtShardloomBundle()
{
    return juce::File (SHARDLOOM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

/** A .vst3 bundle in the folder holding a copy of the given module (or no module at all). */
juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::File& module)
{
    const auto bundle = folder.getChildFile (name + ".vst3");
    const auto binaryFolder = bundle.getChildFile ("Contents/x86_64-linux");
    binaryFolder.createDirectory();
    if (module.existsAsFile())
        module.copyFileTo (binaryFolder.getChildFile (name + ".so"));
    return bundle;
}

/** Every process whose parent is this test process, zombies included. */
juce::Array<int> childProcesses()
{
    juce::Array<int> children;
    const auto self = (int) ::getpid();
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto pid = std::atoi (entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        // /proc files report a size of 0: read them as streams. A process that ends while it is
        // read (other programs' come and go) makes the read throw: it is no child of ours.
        juce::String stat;
        try
        {
            std::ifstream statFile (entry.path() / "stat");
            stat = std::string { std::istreambuf_iterator<char> (statFile), std::istreambuf_iterator<char>() };
        }
        catch (const std::exception&)
        {
            continue;
        }
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() > 1 && fields[1].getIntValue() == self)
            children.add (pid);
    }
    return children;
}

/** The children among them that were not there before: what an earlier test of the same
    process left is not this test's (JUCE leaves a `gsettings` child unreaped once it has looked
    up the display's scale). */
juce::Array<int> childProcessesSince (const juce::Array<int>& before)
{
    auto children = childProcesses();
    children.removeValuesIn (before);
    return children;
}

/** Names and sizes of every file under the data folders the program would write to. */
juce::StringArray dataFolderListing()
{
    juce::StringArray listing;
    for (const auto* variable : { "SHARDLOOM_USER_DATA", "SHARDLOOM_SHARED_DATA", "XDG_CONFIG_HOME" })
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (std::getenv (variable)), true))
            listing.add (entry.getFile().getFullPathName() + " " + juce::String (entry.getFileSize()));
    listing.sort (false);
    return listing;
}

class PluginScannerTest : public ::testing::Test
{
protected:
    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle, bool& scanned)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        scanned = scanner.findPluginTypesFor (vst3, found, bundle.getFullPathName());
        return found;
    }

    juce::Array<int> newChildProcesses() const { return childProcessesSince (earlierChildren); }

    const juce::Array<int> earlierChildren = childProcesses();
    testsupport::ScopedTempFolder folder;
    juce::VST3PluginFormat vst3;
    CustomPluginScanner scanner { standaloneProgram };
};
} // namespace

TEST_F (PluginScannerTest, AWorkerFindsShardloomWithItsNameMakerAndCategory)
{
    const auto bundle = makeBundle (folder.get(), "ShardloomCopy",
                                    builtShardloomBundle().getChildFile ("Contents/x86_64-linux/Shardloom.so"));

    bool scanned = false;
    const auto found = scan (bundle, scanned);
    const auto worker = scanner.getWorkerProcessId();

    ASSERT_TRUE (scanned);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Shardloom");
    EXPECT_EQ (found[0]->manufacturerName, "Corvath Software");
    EXPECT_TRUE (found[0]->category.contains ("Fx"));
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    EXPECT_GT (worker, 0);
    EXPECT_TRUE (newChildProcesses().contains (worker)); // one worker serves the whole scan

    scanner.scanFinished();
    EXPECT_TRUE (newChildProcesses().isEmpty());
}

TEST_F (PluginScannerTest, AModuleThatCrashesFailsOnlyItsOwnFileAndTheNextFileGetsANewWorker)
{
    const auto crashing = makeBundle (folder.get(), "Crashing", juce::File (SHARDLOOM_ABORTING_MODULE));
    const auto healthy = makeBundle (folder.get(), "Healthy",
                                     builtShardloomBundle().getChildFile ("Contents/x86_64-linux/Shardloom.so"));

    bool scanned = true;
    EXPECT_TRUE (scan (crashing, scanned).isEmpty());
    EXPECT_FALSE (scanned);
    EXPECT_TRUE (newChildProcesses().isEmpty()); // the crashed worker has been reaped

    const auto found = scan (healthy, scanned);
    EXPECT_TRUE (scanned);
    EXPECT_EQ (found.size(), 1);
    scanner.scanFinished();
}

TEST_F (PluginScannerTest, AModuleThatHangsIsKilledAfterTheTimeOutAndNoWorkerIsLeft)
{
    const auto hanging = makeBundle (folder.get(), "Hanging", juce::File (SHARDLOOM_HANGING_MODULE));
    scanner.setScanTimeoutMs (1500);

    bool scanned = true;
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (scan (hanging, scanned).isEmpty());
    EXPECT_FALSE (scanned);
    // Killed once the time-out given has passed, long before the default 30 s. A loaded machine
    // may take seconds to start the worker before its time-out begins.
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_GE (elapsed, 1500u);
    EXPECT_LT (elapsed, 20000u);
    EXPECT_TRUE (newChildProcesses().isEmpty());
}

TEST_F (PluginScannerTest, ABundleWithoutAModuleIsScannedAndHoldsNothingAndTheWorkerWritesNoDataFile)
{
    // The worker is the standalone program: it must start nothing but the scan (no shared data,
    // no settings, no library). What a scanned plug-in does inside it is that plug-in's affair.
    const auto before = dataFolderListing();
    const auto empty = makeBundle (folder.get(), "Empty", {});
    bool scanned = false;
    EXPECT_TRUE (scan (empty, scanned).isEmpty());
    EXPECT_TRUE (scanned);
    scanner.scanFinished();
    EXPECT_TRUE (newChildProcesses().isEmpty());
    EXPECT_EQ (dataFolderListing().joinIntoString ("\n"), before.joinIntoString ("\n"));
}

TEST_F (PluginScannerTest, AWorkerEndsWhenItsCoordinatorIsDestroyedMidScan)
{
    const auto bundle = makeBundle (folder.get(), "Empty", {});
    int worker = 0;
    {
        CustomPluginScanner shortLived { standaloneProgram };
        juce::OwnedArray<juce::PluginDescription> found;
        ASSERT_TRUE (shortLived.findPluginTypesFor (vst3, found, bundle.getFullPathName()));
        worker = shortLived.getWorkerProcessId();
        ASSERT_GT (worker, 0);
    }
    EXPECT_FALSE (newChildProcesses().contains (worker));
    EXPECT_NE (::kill (worker, 0), 0); // gone, not left as a zombie
}

TEST (PluginScannerInProcess, WithoutAnApplicationObjectFilesAreScannedHereAndNoWorkerStarts)
{
    const auto earlierChildren = childProcesses();
    testsupport::ScopedTempFolder folder;
    const auto bundle = makeBundle (folder.get(), "Empty", {});
    CustomPluginScanner scanner;
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (scanner.findPluginTypesFor (vst3, found, bundle.getFullPathName()));
    EXPECT_EQ (scanner.getWorkerProcessId(), 0);
    EXPECT_TRUE (childProcessesSince (earlierChildren).isEmpty());
}

TEST (PluginScannerWorkerSide, ACommandLineWithoutTheScannerIdentifierCreatesNoWorker)
{
    EXPECT_FALSE (startScannerWorkerIfRequested (""));
    EXPECT_FALSE (startScannerWorkerIfRequested ("--something-else:p1234"));
}

TEST (PluginScannerWorkerSide, AnswersListTheTypesFoundAndAnUnknownFormatGivesAnEmptyList)
{
    PluginScannerWorker worker;
    const auto shardloom = worker.scan ("VST3", builtShardloomBundle().getFullPathName());
    ASSERT_NE (shardloom, nullptr);
    EXPECT_TRUE (shardloom->hasTagName ("LIST"));
    EXPECT_EQ (shardloom->getNumChildElements(), 1);

    const auto unknown = worker.scan ("NoSuchFormat", builtShardloomBundle().getFullPathName());
    ASSERT_NE (unknown, nullptr);
    EXPECT_TRUE (unknown->hasTagName ("LIST"));
    EXPECT_EQ (unknown->getNumChildElements(), 0);
}

TEST (CallSync, RunsOnTheMessageThreadAndWaitsForIt)
{
    bool ranOnMessageThread = false;
    EXPECT_TRUE (callSync ([&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); }));
    EXPECT_TRUE (ranOnMessageThread);

    std::atomic<bool> fromThread { false }, finished { false };
    std::thread caller ([&]
    {
        callSync ([&] { fromThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        finished = true;
    });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return finished.load(); }));
    caller.join();
    EXPECT_TRUE (fromThread);
}
