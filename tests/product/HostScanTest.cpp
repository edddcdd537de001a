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

/** True while a thread of this process (the plug-in's, loaded in it) bears the name. */
bool aThreadIsNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}

/** One visit of the host: the index must be the very file it was afterwards (never written,
    since it never changed), nothing set aside. Returns how long the visit's unload took. */
double visit (const juce::MemoryBlock& original, const std::function<double()>& hostVisit)
{
    const auto before = SafeFiles::stampOf (clipPackIndex());
    const auto ms = hostVisit();

    juce::MemoryBlock now;
    EXPECT_TRUE (clipPackIndex().loadFileAsData (now));
    EXPECT_TRUE (now == original) << "the clip-pack index was written over: " << now.getSize() << " bytes of "
                                  << original.getSize();
    EXPECT_TRUE (setAside().isEmpty()) << setAside().joinIntoString (", ");
    EXPECT_EQ (SafeFiles::stampOf (clipPackIndex()), before) << "the unchanged index was written again";
    return ms;
}

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

juce::String summary (std::vector<double> ms)
{
    if (ms.empty())
        return "none";
    std::sort (ms.begin(), ms.end());
    return juce::String (ms.size()) + ", median " + juce::String (ms[ms.size() / 2], 1) + " ms, longest "
           + juce::String (ms.back(), 1) + " ms";
}
} // namespace

/** A plain scan makes an instance and unmakes it at once (JUCE's own scan of a VST3 does): it
    starts no job, so the library is not even read. A host that prepares an instance starts the
    library's read, and may unmake it a few milliseconds later, or a few hundred, or once the
    read is done. Whenever the instance goes, the user's library keeps every byte and is never
    written (it did not change), and an instance that goes while its library is still being
    read does not wait for the read. */
TEST_F (HostedPlugin, ScansAndShortLivedInstancesLeaveALargeLibraryAsItWas)
{
    const auto original = testsupport::largeClipPackIndexBytes (largeLibraryPacks);
    ASSERT_TRUE (userLibraryFolder.createDirectory());
    ASSERT_TRUE (clipPackIndex().replaceWithData (original.getData(), original.getSize()));

    std::vector<double> scans, whileReading, afterReading;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("scan " + std::to_string (i));
        scans.push_back (visit (original, []
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            format.findAllTypesForFile (found, testsupport::builtBundlePath());
            EXPECT_EQ (found.size(), 1);
            EXPECT_FALSE (aThreadIsNamed ("Library Reader"));
            return millisecondsSince (start);
        }));
    }

    juce::Random random;
    for (int i = 0; i < 8; ++i)
    {
        const bool untilRead = i >= 6;
        const int lifetime = 8 + random.nextInt (240);
        SCOPED_TRACE (untilRead ? juce::String ("lived until the library was read") : "lived " + juce::String (lifetime) + " ms");
        bool stillReading = false;
        const auto ms = visit (original, [&]
        {
            auto plugin = testsupport::loadPlugin (48000.0, 256);
            EXPECT_NE (plugin, nullptr);
            if (plugin == nullptr)
                return 0.0;
            plugin->prepareToPlay (48000.0, 256);
            if (untilRead)
                EXPECT_TRUE (testsupport::pumpUntil ([] { return ! aThreadIsNamed ("Library Reader"); }, 60000));
            else
                testsupport::pumpMessages (lifetime);
            stillReading = aThreadIsNamed ("Library Reader");
            const auto start = juce::Time::getMillisecondCounterHiRes();
            plugin.reset();
            return millisecondsSince (start);
        });
        (stillReading ? whileReading : afterReading).push_back (ms);
    }

    std::printf ("scans: %s; instances unloaded while the library was read: %s; after: %s\n", summary (scans).toRawUTF8(),
                 summary (whileReading).toRawUTF8(), summary (afterReading).toRawUTF8());
    for (const auto* unloads : { &whileReading, &afterReading })
        for (const auto ms : *unloads)
            EXPECT_LT (ms, 2000.0);  // a hang guard: the read alone takes seconds on a loaded machine
}
