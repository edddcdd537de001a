// The built VST3, loaded the way a host loads it (JUCE's own VST3 hosting), with a transport.

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "HostedPluginFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <thread>

namespace
{
using testsupport::asHostState;
using testsupport::findParameter;
using testsupport::HostTransport;
using testsupport::hostStateWithEveryStepOn;
using testsupport::loadPlugin;
using testsupport::prepareOnARollingTransport;
using testsupport::prepareWithTransport;
using testsupport::processorStateOf;
using testsupport::unwrapFromHost;

/** The enable switch as the processor's state holds it. */
juce::var storedSwitch (juce::AudioPluginInstance& plugin)
{
    return processorStateOf (plugin).getChildWithName ("Shardloom").getChildWithName ("intPlugEnabled")["value"];
}

/** A fresh instance with its enable switch and the host's bypass, once the settings load
    (which restores the last instance's switch) has passed. */
struct SwitchHost
{
    SwitchHost() { testsupport::pumpMessages (1500); }
    bool ready() const { return enable != nullptr && bypass != nullptr; }

    std::unique_ptr<juce::AudioPluginInstance> plugin = loadPlugin (48000.0, 256);
    juce::AudioProcessorParameter* enable = plugin != nullptr ? findParameter (*plugin, "intPlugEnabled") : nullptr;
    juce::AudioProcessorParameter* bypass = plugin != nullptr ? plugin->getBypassParameter() : nullptr;
};

/** How a project sets the built-in LFO that sweeps the inner filter. */
enum class LfoSetting { off, synced, freeRunning };

/** A project whose every random decision is settled (chances of 0 or 1, "Reverse Chance" 100 %,
    "Pitch Chance" 0 %), wrapped as JUCE's VST3 host keeps a plug-in's state. */
juce::MemoryBlock settledProjectState (LfoSetting lfo)
{
    return testsupport::hostStateOf ([lfo] (GlitchProcessor& local)
    {
        for (int i = 0; i < 16; ++i)
            local.getChanceSequence().probabilities.set (i, i % 3 == 0 ? 1.0f : 0.0f);
        local.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (100.0f);
        local.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::repeatsIndex]->setPlainValue (3.0f);
        if (auto builtIn = local.getFilterLfo())
        {
            if (lfo == LfoSetting::off)
                builtIn->findParamByHostName ("Amp")->setPlainValue (0.0f);
            builtIn->findParamByHostName ("Sync")->setPlainValue (lfo == LfoSetting::synced ? 1.0f : 0.0f);
        }
    });
}

/** How a host renders: offline, or in real time with a pause after each pre-roll block (the
    state then loads beside the blocks, done after more or fewer of them). */
struct Rendering
{
    bool offline = true;
    int pauseMs = 0;
};

/** An export as a host makes it: a fresh instance, the project's state restored, `preRoll`
    blocks with the transport stopped, then the song from its start. In real time the song
    starts a second and a half after the pre-roll, once the load is done. Both channels of each
    block are stored side by side; `song`, when given, receives the input likewise. */
std::vector<float> renderProject (const juce::MemoryBlock& state, int preRoll, std::vector<float>* song = nullptr,
                                  Rendering rendering = {})
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 4.0; // two bars at 120 bpm
    constexpr int block = 500;
    auto plugin = loadPlugin (rate, block);
    if (plugin == nullptr)
        return {};
    HostTransport transport;
    transport.start (120.0, false);
    prepareWithTransport (*plugin, transport, rate, block, rendering.offline);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < preRoll; ++b)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        if (! rendering.offline)
            testsupport::pumpMessages (rendering.pauseMs);
    }
    if (! rendering.offline)
        testsupport::pumpMessages (1500);

    transport.info.setIsPlaying (true);
    std::vector<float> output;
    juce::Random noise (36); // the song: the same every time
    for (int b = 0; b < (int) (seconds * rate / block); ++b)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * noise.nextFloat() - 0.25f);
        for (int c = 0; song != nullptr && c < 2; ++c)
            song->insert (song->end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
        plugin->processBlock (buffer, midi);
        transport.advance (block, rate);
        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
    }
    plugin->releaseResources();
    return output;
}

/** The last sample at which two renders differ, or -1 when they are bit-identical. */
long lastDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return (long) std::max (a.size(), b.size());
    for (size_t i = a.size(); i-- > 0;)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return -1;
}

/** Plays a 1 kHz sine (at the inner filter's default band) through the plug-in for `seconds`;
    returns how far the output strayed from the input, at the delay that fits best (the
    oversampling adds a few samples): 0 when the plug-in passed the input through. */
double runSine (juce::AudioPluginInstance& plugin, HostTransport& transport, double rate, int block, double seconds,
                bool pumpMessages = true)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> input, output;
    double phase = 0.0;
    const int blocks = (int) (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate)
        {
            const float x = 0.3f * (float) std::sin (phase);
            input.push_back (x);
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, x);
        }
        plugin.processBlock (buffer, midi);
        transport.advance (block, rate);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        if (pumpMessages)
            testsupport::pumpMessages (0);
    }

    const size_t from = output.size() / 4; // after the fades and the first measure of recording
    double best = 1.0e9;
    for (int delay = 0; delay < 64; ++delay)
    {
        double worst = 0.0;
        for (size_t i = from; i < output.size(); ++i)
        {
            EXPECT_TRUE (std::isfinite (output[i]));
            worst = std::max (worst, (double) std::abs (output[i] - input[i - (size_t) delay]));
        }
        best = std::min (best, worst);
    }
    return best;
}
} // namespace


