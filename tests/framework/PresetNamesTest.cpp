// One name, one preset: what a name becomes through the product's own save, list and load,
// for its own saves, files an older version saved and files that came with packs.

#include "StateTestProcessor.h"

#include "framework/PresetFiles.h"
#include "framework/PresetSearcher.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const auto composedCafe = juce::String::fromUTF8 ("Caf\xc3\xa9");     // "é" as one character
const auto decomposedCafe = juce::String::fromUTF8 ("Cafe\xcc\x81");  // "e" and a combining accent
/** A name of 250 bytes, and the 128 bytes of it an older version kept for its file name. */
const auto longName = juce::String::repeatedString ("Drift ", 41) + "Bass";
const auto longNameCut = longName.substring (0, 128).trimEnd();

/** A file already in the processor's folder: where, the name it stores ("" for none) and the
    gain it holds, which tells which file a load opened. */
struct Placed
{
    juce::String path;
    juce::String storedName;
    float gain;
};

/** A save of the current sound under a name; `refusal` is empty for a save that must be
    written, else a piece of the reason the refusal gives. */
struct Save
{
    juce::String name;
    float gain;
    juce::String refusal;
};

/** A load by name: the gain it brings and the name the processor then shows (gain -1: nothing
    is loaded). */
struct Load
{
    juce::String asked;
    float gain;
    juce::String shown;
};

struct NameCase
{
    const char* label;
    std::vector<Placed> files;
    std::vector<Save> saves;
    juce::StringArray listed;  // the preset list after a scan, in its order
    std::vector<Load> loads;
    int filesAfter;            // preset files in the folder at the end: nothing renamed or doubled
};

