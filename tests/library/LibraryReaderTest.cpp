#include "LibraryTestFixture.h"
#include "support/LargeLibrary.h"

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
    auto& manager = startLibrary();
    EXPECT_EQ (manager.getClipPackByName ("Clip Pack 39990")["id"], juce::var (139990));
    EXPECT_TRUE ((bool) manager.getClipPack (100010)["owned"]);

    library.reset();
    ASSERT_TRUE (HandedOffWork::waitUntilDone());
    expectTheIndexAsItWas();
    EXPECT_EQ (SafeFiles::stampOf (libraryFile ("AudioPacks")), asWritten) << "written again";
}

/** The owner goes while its reader is at work (a host's scan: the plug-in made and unmade at
    once, or after a few milliseconds or a few hundred): the read is not done, so the index is
    neither set aside nor written over, and the reader is gone with its owner (how long that
    takes is the benchmark's: Close/LibraryRead). */
TEST_F (LargeLibraryTest, AnOwnerThatGoesWhileItIsReadLeavesTheIndexAsItWas)
{
    juce::Random random;
    std::vector<int> lifetimes { 0, 0, 0, 1, 2, 5 };
    for (int i = 0; i < 14; ++i)
        lifetimes.push_back (1 + random.nextInt (250));

    int goneWhileReading = 0;
    for (const auto lifetime : lifetimes)
    {
        SCOPED_TRACE ("lived " + std::to_string (lifetime) + " ms");
        library = std::make_unique<LibraryManager>();
        library->start();
        juce::Thread::sleep (lifetime);
        if (! library->isLibraryLoaded())
            ++goneWhileReading;
        library.reset();

        ASSERT_TRUE (HandedOffWork::waitUntilDone());
        expectTheIndexAsItWas();
    }
    EXPECT_GT (goneWhileReading, 0) << "every owner lived until its library was read";
}

/** The library is looked up and changed while its large index is read: nothing waits for the
    read (the look-ups answer from what is there so far, before the read is over), and nothing
    learnt meanwhile is lost when the read is taken in: a purchase, a pack's description, a
    preset a processor learnt, the processor's own preset tree. */
TEST_F (LargeLibraryTest, LookUpsAnswerWhileItIsReadAndWhatTheyLearnMeanwhileIsKept)
{
    juce::ValueTree saved ("Presets");
    auto savedPresets = saved.getOrCreateChildWithName ("Shardloom", nullptr);
    savedPresets.appendChild (juce::ValueTree ("preset", { { "name", "Saved" } }), nullptr);
    savedPresets.appendChild (juce::ValueTree ("preset", { { "name", "Learnt Early" }, { "pack", "Factory" }, { "id", 5 } }), nullptr);
    ASSERT_TRUE (SafeFiles::writeValueTreeFile (libraryFile ("Presets"), saved, LibraryManager::contentFileLimits()).wasOk());

    library = std::make_unique<LibraryManager>();
    auto presets = library->getPresetsTree ("Shardloom");
    library->start();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::aThreadIsNamed ("Library Reader"); }, hangGuardMs));

    library->markSampleOwned (901);
    library->updateClipPack (juce::ValueTree ("response", { { "id", 100007 }, { "name", "Clip Pack 7" }, { "genre", "Dub" } }));
    library->updateClipPack (juce::ValueTree ("response", { { "id", 7 }, { "name", "Bought Today" } }));
    const juce::ValueTree learnt ("preset", { { "name", "Learnt Early" }, { "pack", "User" } });
    presets.appendChild (learnt, nullptr);
    EXPECT_TRUE (testsupport::aThreadIsNamed ("Library Reader")) << "a look-up waited for the read";
    EXPECT_FALSE (library->isLibraryLoaded());

    ASSERT_TRUE (testsupport::pumpUntil ([this] { return library->isLibraryLoaded(); }, hangGuardMs));
    EXPECT_TRUE (library->isSampleOwned (901));
    const auto described = library->getClipPack (100007);
    EXPECT_EQ (described["genre"].toString(), "Dub");                     // the answer's word
    EXPECT_EQ (described["producer"].toString(), "Producer 7");           // what only the saved one knew
    EXPECT_TRUE ((bool) library->getClipPack (100000)["owned"]);
    EXPECT_EQ (library->getClipPack (7)["name"].toString(), "Bought Today");
    EXPECT_EQ (library->getClipPackByName ("Clip Pack 39999")["id"], juce::var (139999));
    EXPECT_EQ (library->getPresetsTree ("Shardloom"), presets);
    EXPECT_TRUE (presets.getChildWithProperty ("name", "Saved").isValid());
    EXPECT_EQ (presets.getChildWithProperty ("name", "Learnt Early"), learnt);  // the one processors hold
    EXPECT_EQ (learnt["pack"].toString(), "User");
    EXPECT_EQ (learnt["id"], juce::var (5));
    EXPECT_EQ (presets.getNumChildren(), 2);

    int packs = 0;
    {
        const juce::ScopedLock sl (library->lock);
        packs = library->getClipPackByName ("Clip Pack 0").getParent().getNumChildren();
    }
    EXPECT_EQ (packs, largeLibraryPacks + 1) << "one pack described meanwhile, the other one taken in place of its saved entry";
}
