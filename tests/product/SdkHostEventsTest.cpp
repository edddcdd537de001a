// The built VST3 in a host written on the VST3 SDK's interfaces: MIDI in process calls of any
// length, what setState answers, and what the host hears of a controller's move around a restore.

#include "AllocationCounter.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "HostedPluginFixture.h"
#include "SdkHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// The host's rate and block; the learnt triggers the tests play.
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int filterController = 20, decayController = 21, reverseNote = 60;

using testsupport::CountingComponentHandler;
using testsupport::SdkHost;
using Call = CountingComponentHandler::Call;
using Steinberg::Vst::ParamID;

/** The user's settings as an instance that closed left them: controller 20 learnt on "Filter
    Freq", controller 21 on "Decay" and note 60 on "Reverse Chance". */
void leaveLearntTriggers()
{
    GlitchProcessor local;
    juce::ValueTree settings (local.getName());
    const auto learn = [&] (const char* name, const juce::MidiMessage& message)
    {
        auto* param = local.findParamByHostName (name);
        ASSERT_NE (param, nullptr) << name;
        param->loadSettingsMidiMap (settings);
        param->addMapping (MidiMapEntry (message, juce::String()));
    };
    learn ("Filter Freq", juce::MidiMessage::controllerEvent (1, filterController, 100));
    learn ("Decay", juce::MidiMessage::controllerEvent (1, decayController, 100));
    learn ("Reverse Chance", juce::MidiMessage::noteOn (1, reverseNote, (juce::uint8) 100));
    ASSERT_TRUE (local.getSharedData().saveSettingsTree (local.getName(), settings));
}

/** The component's bytes of a processor that `setUp` shaped (no wrapper around them). */
juce::MemoryBlock processorStateOf (const std::function<void (GlitchProcessor&)>& setUp)
{
    return testsupport::unwrapFromHost (testsupport::hostStateOf (setUp));
}

/** Writes a parameter as a host does, by its name. */
void hostWrites (GlitchProcessor& processor, const char* name, float value)
{
    auto* param = processor.findParamByHostName (name);
    ASSERT_NE (param, nullptr) << name;
    param->setValue (value);
}

/** The product's node of a state the component gave (also in the oldest form, the node as
    base64 text in the root's "state"), or an invalid tree. */
juce::ValueTree productNodeOf (const juce::MemoryBlock& state)
{
    const auto root = juce::ValueTree::readFromData (state.getData(), state.getSize());
    if (! root.hasProperty ("state"))
        return root.getChildWithName ("Shardloom");
    juce::MemoryBlock node;
    node.fromBase64Encoding (root["state"].toString());
    return juce::ValueTree::readFromData (node.getData(), node.getSize());
}

/** The host's audio thread: a block of the host's size every block period (what `everyBlock`
    makes of its index, when given), and in between the calls the test hands it, each as the
    next process call. It counts the blocks whose process call waited for something (a
    voluntary context switch of the thread) and how long the longest of them took. */
class HostAudio
{
public:
    explicit HostAudio (SdkHost& hostToRun, std::function<SdkHost::Block (int)> everyBlock = {})
        : host (hostToRun), makeBlock (std::move (everyBlock)), thread ([this] { run(); })
    {
    }

    ~HostAudio()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            running = false;
        }
        thread.join();
    }

    /** Hands `call` to the audio thread as its next process call; returns once that call has
        begun (`untilEnded` false) or ended. */
    void send (SdkHost::Block call, bool untilEnded = true)
    {
        std::unique_lock<std::mutex> guard (lock);
        pending = std::move (call);
        const auto ticket = ++handed;
        const bool reached = changed.wait_for (guard, std::chrono::milliseconds ((int) testsupport::hangGuardMs), [&]
        {
            return (untilEnded ? ended : begun) >= ticket;
        });
        EXPECT_TRUE (reached) << "the audio thread never took the call";
    }

