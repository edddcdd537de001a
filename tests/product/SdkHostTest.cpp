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
#include <condition_variable>
#include <cmath>
#include <map>
#include <ostream>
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

    /** `hostCallInProgress` tells whether the plug-in is inside a call into the host (see
        blocksThatWaitedDuringAHostCall); it is read by the audio thread from its first block. */
    AudioThread (SdkHost& hostToRun, BlockMaker maker, Around aroundEach = {}, std::function<bool()> hostCallInProgress = {})
        : duringAHostCall (std::move (hostCallInProgress)), host (hostToRun), makeBlock (std::move (maker)),
          around (std::move (aroundEach)), thread ([this] { run(); })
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
    const std::function<bool()> duringAHostCall;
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

/** A host's process lock, which its audio thread holds across each process call and its other
    threads across a restore and inside the calls the plug-in makes into the host: one thread at
    a time (the holder again inside its own hold, as hosts' recursive locks allow), always given
    back by the thread that took it. A mutex guards who holds it and a condition hands it on. */
class HostProcessLock
{
public:
    /** Runs `work` holding the lock. A wait longer than `guard` is a deadlock: the work then
        runs without the lock and the answer is false. */
    bool whileHolding (const std::function<void()>& work, std::chrono::seconds guard)
    {
        const auto self = std::this_thread::get_id();
        {
            std::unique_lock<std::mutex> held (lock);
            if (! handedOn.wait_for (held, guard, [&] { return depth == 0 || holder == self; }))
            {
                held.unlock();
                work();
                return false;
            }
            holder = self;
            ++depth;
        }
        work();
        {
            const std::lock_guard<std::mutex> held (lock);
            if (--depth == 0)
                holder = {};
        }
        handedOn.notify_all();
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable handedOn;
    std::thread::id holder; // under lock
    int depth = 0;          // under lock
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

/** Polls (the plug-in runs its own message thread here) until the condition holds or the time
    is up; whether it held. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = (int) testsupport::hangGuardMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        sleepMs (5);
    }
    return true;
}

/** A host takes these as the user's: it marks the project changed and records automation. */
struct UsersOwn
{
    int edits = 0, gestures = 0, dirty = 0;
    bool none() const { return edits == 0 && gestures == 0 && dirty == 0; }
};

UsersOwn usersOwnIn (const std::vector<CountingComponentHandler::Record>& records)
{
    UsersOwn found;
    for (const auto& r : records)
    {
        found.edits += r.call == Call::performEdit ? 1 : 0;
        found.gestures += r.call == Call::beginEdit || r.call == Call::endEdit ? 1 : 0;
        found.dirty += r.call == Call::setDirty ? 1 : 0;
    }
    return found;
}

std::ostream& operator<< (std::ostream& out, const UsersOwn& found)
{
    return out << found.edits << " performEdit, " << found.gestures << " beginEdit/endEdit, " << found.dirty << " setDirty";
}

/** How often the host was told to read the values again. */
int valueRereads (const std::vector<CountingComponentHandler::Record>& records)
{
    int n = 0;
    for (const auto& r : records)
        n += r.call == Call::restartComponent && ((int) r.value & Steinberg::Vst::kParamValuesChanged) != 0 ? 1 : 0;
    return n;
}

/** Every performEdit inside a beginEdit/endEdit of its parameter, and every gesture closed:
    what VST3 asks for, and what lets a host in touch mode give the lane back. Empty when so,
    else what is wrong. */
juce::String gestureFaults (const std::vector<CountingComponentHandler::Record>& records)
{
    std::map<ParamID, int> open;
    for (const auto& r : records)
    {
        if (r.call == Call::beginEdit && open[r.id]++ > 0)
            return "beginEdit of " + juce::String (r.id) + " inside its own gesture";
        if (r.call == Call::endEdit && open[r.id]-- == 0)
            return "endEdit of " + juce::String (r.id) + " without beginEdit";
        if (r.call == Call::performEdit && open[r.id] == 0)
            return "performEdit of " + juce::String (r.id) + " outside a gesture";
    }
    for (const auto& [id, count] : open)
        if (count != 0)
            return "gesture of " + juce::String (id) + " never ended";
    return {};
}

/** The value a state holds for a switch: the product's (`inFilter` false) or the filter's. */
double switchInState (const juce::MemoryBlock& state, bool inFilter)
{
    auto node = juce::ValueTree::readFromData (state.getData(), state.getSize()).getChildWithName ("Shardloom");
    if (inFilter)
        node = node.getChildWithName ("Siltvane");
    return node.getChildWithName ("intPlugEnabled").getProperty ("value", -1.0);
}

/** The user's settings as an instance that closed left them: a controller learnt on "Filter
    Freq" and both switches off, the filter's the way an older version kept it there. */
void leaveSettingsWithBothSwitchesOff (int learntController)
{
    GlitchProcessor local;
    juce::ValueTree settings (local.getName());
    auto* filter = local.findParamByHostName ("Filter Freq");
    filter->loadSettingsMidiMap (settings);
    filter->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, learntController, 100), juce::String()));
    for (const char* name : { "intPlugEnabled", "Filter intPlugEnabled" })
    {
        auto* param = local.findParamByHostName (name);
        param->setValue (0.0f);
        param->saveState (settings.getOrCreateChildWithName (param->getIdentifier(), nullptr));
    }
    ASSERT_TRUE (local.getSharedData().saveSettingsTree (local.getName(), settings));
}

