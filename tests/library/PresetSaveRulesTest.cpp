#include "LibraryTestFixture.h"

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PresetHost.h"
#include "framework/SafeFiles.h"
#include "library/PresetSaveRules.h"
#include "support/TargetProcessor.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (PresetSaveRules, TagsAreTrimmedShortOnesDroppedQuotesKept)
{
    EXPECT_EQ (PresetSaveRules::normaliseTags (R"(a, "b, c" ,dd)"), R"("b, c",dd)");
    EXPECT_EQ (PresetSaveRules::normaliseTags (" dark , wide,,x"), "dark,wide");
    EXPECT_EQ (PresetSaveRules::normaliseTags (""), "");
}

TEST (PresetSaveRules, APresetMustBeNamed)
{
    for (const auto* title : { "", "   ", "name", " name " })
        EXPECT_EQ (PresetSaveRules::checkTitle (title), "You must name the preset") << "[" << title << "]";
    EXPECT_EQ (PresetSaveRules::checkTitle ("Glass Steps"), "");
}

TEST (PresetSaveRules, ARenamedPresetBecomesANewOneForTheService)
{
    juce::ValueTree meta ("meta", { { "name", "Deep Cut" }, { "id", 7 }, { "AssetId", 3 }, { "userId", 42 }, { "pack_id", 5 } });
    PresetSaveRules::Form form { "Deep Cut", "", "", "User" };
    PresetSaveRules::applyForm (meta, form, "Plugin", 9.37);
    EXPECT_EQ ((int) meta["id"], 7);
    EXPECT_EQ (meta["product_version"].toString(), "9.37");

    // The title is the name as typed, never reworded.
    form.title = "deep_cut two";
    PresetSaveRules::applyForm (meta, form, "Plugin", 9.37);
    EXPECT_EQ (meta["name"].toString(), "deep_cut two");
    EXPECT_EQ (meta["preset_name"].toString(), "deep_cut two");
    for (const auto* key : { "id", "AssetId", "userId", "pack_id" })
        EXPECT_FALSE (meta.hasProperty (key)) << key;
}

/** Saving through the rules with a real processor, against the stand-in service. */
class PresetSaving : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        processor = std::make_unique<testsupport::TargetProcessor> ("target", 0.0f, 1.0f, 0.5f);
        API_Adaptor::setUserData (user);
        // A new master loads its settings in the background first, and a save meanwhile is
        // answered "Busy loading, try again": the tests save once that load is over.
        ASSERT_TRUE (testsupport::pumpUntil ([this]
        {
            return processor->getSettingsTree().hasProperty ("pluginName") && ! processor->isLoadingOrSaving();
        }));
    }
    /** Saves "Drift" through the rules and waits for its upload: the user's own preset that
        the saves after it meet. */
    juce::File savedDrift()
    {
        EXPECT_EQ (PresetSaveRules::save (*processor, { "Drift", "", "", "User" }, false), "");
        awaitRequest ("presets/upload_preset/");
        return userPresetsFolder.getChildFile ("Plugin/User/Drift.fx");
    }

    void TearDown() override
    {
        processor.reset();
        userSettingsFolder.deleteRecursively();  // the shared data wrote its user and settings files
        LibraryTest::TearDown();
    }
    std::unique_ptr<testsupport::TargetProcessor> processor;
};

TEST_F (PresetSaving, SavesUploadsAndRegistersTheExactFile)
{
    // A same-named preset in another pack stays where it is.
    const auto other = userPresetsFolder.getChildFile ("Plugin/Other Pack/Glass Steps.fx");
    other.getParentDirectory().createDirectory();
    other.replaceWithText ("<Preset name=\"Glass Steps\"/>");

    PresetSaveRules::Form form { "Glass Steps", "dark, x, wide", "made at night", "Other Pack" };
    EXPECT_EQ (PresetSaveRules::save (*processor, form, false), "");

    // Not staff: always the user's own pack.
    const auto saved = userPresetsFolder.getChildFile ("Plugin/User/Glass Steps.fx");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (findSavedPresetFile (*processor, "Glass Steps"), saved.getFullPathName());
    EXPECT_EQ (findSavedPresetFile (*processor, "Glass*"), "");
    EXPECT_TRUE (other.existsAsFile());

    const auto upload = awaitRequest ("presets/upload_preset/");
    EXPECT_EQ (upload.field ("tags"), "dark,wide");
    EXPECT_EQ (upload.field ("comments"), "made at night");
    EXPECT_FALSE (upload.has ("state"));
    EXPECT_FALSE (upload.has ("owned"));
    ASSERT_EQ (upload.uploads.size(), 1u);
    EXPECT_EQ (upload.uploads.front().field, "preset_file");
    EXPECT_EQ (upload.uploads.front().fileName, "Glass Steps.fx");
}