TEST_F (HostedPlugin, LoadsWithItsIdentityAndTwentySixParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, testsupport::builtBundlePath());
    ASSERT_EQ (found.size(), 1) << testsupport::builtBundlePath();
    EXPECT_EQ (found[0]->name, "Shardloom");
    EXPECT_EQ (found[0]->manufacturerName, "Corvath Software");
    EXPECT_EQ (found[0]->version, "9.42");
    EXPECT_TRUE (found[0]->category.contains ("Fx"));

    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    int named = 0;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Length" || parameter->getName (100) == "ADSR Release"
            || parameter->getName (100) == "Filter LFO Phase")
            ++named;
    EXPECT_EQ (named, 3);
}

TEST_F (HostedPlugin, GlitchesFollowTheChancesAndTheTransport)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    HostTransport transport;
    prepareOnARollingTransport (*plugin, transport, rate, block);

    // All chances 0 (a new instance): the output is the input (Dry at 0 dB, no glitch).
    EXPECT_LT (runSine (*plugin, transport, rate, block, 3.0), 0.02);

    const auto blob = hostStateWithEveryStepOn();
    plugin->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_GT (runSine (*plugin, transport, rate, block, 4.0), 0.1); // glitches are added

    // A stopped transport records nothing and starts no new glitch: the input passes again.
    transport.info.setIsPlaying (false);
    runSine (*plugin, transport, rate, block, 10.0); // the running glitch (and one the stop may start) finish
    EXPECT_LT (runSine (*plugin, transport, rate, block, 2.0), 0.02);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, ParametersAndStateRoundTripThroughTheHost)
{
    auto first = loadPlugin (48000.0, 256);
    ASSERT_NE (first, nullptr);
    std::map<juce::String, float> set;
    for (auto* parameter : first->getParameters())
    {
        const auto name = parameter->getName (100);
        if (name == "Repeats" || name == "Decay" || name == "Reverse Chance" || name == "Filter Res")
        {
            const float value = name == "Repeats" ? 5.0f / 15.0f : 0.3f; // Repeats takes whole numbers
            parameter->setValueNotifyingHost (value);
            set[name] = value;
        }
    }
    ASSERT_EQ (set.size(), 4u);
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = loadPlugin (48000.0, 256);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    for (auto* parameter : second->getParameters())
        if (set.count (parameter->getName (100)) > 0)
            EXPECT_NEAR (parameter->getValue(), set[parameter->getName (100)], 1.0e-4f) << parameter->getName (100);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);
}

TEST_F (HostedPlugin, TheEnableSwitchGivesBackThePositionTheHostWroteAfterARestore)
{
    // Hosts keep the value they wrote to a switch and compare it with what a restore gives back;
    // the switch is on from the middle up, and the host's bypass stays its mirror image.
    SwitchHost host;
    ASSERT_TRUE (host.ready());
    auto& plugin = host.plugin;
    auto* enable = host.enable;
    auto* bypass = host.bypass;

    struct Case { float written; bool on; };
    for (const auto c : { Case { 0.876f, true }, Case { 0.3f, false }, Case { 0.5f, true }, Case { 0.0f, false } })
    {
        enable->setValueNotifyingHost (c.written);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        enable->setValueNotifyingHost (c.on ? 0.1f : 0.9f);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        testsupport::pumpMessages (100);

        EXPECT_NEAR (enable->getValue(), c.written, 1.0e-4f) << c.written;
        EXPECT_EQ (bypass->getValue(), c.on ? 0.0f : 1.0f) << c.written;
        EXPECT_EQ (storedSwitch (*plugin), juce::var ((double) c.written)) << c.written;
    }
}

TEST_F (HostedPlugin, AStateTheHostTakesRightAfterItsBypassMovedTheSwitchMatchesWhatItReads)
{
    // Automation writes "intPlugEnabled" and then the bypass, and the host asks for the state
    // at once (pluginval's state restoration). The state holds the switch as the bypass left
    // it; the host reads that too (it was asked to read the values again before the state was
    // handed over, and does so on its next turn), and a restore gives it back. With the editor
    // open the host's thread runs the plug-in's messages; closed, the plug-in's own message
    // thread runs them.
    SwitchHost host;
    ASSERT_TRUE (host.ready());
    auto& plugin = *host.plugin;
    struct Case { float enableWritten, bypassWritten, enableAfter; };
    for (const bool editorOpen : { true, false })
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (editorOpen ? plugin.createEditorIfNeeded() : nullptr);
        for (const auto c : { Case { 0.86f, 0.7f, 0.0f }, Case { 0.2f, 0.1f, 1.0f } })
        {
            const auto what = juce::String (editorOpen ? "editor open, " : "editor closed, ") + juce::String (c.enableWritten);
            host.enable->setValue (c.enableWritten);
            host.bypass->setValue (c.bypassWritten);
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            testsupport::pumpUntil ([&] { return host.enable->getValue() == c.enableAfter; });
            const float read = host.enable->getValue();
            EXPECT_EQ (read, c.enableAfter) << what;
            EXPECT_EQ (storedSwitch (plugin), juce::var ((double) c.enableAfter)) << what;

            host.enable->setValue (1.0f - c.enableAfter);
            plugin.setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (host.enable->getValue(), read) << what;
            EXPECT_EQ (host.bypass->getValue(), c.enableAfter >= 0.5f ? 0.0f : 1.0f) << what;
            testsupport::pumpMessages (100);
        }
    }
}

