/*
 * Exercises how preset entries are looked up, created and merged with server-style answers, all
 * held as juce::ValueTree nodes. The first three tests work on a bare "presets" tree, passing an
 * entry and a "response" tree to PresetLibrary::merge and then reading the entry's properties
 * back. The processor tests go through StateTestProcessor, which also decides by product name,
 * preset name and state lock whether an answer reaches its tree. Lookups create missing entries,
 * so the order of lookups and child counts matters.
 */
#include "StateTestProcessor.h"

#include "framework/PresetLibrary.h"

#include <gtest/gtest.h>

namespace
{
// Builds the "response" node that the merges take as input. Properties are set in list order with
// no undo manager, so a name given twice would keep its last value.
juce::ValueTree answer (std::initializer_list<juce::NamedValueSet::NamedValue> properties)
{
    juce::ValueTree info ("response");
    for (const auto& property : properties)
        info.setProperty (property.name, property.value, nullptr);
    return info;
}
} // namespace

TEST (PresetLibrary, LookingUpANameAppendsOneEntryByItsOwnName)
{
    juce::ValueTree presets ("presets");
    auto entry = PresetLibrary::findOrCreateEntry (presets, "Warm Pad");
    EXPECT_TRUE (entry.hasType ("Preset"));
    // ValueTree equality means the same underlying node, not equal contents, so this proves the
    // second lookup returned the existing entry and not a copy.
    EXPECT_EQ (PresetLibrary::findOrCreateEntry (presets, "Warm Pad"), entry);
    EXPECT_EQ (presets.getNumChildren(), 1);

    // Names are kept as given: "warm_pad" is a preset of its own, and so is "warm pad". The same
    // name with its accent written as a combining mark is the same entry.
    StateTestProcessor processor ("LibraryTester", false);
    EXPECT_EQ (processor.getPresetEntry ("warm_pad")["name"].toString(), "warm_pad");
    EXPECT_EQ (processor.getPresetEntry ("Warm Pad")["name"].toString(), "Warm Pad");
    EXPECT_NE (processor.getPresetEntry ("Warm Pad"), processor.getPresetEntry ("warm_pad"));
    EXPECT_NE (processor.getPresetEntry ("warm pad"), processor.getPresetEntry ("Warm Pad"));
    // The two strings differ in bytes: U+00E9 is one code point, while the other is a plain e
    // followed by U+0301. fromUTF8 is needed because the literals are not ASCII.
    const auto composed = juce::String::fromUTF8 ("Caf\xc3\xa9"), decomposed = juce::String::fromUTF8 ("Cafe\xcc\x81");
    EXPECT_EQ (processor.getPresetEntry (decomposed), processor.getPresetEntry (composed));
    // Eight lookups leave four entries: warm_pad, Warm Pad, warm pad and the accented name.
    EXPECT_EQ (processor.getPresetsTree().getNumChildren(), 4);
}

TEST (PresetLibrary, IdentifierConflictsAreResolvedByName)
{
    // Each row pits a stored id of 7 against an answered id of 9, so expectedId tells which side
    // won.
    struct Case
    {
        const char* what;
        const char* answerName;
        bool force;
        int expectedId;
        bool keepsOldProperty;
    };
    // Merging compares names without case although lookup keeps case apart: "warm pad" gets its
    // own entry when looked up, yet counts as the same name here.
    const Case cases[] = {
        { "same name: the answer replaces the entry", "Warm Pad", false, 9, false },
        { "same name, case ignored", "warm pad", false, 9, false },
        { "another name: nothing changes", "Cold Pad", false, 7, true },
        { "another name, forced: nothing changes", "Cold Pad", true, 7, true },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree presets ("presets");
        auto entry = PresetLibrary::findOrCreateEntry (presets, "Warm Pad");
        entry.setProperty ("id", 7, nullptr);
        // Serves as a marker: the answer never carries "old", so its absence afterwards shows the
        // entry was replaced and not just overlaid.
        entry.setProperty ("old", "kept?", nullptr);

        PresetLibrary::merge (entry, answer ({ { "name", c.answerName }, { "id", 9 }, { "state", "abc" } }), c.force);
        EXPECT_EQ ((int) entry["id"], c.expectedId) << c.what;
        EXPECT_EQ (entry.hasProperty ("old"), c.keepsOldProperty) << c.what;
        EXPECT_FALSE (entry.hasProperty ("state")) << c.what;
    }
}