TEST_F (PresetSaving, ATitleStartingWithATildeIsSavedAsItselfBesideTheSameTitleWithout)
{
    const auto own = userPresetsFolder.getChildFile ("Plugin/User");
    const auto drift = savedDrift();
    const auto driftText = drift.loadFileAsString();

    EXPECT_EQ (PresetSaveRules::save (*processor, { "~Drift", "", "", "User" }, false), "");
    const auto tilde = SafeFiles::childOf (own, "~Drift.fx");
    EXPECT_EQ (findSavedPresetFile (*processor, "~Drift"), tilde.getFullPathName());
    EXPECT_EQ (drift.loadFileAsString(), driftText) << "the other preset is left as it was";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return service.requestsTo ("presets/upload_preset/").size() == 2; }, 60000));
    const auto upload = service.requestsTo ("presets/upload_preset/").back();
    ASSERT_EQ (upload.uploads.size(), 1u);
    EXPECT_EQ (upload.uploads.front().fileName, "~Drift.fx");
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (PresetSaving, ATitleWhoseFileHoldsAnotherPresetIsSavedUnderAFreeFileName)
{
    // What an older version saved for "~Lead", "A/B" and "my_preset", under the file names the
    // titles "Lead", "AB" and "My Preset" take now.
    const auto own = userPresetsFolder.getChildFile ("Plugin/User");
    struct Older { const char* file; const char* stored; const char* title; const char* freeFile; };
    const Older olders[] { { "Lead.fx", "~Lead", "Lead", "Lead (2).fx" }, { "AB.fx", "A/B", "AB", "AB (2).fx" },
                           { "My Preset.fx", "my_preset", "My Preset", "My Preset (2).fx" } };
    for (const auto& older : olders)
    {
        own.getChildFile (older.file).create();
        own.getChildFile (older.file).replaceWithText ("<Preset name=\"" + juce::String (older.stored) + "\"><asset/><Plugin/></Preset>");
    }

    for (const auto& older : olders)
    {
        EXPECT_EQ (PresetSaveRules::save (*processor, { older.title, "", "", "User" }, false), "") << older.title;
        EXPECT_EQ (findSavedPresetFile (*processor, older.title), own.getChildFile (older.freeFile).getFullPathName()) << older.title;
        EXPECT_EQ (own.getChildFile (older.file).loadFileAsString(),
                   "<Preset name=\"" + juce::String (older.stored) + "\"><asset/><Plugin/></Preset>") << "left as it was";
        // Both are found by their names: the older one where it was, the new one beside it.
        EXPECT_EQ (PresetHost::findPresetFile ("Plugin", older.stored), own.getChildFile (older.file)) << older.stored;
        EXPECT_EQ (PresetHost::findPresetFile ("Plugin", older.title), own.getChildFile (older.freeFile)) << older.title;
    }
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return service.requestsTo ("presets/upload_preset/").size() == 3; }, 60000));
    EXPECT_EQ (service.requestsTo ("presets/upload_preset/")[0].uploads.front().fileName, "Lead (2).fx");
}

TEST_F (PresetSaving, ATitleThatMeansAnotherPresetIsRefusedWithTheReasonAndChangesNothing)
{
    const auto own = userPresetsFolder.getChildFile ("Plugin/User");
    const auto drift = savedDrift();
    const auto driftText = drift.loadFileAsString();

    const auto decomposed = juce::String::fromUTF8 ("Drifte\xcc\x81"), composed = juce::String::fromUTF8 ("Drift\xc3\xa9");
    ASSERT_EQ (PresetSaveRules::save (*processor, { composed, "", "", "User" }, false), "");

    const auto noBreakSpace = juce::String::fromUTF8 ("Drift\xc2\xa0"), zeroWidthSpace = juce::String::fromUTF8 ("Dr\xe2\x80\x8bift");
    const auto fullWidth = juce::String::fromUTF8 ("\xef\xbc\xa4\xef\xbd\x92\xef\xbd\x89\xef\xbd\x86\xef\xbd\x94");
    for (const auto& [title, meant] : { std::pair<juce::String, juce::String> { "DRIFT", "Drift" }, { "drift", "Drift" },
                                        { "Drift ", "Drift" }, { decomposed, composed }, { noBreakSpace, "Drift" },
                                        { zeroWidthSpace, "Drift" }, { fullWidth, "Drift" }, { " Drift", "Drift" } })
    {
        const auto refused = PresetSaveRules::save (*processor, { title, "", "", "User" }, false);
        EXPECT_EQ (refused, "Preset not saved: \"" + title + "\" is the preset \"" + meant
                                + "\" written differently (letter case, accents, letter widths, spaces or invisible characters); save it as \""
                                + meant + "\" to replace it");
        // The current preset keeps the name it had.
        EXPECT_EQ (processor->getCurrentPresetName(), composed) << title;
    }
    EXPECT_EQ (drift.loadFileAsString(), driftText);
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFiles), 2);

    // The same name again is that preset: it is replaced, as before.
    EXPECT_EQ (PresetSaveRules::save (*processor, { "Drift", "more", "", "User" }, false), "");
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_TRUE (drift.loadFileAsString().contains ("tags=\"more\""));

    // Uploads go out in order: had a refused save queued one, it would come before this save's.
    const auto uploads = [this] { return service.requestsTo ("presets/upload_preset/"); };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return uploads().size() >= 3; }, 60000));
    ASSERT_EQ (uploads().size(), 3u) << "nothing refused is uploaded";
    ASSERT_EQ (uploads()[2].uploads.size(), 1u);
    EXPECT_EQ (uploads()[2].uploads.front().fileName, "Drift.fx");
}