private:
    void run()
    {
        const auto period = std::chrono::duration<double> ((double) block / rate);
        auto next = std::chrono::steady_clock::now();
        for (;;)
        {
            std::optional<SdkHost::Block> call;
            long ticket = 0;
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (! running)
                    return;
                if (pending.has_value())
                {
                    call = std::move (pending);
                    pending.reset();
                    ticket = handed;
                }
            }
            if (call.has_value())
            {
                mark (begun, ticket);
                if (testsupport::allocationsAreCounted())
                {
                    const testsupport::ScopedAllocationCounter counter ("Shardloom.so");
                    host.process (*call);
                    heapCallsOfLastCall = counter.count();
                }
                else
                {
                    host.process (*call); // under a sanitizer: nothing to count
                }
                mark (ended, ticket);
                continue;
            }
            playMeasured (makeBlock != nullptr ? makeBlock (blocks.load()) : SdkHost::Block {});
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::unique_lock<std::mutex> guard (lock);
            changed.wait_until (guard, next, [this] { return pending.has_value() || ! running; });
        }
    }

    void playMeasured (const SdkHost::Block& call)
    {
        const auto switchesBefore = voluntarySwitches();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        host.process (call);
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        if (voluntarySwitches() != switchesBefore)
        {
            ++blocksThatWaited;
            longestWaitingBlockMs = std::max (longestWaitingBlockMs.load(), took);
        }
        longestBlockMs = std::max (longestBlockMs.load(), took);
        ++blocks;
    }

    static long voluntarySwitches()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    void mark (long& counter, long ticket)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            counter = ticket;
        }
        changed.notify_all();
    }

public:
    std::atomic<int> blocks { 0 }, blocksThatWaited { 0 };
    /** The heap calls the plug-in's binary made in the last call handed over with send (none
        counted under a sanitizer). */
    std::atomic<std::size_t> heapCallsOfLastCall { 0 };
    std::atomic<double> longestWaitingBlockMs { 0.0 }, longestBlockMs { 0.0 };

private:
    SdkHost& host;
    std::function<SdkHost::Block (int)> makeBlock;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<SdkHost::Block> pending;
    long handed = 0, begun = 0, ended = 0;
    bool running = true;
    std::thread thread;
};

/** Whether the host has heard an edit of `id` to `value` (within a float's rounding). */
bool heardEdit (const CountingComponentHandler& handler, ParamID id, double value)
{
    for (const auto heard : handler.editsOf (id))
        if (std::abs (heard - value) < 1.0e-4)
            return true;
    return false;
}

/** A controller's value as the host hands it through the controller's parameter (the wrapper
    turns it back into 7 bits as value x 128). */
double controllerPoint (int value) { return (double) value / 128.0; }

/** The two learnt controllers' ids and their parameters' in a host, for moves around a restore:
    the filter's is the move the restore drops, the decay's a later one the host hears. */
struct MovesAroundARestore
{
    explicit MovesAroundARestore (const SdkHost& host)
        : filter (host.parameterId ("Filter Freq")), decay (host.parameterId ("Decay")),
          filterCc (host.midiControllerId (filterController)), decayCc (host.midiControllerId (decayController))
    {
    }

    bool found() const
    {
        for (const auto id : { filter, decay, filterCc, decayCc })
            if (id == Steinberg::Vst::kNoParamId)
                return false;
        return true;
    }

    /** Moves the decay's controller to `marker` after a restore: once the host hears it, what
        the plug-in had to tell of the filter's move has been told. */
    bool laterMoveHeard (HostAudio& audio, const CountingComponentHandler& handler, int marker) const
    {
        audio.send ({ { { decayCc, controllerPoint (marker) } } });
        return testsupport::pumpUntil ([&] { return heardEdit (handler, decay, marker / 127.0); });
    }

    /** A project's state to restore: the host set the filter to 0.2 in it. */
    static juce::MemoryBlock project()
    {
        return processorStateOf ([] (GlitchProcessor& local) { hostWrites (local, "Filter Freq", 0.2f); });
    }

    const ParamID filter, decay, filterCc, decayCc;
};

/** Plays the learnt controller of "Filter Freq" in full blocks until the host hears its edit:
    the instance has taken the learnt controllers from the settings. */
bool waitForLearntControllers (SdkHost& host, HostAudio& audio, CountingComponentHandler& handler)
{
    const auto filter = host.parameterId ("Filter Freq");
    const auto controller = host.midiControllerId (filterController);
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int value = 10 + attempt % 2;
        audio.send ({ { { controller, controllerPoint (value) } } });
        if (testsupport::pumpUntil ([&] { return heardEdit (handler, filter, value / 127.0); }, 100))
            return true;
    }
    return false;
}
/** An instance that has taken the learnt controllers (the filter's and the decay's) from the
    settings, played by a host whose handler's calls `watch` sees from the start. */
struct PlayingLearntControllers
{
    explicit PlayingLearntControllers (std::function<void (const CountingComponentHandler::Record&)> watch)
    {
        leaveLearntTriggers();
        handler.duringEachCall = std::move (watch);
        host = std::make_unique<SdkHost> (handler, rate, block);
        if (! host->ready())
            return;
        moves = std::make_unique<MovesAroundARestore> (*host);
        if (! moves->found())
            return;
        audio = std::make_unique<HostAudio> (*host);
        ready = waitForLearntControllers (*host, *audio, handler);
    }