TEST_F (HostedPlugin, ReportsTrueDefaultsStepsAndItsBypass)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    std::map<juce::String, int> steps;
    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (100);
        // A host's "reset to default" gives the value a new instance starts with.
        EXPECT_NEAR (parameter->getDefaultValue(), parameter->getValue(), 1.0e-4f) << name;
        steps[name] = parameter->getNumSteps();
    }
    EXPECT_EQ (steps["Repeats"], 16);
    EXPECT_EQ (steps["Filter Mode"], 19);
    EXPECT_EQ (steps["intPlugEnabled"], 2);
    EXPECT_EQ (steps["Length"], 7);       // 1/64, 1/32 ... 1 measure
    EXPECT_EQ (steps["Pitch Shift"], 25); // whole semitones, -12 to 12

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST_F (HostedPlugin, EveryParameterReadsBackAtOnceInAFreshInstance)
{
    // The product's own parameters: the bypass and the wrapper's MIDI-controller stand-ins hold no state.
    const auto ownParameters = [] (juce::AudioPluginInstance& plugin)
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        for (auto* parameter : plugin.getParameters())
            if (parameter != plugin.getBypassParameter() && ! parameter->getName (100).startsWith ("MIDI CC"))
                own.add (parameter);
        return own;
    };

    juce::Random random (20261214);
    auto first = loadPlugin (48000.0, 256);
    ASSERT_NE (first, nullptr);
    for (auto* parameter : ownParameters (*first))
        parameter->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock state;
    first->getStateInformation (state);

    // The values as the plug-in holds them (quantised): the host learns them on a restore.
    first->setStateInformation (state.getData(), (int) state.getSize());
    std::vector<float> values;
    for (auto* parameter : ownParameters (*first))
        values.push_back (parameter->getValue());
    first.reset();

    auto second = loadPlugin (48000.0, 256);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto restored = ownParameters (*second);
    ASSERT_EQ ((size_t) restored.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (restored[(int) i]->getValue(), values[i], 1.0e-4f) << restored[(int) i]->getName (100);
}

TEST_F (HostedPlugin, BypassKeepsTheLatencyAndNeitherJumpsNorClicks)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    HostTransport transport;
    prepareOnARollingTransport (*plugin, transport, rate, block);
    // JUCE's host reads the latency as it prepares, before the plug-in is prepared itself.
    const int reported = plugin->getLatencySamples();
    EXPECT_GT (reported, 0); // the oversampling's

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> input, output;
    double phase = 0.0;
    for (int b = 0; b < 400; ++b)
    {
        if (b == 150 || b == 300)
            bypass->setValueNotifyingHost (b == 150 ? 1.0f : 0.0f);
        for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 300.0 / rate)
        {
            const float x = 0.3f * (float) std::sin (phase);
            input.push_back (x);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        plugin->processBlock (buffer, midi);
        transport.advance (block, rate);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }

    // Bypassed, the output is the input delayed by the reported latency.
    const auto strayAt = [&] (int delay)
    {
        double worst = 0.0;
        for (size_t i = 200 * block; i < 290 * block; ++i)
            worst = std::max (worst, (double) std::abs (output[i] - input[i - (size_t) delay]));
        return worst;
    };
    int best = 0;
    for (int delay = 1; delay < 16; ++delay)
        if (strayAt (delay) < strayAt (best))
            best = delay;
    EXPECT_EQ (best, reported);
    EXPECT_LT (strayAt (reported), 0.02);

    // No sample jumps further than the sine itself moves (0.3 x 2 pi x 300 / 48000 = 0.012).
    float largestStep = 0.0f;
    for (size_t i = 100 * block; i < output.size(); ++i)
        largestStep = std::max (largestStep, std::abs (output[i] - output[i - 1]));
    EXPECT_LT (largestStep, 0.02f);
}

TEST_F (HostedPlugin, GlitchesAtAnotherTempoWithoutAMessageLoop)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    HostTransport transport;
    transport.start (97.0);
    // Rendered as a bounce: the render waits for the state load instead of depending on how
    // fast the load's thread is scheduled next to it.
    prepareWithTransport (*plugin, transport, rate, block, true);
    const auto blob = hostStateWithEveryStepOn();
    plugin->setStateInformation (blob.getData(), (int) blob.getSize());

    // No message pumping: a render that never runs the message thread still glitches.
    EXPECT_GT (runSine (*plugin, transport, rate, block, 6.0, false), 0.1);
}

