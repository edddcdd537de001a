#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/*  Shared conventions of the benchmark program. Each bench/*Bench.cpp registers its own
    benchmarks (benchmark::RegisterBenchmark or the BENCHMARK macros) and may:
    - report its cost per audio frame with setFramesPerIteration (the summary then shows
      nanoseconds per frame, e.g. per stereo sample), or time one block's work per iteration
      with timeBlocks, which does that too;
    - name its benchmarks "Group/Subject/Variant" and call compareWithBaseline (group,
      subject) so that the summary prints every subject of the group as a ratio to the
      baseline subject with the same variant. */
namespace bench
{
constexpr double sampleRate = 96000.0;
constexpr int blockSize = 512;

/** Records how many audio frames one iteration processes. */
void setFramesPerIteration (benchmark::State& state, int64_t frames);

/** Benchmarks "group/X/variant" are compared with "group/baseline/variant". */
void compareWithBaseline (const std::string& group, const std::string& baselineSubject);

/** Runs `block` (one audio block's work) `warmUpBlocks` times untimed, to get past fades,
    recording or ringing, then once per iteration, and reports a block's frames. */
template <typename Block>
void timeBlocks (benchmark::State& state, Block&& block, int warmUpBlocks = 0)
{
    for (int i = 0; i < warmUpBlocks; ++i)
        block();
    for (auto _ : state)
    {
        block();
        benchmark::ClobberMemory();
    }
    setFramesPerIteration (state, blockSize);
}

/** A stereo block of white noise (peaks at `gain`), copied fresh into the work buffer before
    each pass so that every pass filters the same signal. */
class StereoNoise
{
public:
    explicit StereoNoise (int numSamples = blockSize, float gain = 1.0f);
    void refill() noexcept;
    juce::AudioBuffer<float>& block() noexcept { return work; }

private:
    juce::AudioBuffer<float> source, work;
};

/** The presets in archiveOfPresets(). */
constexpr int presetsInTheArchive = 9990;

/** A pack archive of 9,990 presets of noise, stored as they are (about 24 MB), as the start-up
    unpacker and the pack installer meet a large one. Made once. */
const juce::MemoryBlock& archiveOfPresets();

/** Threads that keep `count` cores busy while they live, to time a job on a loaded machine. */
class BusyLoops
{
public:
    explicit BusyLoops (int count);
    ~BusyLoops();

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

/** The nearest-rank percentile (`share` 0.5 is the median, 1.0 the largest) of a non-empty list. */
double percentile (std::vector<double> values, double share);

/** Times `once` until it gave `wanted` times (ms), beside `busyLoops` busy loops; a negative
    time is a miss (what it was to meet had ended already) and is not kept, and after twenty
    times as many misses it gives up with what it has. For the benchmarks that time one event
    per sample, within their one iteration. */
std::vector<double> sampleMilliseconds (benchmark::State& state, int wanted, int busyLoops,
                                        const std::function<double()>& once);

/** Gives the median, the 95th percentile and the longest of the times (ms) as the counters
    "p50_ms", "p95_ms" and "max_ms", with their number under `counted` ("closes", "stops"), and
    prints them in a line: "<name>: <n> <counted>, median ..., p95 ..., longest ... ms". */
void reportMilliseconds (benchmark::State& state, const std::string& name, const std::vector<double>& ms,
                         const std::string& counted);
/** How long the message thread keeps a call posted to it waiting, while the probe runs: a
    thread of its own posts a call every few milliseconds, as soon as the last one has run, and
    times each from its posting until it runs. Two figures: the wait as it is (what a host's
    thread that needs the message thread meets), and the wait less the time the message thread
    itself waited for a core meanwhile (the system's own record, /proc's schedstat), which is
    what its own work and any wait for a lock cost, however loaded the machine. Made on the
    message thread, which must keep running its loop until stop() returns. */
class MessageThreadProbe
{
public:
    MessageThreadProbe();
    ~MessageThreadProbe();

    /** Starts (or starts again) posting; any thread. */
    void start();
    /** Stops posting once the call in flight has run; any thread but the message thread. */
    void stop();

    /** The longest waits seen since construction, in ms. */
    double longestMs() const noexcept { return longest.load(); }
    double longestBeyondLoadMs() const noexcept { return longestBeyondLoad.load(); }

private:
    void run();

    const int messageThreadId;
    std::atomic<bool> posting { false }, inFlight { false }, quit { false };
    std::atomic<double> longest { 0.0 }, longestBeyondLoad { 0.0 };
    std::thread thread;
};

/** A cutoff that sweeps 200 Hz .. 8 kHz exponentially once a second, one value per block. */
class CutoffSweep
{
public:
    float next() noexcept;

private:
    double phase = 0.0;
};
} // namespace bench
