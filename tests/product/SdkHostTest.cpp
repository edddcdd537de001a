// The built VST3 in a host written on the VST3 SDK's interfaces: what the host hears of its own
// automation and of the plug-in's own changes, and whether its audio thread ever waits for a
// call the plug-in makes into it.

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "HostedPlugin.h"
#include "HostedPluginFixture.h"
#include "SdkHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>

namespace
{
using testsupport::CountingComponentHandler;
using testsupport::SdkHost;
using Call = CountingComponentHandler::Call;
using Steinberg::Vst::ParamID;

constexpr double rate = 48000.0;
constexpr int block = 256;

/** Seconds from an environment variable (for a longer run by hand), or the suite's default. */
double secondsFrom (const char* variable, double byDefault)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (variable, {});
    return text.isEmpty() ? byDefault : juce::jmax (0.1, text.getDoubleValue());
}

/** A processor state (the component's bytes) that a local processor shaped. */
juce::MemoryBlock componentStateOf (const std::function<void (GlitchProcessor&)>& setUp)
{
    GlitchProcessor local;
    setUp (local);
    juce::MemoryBlock blob;
    local.getStateInformation (blob);
    return blob;
}

void setByName (GlitchProcessor& processor, const juce::String& name, float value)
{
    if (auto* param = processor.findParamByHostName (name))
        param->setValue (value);
}

/** The host's audio thread: blocks in real time until stopped, each made by `makeBlock`, and
    each process call inside `around` (a host's process lock). */
class AudioThread
{
public:
    using BlockMaker = std::function<SdkHost::Block (int)>;
    using Around = std::function<void (const std::function<void()>&)>;

    AudioThread (SdkHost& hostToRun, BlockMaker maker, Around aroundEach = {})
        : host (hostToRun), makeBlock (std::move (maker)), around (std::move (aroundEach)),
          thread ([this] { run(); })
    {
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Blocks whose process call waited (a voluntary context switch of this thread) while
        the plug-in was inside a call into the host, out of all blocks. */
    std::function<bool()> duringAHostCall;
    std::atomic<int> blocks { 0 }, blocksThatWaitedDuringAHostCall { 0 };

private:
    static long voluntarySwitches()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    void run()
    {
        const auto period = std::chrono::duration<double> ((double) block / rate);
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; running.load(); ++b)
        {
            const auto blockToPlay = makeBlock (b);
            const bool hostCallBefore = duringAHostCall != nullptr && duringAHostCall();
            const auto before = voluntarySwitches();
            if (around)
                around ([&] { host.process (blockToPlay); });
            else
                host.process (blockToPlay);
            const bool waited = voluntarySwitches() != before;
            const bool hostCallAfter = duringAHostCall != nullptr && duringAHostCall();
            if (waited && (hostCallBefore || hostCallAfter))
                ++blocksThatWaitedDuringAHostCall;
            ++blocks;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    SdkHost& host;
    BlockMaker makeBlock;
    Around around;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Two projects to restore in turn: what one restores, the other moves, and the second's
    macros and LFO change the parameters' texts. */
std::array<juce::MemoryBlock, 2> twoProjects()
{
    return { componentStateOf ([] (GlitchProcessor& local)
             {
                 setByName (local, "Filter Freq", 0.2f);
                 setByName (local, "Decay", 0.9f);
             }),
             componentStateOf ([] (GlitchProcessor& local)
             {
                 testsupport::addMacrosAndAnLfo (local, 2);
                 setByName (local, "Reverse Chance", 0.7f);
                 setByName (local, "Decay", 0.1f);
             }) };
}

/** A point of automation for each parameter in every block: slow sweeps, never still. */
SdkHost::Block automating (const std::vector<ParamID>& ids, int b)
{
    SdkHost::Block automation;
    for (size_t i = 0; i < ids.size(); ++i)
        automation.automation.push_back ({ ids[i], 0.5 + 0.45 * std::sin ((double) b * 0.01 + (double) i) });
    return automation;
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
} // namespace

TEST_F (HostedPlugin, TheHostsAutomationNeverComesBackToItAsAnEdit)
{
    // A host takes a plug-in's performEdit as the user moving the control: it would record it
    // over its automation, or stop playing a lane the user took over. Its automation of two
    // parameters, with the plug-in idle or right after a restore: the host hears no edit of
    // them (a restore is not one either). SHARDLOOM_SDK_AUTOMATION_SECONDS runs it longer.
    const double seconds = secondsFrom ("SHARDLOOM_SDK_AUTOMATION_SECONDS", 3.0);
    const auto project = componentStateOf ([] (GlitchProcessor& local)
    {
        setByName (local, "Filter Freq", 0.2f);
        setByName (local, "Reverse Chance", 0.1f);
    });
    for (const bool restoreFirst : { false, true })
    {
        const auto what = restoreFirst ? "right after a restore" : "without a restore";
        CountingComponentHandler handler;
        SdkHost host (handler, rate, block);
        ASSERT_TRUE (host.ready());
        const std::vector<ParamID> automated { host.parameterId ("Filter Freq"), host.parameterId ("Reverse Chance") };
        ASSERT_NE (automated[0], Steinberg::Vst::kNoParamId);
        ASSERT_NE (automated[1], Steinberg::Vst::kNoParamId);
        sleepMs (500); // the instance's settings load passes
        handler.clear();

        if (restoreFirst)
            host.restore (project);
        {
            AudioThread audio (host, [&] (int b) { return automating (automated, b); });
            sleepMs ((int) (seconds * 1000.0));
        }
        sleepMs (300); // what the plug-in's message thread still had to say

        for (const auto id : automated)
            EXPECT_EQ (handler.editsOf (id).size(), 0u) << what << ": parameter " << id;
        EXPECT_EQ (handler.count (Call::beginEdit), 0) << what;
    }
}

TEST_F (HostedPlugin, ThePluginsOwnChangesReachTheHostOnceEach)
{
    // What the plug-in changes the host must hear, once: a move of a MIDI-learnt controller and
    // a preset stepped to by program changes as edits; a restored state's values as values
    // changed (restartComponent), which the host reads back from the edit controller, not as edits.
    testsupport::HopPresets presets;
    ASSERT_TRUE (presets.saved);
    const float restored = 0.2f;
    constexpr int learnt = 20; // the controller mapped to "Filter Freq"
    {
        // The mapping, as MIDI learn stores it in the settings file the next instance reads.
        GlitchProcessor local;
        auto* filter = local.findParamByHostName ("Filter Freq");
        ASSERT_NE (filter, nullptr);
        juce::ValueTree settings (local.getName());
        filter->loadSettingsMidiMap (settings);
        filter->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, learnt, 100), juce::String()));
        ASSERT_TRUE (local.getSharedData().saveSettingsTree (local.getName(), settings));
    }
    const auto project = componentStateOf ([&] (GlitchProcessor& local) { setByName (local, "Filter Freq", restored); });

    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto filter = host.parameterId ("Filter Freq");
    const auto controller = host.midiControllerId (learnt);
    ASSERT_NE (filter, Steinberg::Vst::kNoParamId);
    ASSERT_NE (controller, Steinberg::Vst::kNoParamId);