TEST_F (HostedPlugin, TwoExportsOfOneProjectMatchWhateverThePreRoll)
{
    // However many blocks the host runs before the transport rolls, the song renders the same
    // with the built-in LFO off and with it synced to the transport. Only the frame's 50 ms
    // fade-in after preparing and loading differs: the pre-roll may already have played it.
    // A free-running LFO keeps its own time; with every modulator advanced on every block,
    // pre-roll included, only exports with the same pre-roll match, as the last case pins.
    constexpr long fadeIn = 2 * (long) (0.1 * 48000.0); // both channels of a block are stored side by side
    struct Case { LfoSetting lfo; int firstPreRoll, secondPreRoll; const char* what; };
    for (const auto& c : { Case { LfoSetting::off, 0, 7, "LFO off" }, Case { LfoSetting::off, 3, 23, "LFO off" },
                           Case { LfoSetting::synced, 0, 7, "LFO synced" }, Case { LfoSetting::synced, 3, 23, "LFO synced" },
                           Case { LfoSetting::freeRunning, 5, 5, "LFO free-running" } })
    {
        const auto state = settledProjectState (c.lfo);
        std::vector<float> song;
        const auto first = renderProject (state, c.firstPreRoll, &song);
        const auto second = renderProject (state, c.secondPreRoll);
        ASSERT_FALSE (first.empty()) << c.what;

        // The glitches are in the render: in the second bar, which they replay the first into,
        // it is no longer the song (at any of the oversampling's few samples of delay).
        const size_t firstBar = 2 * 2 * 48000;
        double nearest = 1.0e9;
        for (size_t delay = 0; delay < 8; ++delay)
        {
            double largest = 0.0;
            for (size_t i = firstBar; i < first.size(); ++i)
                largest = std::max (largest, (double) std::abs (first[i] - song[i - delay]));
            nearest = std::min (nearest, largest);
        }
        EXPECT_GT (nearest, 0.05) << c.what;
        EXPECT_LT (lastDifference (first, second), fadeIn) << c.what << ", pre-roll " << c.firstPreRoll << " and " << c.secondPreRoll;
        for (size_t i = 0; i < first.size() && i < second.size(); ++i)
            ASSERT_NEAR (first[i], second[i], 1.0e-4f) << c.what << ", sample " << i; // -80 dB at most, in the fade-in
        if (c.firstPreRoll == c.secondPreRoll)
            EXPECT_EQ (lastDifference (first, second), -1) << c.what;
    }
}

TEST_F (HostedPlugin, TwoRealTimeRendersMatchHoweverLongTheLoadTook)
{
    // In real time the state loads beside the blocks, and the modulators wait for it; a
    // free-running LFO still stands where the blocks the host sent put it, not where the
    // load's end did. Only the 50 ms fade-in after the load differs.
    constexpr long fadeIn = 2 * (long) (0.1 * 48000.0);
    const auto state = settledProjectState (LfoSetting::freeRunning);
    const auto quick = renderProject (state, 200, nullptr, Rendering { false, 0 });
    const auto slow = renderProject (state, 200, nullptr, Rendering { false, 4 });
    ASSERT_FALSE (quick.empty());
    EXPECT_LT (lastDifference (quick, slow), fadeIn);
}

namespace
{
using testsupport::addMacrosAndAnLfo;
using testsupport::countThreads;
using testsupport::HopPresets;

/** The preset the plug-in says is loaded, in the state a host saves. */
juce::String loadedPresetOf (juce::AudioPluginInstance& plugin)
{
    return processorStateOf (plugin).getChildWithName ("Shardloom")["loaded_preset"].toString();
}

/** Gives the plug-in a session holding a macro knob and an LFO, as a host restores it. */
void restoreASessionWithModulators (juce::AudioPluginInstance& plugin)
{
    GlitchProcessor session;
    addMacrosAndAnLfo (session, 1);
    const auto wrapped = asHostState (session);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

/** The program-change tests' host: the presets to hop through saved, the plug-in loaded on a
    rolling transport and a session holding modulators restored into it. */
struct PresetHoppingHost
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    PresetHoppingHost()
    {
        if (plugin == nullptr)
            return;
        prepareOnARollingTransport (*plugin, transport, rate, block);
        restoreASessionWithModulators (*plugin);
    }

    bool ready() const { return presets.saved && plugin != nullptr; }

    HopPresets presets;
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadPlugin (rate, block);
    HostTransport transport;
};

/** Generous for a loaded two-core machine: a preset load takes well under a second there. */
constexpr int presetDeadlineMs = 60000;
} // namespace

