/*
 * Narrows one file limit at a time and checks how much of a clip or pack tree LibraryStore::write
 * still stores. The trees are built by hand and written to a temporary folder, so no library has
 * to run. The kept value of the result names the step that was enough, and the file is read back
 * under the limits it was written with, so a file too large for its own reader fails as well. When
 * no step is enough, the write must fail and the earlier file must stay.
 */
#include "library/LibraryStore.h"

#include "TestFolders.h"
#include "framework/SafeFiles.h"
#include "library/LibraryManager.h"

#include <gtest/gtest.h>

namespace
{
using LibraryStore::Kept;

/** Clips as the library keeps them: two bought ones (one with a long comment), many looked at
    with a field name of their own each, and a local file the scanner found. */
juce::ValueTree samplesTree()
{
    juce::ValueTree samples ("Samples");
    // The comment alone is ten times the 1000 bytes of the "bytes" case, so there even the two
    // bought entries are too large until their descriptive fields go.
    samples.appendChild (juce::ValueTree ("sample", { { "id", 1 }, { "owned", true }, { "name", "Bought" }, { "bpm", 120 },
                                                      { "comments", juce::String::repeatedString ("c", 10000) } }), nullptr);
    samples.appendChild (juce::ValueTree ("sample", { { "id", 2 }, { "owned", true }, { "name", "Also Bought" } }), nullptr);
    // i runs from 3 to 52: 50 clips, and as many property names used once, well over the 20 names
    // of the "names" case. With the two bought clips and the local file that makes 53 children.
    for (int i = 3; i < 53; ++i)
        samples.appendChild (juce::ValueTree ("sample", { { "id", i }, { "name", "Loop " + juce::String (i) },
                                                          { "field" + juce::String (i), "x" } }), nullptr);
    // The local file has no id and is not owned, so it is looked up by its path, and it goes as
    // soon as only owned entries are kept.
    samples.appendChild (juce::ValueTree ("Sample", { { "path", "/music/kick.wav" }, { "title", "kick" } }), nullptr);
    return samples;
}

TreeReader::Limits limitsWith (const std::function<void (TreeReader::Limits&)>& change)
{
    // Starting from the library's real limits leaves the changed one as the only limit narrowed
    // for the test.
    auto limits = LibraryManager::contentFileLimits();
    change (limits);
    return limits;
}

juce::ValueTree readBack (const juce::File& file, const TreeReader::Limits& limits)
{
    juce::ValueTree tree;
    // An ASSERT cannot stand in a function that returns a value; after a failed read the tree goes
    // back as it is and the caller's checks run on it.
    EXPECT_TRUE (SafeFiles::readValueTreeFile (file, tree, limits).wasOk());
    return tree;
}

void expectBothPurchases (const juce::ValueTree& stored)
{
    // A missing clip gives an invalid tree, whose "owned" reads as false, so a lost entry and a
    // lost flag fail alike.
    for (const int id : { 1, 2 })
        EXPECT_TRUE ((bool) stored.getChildWithProperty ("id", id)["owned"]) << "clip " << id;
}

struct Case
{
    const char* limit;
    std::function<void (TreeReader::Limits&)> change;
    Kept kept;
};
} // namespace

/** Each limit the file would cross is met by the first step that brings it within, and every
    step keeps the purchases. */