    CountingComponentHandler handler;
    std::unique_ptr<SdkHost> host;
    std::unique_ptr<MovesAroundARestore> moves;
    std::unique_ptr<HostAudio> audio;
    bool ready = false;
};
} // namespace

TEST_F (HostedPlugin, MidiInAProcessCallWithoutSamplesIsApplied)
{
    // A host may call process with no samples to hand over its events and automation (with or
    // without its audio buses). The MIDI in such a call counts as in any other: a learnt
    // controller and a learnt note move their parameters (the host hears each as an edit), and
    // program changes step through the presets. A one-sample call is the reference.
    testsupport::HopPresets presets;
    ASSERT_TRUE (presets.saved);
    leaveLearntTriggers();
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto filter = host.parameterId ("Filter Freq"), reverse = host.parameterId ("Reverse Chance");
    const auto controller = host.midiControllerId (filterController);
    ASSERT_NE (filter, Steinberg::Vst::kNoParamId);
    ASSERT_NE (reverse, Steinberg::Vst::kNoParamId);
    ASSERT_NE (controller, Steinberg::Vst::kNoParamId);
    HostAudio audio (host);
    ASSERT_TRUE (waitForLearntControllers (host, audio, handler));
    audio.send ({ {}, { 5 } }); // where program changes start counting

    const auto loadedPreset = [&] { return productNodeOf (host.getState())["loaded_preset"].toString(); };
    const struct
    {
        const char* what;
        int samples;
        bool withBuses;
    } calls[] = {
        { "a call of 0 samples", 0, true },
        { "a call of 0 samples without buses", 0, false },
        { "a call of 1 sample", 1, true },
    };
    int program = 5, step = 0;
    for (const auto& call : calls)
    {
        const int value = 40 + 20 * step;
        audio.send ({ { { controller, controllerPoint (value) } }, {}, {}, call.samples, call.withBuses });
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return heardEdit (handler, filter, value / 127.0); }))
            << call.what << ": the learnt controller";

        const int velocity = 90 + 10 * step;
        audio.send ({ {}, {}, { { reverseNote, (float) velocity / 127.0f } }, call.samples, call.withBuses });
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return heardEdit (handler, reverse, velocity / 127.0); }))
            << call.what << ": the learnt note";

        // One program up: the next preset of the list.
        audio.send ({ {}, { ++program }, {}, call.samples, call.withBuses });
        const auto expected = testsupport::HopPresets::name (step);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return loadedPreset() == expected; }, 60000))
            << call.what << ": the program change; loaded \"" << loadedPreset() << "\", not \"" << expected << "\"";
        ++step;
    }
}

TEST_F (HostedPlugin, ProcessCallsCarryingEveryMidiControllerRightAfterARestoreMakeNoHeapCall)
{
    // A host sends every parameter in its first process call after it restores a project, the
    // 2,080 MIDI-controller parameters (16 channels of 128 controllers, aftertouch and pitch
    // bend) among them, and a controller may move several times within a call; the event list
    // may be long too. No such call makes a heap call in the plug-in's binary, and a learnt
    // controller ends where its last point in the call puts it, however many points there are.
    leaveLearntTriggers();
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    std::vector<ParamID> controllers;
    for (int channel = 0; channel < 16; ++channel)
        for (int number = 0; number < Steinberg::Vst::kCountCtrlNumber; ++number)
            if (const auto id = host.midiControllerId (number, channel); id != Steinberg::Vst::kNoParamId)
                controllers.push_back (id);
    ASSERT_EQ (controllers.size(), 2080u);
    const auto filter = host.parameterId ("Filter Freq"), decay = host.parameterId ("Decay");
    const auto filterCc = host.midiControllerId (filterController);
    HostAudio audio (host);
    ASSERT_TRUE (waitForLearntControllers (host, audio, handler));
    const auto project = MovesAroundARestore::project();

    // Every controller at `points` points of the call (the learnt filter controller's last at
    // `filterValue`), after the plug-in's own parameters.
    const auto everyController = [&] (int points, int filterValue)
    {
        SdkHost::Block call;
        call.automation.push_back ({ decay, 0.3 });
        for (const auto id : controllers)
            for (int p = 0; p < points; ++p)
            {
                const bool last = p == points - 1;
                call.automation.push_back ({ id, id == filterCc && last ? controllerPoint (filterValue) : (double) ((p * 37) % 128) / 128.0 });
            }
        return call;
    };
    const struct
    {
        const char* what;
        int points, notes;
    } calls[] = {
        { "every controller at one point", 1, 0 },
        { "every controller at four points", 4, 0 },
        { "every controller at twelve points", 12, 0 },
        { "every controller at one point and 3,000 notes", 1, 3000 },
    };
    int value = 30;
    for (const auto& c : calls)
    {
        host.restore (project);
        auto call = everyController (c.points, value);
        for (int n = 0; n < c.notes; ++n)
            call.noteOns.push_back ({ 36 + n % 48, 0.5f });
        audio.send (call);
        std::cout << "  " << c.what << ", the first call after a restore: " << audio.heapCallsOfLastCall.load()
                  << " heap calls in the plug-in's binary" << std::endl;
        EXPECT_EQ (audio.heapCallsOfLastCall.load(), 0u) << c.what;
        handler.clear();

        // Once the restore has been applied, the learnt controller ends at its last point.
        bool heard = false;
        for (int attempt = 0; attempt < 100 && ! heard; ++attempt)
        {
            value = value == 100 ? 30 : value + 1;
            audio.send (everyController (c.points, value));
            EXPECT_EQ (audio.heapCallsOfLastCall.load(), 0u) << c.what << ", a later call";
            heard = testsupport::pumpUntil ([&] { return heardEdit (handler, filter, value / 127.0); }, 200);
        }
        EXPECT_TRUE (heard) << c.what << ": the learnt controller never reached its last point " << value;
    }
}