TEST_F (HostedPlugin, ProgramChangesOnEveryBlockNeitherHangNorKill)
{
    constexpr double rate = PresetHoppingHost::rate;
    constexpr int block = PresetHoppingHost::block;
    PresetHoppingHost host;
    ASSERT_TRUE (host.ready());
    auto& plugin = host.plugin;
    auto& transport = host.transport;

    // The host's audio thread: 30 s of audio with a program change in every block (two in
    // every seventh), one number up each time (wrapping from 127 to 0, which steps nowhere).
    // Nothing may hang, be killed or pile up threads, the output stays finite, and no step is lost.
    std::atomic<bool> changing { false }, running { true };
    std::atomic<int> nextSteps { 0 };
    std::atomic<bool> finite { true };
    constexpr int firstChange = 1000;
    constexpr int lastChange = firstChange + (int) (30.0 * rate / block);
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int program = 0, lastProgram = -1;
        const auto send = [&] (int sample)
        {
            midi.addEvent (juce::MidiMessage::programChange (1, program), sample);
            if (lastProgram >= 0 && program > lastProgram && program <= lastProgram + 10)
                ++nextSteps;
            lastProgram = program;
            program = (program + 1) % 128;
        };
        for (int b = 0; running.load(); ++b)
        {
            // The plug-in reads its preset list in its first second.
            const bool withChanges = b >= firstChange && b < lastChange;
            changing = withChanges;
            midi.clear();
            if (withChanges)
            {
                send (0);
                if (b % 7 == 0)
                    send (block / 2);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.3f * (float) std::sin (0.13 * (b * block + i)));
            plugin->processBlock (buffer, midi);
            transport.advance (block, rate);
            for (int i = 0; i < block; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            if (b == lastChange + 600)
                break;   // a few seconds after the last change
            std::this_thread::sleep_for (std::chrono::microseconds (withChanges ? 700 : 2000));
        }
        changing = false;
    });

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return changing.load(); }));
    const int threadsBefore = countThreads();
    int mostThreads = threadsBefore;
    const auto deadline = juce::Time::getMillisecondCounter() + 240000;
    for (int polls = 0; changing.load() && juce::Time::getMillisecondCounter() < deadline; ++polls)
    {
        testsupport::pumpMessages (5);
        mostThreads = std::max (mostThreads, countThreads());
        if (polls % 100 == 0) // a host saving while the plug-in's own message thread loads presets
            processorStateOf (*plugin);
    }
    running = false; // a hang guard only: the changes end long before
    // The changes are over; the audio runs on for three seconds while the last load lands.
    testsupport::pumpMessages (1500);
    audio.join();
    testsupport::pumpMessages (200);

    EXPECT_TRUE (finite.load());
    EXPECT_LE (mostThreads, threadsBefore + 4) << "worker threads piled up";
    ASSERT_GT (nextSteps.load(), 2000);

    // Every change was applied: the steps end on the preset the last one stepped to (the
    // first step, from no preset, lands on the first).
    const auto last = HopPresets::name (nextSteps.load() - 1);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return loadedPresetOf (*plugin) == last; }, presetDeadlineMs))
        << nextSteps.load() << " steps; loaded " << loadedPresetOf (*plugin);

    // The plug-in still answers the host with a whole state holding its modulators.
    const auto state = processorStateOf (*plugin);
    EXPECT_GE ((int) state.getChildWithName ("Shardloom")["numOfMetaMods"], 1) << state.toXmlString();

    plugin->releaseResources();
}

TEST_F (HostedPlugin, EachChangeOfASlowSequenceLandsOnItsPresetFromTheFirstBlockOn)
{
    constexpr double rate = PresetHoppingHost::rate;
    constexpr int block = PresetHoppingHost::block;
    constexpr int blocksBetweenChanges = 40;
    PresetHoppingHost host;
    ASSERT_TRUE (host.ready());
    auto& plugin = host.plugin;
    auto& transport = host.transport;

    // Each change and the position in the list of the preset it steps to: up through the five
    // presets and around, then back down. The very first block carries program 0 (the first
    // number only sets where stepping counts from) and the first change, long before the
    // plug-in has read its preset list.
    struct Change
    {
        int program, position;
    };
    const std::vector<Change> changes { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 },
                                        { 6, 0 }, { 5, 4 }, { 4, 3 }, { 3, 2 } };

    // The host's audio thread sends the next change once the last one was seen to land and at
    // least 40 blocks have passed since it.
    std::atomic<int> sent { 0 }, landed { 0 };
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int blocksSinceChange = 0;
        for (int b = 0; running.load(); ++b, ++blocksSinceChange)
        {
            midi.clear();
            const int next = sent.load();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::programChange (1, 0), 0);
            if (next < (int) changes.size() && landed.load() == next
                && (b == 0 || blocksSinceChange >= blocksBetweenChanges))
            {
                midi.addEvent (juce::MidiMessage::programChange (1, changes[(size_t) next].program), block / 2);
                blocksSinceChange = 0;
                sent = next + 1;
            }
            testsupport::playToneBlock (*plugin, transport, buffer, midi, b, rate);
        }
    });

    // After each change has had its time, the host's state holds the preset it stepped to,
    // with that preset's macro knobs ("Hop k" holds k).
    const auto stepsTo = [&] (const Change& change)
    {
        const auto state = processorStateOf (*plugin).getChildWithName ("Shardloom");
        return state["loaded_preset"].toString() == HopPresets::name (change.position)
               && (int) state["numOfMetaMods"] == change.position + 1;
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        const bool applied = testsupport::pumpUntil ([&] { return sent.load() > (int) i; }, presetDeadlineMs)
                             && testsupport::pumpUntil ([&] { return stepsTo (changes[i]); }, presetDeadlineMs);
        EXPECT_TRUE (applied) << "change " << i << " to program " << changes[i].program << " should load "
                              << HopPresets::name (changes[i].position) << "; loaded " << loadedPresetOf (*plugin);
        if (! applied)
            break;
        landed = (int) i + 1;
    }
    running = false;
    audio.join();
    plugin->releaseResources();
}