    std::mutex pendingLock;
    SdkHost::Block pending;
    AudioThread audio (host, [&] (int)
    {
        const std::lock_guard<std::mutex> guard (pendingLock);
        auto next = pending;
        pending = {};
        return next;
    });
    const auto inTheNextBlock = [&] (SdkHost::Block b)
    {
        const std::lock_guard<std::mutex> guard (pendingLock);
        pending = std::move (b);
    };
    sleepMs (1000); // the settings load passes

    const auto settle = [&]
    {
        testsupport::pumpUntil ([&] { return ! handler.records().empty(); }, 10000);
        sleepMs (500); // anything more it had to say
    };

    handler.clear();
    host.restore (project);
    settle();
    EXPECT_EQ (handler.editsOf (filter).size(), 0u) << "a restore";
    int valuesChanged = 0;
    for (const auto& r : handler.records())
        valuesChanged += r.call == Call::restartComponent && ((int) r.value & Steinberg::Vst::kParamValuesChanged) != 0 ? 1 : 0;
    EXPECT_GE (valuesChanged, 1) << "a restore";
    EXPECT_NEAR (host.getController()->getParamNormalized (filter), restored, 1.0e-4) << "a restore";

    handler.clear();
    inTheNextBlock ({ { { controller, 64.0 / 128.0 } } });
    settle();
    const auto heard = handler.editsOf (filter);
    ASSERT_EQ (heard.size(), 1u) << "a MIDI-learnt move";
    EXPECT_NEAR (heard[0], 64.0 / 127.0, 1.0e-4) << "a MIDI-learnt move";

