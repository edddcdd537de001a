#include "BenchSupport.h"
#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

/*  What a close costs the thread that closes (a host's, waiting in the instance's destructor)
    while the start-up unpacker is at work, in ms per close:
    - Archive/Stop/...: the unpacker alone, on a thread of its own, working on an archive of
      9,990 presets (about 24 MB): the time from asking its thread to exit until it has, at
      points spread over the whole job, staging and placing alike. This is all a close waits
      for the job.
    - Archive/Close/unpacking...: the shared data made with that archive in the data folder,
      and dropped once the unpacker has got to a point of its job (spread as above): the whole
      close, the settings and the library written as ever.
    - Archive/Close/no job...: the same close with no archive, for comparison.
    Each idle and beside 8 busy loops (every core busy). The counters give the 50th and 95th
    percentiles and the longest close; the data folder is emptied between closes, outside the
    timing. The data folders are the temporary ones the benchmark program sets up
    (ModulatorBench.cpp). */

namespace
{
using bench::presetsInTheArchive;

void emptyDataFolder()
{
    for (const auto& child : userDataFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        child.isDirectory() ? child.deleteRecursively() : child.deleteFile();
}

/** Where the close comes: spread over the whole job (a staged and a placed step per preset). */
int stepToStopAt (size_t sample)
{
    return (int) (std::fmod (0.02 + 0.618034 * (double) sample, 0.96) * 2 * presetsInTheArchive);
}

void percentiles (benchmark::State& state, const std::vector<double>& ms)
{
    state.counters["p50 ms"] = bench::percentile (ms, 0.5);
    state.counters["p95 ms"] = bench::percentile (ms, 0.95);
    state.counters["max ms"] = bench::percentile (ms, 1.0);
}

/** The start-up unpacker's job on a thread of its own, as the shared data runs it. */
class UnpackerThread final : public juce::Thread
{
public:
    UnpackerThread (const juce::File& target, const juce::File& archiveToUnpack, std::atomic<int>& stepsTaken)
        : juce::Thread ("Unpacking archives"), unpacker (target, {}), archive (archiveToUnpack)
    {
        unpacker.onlyInto (MySharedData::archiveContentFolders())
            .whenEachEntry ([&stepsTaken] (ArchiveUnpacker::Step, int) { ++stepsTaken; });
    }
    void run() override { unpacker.unpack (archive); }

private:
    ArchiveUnpacker unpacker;
    juce::File archive;
};

void stopWhileUnpacking (benchmark::State& state, int busyLoops)
{
    const bench::BusyLoops loops (busyLoops);
    const auto target = userDataFolder.getChildFile ("stop");
    const auto archive = userDataFolder.getChildFile ("pack.zip");
    std::vector<double> stopMs;
    for (auto _ : state)
    {
        emptyDataFolder();
        target.createDirectory();
        archive.replaceWithData (bench::archiveOfPresets().getData(), bench::archiveOfPresets().getSize());
        std::atomic<int> steps { 0 };
        UnpackerThread job (target, archive, steps);
        job.startThread();
        const int stopAt = stepToStopAt (stopMs.size());
        while (steps.load() < stopAt && job.isThreadRunning())
            juce::Thread::sleep (1);

        const auto asked = juce::Time::getMillisecondCounterHiRes();
        job.signalThreadShouldExit();
        job.waitForThreadToExit (-1);
        const auto ms = juce::Time::getMillisecondCounterHiRes() - asked;
        state.SetIterationTime (ms / 1000.0);
        stopMs.push_back (ms);
    }
    emptyDataFolder();
    percentiles (state, stopMs);
}

void closeWhileUnpacking (benchmark::State& state, bool withJob, int busyLoops)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bench::BusyLoops loops (busyLoops);
    std::atomic<int> steps { 0 };  // entries staged and placed
    MySharedData::watchStartUpArchives ([&steps] (ArchiveUnpacker::Step, int) { ++steps; });

    std::vector<double> closeMs;
    for (auto _ : state)
    {
        emptyDataFolder();
        if (withJob)
            userDataFolder.getChildFile ("pack.zip").replaceWithData (bench::archiveOfPresets().getData(), bench::archiveOfPresets().getSize());
        const int closeAt = withJob ? stepToStopAt (closeMs.size()) : 0;
        steps = 0;

        auto shared = MySharedData::getInstance();
        shared->startJobs();  // as a host that prepares the instance
        while (steps.load() < closeAt && shared->isUnpackingArchives())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        shared.reset();
        const auto ms = juce::Time::getMillisecondCounterHiRes() - closing;
        state.SetIterationTime (ms / 1000.0);
        closeMs.push_back (ms);
        HandedOffWork::waitUntilDone();  // what the close handed off is written before the folder is emptied
    }
    MySharedData::watchStartUpArchives ({});
    emptyDataFolder();

    percentiles (state, closeMs);
}

const bool registered = []
{
    for (const auto busy : { 0, 8 })
    {
        const std::string beside = busy == 0 ? "idle" : "beside 8 busy loops";
        benchmark::RegisterBenchmark (("Archive/Stop/unpacking 9990 presets/" + beside).c_str(), stopWhileUnpacking, busy)
            ->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("Archive/Close/unpacking 9990 presets/" + beside).c_str(), closeWhileUnpacking, true, busy)
            ->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("Archive/Close/no job/" + beside).c_str(), closeWhileUnpacking, false, busy)
            ->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