TEST_F (HostedPlugin, TheBypassCrossfadeLastsFiveMillisecondsAtAnyBlockSize)
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 240; // 5 ms
    for (const int block : { 1, 16, 64, 512 })
    {
        auto plugin = loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        HostTransport transport; // never started: the host reports no position
        prepareWithTransport (*plugin, transport, rate, block);
        // The engine's own output silent (no glitch, no dry level inside it): the crossfade is
        // then all that moves the output from silence to the (constant) dry input. The switch
        // is set on after the settings load (which restores the last instance's switch).
        testsupport::pumpMessages (300);
        findParameter (*plugin, "Dry")->setValueNotifyingHost (0.0f);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (const float bypassed : { 1.0f, 0.0f })
        {
            plugin->getBypassParameter()->setValueNotifyingHost (bypassed);
            plugin->processBlock (buffer, midi);
        }
        std::vector<float> output;
        const int before = (int) (0.3 * rate) / block * block;
        const int total = before + (int) (0.05 * rate);
        for (int done = 0; done < total; done += block)
        {
            if (done == before)
                plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, block);
            plugin->processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        // Before the switch the output is silent; after it, the input.
        EXPECT_LT (std::abs (output[(size_t) before - 1]), 0.005f) << block;
        EXPECT_NEAR (output.back(), 0.5f, 0.005f) << block;

        // The measured ramp against a straight 5 ms ramp through the same midpoint: the times it
        // crosses 10 % and 90 % of the step, and its largest distance from the straight line
        // (the oversampling filters round its corners by a few samples).
        const auto crossing = [&] (float level)
        {
            for (size_t i = (size_t) before; i < output.size(); ++i)
                if (output[i] >= level * 0.5f)
                    return (double) i - 1.0 + (level * 0.5f - output[i - 1]) / (output[i] - output[i - 1]);
            return -1.0;
        };
        const double t10 = crossing (0.1f), t50 = crossing (0.5f), t90 = crossing (0.9f);
        EXPECT_NEAR (t90 - t10, 0.8 * rampSamples, 4.0) << "block " << block;
        double worst = 0.0;
        for (size_t i = (size_t) before; i < output.size(); ++i)
        {
            const double ideal = juce::jlimit (0.0, 1.0, 0.5 + ((double) i - t50) / rampSamples);
            worst = std::max (worst, std::abs (output[i] / 0.5 - ideal));
        }
        EXPECT_LT (worst, 0.06) << "block " << block;
        plugin->releaseResources();
    }
}

namespace
{
/** Counts the reports a hosted plug-in sends of its parameters from its own message thread (the
    host hands each back later as a write of its own). */
struct ReportCounter : juce::AudioProcessorParameter::Listener
{
    explicit ReportCounter (juce::Array<juce::AudioProcessorParameter*> watchedParameters)
        : watched (std::move (watchedParameters))
    {
        for (auto* parameter : watched)
            parameter->addListener (this);
    }
    ~ReportCounter() override
    {
        for (auto* parameter : watched)
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float) override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            for (int i = 0; i < watched.size(); ++i)
                if (watched[i]->getParameterIndex() == index)
                    reported[(size_t) i] = true;
    }
    void parameterGestureChanged (int, bool) override {}
    bool allReported() const
    {
        for (int i = 0; i < watched.size(); ++i)
            if (! reported[(size_t) i].load())
                return false;
        return true;
    }

    juce::Array<juce::AudioProcessorParameter*> watched;
    std::array<std::atomic<bool>, 8> reported {};
};
} // namespace

TEST_F (HostedPlugin, HostWritesRightAfterARestoreWinOverTheStateAppliedLater)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // A project whose filter and filter LFO sit away from the defaults.
    const auto project = testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        for (auto* param : local.params)
            if (param->getName (0) == "Filter Freq" || param->getName (0) == "Filter LFO Amp")
                param->setValue (0.2f);
    });
    const juce::StringArray written { "Filter Freq", "Filter LFO Amp", "Filter Res", "Decay" };

    // The host writes at once, or once the plug-in has told it the restored values from its own
    // thread (JUCE's VST3 host hands each such report back later as a write of its own, after
    // the host's writes). The host takes the state after a second and a half, or at once, while
    // the rest of the state is still being applied in the background.
    enum class Host { idle, playing, offline };
    struct Case
    {
        Host host;
        bool writesAfterTheReports;
        bool takesTheStateAtOnce;
    };
    const Case cases[] { { Host::idle, false, false }, { Host::playing, false, false }, { Host::offline, false, false },
                         { Host::idle, true, false }, { Host::idle, false, true }, { Host::idle, true, true } };
    for (const auto& test : cases)
    {
        const auto name = juce::String (test.host == Host::idle ? "idle" : test.host == Host::playing ? "playing" : "offline")
                          + (test.writesAfterTheReports ? ", written after the reports" : "")
                          + (test.takesTheStateAtOnce ? ", state at once" : "");
        auto plugin = loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        HostTransport transport;
        transport.start (120.0, test.host != Host::idle);
        prepareWithTransport (*plugin, transport, rate, block, test.host == Host::offline);

        juce::Array<juce::AudioProcessorParameter*> parameters;
        for (const auto& parameterName : written)
            parameters.add (findParameter (*plugin, parameterName));
        ReportCounter reports (parameters);
        plugin->setStateInformation (project.getData(), (int) project.getSize());
        if (test.writesAfterTheReports)
        {
            // Waits without running the host's messages: the reports' echoes stay pending. (JUCE's
            // VST3 wrapper drops a report made before the host's restore call has returned: such
            // a report has no echo, and the host reads the restored value from the restore.)
            const auto start = juce::Time::getMillisecondCounter();
            while (! reports.allReported() && juce::Time::getMillisecondCounter() - start < (juce::uint32) testsupport::hangGuardMs)
                juce::Thread::sleep (1);
        }
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (0.7f);

        // Long enough for the background application in each case (it waits at most 0.5 s
        // for the fade when no audio runs).
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::MemoryBlock state;
        if (test.takesTheStateAtOnce)
            plugin->getStateInformation (state);
        for (int b = 0; b < (int) (1.5 * rate) / block; ++b)
        {
            if (test.host != Host::idle)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                transport.advance (block, rate);
            }
            if (test.host != Host::offline || b % 20 == 0)
                testsupport::pumpMessages (test.host == Host::idle ? 12 : 0);
        }
        if (! test.takesTheStateAtOnce)
            plugin->getStateInformation (state);

        // What the plug-in holds, read from its state: the host's values, in the state the
        // host saves and in a project reopened from it; and what the host reads back.
        const auto blob = unwrapFromHost (state);
        GlitchProcessor reopened;
        reopened.setStateInformation (blob.getData(), (int) blob.getSize());
        for (auto* param : reopened.params)
            if (written.contains (param->getName (0)))
                EXPECT_NEAR (param->getValue(), 0.7f, 1.0e-4f) << name << ": " << param->getName (0);
        testsupport::pumpUntil ([&] { return ! reopened.isLoading(); });
        for (auto* param : reopened.params)
            if (written.contains (param->getName (0)))
                EXPECT_NEAR (param->getValue(), 0.7f, 1.0e-4f) << name << ", applied: " << param->getName (0);
        for (auto* parameter : parameters)
            EXPECT_NEAR (parameter->getValue(), 0.7f, 1.0e-4f) << name << ", read back: " << parameter->getName (100);
        plugin->releaseResources();
    }
}