    // Program changes 5 then 6 step to the next preset (the first only sets where counting
    // starts). Every value the load moved reaches the host once, as the value it now holds.
    auto* editController = host.getController();
    std::vector<double> before;
    for (int32_t i = 0; i < editController->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        editController->getParameterInfo (i, info);
        before.push_back (editController->getParamNormalized (info.id));
    }
    handler.clear();
    inTheNextBlock ({ {}, { 5 } });
    sleepMs (100);
    inTheNextBlock ({ {}, { 6 } });
    const auto loaded = [&]
    {
        const auto state = host.getState();
        const char* bytes = static_cast<const char*> (state.getData());
        const std::string_view name ("Hop 1");
        return std::search (bytes, bytes + state.getSize(), name.begin(), name.end()) != bytes + state.getSize();
    };
    ASSERT_TRUE (testsupport::pumpUntil (loaded, 60000)) << "a preset load";
    sleepMs (1500); // the rest of the load, and anything more it had to say
    int moved = 0;
    for (int32_t i = 0; i < editController->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        editController->getParameterInfo (i, info);
        const auto now = editController->getParamNormalized (info.id);
        const auto edits = handler.editsOf (info.id);
        if (std::abs (now - before[(size_t) i]) < 1.0e-6)
        {
            EXPECT_TRUE (edits.empty()) << "a preset load: unmoved parameter " << i;
            continue;
        }
        ++moved;
        ASSERT_EQ (edits.size(), 1u) << "a preset load: parameter " << i;
        EXPECT_NEAR (edits[0], now, 1.0e-6) << "a preset load: parameter " << i;
    }
    EXPECT_GT (moved, 0) << "the preset moved no parameter the host sees";
}

TEST_F (HostedPlugin, NoAudioBlockWaitsForACallIntoTheHost)
{
    // A host that takes 5 ms in every call the plug-in makes into it, automating two parameters
    // while it restores states (which the plug-in reports: values, parameter texts, dirty): no
    // block of its audio thread waits while such a call is in progress.
    CountingComponentHandler handler;
    handler.duringEachCall = [] (Call) { sleepMs (5); };
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const std::vector<ParamID> automated { host.parameterId ("Filter Freq"), host.parameterId ("Reverse Chance") };
    const auto projects = twoProjects();
    sleepMs (500);

    AudioThread audio (host, [&] (int b) { return automating (automated, b); });
    audio.duringAHostCall = [&] { return handler.inCall(); };
    const double seconds = secondsFrom ("SHARDLOOM_SDK_AUTOMATION_SECONDS", 3.0);
    for (int i = 0; i < (int) (seconds * 4.0); ++i)
    {
        host.restore (projects[i % 2]);
        sleepMs (250);
    }
    audio.stop();

    EXPECT_GT (handler.count (Call::performEdit) + handler.count (Call::restartComponent), 0) << "the host was called";
    EXPECT_EQ (audio.blocksThatWaitedDuringAHostCall.load(), 0) << "of " << audio.blocks.load() << " blocks, with "
                                                                 << handler.records().size() << " calls into the host";
}

TEST_F (HostedPlugin, AHostThatWaitsForItsAudioThreadInItsCallsNeverDeadlocks)
{
    // Hosts reconfigure so: restartComponent and performEdit wait for the audio thread to leave
    // process(), and a restore holds the same lock. Automation of two parameters with a restore
    // every half second (every two with SHARDLOOM_DEADLOCK_SECONDS set for a longer run). Every
    // wait for the lock is bounded: one that lasts ten seconds is a deadlock and fails the test.
    const bool longRun = juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_DEADLOCK_SECONDS", {}).isNotEmpty();
    const double seconds = secondsFrom ("SHARDLOOM_DEADLOCK_SECONDS", 4.0);
    const int restoreEveryMs = longRun ? 2000 : 500;
    std::timed_mutex processLock;
    std::atomic<int> deadlocks { 0 };
    const auto whileHolding = [&] (const std::function<void()>& work)
    {
        const bool held = processLock.try_lock_for (std::chrono::seconds (10));
        if (! held)
            ++deadlocks; // gone on without it, so the run ends and the test fails
        work();
        if (held)
            processLock.unlock();
    };

    CountingComponentHandler handler;
    handler.duringEachCall = [&] (Call call)
    {
        if (call == Call::restartComponent || call == Call::performEdit)
            whileHolding ([] {});
    };
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const std::vector<ParamID> automated { host.parameterId ("Filter Freq"), host.parameterId ("Reverse Chance") };
    const auto projects = twoProjects();
    sleepMs (500);

    AudioThread audio (host, [&] (int b) { return automating (automated, b); }, whileHolding);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end && deadlocks.load() == 0; ++i)
    {
        // The component's state while the audio thread is held off; the edit controller's
        // after (it calls restartComponent back at once, which waits for the same lock).
        whileHolding ([&] { host.restoreComponent (projects[i % 2]); });
        host.restoreController (projects[i % 2]);
        sleepMs (restoreEveryMs);
    }
    audio.stop();

    EXPECT_EQ (deadlocks.load(), 0);
    EXPECT_GT (audio.blocks.load(), (int) (seconds * rate / block / 4)) << "the audio thread ran";
    EXPECT_GT (handler.count (Call::restartComponent), 0) << "the restores were reported";
}