TEST (LibraryStore, EachLimitIsMetByLeavingOutLessThanWhatIsOwned)
{
    // Ordered from the mildest step to the hardest. For "nodes", cutting fields does not help,
    // since 53 entries stay 53; the root with the two purchases is three nodes and fits within 5.
    const Case cases[] {
        { "none", [] (TreeReader::Limits&) {}, Kept::everything },
        { "names", [] (TreeReader::Limits& l) { l.maxDistinctNames = 20; }, Kept::knownFields },
        { "nodes", [] (TreeReader::Limits& l) { l.maxNodes = 5; }, Kept::ownedEntries },
        { "bytes", [] (TreeReader::Limits& l) { l.maxBytes = 1000; }, Kept::ownershipOnly },
    };
    const auto samples = samplesTree();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        // A new folder for each case, so that a file stored by the case before cannot be read in
        // its place.
        testsupport::ScopedTempFolder folder;
        const auto file = folder.get().getChildFile ("Samples");
        const auto limits = limitsWith (c.change);

        const auto written = LibraryStore::write (file, samples, limits);
        ASSERT_TRUE (written.result.wasOk()) << written.result.getErrorMessage();
        EXPECT_EQ (written.kept, c.kept);
        const auto stored = readBack (file, limits);
        expectBothPurchases (stored);
        EXPECT_EQ (samples.getNumChildren(), 53);  // the tree in memory is left as it is

        const auto bought = stored.getChildWithProperty ("id", 1);
        switch (c.kept)
        {
            case Kept::everything:
                EXPECT_TRUE (stored.isEquivalentTo (samples));
                break;
            case Kept::knownFields:
                EXPECT_EQ (stored.getNumChildren(), samples.getNumChildren());
                EXPECT_EQ (bought["name"].toString(), "Bought");
                EXPECT_EQ (bought["comments"].toString().length(), 10000);
                // Fields go by their name, not by their size: the short bpm is dropped while the
                // comment of 10,000 characters stays.
                EXPECT_FALSE (bought.hasProperty ("bpm"));
                EXPECT_EQ (stored.getChildWithProperty ("id", 7)["name"].toString(), "Loop 7");
                EXPECT_FALSE (stored.getChildWithProperty ("id", 7).hasProperty ("field7"));
                EXPECT_EQ (stored.getChildWithProperty ("path", "/music/kick.wav")["title"].toString(), "kick");
                break;
            case Kept::ownedEntries:
                EXPECT_EQ (stored.getNumChildren(), 2);
                EXPECT_EQ (bought["name"].toString(), "Bought");
                // The steps add up: the entries that are left have also lost the fields dropped by
                // the step before.
                EXPECT_FALSE (bought.hasProperty ("bpm"));
                break;
            case Kept::ownershipOnly:
                EXPECT_EQ (stored.getNumChildren(), 2);
                // The two are id and owned, which expectBothPurchases has just read; even the name
                // is gone.
                EXPECT_EQ (bought.getNumProperties(), 2);
                break;
        }
    }
}

TEST (LibraryStore, WhenEvenThePurchasesAloneAreBeyondTheLimitsTheLastFileStays)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("Samples");
    // Plain text rather than a stored tree, so that any write over it would show.
    ASSERT_TRUE (file.replaceWithText ("the last file"));

    // Two purchases under their root are three nodes, one more than allowed, and no step may drop
    // a purchase.
    const auto written = LibraryStore::write (file, samplesTree(), limitsWith ([] (TreeReader::Limits& l) { l.maxNodes = 2; }));
    EXPECT_TRUE (written.result.failed());
    EXPECT_EQ (file.loadFileAsString(), "the last file");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);  // no temporary left
}

/** In the per-product files the products are kept as the frame of the entries; products left
    without an owned entry go with the rest, and owned packs keep the sub-records the product
    knows (their preset list). */
TEST (LibraryStore, PerProductFilesKeepTheOwnedPacksUnderTheirProduct)
{
    juce::ValueTree packs ("Packs");
    auto shardloom = packs.getOrCreateChildWithName ("Shardloom", nullptr);
    // promo_code here and the "promo" child below are the parts expected to be dropped from an
    // owned pack, while "presets" is expected to stay.
    juce::ValueTree bought ("pack", { { "id", 5 }, { "name", "Starter" }, { "owned", true }, { "promo_code", "X" } });
    juce::ValueTree list ("presets");
    list.appendChild (juce::ValueTree ("preset", { { "name", "Deep Cut" } }), nullptr);
    bought.appendChild (list, nullptr);
    bought.appendChild (juce::ValueTree ("promo"), nullptr);
    shardloom.appendChild (bought, nullptr);
    shardloom.appendChild (juce::ValueTree ("pack", { { "id", 6 }, { "name", "Other" } }), nullptr);
    // The product names are node types and count as names too: 40 of them stay above the limit of
    // 20 even when the fields are cut, so the write has to go on to owned entries.
    for (int i = 0; i < 40; ++i)
        packs.getOrCreateChildWithName ("Made Up " + juce::String (i), nullptr)
            .appendChild (juce::ValueTree ("pack", { { "id", 100 + i } }), nullptr);

    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("Packs");
    const auto limits = limitsWith ([] (TreeReader::Limits& l) { l.maxDistinctNames = 20; });
    const auto written = LibraryStore::write (file, packs, limits);
    ASSERT_TRUE (written.result.wasOk());
    EXPECT_EQ (written.kept, Kept::ownedEntries);

    const auto stored = readBack (file, limits);
    ASSERT_EQ (stored.getNumChildren(), 1);
    const auto pack = stored.getChildWithName ("Shardloom").getChildWithProperty ("id", 5);
    EXPECT_TRUE ((bool) pack["owned"]);
    EXPECT_EQ (pack["name"].toString(), "Starter");
    EXPECT_FALSE (pack.hasProperty ("promo_code"));
    EXPECT_EQ (pack.getChildWithName ("presets").getChild (0)["name"].toString(), "Deep Cut");
    EXPECT_FALSE (pack.getChildWithName ("promo").isValid());
    // Pack 6 is not owned and goes, although its product stays for the sake of pack 5.
    EXPECT_EQ (stored.getChildWithName ("Shardloom").getNumChildren(), 1);
}
