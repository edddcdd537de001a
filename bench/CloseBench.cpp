#include "BenchSupport.h"
#include "engines/GlitchProcessor.h"
#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/PackInstaller.h"
#include "tests/support/LargeLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

/*  What the product's background jobs cost a host, met as a host meets them: on a thread of the
    host's own, the product's processor is made, prepared and closed, each making and closing
    under JUCE's message-manager lock as its VST3 wrapper takes it, while the message thread
    runs its loop. Per job and per sample: an instance is made and prepared (which starts the
    jobs), then while the job is at work (at a random point of it) a second instance is made and
    closed, then the first is closed: the last instance, so the shared data, its library and
    every job go with it. Three figures:
    - close: how long closing the last instance holds the host's thread;
    - make: how long making the second instance holds it (the message-manager lock included);
    - stall: the longest a call posted to the message thread waited while the job ran
      (bench::MessageThreadProbe), as it is and less the message thread's own wait for a core.
    A close or a make counts only when its job was still at work as it began. Before the
    samples, two runs per job keep the probe on from the job's start to its end, and give the
    job's length: each sample then meets the job at a random point of that span.
    Jobs:
    - NoJob: never prepared (a host's scan), nothing started;
    - Prepared: prepared, its jobs done (an empty library read): nothing at work;
    - LibraryRead: the library reads a clip-pack index of 40,000 packs (19 MB);
    - StartUpUnpack: the start-up unpacker works on an archive of 9,990 presets;
    - PluginListRead: the plug-in list of 8,000 entries (3.6 MB) is read and taken in;
    - PackInstall: a pack archive of 9,990 presets that an earlier run left waiting is installed;
    - AudioScan: the audio scanner indexes 2,000 clips;
    - LibraryLoaded / LibraryChanged: that index read whole and left as it was / changed (it is
      written after the close): nothing at work.
    Each idle and beside 16 busy loops (two per core of an 8-core machine). The counters, and a
    line printed per case, give the median, the 95th percentile and the longest in ms.
    SHARDLOOM_CLOSE_SAMPLES sets the samples per case (20). */

namespace
{
enum class Job { none, prepared, libraryRead, startUpUnpack, pluginListRead, packInstall, audioScan, libraryLoaded, libraryChanged };

struct JobCase
{
    const char* name;
    Job job;
};

constexpr int clipsToScan = 2000;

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


/** A clip of a tenth of a second (8-bit mono WAV at 8 kHz). */
const juce::MemoryBlock& clipBytes()
{
    static const auto bytes = []
    {
        juce::MemoryBlock block;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                              8000.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, 800);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        writer.reset();  // the header is complete once the writer is gone
        return block;
    }();
    return bytes;
}

juce::File waitingPack() { return PackInstaller (userDataFolder).waitingFolder().getChildFile ("pack.zip"); }

