// A host's plug-in scans and short-lived instances meet a long-time user's library: the built
// VST3 made and unmade, at once or after a few milliseconds, while its library reader may still
// be reading the large clip-pack index.

#include "HostedPluginFixture.h"
#include "LargeLibrary.h"
#include "TestSupport.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
/** As large as the largest libraries seen: 40,000 clip packs, some 19 MB. */
constexpr int largeLibraryPacks = 40000;

juce::File clipPackIndex() { return userLibraryFolder.getChildFile ("AudioPacks"); }

juce::StringArray setAside()
{
    juce::StringArray names;
    for (const auto& file : userLibraryFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (file.getFileName().contains (".unreadable"))
            names.add (file.getFileName());
    return names;
}

/** How the host's visits went: those that ended while the library was still being read (the
    index then stays the very file it was), and those after it was read whole (written back). */
struct Visits
{
    std::vector<double> whileReadingMs;
    int afterReading = 0;
};

/** One visit of the host: the index must hold its bytes afterwards, nothing set aside. */
void visit (const juce::MemoryBlock& original, Visits& visits, const std::function<double()>& hostVisit)
{
    const auto before = SafeFiles::stampOf (clipPackIndex());
    const auto ms = hostVisit();

    juce::MemoryBlock now;
    ASSERT_TRUE (clipPackIndex().loadFileAsData (now));
    ASSERT_TRUE (now == original) << "the clip-pack index was written over: " << now.getSize() << " bytes of "
                                  << original.getSize();
    ASSERT_TRUE (setAside().isEmpty()) << setAside().joinIntoString (", ");

    if (SafeFiles::stampOf (clipPackIndex()) != before)
        ++visits.afterReading;
    else
        visits.whileReadingMs.push_back (ms);
}

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
} // namespace

/** A plain scan makes an instance and unmakes it at once (JUCE's own scan of a VST3 does); a
    host that opens one to look at it lets it live a few milliseconds, its message loop running.
    Whenever the instance goes, the user's library keeps every byte, and an instance that goes
    while its library is still being read does not wait for the read. */
TEST_F (HostedPlugin, ScansAndShortLivedInstancesLeaveALargeLibraryAsItWas)
{
    const auto original = testsupport::largeClipPackIndexBytes (largeLibraryPacks);
    ASSERT_TRUE (userLibraryFolder.createDirectory());
    ASSERT_TRUE (clipPackIndex().replaceWithData (original.getData(), original.getSize()));

    Visits scans, instances;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("scan " + std::to_string (i));
        visit (original, scans, []
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            format.findAllTypesForFile (found, testsupport::builtBundlePath());
            EXPECT_EQ (found.size(), 1);
            return millisecondsSince (start);
        });
    }

    juce::Random random;
    for (int i = 0; i < 6; ++i)
    {
        const int lifetime = 8 + random.nextInt (240);
        SCOPED_TRACE ("lived " + std::to_string (lifetime) + " ms");
        visit (original, instances, [lifetime]
        {
            auto plugin = testsupport::loadPlugin (48000.0, 256);
            EXPECT_NE (plugin, nullptr);
            testsupport::pumpMessages (lifetime);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            plugin.reset();
            return millisecondsSince (start);
        });
    }

    const auto longest = [] (const std::vector<double>& ms) { return ms.empty() ? 0.0 : *std::max_element (ms.begin(), ms.end()); };
    std::printf ("scans: %zu while the library was read (longest scan %.0f ms), %d after; instances: %zu unloaded while it "
                 "was read (longest unload %.0f ms), %d after\n",
                 scans.whileReadingMs.size(), longest (scans.whileReadingMs), scans.afterReading,
                 instances.whileReadingMs.size(), longest (instances.whileReadingMs), instances.afterReading);
    EXPECT_LT (longest (instances.whileReadingMs), 2000.0);  // a hang guard: the read alone takes seconds on a loaded machine
}