TEST_F (PresetSaving, ANewTitleKeepsNoSpacesAtItsEndsNorCharactersNobodySees)
{
    const auto typed = juce::String::fromUTF8 ("\xe2\x80\x8b Glass\xc2\xa0Ste\xe2\x80\x8dps  ");  // zero-width space and joiner, a no-break space
    EXPECT_EQ (PresetSaveRules::save (*processor, { typed, "", "", "User" }, false), "");
    const auto saved = userPresetsFolder.getChildFile ("Plugin/User/Glass Steps.fx");
    EXPECT_EQ (findSavedPresetFile (*processor, "Glass Steps"), saved.getFullPathName());
    EXPECT_EQ (processor->getCurrentPresetName(), "Glass Steps");
    EXPECT_EQ (userPresetsFolder.getChildFile ("Plugin/User").getNumberOfChildFiles (juce::File::findFiles), 1);

    // Nothing but characters nobody sees names no preset.
    EXPECT_EQ (PresetSaveRules::save (*processor, { juce::String::fromUTF8 ("\xe2\x80\x8b\xc2\xa0"), "", "", "User" }, false),
               "You must name the preset");
}

namespace
{
/** For as long as it lives, this thread reaches files as an ordinary user would: root's right
    to write into any folder is set aside (its file-system identity becomes "nobody"), so a
    folder without write permission refuses a test run as root too. */
class AsAnOrdinaryUser
{
public:
    AsAnOrdinaryUser()
    {
        if (::geteuid() == 0)
        {
            ::setfsuid (nobody);
            active = true;
        }
    }
    ~AsAnOrdinaryUser()
    {
        if (active)
            ::setfsuid (0);
    }
    bool isOrdinary() const { return ! active || ::setfsuid ((uid_t) -1) == nobody; }

private:
    static constexpr uid_t nobody = 65534;
    bool active = false;
};
} // namespace

TEST_F (PresetSaving, AFolderThatCannotBeWrittenIsRefusedWithTheSystemsReason)
{
    const auto own = userPresetsFolder.getChildFile ("Plugin/User");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_EQ (::chmod (own.getFullPathName().toRawUTF8(), 0555), 0);
    juce::String refused;
    {
        AsAnOrdinaryUser ordinary;
        ASSERT_TRUE (ordinary.isOrdinary());
        refused = PresetSaveRules::save (*processor, { "Glass Steps", "", "", "User" }, false);
    }
    ::chmod (own.getFullPathName().toRawUTF8(), 0755);

    // What the panel shows: that it was not saved, where, and the system's reason.
    EXPECT_TRUE (refused.startsWith ("Preset not saved: ")) << refused;
    EXPECT_TRUE (refused.contains (own.getChildFile ("Glass Steps.fx").getFullPathName())) << refused;
    EXPECT_TRUE (refused.contains ("Permission denied")) << refused;
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    testsupport::pumpMessages (20);
    EXPECT_TRUE (service.requestsTo ("presets/upload_preset/").empty());
}

TEST_F (PresetSaving, RefusalsAndFailuresAreReported)
{
    EXPECT_EQ (PresetSaveRules::save (*processor, { "name", "", "", "User" }, false), "You must name the preset");
    EXPECT_EQ (PresetSaveRules::save (*processor, { "", "", "", "User" }, false), "You must name the preset");

    // A preset folder that cannot be written: the save fails and says so.
    userPresetsFolder.getChildFile ("Plugin").deleteRecursively();
    userPresetsFolder.getChildFile ("Plugin").getParentDirectory().createDirectory();
    userPresetsFolder.getChildFile ("Plugin").replaceWithText ("not a folder");
    const auto failed = PresetSaveRules::save (*processor, { "Broken", "", "", "User" }, false);
    EXPECT_TRUE (failed.startsWith ("Preset not saved: Cannot create the folder")) << failed;
    userPresetsFolder.getChildFile ("Plugin").deleteFile();
    EXPECT_TRUE (service.requestsTo ("presets/upload_preset/").empty());
}

TEST_F (PresetSaving, ARefusedUploadIsReportedAsAFailure)
{
    service.setJson ("presets/upload_preset/", R"({"error_message": "Name taken"})", 400);
    juce::StringArray shownHere;
    setNotificationHandler ([&] (const juce::String& text) { shownHere.add (text); });
    EXPECT_EQ (PresetSaveRules::save (*processor, { "Glass Steps", "", "", "User" }, false), "");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return shownHere.joinIntoString ("|").contains ("Preset upload failed"); }, 60000))
        << shownHere.joinIntoString ("|");
}
