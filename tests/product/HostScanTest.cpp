// A host's plug-in scans and short-lived instances meet a long-time user's library: the built
// VST3 made and unmade, at once or after a few milliseconds, while its library reader may still
// be reading the large clip-pack index; and a host that goes on with its work meanwhile.

#include "HostedPluginFixture.h"
#include "LargeLibrary.h"
#include "TestSupport.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{
/** As large as the largest libraries seen: 40,000 clip packs, some 19 MB. */
constexpr int largeLibraryPacks = 40000;

/** A hang guard, far above anything these steps take on a loaded machine: no step is timed. */
constexpr int hangGuardMs = 5 * 60 * 1000;

juce::File clipPackIndex() { return userLibraryFolder.getChildFile ("AudioPacks"); }

juce::StringArray setAside()
{
    juce::StringArray names;
    for (const auto& file : userLibraryFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (file.getFileName().contains (".unreadable"))
            names.add (file.getFileName());
    return names;
}

using testsupport::aThreadIsNamed;

/** The index is the very file it was (never written, since it never changed), nothing set aside. */
void expectTheIndexAsItWas (const juce::MemoryBlock& original, const SafeFiles::Stamp& before)
{
    juce::MemoryBlock now;
    EXPECT_TRUE (clipPackIndex().loadFileAsData (now));
    EXPECT_TRUE (now == original) << "the clip-pack index was written over: " << now.getSize() << " bytes of "
                                  << original.getSize();
    EXPECT_TRUE (setAside().isEmpty()) << setAside().joinIntoString (", ");
    EXPECT_EQ (SafeFiles::stampOf (clipPackIndex()), before) << "the unchanged index was written again";
}

/** One visit of the host, which leaves the index as it was. */
void visit (const juce::MemoryBlock& original, const std::function<void()>& hostVisit)
{
    const auto before = SafeFiles::stampOf (clipPackIndex());
    hostVisit();
    expectTheIndexAsItWas (original, before);
}
} // namespace

/** A plain scan makes an instance and unmakes it at once (JUCE's own scan of a VST3 does): it
    starts no job, so the library is not even read. A host that prepares an instance starts the
    library's read, and may unmake it a few milliseconds later, or a few hundred, or once the
    read is done. Whenever the instance goes, the user's library keeps every byte and is never
    written (it did not change), and an instance that goes while its library is still being
    read stops the read (how long a close takes is the benchmark's: Close/LibraryRead). */
TEST_F (HostedPlugin, ScansAndShortLivedInstancesLeaveALargeLibraryAsItWas)
{
    const auto original = testsupport::largeClipPackIndexBytes (largeLibraryPacks);
    ASSERT_TRUE (userLibraryFolder.createDirectory());
    ASSERT_TRUE (clipPackIndex().replaceWithData (original.getData(), original.getSize()));

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("scan " + std::to_string (i));
        visit (original, []
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, testsupport::builtBundlePath());
            EXPECT_EQ (found.size(), 1);
            EXPECT_FALSE (aThreadIsNamed ("Library Reader"));
        });
    }

    juce::Random random;
    for (int i = 0; i < 8; ++i)
    {
        const bool untilRead = i >= 6;
        const int lifetime = 8 + random.nextInt (240);
        SCOPED_TRACE (untilRead ? juce::String ("lived until the library was read") : "lived " + juce::String (lifetime) + " ms");
        visit (original, [&]
        {
            auto plugin = testsupport::loadPlugin (48000.0, 256);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (48000.0, 256);
            if (untilRead)
                EXPECT_TRUE (testsupport::pumpUntil ([] { return ! aThreadIsNamed ("Library Reader"); }, hangGuardMs));
            else
                testsupport::pumpMessages (lifetime);
            const auto unloadStarted = juce::Time::getMillisecondCounterHiRes();
            plugin.reset();
            const auto unloadMs = juce::Time::getMillisecondCounterHiRes() - unloadStarted;
            EXPECT_FALSE (aThreadIsNamed ("Library Reader")) << "the reader outlived its instance";
            EXPECT_LT (unloadMs, (double) hangGuardMs);
            std::printf ("an instance that lived %s unloaded in %.1f ms\n",
                         untilRead ? "until its library was read" : (juce::String (lifetime) + " ms").toRawUTF8(), unloadMs);
        });
    }
}

/** A long-time user opens a project: the host prepares the plug-in, whose library (a clip-pack
    index at the limits of what its file holds, which takes seconds to read on a loaded machine)
    is read in the background, and plays it on, stepping to a preset with a program change at
    once. Loading the preset asks the library on the plug-in's message thread, and the host's
    saves need that thread too: the preset is loaded, and the host sees it in the state it saves,
    while the library is still being read. Nothing on the way waits for the read. */
TEST_F (HostedPlugin, APresetLoadsAndIsSavedWhileALargeLibraryIsStillRead)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto original = testsupport::largeClipPackIndexBytes (80000);
    ASSERT_TRUE (userLibraryFolder.createDirectory());
    ASSERT_TRUE (clipPackIndex().replaceWithData (original.getData(), original.getSize()));
    const auto before = SafeFiles::stampOf (clipPackIndex());
    testsupport::HopPresets presets;
    ASSERT_TRUE (presets.saved);

    auto plugin = testsupport::loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    testsupport::HostTransport transport;
    testsupport::prepareOnARollingTransport (*plugin, transport, rate, block);
    ASSERT_TRUE (aThreadIsNamed ("Library Reader"));

    // The host's audio thread plays on; its first block steps to the first preset (program 0
    // only sets where stepping counts from).
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; playing.load(); ++b)
        {
            midi.clear();
            if (b == 0)
            {
                midi.addEvent (juce::MidiMessage::programChange (1, 0), 0);
                midi.addEvent (juce::MidiMessage::programChange (1, 1), block / 2);
            }
            testsupport::playToneBlock (*plugin, transport, buffer, midi, b, rate);
        }
    });

    const auto firstPresetLoaded = [&]
    {
        const auto state = testsupport::processorStateOf (*plugin).getChildWithName ("Shardloom");
        return state["loaded_preset"].toString() == testsupport::HopPresets::name (0) && (int) state["numOfMetaMods"] == 1;
    };
    const bool loaded = testsupport::pumpUntil (firstPresetLoaded, hangGuardMs);
    const bool stillReading = aThreadIsNamed ("Library Reader");
    playing = false;
    audio.join();
    EXPECT_TRUE (loaded);
    EXPECT_TRUE (stillReading) << "the preset's load waited for the library's read";

    EXPECT_TRUE (testsupport::pumpUntil ([] { return ! aThreadIsNamed ("Library Reader"); }, hangGuardMs));
    plugin->releaseResources();
    plugin.reset();
    expectTheIndexAsItWas (original, before);
}
