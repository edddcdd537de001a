// The listeners of a processor and of its parameters as every thread calls them: from a copy of
// the list, without a lock (juce::ListenerListSnapshot, in the JUCE the product builds). Listeners
// that add and remove listeners inside their calls, on many threads at once and many calls deep,
// never wait for each other, and a removed listener is never called once its removal returned.

#include "ParamTestProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** Runs `threads` jobs side by side and returns once all are done. A deadlock cannot be undone
    from outside the threads in it: past the hang guard (minutes, far above the seconds the jobs
    take on a loaded machine) the test reports it and ends the process. */
void runSideBySide (int threads, const std::function<void (int)>& job)
{
    std::mutex lock;
    std::condition_variable finished;
    int running = threads;
    std::vector<std::thread> started;
    for (int t = 0; t < threads; ++t)
        started.emplace_back ([&, t]
        {
            job (t);
            const std::lock_guard<std::mutex> held (lock);
            --running;
            finished.notify_all();
        });

    {
        std::unique_lock<std::mutex> held (lock);
        if (! finished.wait_for (held, std::chrono::minutes (4), [&] { return running == 0; }))
        {
            ADD_FAILURE() << running << " of " << threads << " threads still waiting after four minutes: a deadlock";
            std::fflush (stdout);
            std::abort();
        }
    }
    for (auto& thread : started)
        thread.join();
}

/** A listener that counts its calls in progress and any call after it left the list. */
struct Visited
{
    void visit (const std::function<void()>& inside = {})
    {
        ++inCall;
        if (left.load())
            ++callsAfterLeaving;
        if (inside)
            inside();
        --inCall;
    }

    /** After its removal returned: none in progress on another thread, none from now on. */
    void hasLeft (int ownCallsInProgress = 0)
    {
        faults += inCall.load() - ownCallsInProgress;
        left = true;
    }

    void comesBack() { left = false; }

    std::atomic<int> inCall { 0 }, callsAfterLeaving { 0 }, faults { 0 };
    std::atomic<bool> left { false };
};

//==============================================================================
/** The list alone, with a lock for its changes as AudioProcessor keeps one. */
struct Listener : Visited
{
    std::function<void (Listener&)> whenCalled;
};

struct ModelList
{
    void add (Listener& l)
    {
        const std::lock_guard<std::mutex> held (changes);
        calls.add (&l);
    }

    void remove (Listener& l)
    {
        const auto departure = [&]
        {
            const std::lock_guard<std::mutex> held (changes);
            return calls.remove (&l);
        }();
        departure.waitForCallsOnOtherThreads();
    }

    void callEach()
    {
        calls.callEach ([] (Listener& l) { l.visit ([&l] { if (l.whenCalled) l.whenCalled (l); }); });
    }

    std::mutex changes;
    juce::ListenerListSnapshot<Listener> calls;
};
} // namespace

TEST (ListenerCalls, ListenersChangingTheListInsideTheirCallsOnManyThreadsNeverWaitForEachOther)
{
    // Eight threads call the same listeners. One adds and removes a listener of the calling
    // thread's own inside its call; each thread also has a listener of its own that every thread
    // calls and that only its thread removes and adds back, inside a call: that removal waits
    // for the other threads' calls of it, and none may be in progress once it returned.
    constexpr int threads = 8, rounds = 3000;
    ModelList list;
    Listener changing;
    std::vector<std::unique_ptr<Listener>> temporary, own;
    for (int t = 0; t < threads; ++t)
    {
        temporary.push_back (std::make_unique<Listener>());
        own.push_back (std::make_unique<Listener>());
        list.add (*own.back());
    }
    thread_local int self = -1;
    changing.whenCalled = [&] (Listener&)
    {
        list.add (*temporary[(size_t) self]);
        list.remove (*temporary[(size_t) self]);
        auto& mine = *own[(size_t) self];
        list.remove (mine);
        mine.hasLeft();
        mine.comesBack();
        list.add (mine);
    };
    list.add (changing);

    std::atomic<int> done { 0 };
    runSideBySide (threads, [&] (int t)
    {
        self = t;
        for (int r = 0; r < rounds; ++r, ++done)
            list.callEach();
    });

    EXPECT_EQ (done.load(), threads * rounds);
    for (const auto& listener : own)
    {
        EXPECT_EQ (listener->faults.load(), 0) << "calls in progress on other threads once a removal returned";
        EXPECT_EQ (listener->callsAfterLeaving.load(), 0);
    }
}