void writeData (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** The data folder as the job finds it: empty but for what the job works on. */
void layOut (Job job)
{
    HandedOffWork::waitUntilDone();  // the last close's writes
    for (const auto& child : userDataFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        child.isDirectory() ? child.deleteRecursively() : child.deleteFile();
    switch (job)
    {
        case Job::libraryRead:
        case Job::libraryLoaded:
        case Job::libraryChanged: writeData (userLibraryFolder.getChildFile ("AudioPacks"), largeIndex()); break;
        case Job::pluginListRead: MySharedData::pluginListFile().replaceWithText (largePluginList()); break;
        case Job::startUpUnpack:  writeData (userDataFolder.getChildFile ("pack.zip"), bench::archiveOfPresets()); break;
        case Job::packInstall:    writeData (waitingPack(), bench::archiveOfPresets()); break;
        case Job::audioScan:
            for (int i = 0; i < clipsToScan; ++i)
                writeData (userDownloadsFolder.getChildFile ("Clips " + juce::String (i / 100)).getChildFile ("clip " + juce::String (i) + ".wav"),
                           clipBytes());
            break;
        case Job::none:
        case Job::prepared: break;
    }
}

bool hasWork (Job job)
{
    return job != Job::none && job != Job::prepared && job != Job::libraryLoaded && job != Job::libraryChanged;
}

/** True while the job is at work. */
bool isAtWork (Job job, MySharedData& shared)
{
    auto& library = *shared.getLibraryManager();
    switch (job)
    {
        case Job::libraryRead:    return aThreadIsNamed ("Library Reader");
        case Job::startUpUnpack:  return shared.isUnpackingArchives();
        case Job::pluginListRead: return ! shared.isPluginListRestored();
        case Job::packInstall:    return waitingPack().exists();
        case Job::audioScan:      return ! library.isLibraryLoaded() || library.isScanningAudio();
        default:                  return true;
    }
}

/** Waits on the host's thread until the job's state is there (a hang guard of minutes). */
void waitFor (const std::function<bool()>& condition)
{
    const auto guard = juce::Time::getMillisecondCounterHiRes() + 300000.0;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < guard)
        juce::Thread::sleep (1);
}

/** One sample, on the host's thread: make and prepare an instance, meet the job with a second
    instance made and closed, then close the first. Negative figures: the job had ended. */
struct Sample
{
    double makeMs = -1.0, closeMs = -1.0;
};

std::unique_ptr<GlitchProcessor> makeInstance()
{
    const juce::MessageManagerLock mm;
    auto product = std::make_unique<GlitchProcessor>();
    product->setAsMasterProcessor (true);
    return product;
}

void closeInstance (std::unique_ptr<GlitchProcessor>& product)
{
    const juce::MessageManagerLock mm;
    product.reset();
}

double timed (const std::function<void()>& step)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    step();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

/** Meets the job at `meetAfterMs` from its start, or (when negative) once it is over; returns
    how long after its start that was. */
double meetTheJob (const JobCase& c, double meetAfterMs, bench::MessageThreadProbe& probe, Sample& sample)
{
    auto first = makeInstance();
    auto& shared = first->getSharedData();
    auto* library = shared.getLibraryManager();
    if (c.job != Job::none)
        first->prepareToPlay (48000.0, 512);

    if (c.job == Job::prepared || c.job == Job::libraryLoaded || c.job == Job::libraryChanged)
        waitFor ([&] { return library->isLibraryLoaded() && shared.isPluginListRestored() && ! library->isScanningAudio(); });
    if (c.job == Job::libraryChanged)
    {
        const juce::MessageManagerLock mm;
        library->updateClipPack (juce::ValueTree ("response", { { "id", 7 }, { "name", "Bought Today" } }));
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    probe.start();
    if (meetAfterMs < 0.0)
        waitFor ([&] { return ! isAtWork (c.job, shared); });
    else
        juce::Thread::sleep ((int) meetAfterMs);
    probe.stop();
    const auto metAfterMs = juce::Time::getMillisecondCounterHiRes() - started;

    const bool atWorkForTheMake = isAtWork (c.job, shared);
    std::unique_ptr<GlitchProcessor> second;
    const auto makeMs = timed ([&] { second = makeInstance(); });
    if (atWorkForTheMake)
        sample.makeMs = makeMs;
    second->prepareToPlay (48000.0, 512);
    closeInstance (second);

    const bool atWorkForTheClose = isAtWork (c.job, shared);
    const auto closeMs = timed ([&] { closeInstance (first); });
    if (atWorkForTheClose)
        sample.closeMs = closeMs;
    return metAfterMs;
}

struct Figures
{
    std::vector<double> makes, closes;
};

void report (benchmark::State& state, const std::string& name, const Figures& figures, const bench::MessageThreadProbe& probe)
{
    const auto line = [] (const std::vector<double>& ms)
    {
        if (ms.empty())
            return juce::String ("none");
        return juce::String (ms.size()) + ", median " + juce::String (bench::percentile (ms, 0.5), 1) + " / p95 "
               + juce::String (bench::percentile (ms, 0.95), 1) + " / longest " + juce::String (bench::percentile (ms, 1.0), 1) + " ms";
    };
    for (const auto& [prefix, ms] : { std::pair { "close", &figures.closes }, std::pair { "make", &figures.makes } })
    {
        if (ms->empty())
            continue;
        state.counters[std::string (prefix) + "_p50_ms"] = bench::percentile (*ms, 0.5);
        state.counters[std::string (prefix) + "_p95_ms"] = bench::percentile (*ms, 0.95);
        state.counters[std::string (prefix) + "_max_ms"] = bench::percentile (*ms, 1.0);
    }
    state.counters["stall_max_ms"] = probe.longestMs();
    state.counters["stall_own_max_ms"] = probe.longestBeyondLoadMs();
    std::printf ("%s: closes %s; makes %s; message thread: a posted call waited at most %.1f ms, %.1f ms beyond its wait for a core\n",
                 name.c_str(), line (figures.closes).toRawUTF8(), line (figures.makes).toRawUTF8(), probe.longestMs(),
                 probe.longestBeyondLoadMs());
    std::fflush (stdout);
}

void meetJobs (benchmark::State& state, const std::string& name, const JobCase& c, int busyLoops)
{
    juce::ScopedJuceInitialiser_GUI juce;
    largeIndex();
    largePluginList();
    bench::archiveOfPresets();
    clipBytes();

    Figures figures;
    bench::MessageThreadProbe probe;
    {
        const bench::BusyLoops busy (busyLoops);
        for (auto _ : state)
        {
            // The host's thread meets the jobs while this (the message) thread runs its loop.
            std::atomic<bool> done { false };
            std::thread host ([&]
            {
                juce::Random random (42);
                const auto wanted = samplesPerCase();
                // The job's length, from two runs met once it is over: the samples meet it
                // anywhere in that span, from its first moments to its last.
                double jobMs = 200.0;
                for (int whole = 0; whole < 2 && hasWork (c.job); ++whole)
                {
                    layOut (c.job);
                    Sample ignored;
                    const auto lasted = meetTheJob (c, -1.0, probe, ignored);
                    jobMs = whole == 0 ? lasted : juce::jmin (jobMs, lasted);
                }
                int tries = 0;
                while (((int) figures.closes.size() < wanted || (int) figures.makes.size() < wanted) && tries++ < 10 * wanted)
                {
                    layOut (c.job);
                    Sample sample;
                    meetTheJob (c, random.nextDouble() * jobMs, probe, sample);
                    if (sample.closeMs >= 0.0 && (int) figures.closes.size() < wanted)
                        figures.closes.push_back (sample.closeMs);
                    if (sample.makeMs >= 0.0 && (int) figures.makes.size() < wanted)
                        figures.makes.push_back (sample.makeMs);
                }
                done = true;
            });
            while (! done.load())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            host.join();
        }
    }
    HandedOffWork::waitUntilDone();
    layOut (Job::none);
    if (figures.closes.empty())
    {
        state.SkipWithError ("the job had always ended before the close");
        return;
    }
    report (state, name, figures, probe);
}

const bool registered = []
{
    static const JobCase cases[] { { "NoJob", Job::none },           { "Prepared", Job::prepared },
                                   { "LibraryRead", Job::libraryRead }, { "StartUpUnpack", Job::startUpUnpack },
                                   { "PluginListRead", Job::pluginListRead }, { "PackInstall", Job::packInstall },
                                   { "AudioScan", Job::audioScan },    { "LibraryLoaded", Job::libraryLoaded },
                                   { "LibraryChanged", Job::libraryChanged } };
    for (const auto& c : cases)
        for (const int busy : { 0, 16 })
        {
            const auto fullName = std::string ("Close/") + c.name + (busy > 0 ? "/16 busy loops" : "/idle");
            benchmark::RegisterBenchmark (fullName.c_str(), [fullName, &c, busy] (benchmark::State& s) { meetJobs (s, fullName, c, busy); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
        }
    return true;
}();
} // namespace
