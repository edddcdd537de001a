// The built VST3 on its host's audio thread: no heap call in any phase of a host's run. The
// test executable interposes malloc, calloc, realloc, free and operator new and delete; every
// call made while the plug-in's binary (its own code and JUCE's wrapper around it) is on the
// audio thread's stack during a process call is counted.

#include "AllocationCounter.h"
#include "engines/GlitchProcessor.h"
#include "HostedPluginFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

namespace
{
using testsupport::HostTransport;

constexpr const char* pluginBinary = "Shardloom.so";

/** The host's audio thread for one phase: `blocks` process calls, each after `beforeBlock`
    (which may change the transport, write parameters or add MIDI), while the calling thread
    does `meanwhile` and then keeps the host's message loop running. Returns the heap calls
    counted in the plug-in's binary. */
struct Phase
{
    const char* name;
    int blocks;
    std::function<void (int block, juce::MidiBuffer&)> beforeBlock; // may be empty
    std::function<void()> meanwhile;                                  // may be empty
    int pauseMs = 0;
};

struct HostRun
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    std::size_t play (const Phase& phase, int blockSize = block, double sampleRate = rate)
    {
        std::atomic<std::size_t> heapCalls { 0 };
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (256); // the host's own buffer, sized up front
            double phaseAngle = 0.0;
            for (int b = 0; b < phase.blocks; ++b)
            {
                midi.clear();
                if (phase.beforeBlock)
                    phase.beforeBlock (b, midi);
                for (int i = 0; i < blockSize; ++i, phaseAngle += 0.05)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.3f * (float) std::sin (phaseAngle));
                {
                    const testsupport::ScopedAllocationCounter counter (pluginBinary);
                    plugin->processBlock (buffer, midi);
                    heapCalls += counter.count();
                }
                transport.advance (blockSize, sampleRate);
                if (phase.pauseMs > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (phase.pauseMs));
            }
            done = true;
        });
        if (phase.meanwhile)
            phase.meanwhile();
        testsupport::pumpUntil ([&] { return done.load(); }, 600000);
        audio.join();
        std::cout << "  " << phase.name << ": " << phase.blocks << " blocks, " << heapCalls.load()
                  << " heap calls in the plug-in's binary" << std::endl;
        return heapCalls.load();
    }

    testsupport::HopPresets presets;
    std::unique_ptr<juce::AudioPluginInstance> plugin = testsupport::loadPlugin (rate, block);
    HostTransport transport;
};

/** A session that glitches on every step and runs a macro knob and an LFO, as a host restores it. */
juce::MemoryBlock busySession()
{
    return testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            local.getChanceSequence().probabilities.set (i, 1.0f);
        local.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (50.0f);
        local.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (50.0f);
        testsupport::addMacrosAndAnLfo (local, 2);
    });
}
} // namespace