const NameCase nameCases[] = {
    { "OtherLettersOfASavedNameAreRefused", {},
      { { "Drift", 1.0f, {} }, { "DRIFT", 2.0f, "\"DRIFT\" is the preset \"Drift\"" },
        { "drift", 2.0f, "\"drift\" is the preset \"Drift\"" }, { "Drift ", 2.0f, "\"Drift \" is the preset \"Drift\"" },
        { "Bass Drop", 3.0f, {} }, { "BASS DROP", 2.0f, "is the preset \"Bass Drop\"" },
        { "Drift", 1.5f, {} } },  // the same name again replaces the preset
      { "Bass Drop", "Drift" },
      { { "Drift", 1.5f, "Drift" }, { "Bass Drop", 3.0f, "Bass Drop" }, { "DRIFT", 1.5f, "Drift" } },
      2 },

    { "NamesAreKeptAsTyped", {},
      { { "DriftBass", 1.0f, {} }, { "drift_bass", 2.0f, {} }, { "Drift Bass", 3.0f, {} }, { "drift", 3.5f, {} } },
      { "drift", "Drift Bass", "DriftBass", "drift_bass" },
      { { "DriftBass", 1.0f, "DriftBass" }, { "drift_bass", 2.0f, "drift_bass" }, { "Drift Bass", 3.0f, "Drift Bass" },
        { "drift", 3.5f, "drift" } },
      4 },

    { "AnAccentWrittenEitherWayIsOneName", {},
      { { composedCafe, 1.0f, {} }, { decomposedCafe, 2.0f, "is the preset \"" + composedCafe + "\"" } },
      { composedCafe },
      { { composedCafe, 1.0f, composedCafe }, { decomposedCafe, 1.0f, composedCafe } },
      1 },

    { "OlderShortenedFileNamesListAndLoadUnderTheNamesTheyStore",
      { { "User/Drift.fx", "~Drift", 1.0f }, { "User/" + longNameCut + ".fx", longName, 2.0f } },
      { { "~Drift", 4.0f, {} } },  // written where it was
      { longName, "~Drift" },
      { { "~Drift", 4.0f, "~Drift" }, { longName, 2.0f, longName }, { "Drift", -1.0f, {} } },
      2 },

    // A new name whose file name an older preset holds is saved beside it, and both stay in reach.
    { "ANewNameBesideAnOlderFileOfItsFileNameIsSavedUnderAFreeOne",
      { { "User/Drift.fx", "~Drift", 1.0f }, { "User/AB.fx", "A/B", 2.0f }, { "User/My Preset.fx", "my_preset", 3.0f } },
      { { "Drift", 3.25f, {} }, { "AB", 3.5f, {} }, { "My Preset", 3.75f, {} }, { "Drift", 0.5f, {} } },  // the second "Drift" replaces the first
      { "A/B", "AB", "Drift", "My Preset", "my_preset", "~Drift" },
      { { "~Drift", 1.0f, "~Drift" }, { "Drift", 0.5f, "Drift" }, { "A/B", 2.0f, "A/B" }, { "AB", 3.5f, "AB" },
        { "my_preset", 3.0f, "my_preset" }, { "My Preset", 3.75f, "My Preset" } },
      6 },

    // Names that look alike are one name: a save of a look-alike is refused, a load of one
    // opens the preset it looks like.
    { "NamesThatLookAlikeAreOneName", {},
      { { "Drift", 1.0f, {} },
        { juce::String::fromUTF8 ("Drift\xc2\xa0"), 2.0f, "is the preset \"Drift\"" },                 // a no-break space
        { juce::String::fromUTF8 ("Dri\xe2\x80\x8b" "ft"), 2.0f, "is the preset \"Drift\"" },          // a zero-width space
        { juce::String::fromUTF8 ("\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94"), 2.0f, "is the preset \"Drift\"" },  // full width
        { " Drift", 2.0f, "is the preset \"Drift\"" }, { "Drift\t", 2.0f, "is the preset \"Drift\"" },
        { "Drift Bass", 3.0f, {} }, { "Drift  Bass", 2.0f, "is the preset \"Drift Bass\"" },
        { juce::String::fromUTF8 ("Drift\xe2\x80\x83" "Bass"), 2.0f, "is the preset \"Drift Bass\"" } },  // an em space
      { "Drift", "Drift Bass" },
      { { "Drift", 1.0f, "Drift" }, { juce::String::fromUTF8 ("Dri\xe2\x80\x8b" "ft"), 1.0f, "Drift" },
        { juce::String::fromUTF8 ("\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94"), 1.0f, "Drift" },
        { "Drift  Bass", 3.0f, "Drift Bass" } },
      2 },

    { "PackFilesThatDifferOnlyInCaseAreBothReached",
      { { "Core/drift.fx", "drift", 1.0f }, { "Core/Drift.fx", "Drift", 2.0f },
        { "Keys/pad.fx", {}, 3.0f }, { "Keys/Pad.fx", {}, 4.0f } },
      { { "DRIFT", 0.25f, "is the preset \"" }, { "drift", 3.75f, {} } },  // the user's own "drift" is that preset's
      { "Drift", "drift", "Pad", "pad" },
      { { "Drift", 2.0f, "Drift" }, { "drift", 3.75f, "drift" }, { "Pad", 4.0f, "Pad" }, { "pad", 3.0f, "pad" },
        { "DRIFT", -1.0f, {} }, { "PAD", -1.0f, {} } },  // two presets it could mean: neither is guessed
      5 },

    { "FilesNamedLikeCodesLoadUnderTheNamesTheyStore",
      { { "Core/#2EDrift.fx", "#2EDrift", 1.0f }, { "Core/A#2FB.fx", "A#2FB", 2.0f }, { "Plain/#2EPad.fx", {}, 3.0f } },
      {},
      { "#2EDrift", ".Pad", "A#2FB" },
      { { "#2EDrift", 1.0f, "#2EDrift" }, { "A#2FB", 2.0f, "A#2FB" }, { ".Pad", 3.0f, ".Pad" },
        { ".Drift", -1.0f, {} }, { "A/B", -1.0f, {} } },
      3 },

    { "ADecomposedNameFromAPackLoadsWhenAskedComposed",
      { { "Core/" + decomposedCafe + ".fx", decomposedCafe, 1.0f } },
      { { composedCafe, 2.0f, "is the preset \"" + decomposedCafe + "\"" } },
      { decomposedCafe },
      { { composedCafe, 1.0f, decomposedCafe }, { decomposedCafe, 1.0f, decomposedCafe } },
      1 },
};

/** A processor of the case's own name, so that its preset folder starts empty. */
class PresetNames : public ::testing::TestWithParam<NameCase>
{
protected:
    void SetUp() override { folder.deleteRecursively(); }
    void TearDown() override { folder.deleteRecursively(); }