TEST (ListenerCalls, ARemovalManyCallsDeepWaitsForNoCallOfItsOwnThread)
{
    // A listener calls the list again from inside its call, twelve calls deep, and there removes
    // a neighbour and itself, which the calls above it on this thread are still in. Another
    // thread calls the same listeners all the while: the removals wait for its calls only.
    constexpr int depth = 12, rounds = 500;
    ModelList list;
    Listener nesting, neighbour;
    thread_local bool nests = false;
    thread_local int level = 0;
    nesting.whenCalled = [&] (Listener& self)
    {
        if (! nests)
            return;
        if (++level < depth)
        {
            list.callEach();
        }
        else
        {
            list.remove (neighbour);
            neighbour.hasLeft();
            list.remove (self);
            list.add (self);
            neighbour.comesBack();
            list.add (neighbour);
        }
        --level;
    };
    list.add (neighbour);
    list.add (nesting);

    std::atomic<int> done { 0 };
    runSideBySide (2, [&] (int t)
    {
        if (t == 1)
        {
            while (done.load() < rounds)
                list.callEach();
            return;
        }
        nests = true;
        for (int r = 0; r < rounds; ++r, ++done)
            list.callEach();
    });

    EXPECT_EQ (done.load(), rounds);
    EXPECT_EQ (neighbour.faults.load(), 0) << "calls in progress on the other thread once the removal returned";
    EXPECT_EQ (neighbour.callsAfterLeaving.load(), 0);
}

//==============================================================================
namespace
{
/** A processor with a chain of JUCE's own parameters as its plug-in wrappers see them. */
struct ChainProcessor : ParamTestProcessor
{
    static constexpr int length = 12;

    ChainProcessor()
    {
        for (int i = 0; i < length; ++i)
            addParameter (chain[i] = new juce::AudioParameterFloat (juce::ParameterID { "p" + juce::String (i), 1 },
                                                                    "P" + juce::String (i), 0.0f, 1.0f, 0.0f));
    }

    juce::AudioParameterFloat* chain[length] {};
};

/** Hears a processor's value reports (and passes each on down the chain, when asked). */
struct HeardReports : juce::AudioProcessorListener, Visited
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        visit ([&] { if (onReport) onReport (index, value); });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { visit(); }

    std::function<void (int, float)> onReport;
};

/** Hears one parameter's values. */
struct HeardValues : juce::AudioProcessorParameter::Listener, Visited
{
    void parameterValueChanged (int, float) override { visit(); }
    void parameterGestureChanged (int, bool) override { visit(); }
};
} // namespace

TEST (ListenerCalls, AProcessorsListenersChangeItsListsInsideTheirCallsOnManyThreadsAtAnyDepth)
{
    // Hosts' threads report values on several threads at once (the audio thread's automation, a
    // host thread's writes, the message thread). Each report of a parameter makes a listener of
    // the processor set the next parameter of a chain of twelve, so the processor's listeners are
    // called twelve deep; at the chain's end the listener removes and adds back a listener of
    // the processor and one of the first parameter that belong to its thread, which every
    // thread's reports call. Nothing waits for another thread's report, and a removed listener
    // is never in a call once its removal has returned, nor called after.
    constexpr int threads = 6, rounds = 400;
    ChainProcessor processor;
    std::vector<std::unique_ptr<HeardReports>> ownReports;
    std::vector<std::unique_ptr<HeardValues>> ownValues;
    for (int t = 0; t < threads; ++t)
    {
        processor.addListener (ownReports.emplace_back (std::make_unique<HeardReports>()).get());
        processor.chain[0]->addListener (ownValues.emplace_back (std::make_unique<HeardValues>()).get());
    }

    thread_local int self = -1;
    HeardReports chaining;
    chaining.onReport = [&] (int index, float value)
    {
        if (index + 1 < ChainProcessor::length)
        {
            processor.chain[index + 1]->setValueNotifyingHost (value);
            return;
        }
        auto& reports = *ownReports[(size_t) self];
        processor.removeListener (&reports);
        reports.hasLeft();
        auto& values = *ownValues[(size_t) self];
        processor.chain[0]->removeListener (&values);
        values.hasLeft();
        values.comesBack();
        processor.chain[0]->addListener (&values);
        reports.comesBack();
        processor.addListener (&reports);
    };
    processor.addListener (&chaining);

    std::atomic<int> done { 0 };
    runSideBySide (threads, [&] (int t)
    {
        self = t;
        for (int r = 0; r < rounds; ++r, ++done)
        {
            processor.chain[0]->beginChangeGesture();
            processor.chain[0]->setValueNotifyingHost ((float) ((r * threads + t) % 100) / 100.0f);
            processor.chain[0]->endChangeGesture();
            if (r % 10 == 0)
                processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
        }
    });
    processor.removeListener (&chaining);

    EXPECT_EQ (done.load(), threads * rounds);
    for (int t = 0; t < threads; ++t)
    {
        EXPECT_EQ (ownReports[(size_t) t]->faults.load(), 0) << "thread " << t;
        EXPECT_EQ (ownReports[(size_t) t]->callsAfterLeaving.load(), 0) << "thread " << t;
        EXPECT_EQ (ownValues[(size_t) t]->faults.load(), 0) << "thread " << t;
        EXPECT_EQ (ownValues[(size_t) t]->callsAfterLeaving.load(), 0) << "thread " << t;
        processor.removeListener (ownReports[(size_t) t].get());
        processor.chain[0]->removeListener (ownValues[(size_t) t].get());
    }
}
