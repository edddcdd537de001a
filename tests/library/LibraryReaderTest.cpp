#include "LibraryTestFixture.h"
#include "support/LargeLibrary.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{
/** As large as the largest libraries seen: 40,000 clip packs, some 19 MB. */
constexpr int largeLibraryPacks = 40000;

const juce::MemoryBlock& largeLibraryBytes()
{
    static const auto bytes = testsupport::largeClipPackIndexBytes (largeLibraryPacks);
    return bytes;
}

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
} // namespace

/** A long-time user's library: its clip-pack index is large enough that reading it takes a
    good part of a second, or seconds on a loaded machine. */
class LargeLibraryTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        LibraryManager::libraryFolder().createDirectory();
        ASSERT_TRUE (libraryFile ("AudioPacks").replaceWithData (largeLibraryBytes().getData(), largeLibraryBytes().getSize()));
    }

    /** The index holds the bytes it held before, and nothing was set aside. */
    static void expectTheIndexAsItWas()
    {
        juce::MemoryBlock now;
        EXPECT_TRUE (libraryFile ("AudioPacks").loadFileAsData (now));
        EXPECT_EQ (now.getSize(), largeLibraryBytes().getSize());
        EXPECT_TRUE (now == largeLibraryBytes()) << "the clip-pack index was written over";
        for (const auto& file : LibraryManager::libraryFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
            EXPECT_FALSE (file.getFileName().contains (".unreadable")) << file.getFileName();
    }
};

/** Read whole and left as it was, the index is not written again: the close that follows
    neither writes nor reads back its megabytes. */
TEST_F (LargeLibraryTest, ReadWholeAndUnchangedItIsNotWrittenAgain)
{
    const auto asWritten = SafeFiles::stampOf (libraryFile ("AudioPacks"));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto& manager = startLibrary();
    std::printf ("%d clip packs (%.1f MB) read in %.0f ms\n", largeLibraryPacks,
                 (double) largeLibraryBytes().getSize() / (1024.0 * 1024.0), millisecondsSince (start));
    EXPECT_EQ (manager.getClipPackByName ("Clip Pack 39990")["id"], juce::var (139990));
    EXPECT_TRUE ((bool) manager.getClipPack (100010)["owned"]);

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    library.reset();
    std::printf ("the library closed in %.1f ms\n", millisecondsSince (closing));
    ASSERT_TRUE (HandedOffWork::waitUntilDone());
    expectTheIndexAsItWas();
    EXPECT_EQ (SafeFiles::stampOf (libraryFile ("AudioPacks")), asWritten) << "written again";
}

/** The owner goes while its reader is at work (a host's scan: the plug-in made and unmade at
    once, or after a few milliseconds or a few hundred): the read is not done, so the index is
    neither set aside nor written over, and the owner goes at once, without waiting for the
    read to end. */
TEST_F (LargeLibraryTest, AnOwnerThatGoesWhileItIsReadLeavesTheIndexAsItWasAndGoesAtOnce)
{
    juce::Random random;
    std::vector<int> lifetimes { 0, 0, 0, 1, 2, 5 };
    for (int i = 0; i < 14; ++i)
        lifetimes.push_back (1 + random.nextInt (250));

    std::vector<double> unloadMs;
    for (const auto lifetime : lifetimes)
    {
        SCOPED_TRACE ("lived " + std::to_string (lifetime) + " ms");
        library = std::make_unique<LibraryManager>();
        library->start();
        juce::Thread::sleep (lifetime);
        const bool loaded = library->isLibraryLoaded();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        library.reset();
        if (! loaded)
            unloadMs.push_back (millisecondsSince (start));

        ASSERT_TRUE (HandedOffWork::waitUntilDone());
        expectTheIndexAsItWas();
    }

    ASSERT_FALSE (unloadMs.empty()) << "every owner lived until its library was read";
    const auto longest = *std::max_element (unloadMs.begin(), unloadMs.end());
    std::printf ("%zu owners gone while their reader was at work: longest %.1f ms, mean %.1f ms\n", unloadMs.size(),
                 longest, std::accumulate (unloadMs.begin(), unloadMs.end(), 0.0) / (double) unloadMs.size());
    EXPECT_LT (longest, 1000.0);  // a hang guard: reading the index whole takes seconds on a loaded machine
}
