// The built VST3 loaded and unloaded again and again, as hosts that scan, open and close
// projects do: load, read the parameters, prepare, a few blocks on an audio thread, the state,
// unload. scripts/soak.sh runs many of these processes side by side, on a loaded machine and
// under the sanitizers, with many cycles each (SHARDLOOM_SOAK_CYCLES); alone it runs a few.

#include "DesktopSettings.h"
#include "HostedPlugin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
using testsupport::HostTransport;

int soakCycles()
{
    const auto* cycles = std::getenv ("SHARDLOOM_SOAK_CYCLES");
    return cycles != nullptr ? juce::jmax (1, std::atoi (cycles)) : 3;
}

/** A pause of the host's own between two steps, from none to a few milliseconds, so the
    plug-in's start-up and shutdown work meets each step at another point. */
void hostPause (juce::Random& random)
{
    switch (random.nextInt (4))
    {
        case 0: break;
        case 1: std::this_thread::yield(); break;
        case 2: juce::Thread::sleep (random.nextInt (5)); break;
        default: testsupport::pumpMessages (random.nextInt (5)); break;
    }
}
} // namespace

TEST (LoadUnloadSoak, LoadPrepareProcessKeepTheStateAndUnload)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::Random random; // seeded from the clock: every process meets other timings
    const int cycles = soakCycles();
    int threadsAfterFirstUnload = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto plugin = testsupport::loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        hostPause (random);

        // What a host reads first.
        EXPECT_EQ (plugin->getName(), "Shardloom");
        int named = 0;
        for (auto* parameter : plugin->getParameters())
        {
            EXPECT_TRUE (std::isfinite (parameter->getValue()));
            named += parameter->getName (100).isNotEmpty() ? 1 : 0;
            parameter->getCurrentValueAsText();
        }
        EXPECT_GE (named, 26);
        hostPause (random);

        HostTransport transport;
        testsupport::prepareOnARollingTransport (*plugin, transport, rate, block);
        bool finite = true;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int b = 0; b < 8; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (c, i, 0.3f * (float) std::sin (0.05 * (b * block + i)));
                plugin->processBlock (buffer, midi);
                transport.advance (block, rate);
                finite = finite && std::isfinite (buffer.getMagnitude (0, block));
            }
        });
        audio.join();
        EXPECT_TRUE (finite);
        hostPause (random);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);
        plugin->releaseResources();
        hostPause (random);
        plugin.reset();
        hostPause (random);

        // Nothing the plug-in starts outlives it and piles up (the render thread it shares
        // across instances stays once started, as the host's own threads do).
        const int threads = testsupport::countThreads();
        if (cycle == 0)
            threadsAfterFirstUnload = threads;
        EXPECT_LE (threads, threadsAfterFirstUnload + 3);
    }

    // Nor a child process: the toolkit asks the desktop's settings (dconf, gsettings) for the
    // scale and the theme as an instance starts, and waits for each, however long it took.
    const auto lookUps = testsupport::settingsLookUpChildren();
    EXPECT_EQ (lookUps.running + lookUps.zombies, 0);
}

namespace
{
/** Sets an environment variable (which the programs this process starts inherit) for its
    lifetime, and gives it its earlier value back. */
struct ScopedEnvironmentVariable
{
    ScopedEnvironmentVariable (const char* nameToUse, const juce::String& value) : name (nameToUse)
    {
        if (const char* present = std::getenv (name))
            earlier = juce::String (present);
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (earlier.has_value())
            setenv (name, earlier->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> earlier;
};
} // namespace

TEST (LoadUnload, SlowSettingsLookUpsLeaveNoChildProcessBehind)
{
    // The first instance in the process makes the toolkit's desktop, which asks the desktop's
    // settings for the scale (dconf, on a desktop with a window manager, then gsettings) and
    // the theme (gsettings), and waits 200 ms for each answer. On a loaded machine a look-up can
    // take longer: one left to end on its own, never waited for, stays a zombie child of the
    // host. Here each program in turn takes 1.5 s to start, over a few load/unload cycles.
    for (const auto* program : { "dconf", "gsettings" })
        if (! juce::File ("/usr/bin").getChildFile (program).existsAsFile())
            GTEST_SKIP() << "no /usr/bin/" << program << " here: the toolkit asks nothing of it";
    const testsupport::WindowManagersWorkArea workArea;
    ASSERT_TRUE (workArea.set) << "xprop could not set the root window's work area";
    constexpr int cycles = 4;
    for (const auto* slowProgram : { "dconf", "gsettings" })
    {
        SCOPED_TRACE (slowProgram);
        const testsupport::ScopedTempFolder folder;
        const auto slowStarts = folder.get().getChildFile ("slow starts");
        const auto before = testsupport::settingsLookUpChildren();
        {
            const char* preloaded = std::getenv ("LD_PRELOAD");
            const ScopedEnvironmentVariable preload ("LD_PRELOAD", juce::String (SHARDLOOM_SLOW_LOOKUPS)
                                                                       + (preloaded != nullptr ? ":" + juce::String (preloaded) : juce::String()));
            const ScopedEnvironmentVariable slowed ("SHARDLOOM_SLOW_PROGRAMS", slowProgram);
            const ScopedEnvironmentVariable delay ("SHARDLOOM_SLOW_LOOKUPS_MS", "1500");
            const ScopedEnvironmentVariable log ("SHARDLOOM_SLOW_LOOKUPS_LOG", slowStarts.getFullPathName());
            for (int cycle = 0; cycle < cycles; ++cycle)
            {
                auto plugin = testsupport::loadPlugin (48000.0, 256);
                ASSERT_NE (plugin, nullptr);
                plugin.reset();
            }
        }
        juce::StringArray started;
        started.addLines (slowStarts.loadFileAsString());
        started.removeEmptyStrings();
        EXPECT_GE (started.size(), cycles) << slowProgram << " was asked as each instance started";

        // A look-up left to itself ends 1.5 s after it started, and is a zombie from then on.
        testsupport::pumpUntil ([&] { return testsupport::settingsLookUpChildren().running <= before.running; }, 60000);
        const auto after = testsupport::settingsLookUpChildren();
        EXPECT_EQ (after.running, before.running);
        EXPECT_EQ (after.zombies, before.zombies);
    }
}
