#pragma once

#include "framework/PresetFiles.h"
#include "framework/PresetHost.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "support/ArchiveMaker.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

/*  Archives whose presets meet presets of the same name, for both paths that install them
    (the pack installer and the start-up unpacker): every case is run through each, and what the
    product then lists, and opens for each listed name, is checked against the table. */
namespace testsupport
{
/** The processor whose presets the cases fill. */
inline const juce::String clashProcessor { "Shardloom" };

/** A preset file: where it lies below the processor's folder, the name it stores (none when
    empty) and a mark that tells it from every other in its case. */
struct ClashPreset
{
    juce::String path;
    juce::String storedName;
    int mark;
    bool inSharedFolder = false;
};

/** A listed name and the mark of the preset a load of it opens. */
struct ClashLoad
{
    juce::String name;
    int mark;
};

struct ClashCase
{
    const char* label;
    std::vector<ClashPreset> stored;   // there before the archive, the user's own ones among them
    std::vector<ClashPreset> archive;  // the archive's entries, in order
    juce::StringArray listed;          // the preset list afterwards, in its order
    std::vector<ClashLoad> loads;      // every listed name, and what it opens
    int renamed;                       // presets the install says it renamed
};

/** Names a case by its label in test output. */
inline void PrintTo (const ClashCase& c, std::ostream* os)
{
    *os << c.label;
}

inline juce::String noBreakSpaceDrift() { return juce::String::fromUTF8 ("Drift\xc2\xa0"); }
inline juce::String zeroWidthDrift() { return juce::String::fromUTF8 ("Dri\xe2\x80\x8b" "ft"); }
inline juce::String fullWidthDrift() { return juce::String::fromUTF8 ("\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94"); }

inline std::vector<ClashCase> clashCases()
{
    return {
        { "AnEntryInOtherLettersBesideTheUsersOwn",
          { { "User/Drift.fx", "Drift", 1 } },
          { { "User/DRIFT.fx", "Drift", 2 } },
          { "Drift", "Drift (2)" }, { { "Drift", 1 }, { "Drift (2)", 2 } }, 1 },

        { "TheUsersOwnInOtherLettersBesideAnEntry",
          { { "User/DRIFT.fx", "DRIFT", 1 } },
          { { "User/Drift.fx", "Drift", 2 } },
          { "DRIFT", "Drift (2)" }, { { "DRIFT", 1 }, { "Drift (2)", 2 } }, 1 },

        { "AnEntryOfTheUsersOwnFileName",
          { { "User/Mine.fx", "Mine", 1 } },
          { { "User/Mine.fx", "Mine", 2 }, { "Pack/Other.fx", "Other", 3 } },
          { "Mine", "Mine (2)", "Other" }, { { "Mine", 1 }, { "Mine (2)", 2 }, { "Other", 3 } }, 1 },

        { "AnEntryThatStoresNoNameMeetsByItsFileName",
          { { "User/mine.fx", "mine", 1 } },
          { { "User/MINE.fx", {}, 2 } },
          { "mine", "MINE (2)" }, { { "mine", 1 }, { "MINE (2)", 2 } }, 1 },

        { "TwoEntriesOfOneNameInOneArchive",
          {},
          { { "Pack/Dup.fx", "Dup", 1 }, { "Pack/dup.fx", "Dup", 2 }, { "Pack/Twice.fx", "Twice", 3 },
            { "Pack/Twice.fx", "Twice", 4 }, { "Pack/Same.fx", "Same", 5 }, { "Pack/Same.fx", "Same", 5 } },
          { "Dup", "Dup (2)", "Same", "Twice", "Twice (2)" },
          { { "Dup", 1 }, { "Dup (2)", 2 }, { "Same", 5 }, { "Twice", 3 }, { "Twice (2)", 4 } }, 2 },

        { "NamesThatLookAlike",
          { { "User/Drift.fx", "Drift", 1 } },
          { { "Pack/a.fx", noBreakSpaceDrift(), 2 }, { "Pack/b.fx", zeroWidthDrift(), 3 }, { "Pack/c.fx", fullWidthDrift(), 4 },
            { "Pack/d.fx", " drift ", 5 } },
          { "Drift", "Drift (2)", "Drift (3)", "Drift (4)", "drift (5)" },
          { { "Drift", 1 }, { "Drift (2)", 2 }, { "Drift (3)", 3 }, { "Drift (4)", 4 }, { "drift (5)", 5 } }, 4 },

        { "AnEntryBesideAPresetOfTheSharedFolder",
          { { "Core/Pad.fx", "Pad", 1, true } },
          { { "Pack/Pad.fx", "Pad", 2 } },
          { "Pad", "Pad (2)" }, { { "Pad", 1 }, { "Pad (2)", 2 } }, 1 },

        { "ANumberedNameTakenByAStoredPresetIsPassedOver",
          { { "User/Drift.fx", "Drift", 1 }, { "User/Drift (2).fx", "Drift (2)", 2 } },
          { { "Pack/Drift.fx", "Drift", 3 } },
          { "Drift", "Drift (2)", "Drift (3)" }, { { "Drift", 1 }, { "Drift (2)", 2 }, { "Drift (3)", 3 } }, 1 },
    };
}

/** A preset file's text: its stored name, its mark and a state (from `state`, given the mark). */
using ClashPresetText = std::function<juce::String (const juce::String& storedName, int mark)>;

/** A plain preset with its mark and an empty state for the processor. */
inline juce::String plainClashPreset (const juce::String& storedName, int mark)
{
    juce::ValueTree preset ("Preset");
    if (storedName.isNotEmpty())
        preset.setProperty ("name", storedName, nullptr);
    preset.setProperty ("mark", mark, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (juce::ValueTree (clashProcessor), nullptr);
    return preset.createXml()->toString();
}

inline juce::File clashFile (const ClashPreset& preset)
{
    const auto root = preset.inSharedFolder ? sharedPresetsFolder : userPresetsFolder;
    return juce::File (root.getChildFile (clashProcessor).getFullPathName() + "/" + preset.path);
}

/** Writes the presets there before the archive, and returns each one's text by its path. */
inline juce::StringPairArray writeStoredPresets (const ClashCase& c, const ClashPresetText& text)
{
    juce::StringPairArray written;
    for (const auto& preset : c.stored)
    {
        const auto file = clashFile (preset);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text (preset.storedName, preset.mark));
        written.set (file.getFullPathName(), file.loadFileAsString());
    }
    return written;
}

inline juce::File writeClashArchive (const ClashCase& c, const ClashPresetText& text, const juce::File& archive)
{
    ArchiveMaker maker;
    for (const auto& entry : c.archive)
        maker.add ("Presets/" + clashProcessor + "/" + entry.path, text (entry.storedName, entry.mark));
    return maker.writeTo (archive);
}

/** The preset list pack by pack, as the presets menu shows it. */
inline juce::StringArray listedClashPresets()
{
    juce::StringArray listed;
    for (const auto& pack : LibraryManager::getPresetPackNames (clashProcessor))
        for (const auto& preset : LibraryManager::getPresetFileNames (clashProcessor, pack))
            listed.addIfNotAlreadyThere (preset);
    PresetFiles::sortNames (listed);
    return listed;
}

/** The mark of the file a load of the name opens (-1 when none). */
inline int markOpenedFor (const juce::String& name)
{
    const auto file = PresetHost::findPresetFile (clashProcessor, name);
    const auto xml = juce::parseXML (file);
    return xml == nullptr ? -1 : xml->getIntAttribute ("mark", -1);
}

/** Every preset file below both folders: none the list does not reach. */
inline juce::Array<juce::File> allClashPresetFiles()
{
    juce::Array<juce::File> files;
    for (const auto& root : { userPresetsFolder, sharedPresetsFolder })
        files.addArray (root.getChildFile (clashProcessor).findChildFiles (juce::File::findFiles, true, "*.fx"));
    return files;
}

/** Checks what an install left: the list, what each listed name opens, every preset file
    reached by a listed name, and the presets there before left as they were. */
inline void expectClashOutcome (const ClashCase& c, const juce::StringPairArray& storedBefore)
{
    EXPECT_EQ (listedClashPresets().joinIntoString (" | "), c.listed.joinIntoString (" | "));
    for (const auto& load : c.loads)
        EXPECT_EQ (markOpenedFor (load.name), load.mark) << "[" << load.name << "]";

    juce::Array<juce::File> reached;
    for (const auto& name : listedClashPresets())
        reached.addIfNotAlreadyThere (PresetHost::findPresetFile (clashProcessor, name));
    for (const auto& file : allClashPresetFiles())
        EXPECT_TRUE (reached.contains (file)) << file.getFullPathName() << " is listed under no name that opens it";

    for (const auto& path : storedBefore.getAllKeys())
        EXPECT_EQ (juce::File (path).loadFileAsString(), storedBefore[path]) << path << " changed";
}
} // namespace testsupport