namespace
{
/** The bytes with one bit turned over. */
juce::MemoryBlock withBitFlipped (juce::MemoryBlock bytes, size_t at, int bit)
{
    static_cast<juce::uint8*> (bytes.getData())[at] ^= (juce::uint8) (1 << bit);
    return bytes;
}

/** Where `text` first stands in the bytes (the bytes' size when it does not). */
size_t offsetOf (const juce::MemoryBlock& bytes, const char* text)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    return (size_t) (std::search (begin, end, text, text + std::strlen (text)) - begin);
}
} // namespace

TEST_F (HostedPlugin, SetStateAnswersWhetherTheStateWasTaken)
{
    // A host hears from setState whether the plug-in took the state: every valid form is taken
    // (what the plug-in gives the host today, a processor state as older versions gave it without
    // the wrapper's trailer, the oldest form with the product's node as text), and a damaged
    // stream is refused, the plug-in keeping the state it had.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());

    // A binary value tree starts with the root's type ("state" and its terminating zero), then
    // the count of its properties and of its children, each a byte giving the size of the
    // number that follows (JUCE's compressed int).
    const auto raw = processorStateOf ([] (GlitchProcessor& local)
    {
        hostWrites (local, "Decay", 0.3f);
        hostWrites (local, "Filter Freq", 0.25f);
    });
    ASSERT_EQ (std::memcmp (raw.getData(), "state\0", 6), 0);
    ASSERT_EQ (static_cast<const juce::uint8*> (raw.getData())[6], 0) << "the root has no properties";
    ASSERT_LT (offsetOf (raw, "Shardloom"), raw.getSize());
    ASSERT_TRUE (productNodeOf (raw).getChildWithName ("FilterFreq").hasProperty ("value"));

    const auto productNode = processorStateOf ([] (GlitchProcessor& local) { hostWrites (local, "Decay", 0.6f); });
    const auto oldestForm = [&]
    {
        juce::MemoryOutputStream node;
        productNodeOf (productNode).writeToStream (node);
        juce::ValueTree root ("state");
        root.setProperty ("state", node.getMemoryBlock().toBase64Encoding(), nullptr);
        juce::MemoryOutputStream blob;
        root.writeToStream (blob);
        return blob.getMemoryBlock();
    }();
    ASSERT_EQ (host.restoreComponent (processorStateOf ([] (GlitchProcessor& local) { hostWrites (local, "Decay", 0.9f); })),
               Steinberg::kResultOk);
    const auto wrapped = host.getState(); // the plug-in's own, the wrapper's trailer after it

    // The values a state holds, and those the plug-in holds now.
    const auto stored = [] (const juce::MemoryBlock& state, const char* id)
    {
        return (double) productNodeOf (state).getChildWithName (id)["value"];
    };
    const auto held = [&] (const char* id) { return stored (host.getState(), id); };
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        double decay;
    } valid[] = {
        { "the plug-in's own state", wrapped, stored (wrapped, "Decay") },
        { "a processor state without the wrapper's trailer", raw, stored (raw, "Decay") },
        { "the oldest form, the node as text", oldestForm, stored (productNode, "Decay") },
    };
    ASSERT_NE (valid[0].decay, valid[1].decay);
    ASSERT_NE (valid[1].decay, valid[2].decay);
    for (const auto& state : valid)
    {
        EXPECT_EQ (host.restoreComponent (state.state), Steinberg::kResultOk) << state.what;
        EXPECT_DOUBLE_EQ (held ("Decay"), state.decay) << state.what;
    }

    juce::MemoryBlock zeros (raw.getSize(), true), randomBytes (raw.getSize());
    juce::Random random (67);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
    } damaged[] = {
        { "an empty stream", {} },
        { "the first half of a state", juce::MemoryBlock (raw.getData(), raw.getSize() / 2) },
        { "the first half of the plug-in's own state", juce::MemoryBlock (wrapped.getData(), wrapped.getSize() / 2) },
        { "all but its last byte", juce::MemoryBlock (raw.getData(), raw.getSize() - 1) },
        { "zeros", zeros },
        { "random bytes", randomBytes },
        { "a bit flip in the root's property count", withBitFlipped (raw, 6, 6) },
        { "a bit flip in the root's child count", withBitFlipped (raw, 7, 6) },
        { "a bit flip in the product node's name", withBitFlipped (raw, offsetOf (raw, "Shardloom"), 0) },
        { "a bit flip in the product node's property count", withBitFlipped (raw, offsetOf (raw, "Shardloom") + 10, 6) },
    };
    for (const auto& state : damaged)
    {
        for (const auto& previous : { valid[0], valid[1] })
        {
            ASSERT_EQ (host.restoreComponent (previous.state), Steinberg::kResultOk);
            EXPECT_EQ (host.restoreComponent (state.state), Steinberg::kResultFalse) << state.what;
            EXPECT_DOUBLE_EQ (held ("Decay"), previous.decay) << state.what << ": the plug-in's state after " << previous.what;
            EXPECT_DOUBLE_EQ (held ("FilterFreq"), stored (previous.state, "FilterFreq"))
                << state.what << ": the plug-in's state after " << previous.what;
        }
    }
}