namespace
{
/** Runs `work` on the message thread and waits for it, as a host calls from one of its own
    threads what must run there. */
void onMessageThread (const std::function<void()>& work)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { work(); done.signal(); });
    done.wait();
}

/** Runs `work` on a thread of its own, as a validator runs its tests, while this thread runs
    the message loop. */
void offTheMessageThread (const std::function<void()>& work)
{
    std::atomic<bool> finished { false };
    std::thread runner ([&] { work(); finished = true; });
    testsupport::pumpUntil ([&] { return finished.load(); }, 10 * 60 * 1000);
    runner.join();
}

/** The enable switch as a state the host took holds it. */
float switchValueIn (const juce::MemoryBlock& state)
{
    const auto blob = unwrapFromHost (state);
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    return (float) (double) tree.getChildWithName ("Shardloom").getChildWithName ("intPlugEnabled")["value"];
}

/** The enable switch as the processor's state holds it, asked for as a host asks, from a
    thread other than the host's message thread. */
float storedSwitchValue (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    onMessageThread ([&] { plugin.getStateInformation (state); });
    return switchValueIn (state);
}

/** As storedSwitchValue, on the host's message thread. */
float switchValueTakenHere (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return switchValueIn (state);
}
} // namespace

TEST_F (HostedPlugin, ARestoreRightAfterAutomationWithTheEditorOpenWins)
{
    // A validator's sequence: automation of every parameter from its own thread while the
    // editor is shown (the host's thread then runs the plug-in's messages; closed, the plug-in's
    // own message thread does), then the state taken, and for each of many host writes of the
    // switch an immediate restore and read-back. The host's bypass and the switch mirror each
    // other, so each tells the host of the other's writes: such a report must neither leave the
    // host with another value than the plug-in holds nor undo a restore. Repeat it under load
    // with SHARDLOOM_RESTORE_ROUNDS.
    const int rounds = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_RESTORE_ROUNDS", "1").getIntValue());
    for (int round = 0; round < rounds; ++round)
    {
        SwitchHost host;
        ASSERT_TRUE (host.ready());
        auto& plugin = *host.plugin;
        juce::Random random ((juce::int64) (round + 7) * 7919 + 11);
        offTheMessageThread ([&]
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            onMessageThread ([&]
            {
                editor.reset (plugin.createEditorIfNeeded());
                editor->addToDesktop (0);
                editor->setVisible (true);
            });
            for (int i = 0; i < 100; ++i)
            {
                for (auto* parameter : plugin.getParameters())
                    parameter->setValue (random.nextFloat());
                juce::Thread::sleep (10);
            }
            onMessageThread ([&] { editor.reset(); });

            juce::MemoryBlock original;
            onMessageThread ([&] { plugin.getStateInformation (original); });
            const float before = host.enable->getValue();
            const auto what = "round " + juce::String (round);
            EXPECT_NEAR (storedSwitchValue (plugin), before, 1.0e-6f) << what << ": the host reads what the state holds";

            for (int i = 0; i < 20; ++i)
            {
                host.enable->setValue (random.nextFloat());
                onMessageThread ([&] { plugin.setStateInformation (original.getData(), (int) original.getSize()); });
                EXPECT_NEAR (host.enable->getValue(), before, 1.0e-6f) << what << ", restore " << i;
            }
            juce::Thread::sleep (500);
            EXPECT_NEAR (host.enable->getValue(), before, 1.0e-6f) << what << ", 500 ms later";
            EXPECT_NEAR (storedSwitchValue (plugin), before, 1.0e-6f) << what << ": the plug-in holds it";
        });
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST_F (HostedPlugin, AHostWriteQueuedAcrossAReReadIsShownOnceItLands)
{
    // JUCE's host queues a write made on another of its threads and hands it to the edit
    // controller on its next timer tick. A re-read of the values it does meanwhile (here: a
    // bypass flip, which moves the switch and has the host read the values at once) replaces
    // the value it shows for the queued write with the controller's older one. The write then
    // lands and moves nothing else; the host must come to show it again, whether it waits
    // (the plug-in asks from its own thread) or asks for the state at once (inside that call).
    for (const bool asksForTheStateAtOnce : { false, true })
    {
        const auto what = juce::String (asksForTheStateAtOnce ? "state asked at once" : "host waits");
        SwitchHost host;
        ASSERT_TRUE (host.ready());
        host.enable->setValue (1.0f); // on this, the host's message thread: handed on at once
        ASSERT_FLOAT_EQ (host.bypass->getValue(), 0.0f) << what;

        constexpr float queued = 0.8f; // on, as the switch is: the bypass stays where it is
        // This thread runs the host's timer, so nothing is handed on until it returns to its loop.
        std::thread automation ([&] { host.enable->setValue (queued); });
        automation.join();
        ASSERT_FLOAT_EQ (host.enable->getValue(), queued) << what;
        host.bypass->setValue (1.0f); // the switch goes off; the host reads every value again
        host.bypass->setValue (0.0f); // and on (1): the host shows 1 where it wrote 0.8
        if (asksForTheStateAtOnce)
        {
            // The host hands its queued write on, then takes the state: what it shows agrees
            // with the state when its call returns.
            EXPECT_NEAR (switchValueTakenHere (*host.plugin), queued, 1.0e-6f) << what;
            EXPECT_NEAR (host.enable->getValue(), queued, 1.0e-6f) << what << ": the host reads what the state holds";
        }
        else
        {
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (host.enable->getValue() - queued) < 1.0e-6f; }))
                << what << ": the host shows " << host.enable->getValue();
            EXPECT_NEAR (switchValueTakenHere (*host.plugin), queued, 1.0e-6f) << what << ": the plug-in holds it";
        }
        EXPECT_FLOAT_EQ (host.bypass->getValue(), 0.0f) << what;
    }
}