TEST_F (HostedPlugin, MakesNoHeapCallOnItsAudioThreadInAnyPhaseOfAHostsRun)
{
    if (! testsupport::allocationsAreCounted())
        GTEST_SKIP() << "heap calls are not counted under a sanitizer";
    HostRun host;
    ASSERT_TRUE (host.presets.saved);
    ASSERT_NE (host.plugin, nullptr);
    auto& plugin = *host.plugin;
    auto& transport = host.transport;

    // The counter sees the plug-in's own heap calls: writing a state makes some.
    {
        std::atomic<std::size_t> stateCalls { 0 };
        std::atomic<bool> done { false };
        std::thread other ([&]
        {
            const testsupport::ScopedAllocationCounter counter (pluginBinary);
            juce::MemoryBlock state;
            plugin.getStateInformation (state); // JUCE's host locks its message thread for it
            stateCalls = counter.count();
            done = true;
        });
        testsupport::pumpUntil ([&] { return done.load(); }, 60000);
        other.join();
        EXPECT_GT (stateCalls.load(), 0u) << "the counter does not reach into " << pluginBinary;
    }

    // Each phase: the heap calls counted in it.
    std::map<juce::String, std::size_t> calls;
    std::cout << "Heap calls on the audio thread:" << std::endl;

    transport.start (120.0, false);
    testsupport::prepareWithTransport (plugin, transport, HostRun::rate, HostRun::block);
    calls["prepare"] = host.play ({ "first blocks after prepare, transport stopped", 100 });
    transport.info.setIsPlaying (true);
    calls["play"] = host.play ({ "playing, nothing to glitch", 200 });

    const auto session = busySession();
    calls["restore"] = host.play ({ "a busy session restored while playing", 400, {}, [&]
    {
        plugin.setStateInformation (session.getData(), (int) session.getSize());
    }, 1 });
    EXPECT_GE ((int) testsupport::processorStateOf (plugin).getChildWithName ("Shardloom")["numOfMetaMods"], 2)
        << "the session was not restored";
    calls["glitching"] = host.play ({ "glitching on every step, modulated", 800 });

    calls["transport"] = host.play ({ "stops, locates, loops, tempo and metre changes", 800, [&] (int b, juce::MidiBuffer&)
    {
        auto& info = transport.info;
        switch (b % 100)
        {
            case 10: info.setIsPlaying (false); break;
            case 15: info.setIsPlaying (true); break;
            case 30: info.setPpqPosition (0.0); info.setTimeInSamples (0); break;        // back to the start
            case 45: info.setPpqPosition (27.5); info.setTimeInSamples (660000); break;  // a locate mid-bar
            case 60: info.setBpm (b % 200 == 60 ? 87.0 : 174.0); break;
            case 70: info.setTimeSignature (b % 200 == 70 ? juce::AudioPlayHead::TimeSignature { 7, 8 }
                                                          : juce::AudioPlayHead::TimeSignature { 3, 4 }); break;
            case 80: info.setPpqPosition (-0.5); info.setTimeInSamples (-12000); break; // a pre-roll
            case 90: info.setIsLooping (true); info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
                     info.setPpqPosition (4.0); info.setTimeInSamples (96000); break;    // a loop jump
            default: break;
        }
    } });

    const auto own = [&]
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* parameter : plugin.getParameters())
            if (parameter != plugin.getBypassParameter() && ! parameter->getName (100).startsWith ("MIDI CC"))
                result.add (parameter);
        return result;
    }();
    ASSERT_GE (own.size(), 26);
    juce::Random random (44);
    calls["automation"] = host.play ({ "every parameter automated", 800, [&] (int b, juce::MidiBuffer&)
    {
        // A few writes in every block, from the audio thread as hosts automate.
        for (int i = 0; i < 3; ++i)
            own[(b * 3 + i) % own.size()]->setValue (random.nextFloat());
    } });
    for (auto* parameter : own)
        parameter->setValue (parameter->getDefaultValue());

    calls["bypass"] = host.play ({ "bypass and the enable switch toggled", 400, [&] (int b, juce::MidiBuffer&)
    {
        if (b % 20 == 0)
            plugin.getBypassParameter()->setValue (b % 40 == 0 ? 1.0f : 0.0f);
        if (b % 20 == 10)
            testsupport::findParameter (plugin, "intPlugEnabled")->setValue (b % 40 == 10 ? 0.0f : 1.0f);
    }, {}, 1 });

    int program = 0;
    calls["programs"] = host.play ({ "program changes loading presets", 600, [&] (int b, juce::MidiBuffer& midi)
    {
        if (b % 25 == 0)
            midi.addEvent (juce::MidiMessage::programChange (1, program++ % 128), b % 7);
    }, {}, 2 });
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        return testsupport::processorStateOf (plugin).getChildWithName ("Shardloom")["loaded_preset"].toString().startsWith ("Hop");
    }, 30000)) << "the program changes loaded no preset";

    calls["stored session"] = host.play ({ "a state restored again, then a host saving", 400, {}, [&]
    {
        plugin.setStateInformation (session.getData(), (int) session.getSize());
        for (int i = 0; i < 10; ++i)
        {
            testsupport::pumpMessages (20);
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
        }
    }, 1 });

    plugin.releaseResources();
    transport.start (100.0, true);
    testsupport::prepareWithTransport (plugin, transport, 44100.0, 333);
    calls["prepare again"] = host.play ({ "prepared again at another rate and block size", 300 }, 333, 44100.0);

    // From 96 kHz on nothing is oversampled; back below it the oversampling is rebuilt.
    for (const double rate : { 96000.0, 48000.0 })
    {
        plugin.releaseResources();
        transport.start (120.0, true);
        testsupport::prepareWithTransport (plugin, transport, rate, HostRun::block);
        const auto phase = "prepared again at " + juce::String (rate / 1000.0) + " kHz";
        calls[phase] = host.play ({ phase.toRawUTF8(), 300 }, HostRun::block, rate);
    }

    for (const auto& [phase, count] : calls)
        EXPECT_EQ (count, 0u) << phase;
    plugin.releaseResources();
}