TEST_F (HostedPlugin, SetStateRefusesEveryDamageInTheWrappersBytesAroundTheState)
{
    // What the plug-in gives a host is its state and after it the wrapper's trailer: a zero
    // marker (8 bytes), the wrapper's private data (none: the plug-in has a bypass of its own),
    // that data's size (8 bytes) and "JUCEPrivateData". A state the plug-in saved has it
    // whole; one without it (as older versions wrote) is taken. A stream whose root or trailer
    // is damaged in any way is refused, and the plug-in keeps the state it had.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto decayOf = [] (const juce::MemoryBlock& state) { return (double) productNodeOf (state).getChildWithName ("Decay")["value"]; };

    ASSERT_EQ (host.restoreComponent (processorStateOf ([] (GlitchProcessor& local) { hostWrites (local, "Decay", 0.8f); })),
               Steinberg::kResultOk);
    const auto wrapped = host.getState();
    const auto* bytes = static_cast<const char*> (wrapped.getData());
    const auto size = wrapped.getSize();
    constexpr size_t nameBytes = 15, trailerBytes = 8 + 8 + nameBytes;
    ASSERT_GT (size, trailerBytes);
    ASSERT_EQ (std::memcmp (bytes + size - nameBytes, "JUCEPrivateData", nameBytes), 0);
    ASSERT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + size - nameBytes - 8), 0) << "no private data";
    ASSERT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + size - trailerBytes), 0) << "the marker";
    ASSERT_EQ (std::memcmp (bytes, "state\0", 6), 0);

    const juce::MemoryBlock withoutTrailer (bytes, size - trailerBytes);
    const auto previous = processorStateOf ([] (GlitchProcessor& local) { hostWrites (local, "Decay", 0.2f); });
    ASSERT_NE (decayOf (previous), decayOf (wrapped));
    for (const auto* valid : { &wrapped, &withoutTrailer })
    {
        ASSERT_EQ (host.restoreComponent (previous), Steinberg::kResultOk);
        EXPECT_EQ (host.restoreComponent (*valid), Steinberg::kResultOk);
        EXPECT_DOUBLE_EQ (decayOf (host.getState()), decayOf (wrapped));
    }

    const auto changed = [&] (size_t at, const juce::MemoryBlock& replacement)
    {
        juce::MemoryBlock copy (wrapped);
        copy.copyFrom (replacement.getData(), (int) at, replacement.getSize());
        return copy;
    };
    const auto withSize = [&] (juce::uint64 value)
    {
        char field[8];  // little-endian, as the wrapper writes it
        for (int i = 0; i < 8; ++i)
            field[i] = (char) ((value >> (8 * i)) & 0xff);
        return changed (size - nameBytes - 8, juce::MemoryBlock (field, 8));
    };
    std::vector<std::pair<juce::String, juce::MemoryBlock>> damaged {
        { "the first bytes changed", changed (0, juce::MemoryBlock ("\xff\xff", 2)) },
        { "the root renamed", changed (0, juce::MemoryBlock ("stale", 5)) },
        { "the trailer's size field 2^32", withSize ((juce::uint64) 1 << 32) },
        { "the trailer's size field 2^63", withSize ((juce::uint64) 1 << 63) },
        { "the trailer's size field all ones", withSize (~(juce::uint64) 0) },
        { "the trailer's size field one beyond the stream", withSize (size - trailerBytes + 1) },
        { "the trailer's marker changed", changed (size - trailerBytes, juce::MemoryBlock ("\x01", 1)) },
        { "the trailer's name changed", changed (size - 1, juce::MemoryBlock ("A", 1)) },
    };
    for (size_t cut = 1; cut < trailerBytes; ++cut)
        damaged.push_back ({ "the trailer cut by " + juce::String ((int) cut) + " bytes", juce::MemoryBlock (bytes, size - cut) });

    for (const auto& [what, state] : damaged)
    {
        ASSERT_EQ (host.restoreComponent (previous), Steinberg::kResultOk);
        EXPECT_EQ (host.restoreComponent (state), Steinberg::kResultFalse) << what;
        EXPECT_DOUBLE_EQ (decayOf (host.getState()), decayOf (previous)) << what << ": the plug-in's state";
    }
}

