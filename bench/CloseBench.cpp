#include "BenchSupport.h"
#include "engines/GlitchProcessor.h"
#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "tests/support/LargeLibrary.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

/*  How long closing an instance holds the host's thread: the product's processor made as a host
    makes it and destroyed (the last instance, so the shared data, its library and its jobs go
    with it), timed around the destruction, with a job running at that moment or not:
    - NoJob: never prepared (a host's scan), nothing started;
    - Prepared: prepared, its jobs done (an empty library read);
    - LibraryRead: destroyed while the library reads a clip-pack index of 40,000 packs (19 MB);
    - PluginListRead: destroyed while the plug-in list of 8,000 entries (3.6 MB) is read;
    - LibraryLoaded: that index read whole and left unchanged;
    - LibraryChanged: read whole, then one clip pack described (the index is written at close).
    Each runs idle and beside 8 busy loops (one per core). A close counts only when its job was
    still running as it began (the job's thread was alive); the counters give the median, the
    95th percentile and the longest close in milliseconds, and a line per case is printed.
    SHARDLOOM_CLOSE_SAMPLES sets the closes per case (20). */

namespace
{
enum class Job { none, prepared, libraryRead, pluginListRead, libraryLoaded, libraryChanged };

int samplesPerCase()
{
    const auto* text = std::getenv ("SHARDLOOM_CLOSE_SAMPLES");
    return text != nullptr && std::atoi (text) > 0 ? std::atoi (text) : 20;
}

/** True while a thread of this process bears the name. */
bool aThreadIsNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}

const juce::MemoryBlock& largeIndex()
{
    static const auto bytes = testsupport::largeClipPackIndexBytes (40000);
    return bytes;
}

const juce::String& largePluginList()
{
    static const auto text = []
    {
        juce::XmlElement list ("KNOWNPLUGINS");
        for (int i = 0; i < 8000; ++i)
        {
            juce::PluginDescription description;
            description.name = "Synth " + juce::String (i);
            description.descriptiveName = "A synthesiser from a large collection, number " + juce::String (i);
            description.pluginFormatName = "VST3";
            description.category = "Instrument|Synth";
            description.manufacturerName = "Maker " + juce::String (i % 300);
            description.version = "1.2." + juce::String (i % 50);
            description.fileOrIdentifier = "/usr/lib/vst3/Collection/Synth" + juce::String (i) + ".vst3";
            description.uniqueId = i;
            description.deprecatedUid = i;
            description.isInstrument = true;
            description.numInputChannels = 2;
            description.numOutputChannels = 2;
            list.addChildElement (description.createXml().release());
        }
        return list.toString();
    }();
    return text;
}

/** The data folder as the case finds it: empty but for the large index or the large list. */
void layOut (Job job)
{
    HandedOffWork::waitUntilDone();  // the last close's writes
    for (const auto& child : userDataFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        child.isDirectory() ? child.deleteRecursively() : child.deleteFile();
    if (job == Job::libraryRead || job == Job::libraryLoaded || job == Job::libraryChanged)
    {
        userLibraryFolder.createDirectory();
        userLibraryFolder.getChildFile ("AudioPacks").replaceWithData (largeIndex().getData(), largeIndex().getSize());
    }
    if (job == Job::pluginListRead)
        MySharedData::pluginListFile().replaceWithText (largePluginList());
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The thread whose life shows the job is still running. */
juce::String threadOf (Job job)
{
    switch (job)
    {
        case Job::libraryRead:    return "Library Reader";
        case Job::pluginListRead: return "Plug-in List";
        default:                  return {};
    }
}

/** One close, in milliseconds; negative when the job it was to meet had ended already. */
double closeOnce (Job job, juce::Random& random)
{
    layOut (job);
    auto product = std::make_unique<GlitchProcessor>();
    product->setAsMasterProcessor (true);
    pump (10);  // a host's message loop turns while it sets the instance up

    auto& shared = product->getSharedData();
    auto* library = shared.getLibraryManager();
    if (job != Job::none)
        product->prepareToPlay (48000.0, 512);
    switch (job)
    {
        case Job::none:
            break;
        case Job::prepared:
        case Job::libraryLoaded:
        case Job::libraryChanged:
            while (! library->isLibraryLoaded() || ! shared.isPluginListRestored())
                pump (5);
            if (job == Job::libraryChanged)
                library->updateClipPack (juce::ValueTree ("response", { { "id", 7 }, { "name", "Bought Today" } }));
            break;
        case Job::libraryRead:
            juce::Thread::sleep (random.nextInt (400));  // anywhere in the read, the parse included
            break;
        case Job::pluginListRead:
            juce::Thread::sleep (random.nextInt (120));
            break;
    }

    const auto thread = threadOf (job);
    if (thread.isNotEmpty() && ! aThreadIsNamed (thread))
        return -1.0;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    product.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void closeTime (benchmark::State& state, const std::string& name, Job job, int busyLoops)
{
    juce::ScopedJuceInitialiser_GUI juce;
    largeIndex();
    largePluginList();
    juce::Random random (42);
    const auto closes = bench::sampleMilliseconds (state, samplesPerCase(), busyLoops, [&] { return closeOnce (job, random); });
    HandedOffWork::waitUntilDone();
    layOut (Job::none);
    if (closes.empty())
    {
        state.SkipWithError ("the job had always ended before the close");
        return;
    }

    bench::reportMilliseconds (state, name, closes, "closes");
}

const bool registered = []
{
    const std::pair<const char*, Job> jobs[] { { "NoJob", Job::none }, { "Prepared", Job::prepared },
                                               { "LibraryRead", Job::libraryRead }, { "PluginListRead", Job::pluginListRead },
                                               { "LibraryLoaded", Job::libraryLoaded }, { "LibraryChanged", Job::libraryChanged } };
    for (const auto& [name, job] : jobs)
        for (const int busy : { 0, 8 })
        {
            const auto fullName = std::string ("Close/") + name + (busy > 0 ? "/8 busy loops" : "/idle");
            benchmark::RegisterBenchmark (fullName.c_str(),
                                          [fullName, job = job, busy] (benchmark::State& s) { closeTime (s, fullName, job, busy); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
        }
    return true;
}();
} // namespace