namespace
{
/** A host's transport that rounds its musical position to 1/1920 of a quarter note and counts
    samples exactly, as Ardour does, reporting the start of the bar each block begins in. */
struct TickRoundingHost : HostTransport
{
    void moveTo (juce::int64 sample, double rate)
    {
        constexpr double ticksPerQuarter = 1920.0;
        const double ppq = std::round ((double) sample / rate * 2.0 * ticksPerQuarter) / ticksPerQuarter; // 120 bpm
        info.setTimeInSamples (sample);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0); // 4/4
    }
};

/** An export whose host counts in from a little more than a bar before the bar line at
    `barLine`: one short block (1,021 samples) and then blocks of 1,024, the last of the count-in
    starting three samples before the bar line, as a host with three samples of latency to make
    up rolls it, and five blocks on. Every step glitches (the dry signal muted, no reverse, no
    pitch: nothing left to chance) to a 1 kHz sine. Returns the left channel from the count-in's
    start on. */
std::vector<float> renderACountIn (juce::int64 barLine)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024, shortBlock = 1021, countInBlocks = 101;
    const double kiloHertz = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate; // the inner filter's band
    const auto project = testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            local.getChanceSequence().probabilities.set (i, 1.0f);
        local.params[GlitchProcessor::dryIndex]->setValue (0.0f);
        local.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (0.0f);
    });
    auto plugin = loadPlugin (rate, block);
    if (plugin == nullptr)
        return {};
    TickRoundingHost transport;
    transport.start (120.0, false);
    prepareWithTransport (*plugin, transport, rate, block, true); // an export: the state load is waited for
    plugin->setStateInformation (project.getData(), (int) project.getSize());

    // Silent blocks with the transport stopped first, in which the restored levels settle.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::int64 at = barLine - (juce::int64) countInBlocks * block;
    transport.moveTo (at, rate);
    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }

    transport.info.setIsPlaying (true);
    std::vector<float> output;
    for (int b = 0; b < countInBlocks + 5; ++b)
    {
        const int n = b == 0 ? shortBlock : block;
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * (float) std::sin (kiloHertz * (double) (at + i - barLine)));
        transport.moveTo (at, rate);
        plugin->processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        at += n;
    }
    plugin->releaseResources();
    return output;
}
} // namespace

TEST_F (HostedPlugin, ACountInBeforeTheSongsStartReachesThePluginAndItsFirstStepLandsOnItsSample)
{
    // The host's sample positions before the song's start are negative, and the plug-in glitches
    // through a count-in to the song's start as it does through one to any other bar line: the
    // two exports match sample for sample. Were they passed on as sample 0, the plug-in would see
    // every block of the count-in at the song's start and place its steps by the host's rounded
    // ticks alone: the count-in's glitches would fall elsewhere, and the first downbeat three
    // samples early (the ticks round the count-in's last three samples onto it).
    const auto toTheSongsStart = renderACountIn (0);
    const auto toTheFourthBar = renderACountIn (3 * 96000); // 4/4 bars at 120 bpm
    ASSERT_FALSE (toTheFourthBar.empty());
    ASSERT_EQ (toTheSongsStart.size(), toTheFourthBar.size());
    const auto barLineAt = (long) toTheFourthBar.size() - 5 * 1024 - 3;
    float loudest = 0.0f;
    for (size_t i = (size_t) barLineAt; i < toTheFourthBar.size(); ++i)
        loudest = std::max (loudest, std::abs (toTheFourthBar[i]));
    EXPECT_GT (loudest, 0.005f); // the bar's glitches sound (the muted dry signal stays below 0.0001)
    for (size_t i = 0; i < toTheFourthBar.size(); ++i)
        ASSERT_NEAR (toTheSongsStart[i], toTheFourthBar[i], 1.0e-5f) << "sample " << (long) i - barLineAt << " from the bar line";
}