    /** Writes a preset holding that gain, storing the name (none when empty), as an older
        version or a pack would have. */
    void place (const Placed& placed) const
    {
        StateTestProcessor writer (name, false);
        writer.gain->setPlainValue (placed.gain);
        juce::ValueTree preset ("Preset");
        if (placed.storedName.isNotEmpty())
            preset.setProperty ("name", placed.storedName, nullptr);
        writer.writeStateInto (preset);
        const auto file = folder.getChildFile (placed.path);
        ASSERT_TRUE (PresetFiles::writePresetTree (file, preset).wasOk()) << placed.path;
        // Older than anything the case saves, so a file it writes is never taken for older.
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    }

    int presetFileCount() const
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.fx")
               + [this]
               {
                   int inPacks = 0;
                   for (const auto& pack : folder.findChildFiles (juce::File::findDirectories, false))
                       inPacks += pack.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.fx");
                   return inPacks;
               }();
    }

    /** The preset list a scan makes, and the names the presets menu shows pack by pack. */
    juce::StringArray scannedList (juce::StringArray& inPacks) const
    {
        StateTestProcessor lister (name, false);
        lister.setAsMasterProcessor (true);
        auto* searcher = lister.getPresetSearcher();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return searcher->requestScan(); }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return searcher->getMode() == InternalPlugin::PresetSearcher::scannedMode
                                                          && ! searcher->isThreadRunning(); }));
        for (const auto& pack : LibraryManager::getPresetPackNames (name))
            for (const auto& preset : LibraryManager::getPresetFileNames (name, pack))
                inPacks.addIfNotAlreadyThere (preset);
        PresetFiles::sortNames (inPacks);
        return lister.getPresetNames();
    }

    const juce::String name { GetParam().label };
    const juce::File folder { userPresetsFolder.getChildFile (name) };
};
} // namespace

TEST_P (PresetNames, TheNameListedIsTheNameLoadedAndTheFileOpened)
{
    const auto& c = GetParam();
    for (const auto& placed : c.files)
        place (placed);

    StateTestProcessor saver (name, false);
    for (const auto& save : c.saves)
    {
        saver.resetPresetInfo();
        saver.gain->setPlainValue (save.gain);
        saver.getPresetMeta().setProperty ("name", save.name, nullptr);
        const int filesBefore = presetFileCount();
        const auto saved = saver.savePreset();
        if (save.refusal.isEmpty())
        {
            EXPECT_TRUE (saved) << "[" << save.name << "] " << saved.getErrorMessage();
        }
        else
        {
            EXPECT_FALSE (saved) << "[" << save.name << "]";
            EXPECT_TRUE (saved.getErrorMessage().contains (save.refusal)) << "[" << save.name << "] " << saved.getErrorMessage();
            EXPECT_EQ (presetFileCount(), filesBefore) << "[" << save.name << "] wrote a file";
        }
    }

    juce::StringArray inPacks;
    const auto listed = c.listed.joinIntoString (" | ");
    EXPECT_EQ (scannedList (inPacks).joinIntoString (" | "), listed);
    EXPECT_EQ (inPacks.joinIntoString (" | "), listed) << "the presets menu, pack by pack";

    for (const auto& load : c.loads)
    {
        StateTestProcessor target (name, false);
        target.gain->setPlainValue (0.0f);
        const bool found = target.loadPreset (load.asked, true);
        if (load.gain < 0.0f)
        {
            EXPECT_FALSE (found) << "[" << load.asked << "] opened a file of another name";
            continue;
        }
        ASSERT_TRUE (found) << "[" << load.asked << "]";
        ASSERT_TRUE (target.waitUntilLoaded()) << "[" << load.asked << "]";
        EXPECT_FLOAT_EQ (target.gain->getPlainValue(), load.gain) << "[" << load.asked << "]";
        EXPECT_EQ (target.getCurrentPresetName(), load.shown) << "[" << load.asked << "]";
    }

    EXPECT_EQ (presetFileCount(), c.filesAfter);
}

INSTANTIATE_TEST_SUITE_P (Table, PresetNames, ::testing::ValuesIn (nameCases),
                          [] (const auto& info) { return std::string (info.param.label); });