/** The host's audio thread playing on, with what the host hands it for the next block. */
struct PlayingHost
{
    explicit PlayingHost (SdkHost& hostToRun)
        : host (hostToRun),
          audio (hostToRun, [this] (int)
          {
              const std::lock_guard<std::mutex> guard (lock);
              auto next = pending;
              pending = {};
              taken = true;
              return next;
          })
    {
    }

    /** Hands the next block its automation and events; returns once a processing call took
        them and has ended. */
    void play (SdkHost::Block next)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            pending = std::move (next);
            taken = false;
        }
        waitUntil ([this] { const std::lock_guard<std::mutex> guard (lock); return taken; });
        sleepMs (2 * (int) std::ceil (1000.0 * block / rate));
    }

    /** A host's write as it makes it while playing: its edit controller takes the value, and
        the next processing call brings it to the processor. */
    void write (ParamID id, double value)
    {
        host.getController()->setParamNormalized (id, value);
        play ({ { { id, value } } });
    }

    SdkHost& host;
    std::mutex lock;
    SdkHost::Block pending;
    bool taken = true;
    AudioThread audio;
};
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
    // a preset stepped to by program changes as edits, each inside a gesture (beginEdit/endEdit,
    // so a host in touch mode gives the lane back); a restored state's values as values changed
    // (restartComponent), which the host reads back from the edit controller, not as edits.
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

    PlayingHost playing (host);
    const auto inTheNextBlock = [&] (SdkHost::Block b) { playing.play (std::move (b)); };
    sleepMs (1000); // the settings load passes

    const auto settle = [&]
    {
        testsupport::pumpUntil ([&] { return ! handler.records().empty(); });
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
    EXPECT_EQ (gestureFaults (handler.records()), juce::String()) << "a MIDI-learnt move";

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
    EXPECT_EQ (gestureFaults (handler.records()), juce::String()) << "a preset load";
    EXPECT_EQ (usersOwnIn (handler.records()).dirty, 0) << "a preset load";
}

TEST_F (HostedPlugin, AClosedInstanceHoldsNothingOfTheHostsContext)
{
    // A host may cancel what it still has to deliver to an instance (JUCE's host: a re-read the
    // plug-in asked for from its own message thread) only when that instance's context goes.
    // Once the host has closed the instance, with the module still loaded and its factory
    // alive, nothing of the plug-in's may keep the context, or the host delivers to an instance
    // it deleted.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    EXPECT_GT (host.referencesToItsContext(), 0) << "an open instance holds its host's context";
    host.close();
    EXPECT_EQ (host.referencesToItsContext(), 0);
}

