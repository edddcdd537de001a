/*
 * Runs the benchmark program and gives its benchmarks shared tools: repeatable signals, a large
 * archive, load on the cores, percentiles and a probe of the message thread. A benchmark leaves
 * its frames per iteration in the "frames" counter; the reporter turns that into time per frame,
 * and main() prints the table once the runs are over, so a baseline may run after the subjects
 * compared with it.
 */
#include "BenchSupport.h"
#include "tests/support/ArchiveMaker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace bench
{
namespace
{
// Built on the first call, so a static initialiser in another source file can register a baseline
// before main(), whatever the order of initialisation.
std::map<std::string, std::string>& baselines()
{
    static std::map<std::string, std::string> groups;
    return groups;
}

struct NameParts
{
    std::string group, subject, variant;
};

// Cuts at the first and last slash, so a subject may hold slashes: "A/b/c/d" gives "A", "b/c" and
// "d". With fewer than two slashes the whole name becomes the group.
NameParts splitName (const std::string& name)
{
    const auto first = name.find ('/');
    const auto last = name.rfind ('/');
    if (first == std::string::npos || first == last)
        return { name, {}, {} };
    return { name.substr (0, first), name.substr (first + 1, last - first - 1), name.substr (last + 1) };
}

/** The console output, then a summary: ns per frame and the ratio to the group baseline. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto frames = run.counters.find ("frames");
            // With --benchmark_repetitions the summary gives the medians, which a busy machine
            // disturbs least; otherwise each run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && ! median) || frames == run.counters.end())
                continue;
            if (median)
                hasMedians = true;

            // The adjusted time is per iteration in the run's own unit: 25.6 us over 512 frames
            // becomes 25600 / 512 = 50 ns per frame.
            const double nsPerIteration = run.GetAdjustedCPUTime() * toNanoseconds (run.time_unit);
            results.push_back ({ run.benchmark_name(), nsPerIteration / frames->second.value, median });
        }
    }

    void printSummary() const
    {
        if (results.empty())
            return;

        std::printf ("\n%-48s %14s %12s\n", "benchmark", "ns per frame", "ratio");
        for (const auto& r : results)
        {
            if (hasMedians && ! r.isMedian)
                continue;
            const auto parts = splitName (r.name);
            const auto baseline = baselines().find (parts.group);
            double ratio = 0.0;

            // The ratio stays 0, and its column blank, when the group has no baseline or a filter
            // kept it from running.
            if (baseline != baselines().end())
                for (const auto& b : results)
                    if (b.name == parts.group + "/" + baseline->second + "/" + parts.variant)
                        ratio = r.nsPerFrame / b.nsPerFrame;

            if (ratio > 0.0)
                std::printf ("%-48s %14.3f %11.2fx\n", r.name.c_str(), r.nsPerFrame, ratio);
            else
                std::printf ("%-48s %14.3f %12s\n", r.name.c_str(), r.nsPerFrame, "");
        }
    }

private:
    struct Result
    {
        std::string name;
        double nsPerFrame;
        bool isMedian;
    };

    static double toNanoseconds (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kSecond:      return 1.0e9;
            case benchmark::kMillisecond: return 1.0e6;
            case benchmark::kMicrosecond: return 1.0e3;
            case benchmark::kNanosecond:
            default:                      return 1.0;
        }
    }

    std::vector<Result> results;
    bool hasMedians = false;
};
} // namespace

void setFramesPerIteration (benchmark::State& state, int64_t frames)
{
    state.counters["frames"] = benchmark::Counter ((double) frames);
    state.SetItemsProcessed (state.iterations() * frames);
}

void compareWithBaseline (const std::string& group, const std::string& baselineSubject)
{
    baselines()[group] = baselineSubject;
}

StereoNoise::StereoNoise (int numSamples, float gain)
    : source (2, numSamples), work (2, numSamples)
{
    // The fixed seed gives the same noise in every run, so timings stay comparable; 0..1 is mapped
    // to -gain..gain.
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            source.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
    refill();
}

void StereoNoise::refill() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        work.copyFrom (ch, 0, source, ch, 0, source.getNumSamples());
}

float CutoffSweep::next() noexcept
{
    // A block lasts 512 / 96000 s, so a sweep takes 187.5 calls; subtracting 1 keeps the
    // remainder. The exponent swings over 0..1: 40^0 gives 200 Hz, 40^0.5 about 1265 Hz, 40^1 8000
    // Hz.
    phase += blockSize / sampleRate;
    if (phase >= 1.0)
        phase -= 1.0;
    return (float) (200.0 * std::pow (40.0, 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * phase)));
}
const juce::MemoryBlock& archiveOfPresets()
{
    static const auto bytes = []
    {
        testsupport::ArchiveMaker maker;
        for (int i = 0; i < presetsInTheArchive; ++i)
            maker.addNoise ("Presets/Shardloom/Pack/P" + juce::String (i) + ".fx", 2450, i + 1);
        return maker.toBytes();
    }();
    return bytes;
}

BusyLoops::BusyLoops (int count)
{
    for (int i = 0; i < count; ++i)
        threads.emplace_back ([this]
        {
            // Being volatile makes each pass a real load and store, which the compiler may not
            // drop.
            volatile double x = 1.0;
            while (! stop.load (std::memory_order_relaxed))
                x = x * 1.000001 + 0.5;
        });
}

BusyLoops::~BusyLoops()
{
    stop = true;
    for (auto& thread : threads)
        thread.join();
}

double percentile (std::vector<double> values, double share)
{
    std::sort (values.begin(), values.end());
    // With 20 values, share 0.95 gives rank 19, the second largest, and 0.5 gives rank 10. The
    // lower bound of 1 makes share 0 the smallest value.
    const auto rank = (size_t) std::ceil (share * (double) values.size());
    return values[std::min (values.size(), std::max<size_t> (rank, 1)) - 1];
}

std::vector<double> sampleMilliseconds (benchmark::State& state, int wanted, int busyLoops,
                                        const std::function<double()>& once)
{
    std::vector<double> ms;
    int missed = 0;
    const BusyLoops busy (busyLoops);
    // The first iteration takes all the samples. Misses are counted in total, not in a row: with
    // 20 wanted, it gives up at 400.
    for (auto _ : state)
        while ((int) ms.size() < wanted && missed < 20 * wanted)
        {
            const auto time = once();
            if (time < 0.0)
                ++missed;
            else
                ms.push_back (time);
        }
    return ms;
}

void reportMilliseconds (benchmark::State& state, const std::string& name, const std::vector<double>& ms,
                         const std::string& counted)
{
    const auto at = [&] (double share) { return percentile (ms, share); };
    state.counters["p50_ms"] = at (0.5);
    state.counters["p95_ms"] = at (0.95);
    state.counters["max_ms"] = at (1.0);
    state.counters[counted] = (double) ms.size();
    std::printf ("%s: %zu %s, median %.1f ms, p95 %.1f ms, longest %.1f ms\n", name.c_str(), ms.size(), counted.c_str(),
                 at (0.5), at (0.95), at (1.0));
}

namespace
{
/** The time a thread of this process has waited for a core since it started, in ms. */
double waitedForACoreMs (int threadId)
{
    // The second field is the time spent runnable but waiting, in ns, summed since the thread
    // started, so callers subtract two readings. If the file can't be opened both stay 0 and no
    // wait is taken off.
    std::ifstream stats ("/proc/self/task/" + std::to_string (threadId) + "/schedstat");
    unsigned long long onCpuNs = 0, waitingNs = 0;
    stats >> onCpuNs >> waitingNs;
    return (double) waitingNs / 1.0e6;
}

void raiseTo (std::atomic<double>& highest, double value)
{
    // A failed exchange reloads `seen`, so the loop ends once another value is at least as high.
    for (auto seen = highest.load(); value > seen && ! highest.compare_exchange_weak (seen, value);) {}
}
} // namespace

// The id is that of the constructing thread. `thread` is declared last, so the flags are
// initialised before run() reads them.
MessageThreadProbe::MessageThreadProbe()
    : messageThreadId ((int) ::syscall (SYS_gettid)), thread ([this] { run(); })
{
}

MessageThreadProbe::~MessageThreadProbe()
{
    quit = true;
    thread.join();
}

void MessageThreadProbe::start() { posting = true; }

void MessageThreadProbe::stop()
{
    posting = false;
    // The call in flight runs before this returns: it holds nothing of this object but a copy.
    while (inFlight.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void MessageThreadProbe::run()
{
    while (! quit.load())
    {
        if (! posting.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }
        // Shared with the posted call, which may outlive the probe. The plain doubles are written
        // before `ran` is set and read only after it is seen.
        struct Shot
        {
            std::atomic<bool> ran { false };
            double ranAt = 0, waitedAtRun = 0;
        };
        // Set before `posting` is read again, while stop() clears `posting` before it reads
        // `inFlight`. Whichever comes first, either stop() sees the call and waits, or this thread
        // sees the stop and posts nothing. Swapping either pair would let a call slip out after
        // stop() returned.
        inFlight = true;
        if (! posting.load())
        {
            inFlight = false;  // stop() came first: it does not wait for a call posted after it
            continue;
        }
        auto shot = std::make_shared<Shot>();
        juce::MessageManager::callAsync ([shot, id = messageThreadId]
        {
            shot->ranAt = juce::Time::getMillisecondCounterHiRes();
            shot->waitedAtRun = waitedForACoreMs (id);
            shot->ran = true;
        });
        // Timed from once the call is in the queue: this thread's own wait for a core while it
        // posts is none of the message thread's doing.
        const auto postedAt = juce::Time::getMillisecondCounterHiRes();
        const auto waitedAtPost = waitedForACoreMs (messageThreadId);
        // Watching `quit` too lets the destructor join even if the message loop no longer runs the
        // call.
        while (! shot->ran.load() && ! quit.load())
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        inFlight = false;
        if (! shot->ran.load())
            return;
        // The call may run before `postedAt` is taken, which would give a negative wait.
        const auto waited = juce::jmax (0.0, shot->ranAt - postedAt);
        raiseTo (longest, waited);
        // A wait of 12 ms, 9 of them spent waiting for a core, counts as 3 ms here.
        raiseTo (longestBeyondLoad, juce::jmax (0.0, waited - (shot->waitedAtRun - waitedAtPost)));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

} // namespace bench

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    // Initialize() has taken the library's own flags out of argv, so whatever is left is unknown.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