TEST (PresetLibrary, MergeRulesPerProperty)
{
    juce::ValueTree presets ("presets");
    auto entry = PresetLibrary::findOrCreateEntry (presets, "Warm Pad");
    entry.setProperty ("owned", true, nullptr);
    entry.setProperty ("download_link", "https://example.test/pack.zip", nullptr);

    const auto info = answer ({ { "name", "Warm Pad" }, { "preset_name", "" }, { "owned", false },
                                { "download_link", "https://example.test/Warm Pad.fx" }, { "price", 3 },
                                { "dirty", false }, { "id", -1 }, { "presetGroup", "x" }, { "userEmail", "a@b.c" },
                                { "vantrove_asset_id", 1 } });
    EXPECT_EQ (PresetLibrary::merge (entry, info, false), PresetLibrary::MergeResult::merged);

    EXPECT_TRUE ((bool) entry["owned"]);                                              // never cleared
    EXPECT_EQ (entry["download_link"].toString(), "https://example.test/pack.zip");  // no link to the file itself
    EXPECT_EQ ((int) entry["price"], 3);
    EXPECT_FALSE (entry.hasProperty ("id"));     // -1 is never copied
    EXPECT_FALSE (entry.hasProperty ("dirty"));
    EXPECT_FALSE (entry.hasProperty ("preset_name"));
    for (const auto* removed : { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                                 "vantrove_asset_id", "vantrove_producer_name" })
        EXPECT_FALSE (entry.hasProperty (removed)) << removed;

    // An identifier is taken when the entry has none, and replaced only when forced.
    PresetLibrary::merge (entry, answer ({ { "name", "Warm Pad" }, { "id", 12 } }), false);
    EXPECT_EQ ((int) entry["id"], 12);
    // Ownership only moves upwards: the false answer above left true in place, so the flag is
    // reset by hand to show that a true answer does set it.
    entry.setProperty ("owned", false, nullptr);
    PresetLibrary::merge (entry, answer ({ { "name", "Warm Pad" }, { "id", 12 }, { "owned", true } }), false);
    EXPECT_TRUE ((bool) entry["owned"]);

    // The matching id of 12 is not enough: this node is of type "asset" and has no name.
    EXPECT_EQ (PresetLibrary::merge (entry, juce::ValueTree ("asset", { { "id", 12 } }), false),
               PresetLibrary::MergeResult::ignored);
}

TEST (PresetLibrary, TheProcessorMergesOnlyItsOwnNamedPresets)
{
    StateTestProcessor processor ("LibraryTester", false);
    const auto entryCount = [&] { return processor.getPresetsTree().getNumChildren(); };

    processor.updatePresetEntry (answer ({ { "name", "Lead" }, { "product_name", "SomeoneElse" }, { "price", 1 } }), false);
    processor.updatePresetEntry (answer ({ { "name", "" }, { "product_name", "LibraryTester" } }), false);
    processor.updatePresetEntry (answer ({ { "name", "Lead" }, { "product_name", "LibraryTester" } }), true); // forced without id
    // Counted on the tree because getPresetEntry ("Lead") would itself add an entry and hide
    // whether the three answers were refused.
    EXPECT_EQ (entryCount(), 0);

    // Unlike the forced call above, an unforced answer needs no id to create the entry.
    processor.updatePresetEntry (answer ({ { "name", "Lead" }, { "product_name", "LibraryTester" }, { "price", 2 } }), false);
    EXPECT_EQ ((int) processor.getPresetEntry ("Lead")["price"], 2);

    // While the state lock is held elsewhere the merge is dropped, never waited for.
    {
        const testsupport::LockHeldElsewhere holder (processor.getStateLock());
        processor.updatePresetEntry (answer ({ { "name", "Lead" }, { "product_name", "LibraryTester" }, { "price", 5 } }), false);
    }
    // Still 2, not 5, after the holder's scope has ended, so the dropped answer was not queued for
    // later either.
    EXPECT_EQ ((int) processor.getPresetEntry ("Lead")["price"], 2);
}