TEST_F (HostedPlugin, NoAudioBlockWaitsForACallIntoTheHost)
{
    // A host that takes 5 ms in every call the plug-in makes into it, automating two parameters
    // while it restores states (which the plug-in reports: values, parameter texts, dirty): no
    // block of its audio thread waits while such a call is in progress.
    CountingComponentHandler handler;
    handler.duringEachCall = [] (const CountingComponentHandler::Record&) { sleepMs (5); };
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const std::vector<ParamID> automated { host.parameterId ("Filter Freq"), host.parameterId ("Reverse Chance") };
    const auto projects = twoProjects();
    sleepMs (500);

    AudioThread audio (host, [&] (int b) { return automating (automated, b); }, {}, [&] { return handler.inCall(); });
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
    HostProcessLock processLock;
    std::atomic<int> deadlocks { 0 };
    const auto whileHolding = [&] (const std::function<void()>& work)
    {
        if (! processLock.whileHolding (work, std::chrono::seconds (10)))
            ++deadlocks; // gone on without it, so the run ends and the test fails
    };

    CountingComponentHandler handler;
    handler.duringEachCall = [&] (const CountingComponentHandler::Record& made)
    {
        if (made.call == Call::restartComponent || made.call == Call::performEdit)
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

TEST_F (HostedPlugin, LoadingSettingUpRestoringAndTakingTheStateSendTheHostNothingOfTheUsers)
{
    // A host marks its project changed for each performEdit, beginEdit or setDirty it receives,
    // and records automation from performEdit: none may come from the plug-in loading and
    // setting itself up (its presets, its settings with a learnt controller and the switch the
    // last instance left), from the host's restore, or from the host taking the state. Each load
    // waits until the host reads the switch the settings gave the instance (off), then the host
    // takes the state, restores a project and takes it again. SHARDLOOM_SDK_LOADS sets how many.
    testsupport::HopPresets presets;
    ASSERT_TRUE (presets.saved);
    leaveSettingsWithBothSwitchesOff (20);
    // Switched off too, so each instance leaves the next one the settings the first had.
    const auto project = componentStateOf ([] (GlitchProcessor& local)
    {
        setByName (local, "Filter Freq", 0.2f);
        setByName (local, "Decay", 0.9f);
        setByName (local, "intPlugEnabled", 0.0f);
    });
    const int loads = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SDK_LOADS", "100").getIntValue());

    int faulty = 0;
    for (int i = 0; i < loads; ++i)
    {
        CountingComponentHandler handler;
        {
            SdkHost host (handler, rate, block);
            ASSERT_TRUE (host.ready());
            const auto enable = host.parameterId ("intPlugEnabled");
            ASSERT_TRUE (waitUntil ([&] { return host.getController()->getParamNormalized (enable) == 0.0; }))
                << "load " << i << ": the host never read the switch the settings gave the instance";
            host.getState();
            host.restore (project);
            sleepMs (50);
            host.getState();
            sleepMs (50); // what the restore's application still had to tell
        }
        if (const auto found = usersOwnIn (handler.records()); ! found.none())
        {
            ++faulty;
            ADD_FAILURE() << "load " << i << ": " << found;
        }
    }
    EXPECT_EQ (faulty, 0) << "of " << loads << " loads";
}


TEST_F (HostedPlugin, AHostWriteOfTheBypassOrTheSwitchHasTheHostReadTheOtherAgain)
{
    // The bypass and "intPlugEnabled" are two views of one switch. What the host writes to one
    // moves the other; the host hears that as a value to read again (restartComponent with the
    // edit controller's value already updated), never as an edit, which it would record on a
    // lane it may be automating itself.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto enable = host.parameterId ("intPlugEnabled"), bypass = host.parameterId ("Bypass");
    ASSERT_NE (enable, Steinberg::Vst::kNoParamId);
    ASSERT_NE (bypass, Steinberg::Vst::kNoParamId);
    PlayingHost playing (host);
    sleepMs (1000); // the settings load passes

    struct Case { const char* what; ParamID written, other; double value, otherAfter; };
    const Case cases[] = {
        { "bypass on", bypass, enable, 1.0, 0.0 },
        { "bypass off", bypass, enable, 0.0, 1.0 },
        { "switch off", enable, bypass, 0.0, 1.0 },
        { "switch on", enable, bypass, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        handler.clear();
        playing.write (c.written, c.value);
        EXPECT_TRUE (waitUntil ([&] { return host.getController()->getParamNormalized (c.other) == c.otherAfter; }))
            << c.what << ": the host reads " << host.getController()->getParamNormalized (c.other);
        sleepMs (300); // anything more it had to tell
        const auto records = handler.records();
        EXPECT_TRUE (usersOwnIn (records).none()) << c.what << ": " << usersOwnIn (records);
        EXPECT_GE (valueRereads (records), 1) << c.what;
    }
}

TEST_F (HostedPlugin, ARestoreRightAfterAHostWriteOfTheBypassOrTheSwitchSendsNoEdit)
{
    // The host writes the bypass (or the switch), and restores a project a moment later. The
    // restore replaces the value and drops what the plug-in still had to tell of the write
    // (the other view to read again): the host hears no edit, then or later, and reads the
    // restored switch back.
    const auto project = componentStateOf ([] (GlitchProcessor& local) { setByName (local, "Decay", 0.9f); });
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto enable = host.parameterId ("intPlugEnabled"), bypass = host.parameterId ("Bypass");
    PlayingHost playing (host);
    sleepMs (1000); // the settings load passes

    for (const auto written : { bypass, enable })
        for (const int delayMs : { 0, 5, 10, 20, 50, 100, 190, 250 })
        {
            const auto what = juce::String (written == bypass ? "bypass" : "switch") + " written "
                              + juce::String (delayMs) + " ms before the restore";
            host.restore (project);
            sleepMs (300);
            handler.clear();
            playing.write (written, written == bypass ? 1.0 : 0.0); // the switch off
            sleepMs (delayMs);
            host.restore (project);
            sleepMs (500); // past the pause after which a write's other view is told
            const auto found = usersOwnIn (handler.records());
            EXPECT_TRUE (found.none()) << what << ": " << found;
            EXPECT_EQ (host.getController()->getParamNormalized (enable), 1.0) << what;
            EXPECT_EQ (host.getController()->getParamNormalized (bypass), 0.0) << what;
        }
}

TEST_F (HostedPlugin, ANewInstanceStartsAsTheHostReadsItAndTheFiltersSwitchIsNotCarried)
{
    // The product's switch is handed from one instance to the next through the user's settings;
    // the filter section's own switch belongs to its project and is not (else every instance
    // added after one with its filter off would start filtering nothing, with nothing on screen
    // saying why). Whatever a new instance takes from the settings, the host reads what the
    // instance plays with, as values to read again, not as edits; the state it keeps holds the
    // same, and a reload gives the same again.
    const struct
    {
        const char* what;
        std::function<void()> leave;
    } cases[] {
        { "an instance closed with both switches off", []
          {
              CountingComponentHandler handler;
              SdkHost host (handler, rate, block);
              ASSERT_TRUE (host.ready());
              sleepMs (1000); // its settings load passes: it saves them as it closes
              PlayingHost playing (host);
              playing.write (host.parameterId ("intPlugEnabled"), 0.0);
              playing.write (host.parameterId ("Filter intPlugEnabled"), 0.0);
              sleepMs (300);
          } },
        { "settings an older version left with both switches off", [] { leaveSettingsWithBothSwitchesOff (20); } },
    };
    for (const auto& c : cases)
    {
        c.leave();
        juce::MemoryBlock saved;
        for (const bool reload : { false, true })
        {
            const auto what = juce::String (c.what) + (reload ? ", reloaded" : ", inserted");
            CountingComponentHandler handler;
            SdkHost host (handler, rate, block);
            ASSERT_TRUE (host.ready());
            const auto enable = host.parameterId ("intPlugEnabled"), filterSwitch = host.parameterId ("Filter intPlugEnabled");
            if (reload)
                host.restore (saved);
            EXPECT_TRUE (waitUntil ([&] { return host.getController()->getParamNormalized (enable) == 0.0; }))
                << what << ": the host reads the switch the instance plays with";
            sleepMs (500); // the settings load passes, and anything it had to tell
            saved = host.getState();
            EXPECT_EQ (host.getController()->getParamNormalized (enable), 0.0) << what;
            EXPECT_EQ (switchInState (saved, false), 0.0) << what;
            EXPECT_EQ (host.getController()->getParamNormalized (filterSwitch), 1.0) << what;
            EXPECT_EQ (switchInState (saved, true), 1.0) << what;
            const auto found = usersOwnIn (handler.records());
            EXPECT_TRUE (found.none()) << what << ": " << found;
        }
    }
}

namespace
{
/** The id of the parameter whose title is `title` in an edit controller, or kNoParamId. */
ParamID idOf (Steinberg::Vst::IEditController& controller, const juce::String& title)
{
    for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == Steinberg::kResultOk
            && juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
            return info.id;
    }
    return Steinberg::Vst::kNoParamId;
}
} // namespace

TEST_F (HostedPlugin, AHostsWriteOfTheBypassOrTheSwitchShowsItTheOtherBeforeTheWriteReturns)
{
    // The bypass and "intPlugEnabled" are two views of one switch. When the host writes one and
    // the plug-in takes the write (the transport stopped), the host reads the other's new value
    // as soon as its own setParamNormalized returns: the edit controller holds it, and the host
    // was asked in that call to read the values again (never told it as an edit). A state it
    // saves right then holds the same position, and restoring that state gives it back.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto enable = host.parameterId ("intPlugEnabled"), bypass = host.parameterId ("Bypass");
    ASSERT_NE (enable, Steinberg::Vst::kNoParamId);
    ASSERT_NE (bypass, Steinberg::Vst::kNoParamId);
    sleepMs (1000); // the settings load passes
    auto& controller = *host.getController();

    struct Case { const char* what; ParamID written; double value, enableAfter; };
    const Case cases[] = {
        { "bypass on", bypass, 1.0, 0.0 },
        { "bypass off", bypass, 0.0, 1.0 },
        { "switch off", enable, 0.0, 0.0 },
        { "switch on", enable, 1.0, 1.0 },
        { "bypass on again", bypass, 1.0, 0.0 },
        { "switch on again", enable, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        handler.clear();
        controller.setParamNormalized (c.written, c.value);
        // Nothing has run since the write returned: this is what the host reads now.
        const auto enableRead = controller.getParamNormalized (enable), bypassRead = controller.getParamNormalized (bypass);
        const auto records = handler.records();
        EXPECT_EQ (enableRead, c.enableAfter) << c.what;
        EXPECT_EQ (bypassRead, 1.0 - c.enableAfter) << c.what;
        EXPECT_GE (valueRereads (records), 1) << c.what << ": the host was not asked to read the values again";
        EXPECT_TRUE (usersOwnIn (records).none()) << c.what << ": " << usersOwnIn (records);

        const auto saved = host.getState();
        EXPECT_EQ (switchInState (saved, false), c.enableAfter) << c.what;
        controller.setParamNormalized (c.written, 1.0 - c.value); // the other position, then the project again
        host.restore (saved);
        EXPECT_EQ (controller.getParamNormalized (enable), c.enableAfter) << c.what << ", restored";
        EXPECT_EQ (controller.getParamNormalized (bypass), 1.0 - c.enableAfter) << c.what << ", restored";
    }
    sleepMs (300); // whatever the plug-in had left to tell of the writes
    EXPECT_TRUE (usersOwnIn (handler.records()).none()) << usersOwnIn (handler.records());
}

TEST_F (HostedPlugin, WhileTheHostReadsTheParameterListItReadsTheTakenSwitchAndHearsNothing)
{
    // Ardour connects the edit controller and reads the parameter list and the values before it
    // syncs the controller with the component's state and prepares the plug-in, on its own
    // thread, while the plug-in's message thread runs beside it. A new instance takes the switch
    // the last one left in the user's settings (off) as it is made: the host reads off from the
    // start, and nothing of the plug-in's reaches the host while it is still reading, however
    // long that takes (here longer than the rest of the settings take to arrive).
    // SHARDLOOM_SDK_LOADS sets how many loads.
    leaveSettingsWithBothSwitchesOff (20);
    const int loads = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SDK_LOADS", "10").getIntValue());
    int faulty = 0;
    for (int i = 0; i < loads; ++i)
    {
        CountingComponentHandler handler;
        std::vector<double> enableReads, bypassReads;
        std::vector<CountingComponentHandler::Record> heardWhileReading;
        {
            SdkHost host (handler, rate, block, [&] (Steinberg::Vst::IEditController& controller)
            {
                const auto enable = idOf (controller, "intPlugEnabled"), bypass = idOf (controller, "Bypass");
                const auto end = juce::Time::getMillisecondCounterHiRes() + 400.0;
                while (juce::Time::getMillisecondCounterHiRes() < end)
                {
                    for (Steinberg::int32 p = 0; p < controller.getParameterCount(); ++p)
                    {
                        Steinberg::Vst::ParameterInfo info {};
                        controller.getParameterInfo (p, info);
                        controller.getParamNormalized (info.id);
                    }
                    enableReads.push_back (controller.getParamNormalized (enable));
                    bypassReads.push_back (controller.getParamNormalized (bypass));
                    sleepMs (5);
                }
                heardWhileReading = handler.records();
            });
            ASSERT_TRUE (host.ready());
            sleepMs (300); // the settings arrive, and anything they had to tell
            EXPECT_EQ (host.getController()->getParamNormalized (host.parameterId ("intPlugEnabled")), 0.0) << "load " << i;
            EXPECT_EQ (switchInState (host.getState(), false), 0.0) << "load " << i;
        }
        const bool readOff = std::all_of (enableReads.begin(), enableReads.end(), [] (double v) { return v == 0.0; })
                             && std::all_of (bypassReads.begin(), bypassReads.end(), [] (double v) { return v == 1.0; });
        const auto found = usersOwnIn (handler.records());
        if (! readOff || ! heardWhileReading.empty() || ! found.none())
        {
            ++faulty;
            ADD_FAILURE() << "load " << i << ": switch read " << (enableReads.empty() ? -1.0 : enableReads.front())
                          << " (bypass " << (bypassReads.empty() ? -1.0 : bypassReads.front()) << ") first, "
                          << (readOff ? "off throughout" : "not off throughout") << "; " << heardWhileReading.size()
                          << " calls while the host read the list (" << valueRereads (heardWhileReading)
                          << " to read the values again); in all " << found;
        }
    }
    EXPECT_EQ (faulty, 0) << "of " << loads << " loads";
}