TEST_F (HostedPlugin, ALearntControllersMoveTakenBeforeARestoreNeverReachesTheHostOnceTheRestoreBegan)
{
    // The host restores a project right after the user moved a learnt controller: while the
    // audio thread takes the move, or a moment after (before or after the plug-in's message
    // thread tells the host of it). Nothing of the move may reach the host once the plug-in has
    // begun taking the state (its first look at the host's stream), nor after setState: a host in
    // touch, latch or write mode would record a point the restore made meaningless. A report
    // already under way when the host called setState is finished before the plug-in looks at
    // the stream. A later move of another learnt controller, which the host hears, shows that
    // what the plug-in had to tell has been told. SHARDLOOM_SDK_RESTORES sets how many restores.
    std::atomic<int> phase { 0 }; // 0 before setState, 1 in it before the stream is read, 2 after
    std::atomic<int> lateCalls { 0 }, callsInSetState { 0 };
    std::atomic<ParamID> filter { Steinberg::Vst::kNoParamId };
    PlayingLearntControllers playing ([&] (const CountingComponentHandler::Record& made)
    {
        const auto call = made.call;
        if (call == Call::restartComponent || call == Call::setDirty || made.id != filter.load())
            return;
        if (phase.load() == 2)
            ++lateCalls;
        else if (phase.load() == 1)
            ++callsInSetState;
    });
    ASSERT_TRUE (playing.ready);
    auto& host = *playing.host;
    auto& handler = playing.handler;
    auto& audio = *playing.audio;
    const auto& moves = *playing.moves;
    filter = moves.filter;
    const auto project = MovesAroundARestore::project();

    const int restores = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SDK_RESTORES", "150").getIntValue());
    // When the host calls setState, counted from the call that carries the move: as soon as the
    // audio thread has begun it, or that many microseconds after it ended (the plug-in's message
    // thread tells the host of the move within one or two of its 15 ms ticks).
    const int delaysUs[] = { -1, 0, 200, 1000, 3000, 6000, 9000, 12000, 15000, 20000 };
    int late = 0, straddling = 0;
    for (int i = 0; i < restores; ++i)
    {
        const int delayUs = delaysUs[(size_t) i % std::size (delaysUs)] + (i / (int) std::size (delaysUs)) % 7 * 300;
        const int value = 60 + i % 40;
        handler.clear();
        audio.send ({ { { moves.filterCc, controllerPoint (value) } } }, delayUs >= 0);
        if (delayUs > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (delayUs));
        phase = 1;
        host.restoreComponent (project, [&] { phase = 2; });
        phase = 2;

        ASSERT_TRUE (moves.laterMoveHeard (audio, handler, 20 + i % 2)) << "restore " << i << ": the host never heard the later move";
        phase = 0;

        bool wrongValue = false;
        for (const auto& r : handler.records())
            if (r.id == filter.load() && r.call == Call::performEdit && std::abs (r.value - value / 127.0) > 1.0e-4)
                wrongValue = true;
        if (lateCalls.load() > 0 || wrongValue)
        {
            ++late;
            ADD_FAILURE() << "restore " << i << " (" << delayUs << " us after the move): " << lateCalls.load()
                          << " calls of the move once the plug-in had begun taking the state"
                          << (wrongValue ? ", an edit with another value than the move's" : "");
        }
        straddling += callsInSetState.load() > 0 ? 1 : 0;
        lateCalls = 0;
        callsInSetState = 0;
    }
    std::cout << "  " << restores << " restores: " << straddling
              << " with a report under way when the host called setState (finished before the stream was read), "
              << late << " with calls after" << std::endl;
    EXPECT_EQ (late, 0) << "of " << restores << " restores";
}

TEST_F (HostedPlugin, ALearntControllersMoveHandedOverBeforeARestoreIsNoEditHoweverLongTheWrapperTakesToPassItOn)
{
    // The host's audio thread is held up inside the plug-in's process(), where it reads the
    // call's parameter changes (preempted there), and the host's other thread restores a project
    // from start to end meanwhile. The learnt controller's move in that call was handed over
    // before the restore: it never reaches the host once the restore has begun, however late
    // the plug-in gets to it.
    std::atomic<bool> restored { false };
    std::atomic<int> lateCalls { 0 };
    std::atomic<ParamID> filter { Steinberg::Vst::kNoParamId };
    PlayingLearntControllers playing ([&] (const CountingComponentHandler::Record& made)
    {
        if (made.call != Call::restartComponent && made.call != Call::setDirty && made.id == filter.load() && restored.load())
            ++lateCalls;
    });
    ASSERT_TRUE (playing.ready);
    filter = playing.moves->filter;
    const auto project = MovesAroundARestore::project();

    for (int i = 0; i < 5; ++i)
    {
        playing.handler.clear();
        SdkHost::Block call { { { playing.moves->filterCc, controllerPoint (60 + 10 * i) } } };
        call.whenItsChangesAreRead = [&]
        {
            std::thread restore ([&] { playing.host->restoreComponent (project, [&] { restored = true; }); });
            restore.join();
        };
        playing.audio->send (std::move (call));
        ASSERT_TRUE (restored.load()) << "round " << i << ": the plug-in never read the state";
        ASSERT_TRUE (playing.moves->laterMoveHeard (*playing.audio, playing.handler, 20 + i % 2))
            << "round " << i << ": the host never heard the later move";
        EXPECT_EQ (lateCalls.load(), 0) << "round " << i << ": calls of the move after the restore had begun";
        restored = false;
        lateCalls = 0;
    }
}

namespace
{
/** The calling thread's id as the kernel knows it (its folder in /proc/self/task). */
long kernelThreadId() { return (long) syscall (SYS_gettid); }

/** How many times a thread of this process has waited for something (gone to sleep: a lock, a
    condition, a sleep), as the kernel counts it. */
long voluntarySwitchesOf (long threadId)
{
    const auto status = juce::File ("/proc/self/task/" + juce::String (threadId) + "/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("\nvoluntary_ctxt_switches:", false, false).trim().getLargeIntValue();
}
} // namespace

TEST_F (HostedPlugin, AMoveWhoseReportTheHostHoldsInBeginEditNeverReachesItOnceItsRestoreBegan)
{
    // The host holds the plug-in's report of a learnt controller's move in its beginEdit (its
    // own work, or a lock its other thread holds) while that other thread calls setState: the
    // report has been checked and begun, and the restore begins before it goes on. The host
    // lets the report go on once the plug-in has either read the stream or made the restoring
    // thread wait. From setState on, the host hears no edit and no gesture's beginning of the
    // move (a host in touch, latch or write mode would record them), only the end of the
    // gesture it holds open, and nothing at all once the stream has been read.
    leaveLearntTriggers();
    const auto project = MovesAroundARestore::project();
    CountingComponentHandler handler;
    enum Stage { beforeSetState, inSetState, streamRead };
    std::atomic<int> stage { beforeSetState };
    std::atomic<ParamID> filter { Steinberg::Vst::kNoParamId };
    std::atomic<bool> holdNextBegin { false }, holding { false }, heldTooLong { false };
    std::atomic<long> restoringThread { 0 }, restoringThreadSwitches { 0 };
    // The move's calls from setState on: beginEdit, performEdit, endEdit; any once the stream was read.
    std::atomic<int> begins { 0 }, edits { 0 }, ends { 0 }, afterTheRead { 0 };
    handler.duringEachCall = [&] (const CountingComponentHandler::Record& made)
    {
        const auto call = made.call;
        if (made.id != filter.load() || call == Call::restartComponent || call == Call::setDirty)
            return;
        if (stage.load() >= inSetState)
        {
            begins += call == Call::beginEdit ? 1 : 0;
            edits += call == Call::performEdit ? 1 : 0;
            ends += call == Call::endEdit ? 1 : 0;
            afterTheRead += stage.load() == streamRead ? 1 : 0;
        }
        if (call != Call::beginEdit || ! holdNextBegin.exchange (false))
            return;
        holding = true;
        // Waiting, not passing by: a plug-in that waits for the report sleeps again and again.
        const auto restoringThreadWaited = [&]
        {
            return stage.load() == inSetState
                   && voluntarySwitchesOf (restoringThread.load()) - restoringThreadSwitches.load() >= 5;
        };
        const auto guard = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::hangGuardMs;
        while (stage.load() != streamRead && ! restoringThreadWaited())
        {
            if (juce::Time::getMillisecondCounter() > guard)
            {
                heldTooLong = true; // neither happened: the test fails rather than hangs
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        holding = false;
    };
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const MovesAroundARestore moves (host);
    ASSERT_TRUE (moves.found());
    HostAudio audio (host);
    ASSERT_TRUE (waitForLearntControllers (host, audio, handler));
    filter = moves.filter; // the calls counted and held from here on

    for (int i = 0; i < 5; ++i)
    {
        stage = beforeSetState;
        holdNextBegin = true;
        audio.send ({ { { moves.filterCc, controllerPoint (60 + i) } } });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return holding.load(); }))
            << "restore " << i << ": the move's report never began";

        restoringThread = kernelThreadId();
        restoringThreadSwitches = voluntarySwitchesOf (restoringThread.load());
        stage = inSetState;
        EXPECT_EQ (host.restoreComponent (project, [&] { stage = streamRead; }), Steinberg::kResultOk);
        stage = streamRead;

        ASSERT_TRUE (moves.laterMoveHeard (audio, handler, 20 + i % 2)) << "restore " << i << ": the host never heard the later move";
        EXPECT_FALSE (heldTooLong.load()) << "restore " << i << ": the plug-in neither read the stream nor waited";
        EXPECT_EQ (begins.load(), 0) << "restore " << i << ": gestures of the move begun from setState on";
        EXPECT_EQ (edits.load(), 0) << "restore " << i << ": edits of the move from setState on";
        EXPECT_EQ (ends.load(), 1) << "restore " << i << ": the end of the gesture the host held open";
        EXPECT_EQ (afterTheRead.load(), 0) << "restore " << i << ": calls of the move once the stream was read";
        begins = edits = ends = afterTheRead = 0;
        heldTooLong = false;
    }
}

TEST_F (HostedPlugin, NoAudioBlockWaitsWhileTheHostsOtherThreadsSetValues)
{
    // With its transport standing, a host hands a value it sets on its own threads (its generic
    // editor, a control surface) to the processor at once, through the same listeners its audio
    // thread hands its automation to in every block. Its thread sets the values the audio thread
    // automates, without pause: no process call may wait for it (a voluntary context
    // switch of the audio thread). The longest block, and the longest of any that waited, are
    // printed. SHARDLOOM_SDK_AUTOMATION_SECONDS runs it longer.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    host.setTransportPlaying (false);
    const std::vector<ParamID> automated { host.parameterId ("Filter Freq"), host.parameterId ("Reverse Chance"),
                                           host.parameterId ("Decay") };
    for (const auto id : automated)
        ASSERT_NE (id, Steinberg::Vst::kNoParamId);

    std::atomic<bool> writing { true };
    std::atomic<int> writes { 0 };
    HostAudio audio (host, [&] (int b)
    {
        SdkHost::Block automation;
        for (size_t i = 0; i < automated.size(); ++i)
            automation.automation.push_back ({ automated[i], 0.5 + 0.45 * std::sin ((double) b * 0.01 + (double) i) });
        return automation;
    });
    std::vector<std::thread> hostThreads;
    hostThreads.emplace_back ([&]
    {
        for (int i = 0; writing.load(); ++i)
        {
            host.getController()->setParamNormalized (automated[(size_t) i % automated.size()], (double) (i % 100) / 100.0);
            ++writes;
        }
    });
    const double seconds = juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SDK_AUTOMATION_SECONDS", "3").getDoubleValue();
    std::this_thread::sleep_for (std::chrono::milliseconds ((int) (juce::jmax (0.1, seconds) * 1000.0)));
    writing = false;
    for (auto& thread : hostThreads)
        thread.join();

    std::cout << "  " << audio.blocks.load() << " blocks beside " << writes.load() << " host writes: "
              << audio.blocksThatWaited.load() << " waited (the longest of them " << audio.longestWaitingBlockMs.load()
              << " ms); the longest block " << audio.longestBlockMs.load() << " ms" << std::endl;
    EXPECT_GT (writes.load(), 1000);
    EXPECT_EQ (audio.blocksThatWaited.load(), 0) << "of " << audio.blocks.load() << " blocks";
}
