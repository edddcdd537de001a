#include <algorithm>
#include <vector>

#include "framework/HandedOffWork.h"
#include "framework/LatestFileWrites.h"
#include "framework/MySharedData.h"
#include "framework/ProductInfo.h"
#include "framework/SafeFiles.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "framework/SharedDataConfig.h"
#include "library/LibraryManager.h"
#include "modulation/AutoMod.h"
#include "framework/Notifications.h"
#include "support/ArchiveJobs.h"
#include "support/TestSupport.h"
#include "support/ArchiveMaker.h"
#include "support/Fifos.h"
#include "support/HangGuard.h"
#include "support/LogCapture.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>
#include <cstdio>

namespace
{
/** A hang guard, far above what any step takes on a loaded machine. */
constexpr int hangGuardMs = 5 * 60 * 1000;

/** Every test starts and ends with empty data roots and no live shared data. */
class SharedDataTest : public ::testing::Test
{
protected:
    void SetUp() override { emptyDataRoot(); }
    void TearDown() override { emptyDataRoot(); }

    static void emptyDataRoot()
    {
        ASSERT_EQ (watcher().lock(), nullptr) << "a test kept the shared data alive";
        ASSERT_TRUE (HandedOffWork::waitUntilDone());  // what the last close left to be written
        for (const auto& child : userDataFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
            child.isDirectory() ? child.deleteRecursively() : child.deleteFile();
    }

    /** The process's shared data, its jobs started (as an instance the host prepares does). */
    static std::shared_ptr<MySharedData> instance()
    {
        auto shared = MySharedData::getInstance();
        watcher() = shared;
        shared->startJobs();
        return shared;
    }

    static std::weak_ptr<MySharedData>& watcher()
    {
        static std::weak_ptr<MySharedData> weak;
        return weak;
    }

    /** Reads as the next instance does: after what a close handed off is written. */
    static juce::ValueTree readTree (const juce::File& file)
    {
        LatestFileWrites::instance().waitForWrites (file);
        juce::ValueTree tree;
        SafeFiles::readValueTreeFile (file, tree, MySharedData::settingsFileLimits());
        return tree;
    }

    /** Writes as the user would between two runs: after what a close handed off is written. */
    static void writeTree (const juce::File& file, const juce::ValueTree& tree)
    {
        LatestFileWrites::instance().waitForWrites (file);
        ASSERT_TRUE (SafeFiles::writeValueTreeFile (file, tree, MySharedData::settingsFileLimits()).wasOk());
    }

    static void enableStaff (MySharedData& shared, const juce::String& identifiers)
    {
        auto settings = shared.getSettingsTree (ProductInfo::name);
        settings.setProperty (ID::staffFeatures, true, nullptr);
        settings.setProperty (ID::staffIdentifiers, identifiers, nullptr);
    }
};

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}
} // namespace

//==============================================================================
TEST_F (SharedDataTest, OwnersShareOneInstanceAndALaterOneRereadsTheFiles)
{
    std::weak_ptr<MySharedData> first;
    {
        auto a = instance();
        auto b = MySharedData::getInstance();
        EXPECT_EQ (a, b);
        first = a;

        a->settingsLoaded = true;
        a->getUserData().setProperty ("email", "someone@example.com", nullptr);
        a.reset();
        EXPECT_FALSE (first.expired()); // b still holds it
    }
    EXPECT_TRUE (first.expired());

    auto again = instance();
    EXPECT_EQ (again->getUserEmail(), "someone@example.com");
    EXPECT_FALSE (again->settingsLoaded);
}

TEST_F (SharedDataTest, UserFileIsWrittenOnlyAfterSettingsAreLoaded)
{
    auto shared = instance();
    shared->getUserData().setProperty ("name", "Early", nullptr);
    EXPECT_FALSE (MySharedData::userFile().exists());

    shared->settingsLoaded = true;
    shared->getUserData().setProperty ("name", "Later", nullptr);
    ASSERT_TRUE (MySharedData::userFile().existsAsFile());
    EXPECT_EQ (readTree (MySharedData::userFile())["name"].toString(), "Later");
    EXPECT_EQ (readTree (MySharedData::userFile())["directory"].toString(), shared->userDirectory.getFullPathName());
}

TEST_F (SharedDataTest, NothingIsWrittenAtExitBeforeSettingsAreLoaded)
{
    instance()->getUserData().setProperty ("name", "Unsaved", nullptr);
    EXPECT_FALSE (MySharedData::userFile().exists());
}

/** Service answers that carry secrets beside the profile: only the profile may stay, in
    memory and in the file. */
TEST_F (SharedDataTest, OnlyProfileFieldsOfAnAnswerAreKept)
{
    struct Case { const char* name; const char* answerXml; };
    const Case cases[] {
        { "plain secrets", R"(<userData email="me@example.com" sso_token="s1" password="hunter2" pwd="s2"
                                 auth="s3" session_id="s4" api_key="s5"/>)" },
        { "nested secrets", R"(<userData email="me@example.com"><token value="s1"/>
                                 <credentials bearer="s2"><inner secret="s3"/></credentials>
                                 <session accessToken="s4" plan="pro"/></userData>)" },
        { "secret beside a version", R"(<userData email="me@example.com">
                                 <Shardloom version="9.37" licence_key="s1"><key value="s2"/></Shardloom></userData>)" },
        { "odd names", R"(<userData email="me@example.com" Email="s1" emailToken="s2" id_token="s3"/>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto shared = instance();
        shared->settingsLoaded = true;
        shared->getUserData().setProperty ("name", "Kept Name", nullptr);
        shared->getUserData().setProperty ("balance", 40, nullptr);

        const auto answer = juce::ValueTree::fromXml (c.answerXml);
        ASSERT_TRUE (answer.isValid());
        shared->mergeUserData (answer);

        const auto stored = readTree (MySharedData::userFile());
        for (const auto& tree : { shared->getUserData(), stored })
        {
            const auto text = tree.toXmlString();
            for (const auto* secret : { "s1", "s2", "s3", "s4", "s5", "hunter2", "pro" })
                EXPECT_FALSE (text.contains ("\"" + juce::String (secret) + "\"")) << secret << " in " << text;
            EXPECT_EQ (tree["email"].toString(), "me@example.com");
            EXPECT_EQ (tree["name"].toString(), "Kept Name"); // what the user had stays
            EXPECT_EQ ((int) tree["balance"], 40);
        }
        EXPECT_FALSE (MySharedData::userFile().loadFileAsString().contains ("hunter2"));
        EXPECT_EQ (permissionsOf (MySharedData::userFile()), 0600);
    }
}

TEST_F (SharedDataTest, AUserFileWithSecretsIsReadAsItsProfile)
{
    writeTree (MySharedData::userFile(), juce::ValueTree::fromXml (
        R"(<userData email="me@example.com" id="7" api_key="k"><credentials bearer="b"/>
             <Shardloom version="9.37" token="t"/></userData>)"));

    auto shared = instance();
    auto user = shared->getUserData();
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_FALSE (user.hasProperty ("api_key"));
    EXPECT_EQ (user.getNumChildren(), 1);
    EXPECT_EQ (user.getChildWithName ("Shardloom").getNumProperties(), 1);
    EXPECT_EQ (user.getChildWithName ("Shardloom")["version"].toString(), "9.37");
}

TEST_F (SharedDataTest, MergingReplacesProductChildren)
{
    auto shared = instance();
    juce::ValueTree answer ("response");
    answer.setProperty ("id", 7, nullptr);
    answer.appendChild (juce::ValueTree ("Shardloom", { { "version", "9.37" } }), nullptr);
    answer.appendChild (juce::ValueTree ("purchase", { { "item", 1 } }), nullptr);
    answer.appendChild (juce::ValueTree ("purchase", { { "item", 2 } }), nullptr);

    shared->mergeUserData (answer);
    shared->mergeUserData (answer);

    auto user = shared->getUserData();
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ (user.getNumChildren(), 1); // one product child; purchases are no part of the profile
    EXPECT_EQ (user.getChildWithName ("Shardloom")["version"].toString(), "9.37");

    juce::ValueTree update ("response");
    update.appendChild (juce::ValueTree ("Shardloom", { { "version", "9.38" } }), nullptr);
    shared->mergeUserData (update);
    EXPECT_EQ (user.getNumChildren(), 1);
    EXPECT_EQ (user.getChildWithName ("Shardloom")["version"].toString(), "9.38");

    shared->clearUserData();
    EXPECT_EQ (user.getNumProperties() + user.getNumChildren(), 0);
    EXPECT_FALSE (shared->isLoggedIn());
}

TEST_F (SharedDataTest, AccountGettersFallBack)
{
    auto shared = instance();
    EXPECT_EQ (shared->getUserEmail(), SharedDataConfig::placeholderEmail);
    EXPECT_EQ (shared->getUserName(), "");
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->isLoggedIn());

    auto user = shared->getUserData();
    user.setProperty ("user_name", "handle", nullptr);
    EXPECT_EQ (shared->getUserName(), "handle");
    user.setProperty ("name", "Full Name", nullptr);
    EXPECT_EQ (shared->getUserName(), "Full Name");
    user.setProperty ("id", "12", nullptr);
    EXPECT_EQ (shared->getUserId(), 12);
    shared->setBalance (30);
    EXPECT_EQ ((int) user["balance"], 30);
}

TEST_F (SharedDataTest, ProductTreeKeepsOnlyLettersDigitsAndUnderscores)
{
    auto shared = instance();
    auto product = shared->getProductTree ("My Product 2!");
    EXPECT_EQ (product.getType().toString(), "MyProduct2");
    EXPECT_EQ (shared->getProductTree ("My_Product 2").getType().toString(), "My_Product2");
    EXPECT_EQ (shared->getProductTree ("MyProduct2"), product);
    EXPECT_EQ (shared->getUserData().getNumChildren(), 2);
    EXPECT_FALSE (shared->getProductTree ("!!!").isValid());
}

TEST_F (SharedDataTest, StaffFeaturesNeedTheSettingAndAMatchingAccount)
{
    struct Case { bool enabled; const char* identifiers; const char* email; bool staff; };
    for (auto c : { Case { false, "staff@corvath.com", "staff@corvath.com", false },
                    Case { true, "staff@corvath.com", "staff@corvath.com", true },
                    Case { true, "staff@corvath.com", "STAFF@Corvath.com", true },
                    Case { true, "staff@corvath.com", "xstaff@corvath.com.evil.net", false },
                    Case { true, "staff@corvath.com", "staff@corvath.com.evil.net", false },
                    Case { true, "@corvath.com, admin@elsewhere.org", "anyone@corvath.com", true },
                    Case { true, "@corvath.com", "anyone@notcorvath.com", false },
                    Case { true, "@corvath.com", "@corvath.com@evil.net", false },
                    Case { true, "", "staff@corvath.com", false },
                    // Signed in without an address: the placeholder that stands for nobody
                    // ends with the product's own domain, and must never make anyone staff.
                    Case { true, "@corvathsoftware.com", nullptr, false },
                    Case { true, "@corvathsoftware.com", "", false },
                    Case { true, "@corvathsoftware.com", SharedDataConfig::placeholderEmail, false },
                    Case { true, SharedDataConfig::placeholderEmail, "Unregistered@CorvathSoftware.com", false },
                    Case { true, "@corvathsoftware.com", "dev@corvathsoftware.com", true },
                    // Another account's address that only cleaned up would be a staff one:
                    // spaces or a line break around it, invisible or look-alike characters.
                    Case { true, "staff@corvath.com", "\xe2\x80\x8bstaff@corvath.com", false },
                    Case { true, "staff@corvath.com", "staff@corvath.com\n", false },
                    Case { true, "staff@corvath.com", " staff@corvath.com", false },
                    Case { true, "staff@corvath.com", "staff@corvath.com\xef\xbb\xbf", false },
                    Case { true, "staff@corvath.com", "staff\xc2\xad@corvath.com", false },
                    Case { true, "@corvath.com", "anyone@corvath.com\r\n", false },
                    Case { true, "@corvath.com", "anyone\xe2\x81\xa0@corvath.com", false },
                    Case { true, "@corvath.com", "\xd0\xb0nyone@corvath.com", false } })
    {
        auto shared = instance();
        if (c.enabled)
            enableStaff (*shared, c.identifiers);
        if (c.email != nullptr)
            shared->getUserData().setProperty ("email", juce::String::fromUTF8 (c.email), nullptr);
        shared->getUserData().setProperty ("id", 5, nullptr);
        EXPECT_EQ (shared->isStaffUser(), c.staff) << c.identifiers << " / " << (c.email != nullptr ? c.email : "(none)");
    }

    auto shared = instance();
    shared->getUserData().setProperty ("email", "staff@corvath.com", nullptr); // not signed in: no id
    enableStaff (*shared, "staff@corvath.com");
    EXPECT_FALSE (shared->isStaffUser());
}

TEST_F (SharedDataTest, DebugSwitchesTurnOnOnlyWithStaffFeatures)
{
    auto shared = instance();
    EXPECT_FALSE (shared->setDebugSwitch (shared->noAudioProcessing, true));
    EXPECT_FALSE (shared->noAudioProcessing);

    enableStaff (*shared, "");
    EXPECT_TRUE (shared->setDebugSwitch (shared->noAudioProcessing, true));
    EXPECT_TRUE (shared->setDebugSwitch (shared->showDebug, true));
    EXPECT_FALSE (shared->setDebugSwitch (shared->showDebug, false));
    EXPECT_TRUE (shared->noAudioProcessing);
    EXPECT_FALSE (shared->showDebug);
}

//==============================================================================
TEST_F (SharedDataTest, SamplesPerMeasureFollowTheTransport)
{
    auto shared = instance();
    auto& position = shared->playHead.position;
    shared->processingSampleRate = 48000.0f;

    struct Case { double bpm; int numerator; int denominator; int expected; };
    // A measure is numerator x 4 / denominator quarter notes (24000 samples each here).
    for (auto c : { Case { 120.0, 4, 4, 96000 }, Case { 120.0, 3, 4, 72000 }, Case { 120.0, 1, 4, 48000 },
                    Case { 120.0, 0, 4, 48000 }, Case { 120.0, 32, 8, 240000 }, Case { 90.0, 4, 4, 128000 },
                    Case { 120.0, 6, 8, 72000 }, Case { 120.0, 7, 8, 84000 }, Case { 120.0, 5, 4, 120000 },
                    Case { 120.0, 3, 2, 144000 }, Case { 120.0, 7, 16, 42000 }, Case { 120.0, 4, 0, 96000 },
                    Case { 120.0, 4, -8, 96000 }, Case { 0.0, 4, 4, 96000 }, Case { -60.0, 4, 4, 96000 } })
    {
        position.setBpm (c.bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator });
        EXPECT_EQ (shared->getSamplesPerMeasure(), c.expected) << c.bpm << " bpm " << c.numerator << "/" << c.denominator;
    }

    position.setBpm ({});
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    EXPECT_EQ (shared->getSamplesPerMeasure(), 96000); // no tempo: 120 bpm

    position.setTimeSignature ({});
    EXPECT_EQ (shared->getSamplesPerMeasure(), 44100); // no time signature

    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setBpm (1.0e-12);
    EXPECT_GT (shared->getSamplesPerMeasure(), 0); // absurd tempo: no overflow

    shared->processingSampleRate = 0.0f;
    shared->deviceSetup.sampleRate = 0.0;
    EXPECT_EQ (shared->getSamplesPerMeasure(), 44100); // no rate
}

TEST_F (SharedDataTest, SampleRateIsTheProcessorsElseTheDevices)
{
    auto shared = instance();
    EXPECT_EQ (shared->getSampleRate(), 44100.0f);
    shared->deviceSetup.sampleRate = 48000.0;
    EXPECT_EQ (shared->getSampleRate(), 48000.0f);
    shared->processingSampleRate = 96000.0f;
    EXPECT_EQ (shared->getSampleRate(), 96000.0f);
}

//==============================================================================
TEST_F (SharedDataTest, SettingsAreReadOnFirstRequestAndWrittenAtExit)
{
    writeTree (MySharedData::settingsFileFor ("Shardloom"), juce::ValueTree ("Shardloom", { { "armToRec", true } }));
    {
        auto shared = instance();
        auto settings = shared->getSettingsTree ("Shardloom");
        EXPECT_TRUE ((bool) settings["armToRec"]);
        EXPECT_EQ (shared->getSettingsTree ("Shardloom"), settings);
        settings.setProperty ("favorite3", "Bass One", nullptr);
        shared->getSettingsTree ("Other App").setProperty ("audioDevice", "<xml/>", nullptr);
    }
    EXPECT_EQ (readTree (MySharedData::settingsFileFor ("Shardloom"))["favorite3"].toString(), "Bass One");
    EXPECT_EQ (readTree (userSettingsFolder.getChildFile ("Other App.settings"))["audioDevice"].toString(), "<xml/>");
    EXPECT_EQ (userSettingsFolder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0); // no temporaries left
}

/** A close writes no settings or user file whose bytes would stay the same (each write is synced
    to the disk, which on a busy one holds the closing thread): only what changed is written. */
TEST_F (SharedDataTest, ASettingsOrUserFileThatDidNotChangeIsNotWrittenAtExit)
{
    const auto settingsFile = MySharedData::settingsFileFor ("Shardloom");
    writeTree (settingsFile, juce::ValueTree ("Shardloom", { { "armToRec", true } }));
    {
        auto shared = instance();
        shared->settingsLoaded = true;
        shared->getUserData().setProperty ("name", "Ann", nullptr);  // written now
    }
    const auto stampWhenWritten = [] (const juce::File& file)
    {
        LatestFileWrites::instance().waitForWrites (file);
        return SafeFiles::stampOf (file);
    };
    const auto settingsAsWritten = stampWhenWritten (settingsFile);
    const auto userAsWritten = stampWhenWritten (MySharedData::userFile());
    ASSERT_TRUE (MySharedData::userFile().existsAsFile());

    {
        auto shared = instance();
        shared->settingsLoaded = true;
        EXPECT_TRUE ((bool) shared->getSettingsTree ("Shardloom")["armToRec"]);
        EXPECT_EQ (shared->getUserName(), "Ann");
    }
    EXPECT_EQ (stampWhenWritten (settingsFile), settingsAsWritten) << "written again unchanged";
    EXPECT_EQ (stampWhenWritten (MySharedData::userFile()), userAsWritten) << "written again unchanged";

    {
        auto shared = instance();
        shared->getSettingsTree ("Shardloom").setProperty ("armToRec", false, nullptr);
    }
    EXPECT_NE (stampWhenWritten (settingsFile), settingsAsWritten);
    EXPECT_FALSE ((bool) readTree (settingsFile)["armToRec"]);
}

TEST_F (SharedDataTest, ACloseLeavesItsWritesToTheHandedOffWorkAndTheNextReaderWaitsForThem)
{
    // The handed-off work is held, so a close that waited for its own writes would hang here.
    std::promise<void> release;
    auto released = release.get_future().share();
    HandedOffWork::run ([released] { released.wait(); });
    struct Releaser
    {
        std::promise<void>& promise;
        bool done = false;
        void operator()() { if (! std::exchange (done, true)) promise.set_value(); }
        ~Releaser() { (*this)(); }
    } releaser { release };

    const auto settingsFile = MySharedData::settingsFileFor ("Shardloom");
    {
        auto shared = instance();
        shared->settingsLoaded = true;
        shared->getSettingsTree ("Shardloom").setProperty ("favorite3", "Bass One", nullptr);
    }
    EXPECT_FALSE (settingsFile.existsAsFile()) << "written by the closing thread";

    // The next instance's read waits for the write; the work is let go from elsewhere meanwhile.
    std::thread letGo ([&releaser] { releaser(); });
    {
        auto shared = instance();
        EXPECT_EQ (shared->getSettingsTree ("Shardloom")["favorite3"].toString(), "Bass One");
    }
    letGo.join();
    EXPECT_EQ (readTree (settingsFile)["favorite3"].toString(), "Bass One");
}

TEST_F (SharedDataTest, SettingsFileNamesStayInsideTheSettingsFolder)
{
    for (auto type : { "../../escape", "a/b", "..", "Shardloom" })
    {
        const auto file = MySharedData::settingsFileFor (type);
        if (file != juce::File())
            EXPECT_EQ (file.getParentDirectory(), userSettingsFolder) << type;
    }
    EXPECT_EQ (MySharedData::settingsFileFor (".."), juce::File());

    auto shared = instance();
    EXPECT_FALSE (shared->saveSettingsTree ("", juce::ValueTree ("x")));
    EXPECT_FALSE (shared->saveSettingsTree ("..", juce::ValueTree ("x")));
    EXPECT_TRUE (shared->saveSettingsTree ("../../escape", juce::ValueTree ("x")));
    EXPECT_TRUE (userSettingsFolder.getChildFile ("escape.settings").existsAsFile());
}

TEST_F (SharedDataTest, AnUnreadableSettingsFileIsKeptNotOverwritten)
{
    const auto file = MySharedData::settingsFileFor ("Shardloom");
    file.getParentDirectory().createDirectory();
    const juce::uint8 corrupt[] = { 'S', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    file.replaceWithData (corrupt, sizeof (corrupt));

    {
        auto shared = instance();
        auto settings = shared->getSettingsTree ("Shardloom");
        EXPECT_TRUE (settings.isValid());
        EXPECT_EQ (settings.getNumProperties(), 0); // defaults
        settings.setProperty ("armToRec", true, nullptr);
    }
    const juce::MemoryBlock original (corrupt, sizeof (corrupt));
    const auto contentOf = [] (const juce::File& f) { juce::MemoryBlock block; f.loadFileAsData (block); return block; };
    EXPECT_EQ (contentOf (file), original); // untouched at exit

    // A real save keeps the original beside the new file.
    auto shared = instance();
    auto settings = shared->getSettingsTree ("Shardloom");
    settings.setProperty ("armToRec", true, nullptr);
    EXPECT_TRUE (shared->saveSettingsTree ("Shardloom", settings));
    EXPECT_TRUE ((bool) readTree (file)["armToRec"]);
    const auto kept = file.getSiblingFile ("Shardloom.settings.unreadable");
    EXPECT_EQ (contentOf (kept), original);
}

TEST_F (SharedDataTest, AnUnreadableUserFileIsKeptAtExit)
{
    MySharedData::userFile().create();
    MySharedData::userFile().replaceWithText ("not a value tree");
    {
        auto shared = instance();
        shared->settingsLoaded = true;
        EXPECT_FALSE (shared->isLoggedIn());
    }
    EXPECT_EQ (MySharedData::userFile().loadFileAsString(), "not a value tree");
}

//==============================================================================
TEST_F (SharedDataTest, StartUpUnpacksArchivesBesideUserFilesAndTellsWhatItUnpacked)
{
    userSettingsFolder.createDirectory();
    writeTree (MySharedData::userFile(), juce::ValueTree ("userData", { { "name", "Keep Me" } }));
    userUpdatesFolder.getChildFile ("installer.bin").create();
    userUpdatesFolder.getChildFile ("folder").createDirectory();
    const auto own = userDataFolder.getChildFile ("Presets/Shardloom/User/Mine.fx");
    own.create();
    own.replaceWithText ("the user's");
    userDataFolder.getChildFile ("Presets/Shardloom/Pack/Same.fx").create();
    userDataFolder.getChildFile ("Presets/Shardloom/Pack/Same.fx").replaceWithText ("same");

    juce::ZipFile::Builder builder;
    const auto addEntry = [&] (const char* name, const char* text)
    {
        builder.addEntry (new juce::MemoryInputStream (text, strlen (text), true), 0, name, juce::Time::getCurrentTime());
    };
    addEntry ("Presets/Shardloom/User/Mine.fx", "the archive's");
    addEntry ("Presets/Shardloom/Pack/Same.fx", "same");
    addEntry ("Presets/Shardloom/Pack/New.fx", "new");
    {
        juce::FileOutputStream out (userDataFolder.getChildFile ("pack.zip"));
        builder.writeToStream (out, nullptr);
    }
    userDataFolder.getChildFile ("nested").createDirectory();
    userDataFolder.getChildFile ("nested/other.zip").replaceWithText ("not unpacked: not directly in the root");

    takeReportedProblems();
    auto shared = instance();
    const auto movedAside = MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); })); // unpacked in the background
    // Told until an editor shows it: every file is in place, the preset of a taken name beside
    // the user's own under a name of its own.
    EXPECT_EQ (takeReportedProblems(),
               juce::StringArray ("pack.zip: \"Mine\" from Presets/Shardloom/User/Mine.fx is installed as \"Mine (2)\": "
                                  "the preset \"Mine\" is already there",
                                  "Unpacked pack.zip into " + userDataFolder.getFullPathName() + ": 3 files; the archive is kept as "
                                      + movedAside.getFullPathName() + "."));
    EXPECT_TRUE (movedAside.existsAsFile());
    EXPECT_EQ (own.loadFileAsString(), "the user's");
    EXPECT_EQ (own.getSiblingFile ("Mine (2).fx").loadFileAsString(), "the archive's");
    EXPECT_FALSE (own.getSiblingFile ("Same (2).fx").exists()); // the same bytes: one copy
    EXPECT_EQ (userDataFolder.getChildFile ("Presets/Shardloom/Pack/New.fx").loadFileAsString(), "new");
    EXPECT_EQ (shared->getUserName(), "Keep Me");
    EXPECT_EQ (readTree (MySharedData::userFile())["name"].toString(), "Keep Me");
    EXPECT_FALSE (userDataFolder.getChildFile ("pack.zip").exists()); // kept, but moved aside: unpacked once
    EXPECT_FALSE (userUpdatesFolder.getChildFile ("installer.bin").exists());
    EXPECT_TRUE (userUpdatesFolder.getChildFile ("folder").isDirectory());
}

TEST_F (SharedDataTest, AnArchiveWithOneBadEntryIsRefusedWholeAtStartUpAndTheUserToldWhyAndWhereItIsKept)
{
    // What the pack installer refuses (one judge for both): nothing of the archive is written,
    // its sound entry neither, and it is kept, never deleted.
    const auto planted = { "Library/Presets", "crashLog", "plugins_nonNative.xml", "Updates/installer.sh",
                           "Settings/Shardloom.settings", "Settings/user" };
    auto cases = testsupport::archivesWithABadEntry();
    cases.push_back ({ "entries outside the content folders", [&] (const juce::File& file)
                       {
                           testsupport::ArchiveMaker maker;
                           maker.add (testsupport::soundEntryOfBadArchives(), "<preset/>");
                           for (const auto* name : planted)
                               maker.add (name, "planted");
                           return maker.writeTo (file);
                       },
                       "Library/Presets - outside the folders an archive may fill; crashLog - outside the folders an archive "
                       "may fill; plugins_nonNative.xml - outside the folders an archive may fill; Updates/installer.sh - outside "
                       "the folders an archive may fill; Settings/Shardloom.settings - outside the folders an archive may fill; "
                       "and 1 more entry refused",
                       {} });
    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.what);
        emptyDataRoot();
        const auto archive = bad.writeTo (userDataFolder.getChildFile ("bad.zip"));
        juce::MemoryBlock bytes, kept;
        ASSERT_TRUE (archive.loadFileAsData (bytes));
        takeReportedProblems();
        {
            auto shared = instance();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
        }
        const auto keptAs = MySharedData::unpackedArchivesFolder().getChildFile ("bad.zip");
        EXPECT_EQ (takeReportedProblems(), juce::StringArray ("Not unpacked: Refused bad.zip: " + bad.why
                                                              + ". Nothing of it was added; the archive is kept as "
                                                              + keptAs.getFullPathName() + "."));
        EXPECT_TRUE (keptAs.loadFileAsData (kept) && kept == bytes);
        EXPECT_FALSE (archive.exists());
        EXPECT_FALSE (userDataFolder.getChildFile ("Presets").exists());
        for (const auto* name : planted)
            EXPECT_FALSE (userDataFolder.getChildFile (name).exists()) << name;
        EXPECT_FALSE (juce::File ("/tmp/shardloom-absolute-evil.fx").exists());
    }
}

TEST_F (SharedDataTest, HostileArchivesAtStartUpAreSetAsideAndWriteNothing)
{
    // Each once crashed or would crash the process at every start while it stayed in place.
    // A name that is only broken text is repaired and its entry lands under that name.
    struct Case { const char* what; juce::MemoryBlock bytes; const char* writtenAs; };
    const auto zipOf = [] (std::string name) { return testsupport::RawZip().add (std::move (name), "evil").toBytes(); };
    const Case cases[] {
        { "tilde and 300 letters", zipOf ("~" + std::string (300, 'A')), nullptr },
        { "lone lead byte at the end", zipOf ("Presets/Shardloom/Pack/a.fx\xc3"), "Presets/Shardloom/Pack/a.fx\xef\xbf\xbd" },
        { "lead byte before a separator", zipOf ("Presets/x\xe2/../../../evil.fx"), nullptr },
        { "not an archive", juce::MemoryBlock ("PK\x05\x06 and nothing after it", 30), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        emptyDataRoot();
        const auto archive = userDataFolder.getChildFile ("hostile.zip");
        ASSERT_TRUE (archive.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        {
            auto shared = instance();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
        }
        EXPECT_FALSE (archive.exists());
        const auto setAside = MySharedData::unpackedArchivesFolder().getChildFile ("hostile.zip");
        EXPECT_TRUE (setAside.existsAsFile());
        for (const auto& entry : juce::RangedDirectoryIterator (userDataFolder.getParentDirectory(), true, "*",
                                                                juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (entry.getFile().loadFileAsString() == "evil")
                EXPECT_TRUE (c.writtenAs != nullptr
                             && entry.getFile() == userDataFolder.getChildFile (juce::String::fromUTF8 (c.writtenAs)))
                    << entry.getFile().getFullPathName();

        // The next start finds nothing to unpack.
        auto again = instance();
        EXPECT_FALSE (again->isUnpackingArchives());
    }
}

TEST_F (SharedDataTest, AFifoNamedLikeAnArchiveNeitherHoldsTheUnpackerNorLosesTheSettings)
{
    testsupport::Fifo silent (userDataFolder.getChildFile ("silent.zip")), fed (userDataFolder.getChildFile ("fed.zip"));
    ASSERT_TRUE (silent.wasMade() && fed.wasMade());
    fed.feed ((juce::int64) 256 << 20);
    {
        // The watchdog frees the unpacker only if it was held; well inside the wait below, so a
        // held unpacker shows as the watchdog having fired, and far above a busy machine's time.
        const testsupport::Watchdog watchdog ((int) testsupport::hangGuardMs / 2, [&]
        {
            for (const auto* name : { "silent.zip", "fed.zip" })
            {
                testsupport::Fifo::releaseReadersOf (userDataFolder.getChildFile (name));
                testsupport::Fifo::releaseReadersOf (MySharedData::unpackedArchivesFolder().getChildFile (name));
            }
        });
        {
            auto shared = instance();
            shared->getSettingsTree ("Shardloom").setProperty ("favorite3", "Bass One", nullptr);
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }, hangGuardMs));
        }
        EXPECT_FALSE (watchdog.hasFired()) << "closing waited for the unpacker";
    }
    EXPECT_EQ (readTree (MySharedData::settingsFileFor ("Shardloom"))["favorite3"].toString(), "Bass One");
    EXPECT_EQ (userSettingsFolder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0); // no temporaries left
    EXPECT_LE (fed.bytesFed(), 1 << 20) << "a FIFO was read as an archive";
    EXPECT_TRUE (silent.get().exists() && fed.get().exists()) << "left where they were, for whoever made them";
}

TEST_F (SharedDataTest, ADamagedArchiveAtStartUpUnpacksNothingAndIsSetAside)
{
    // A pack whose directory holds other than its end record declares too.
    for (const auto& damaged : testsupport::archivesRefusedWhole())
    {
        SCOPED_TRACE (damaged.what);
        emptyDataRoot();
        const auto archive = damaged.writeTo (userDataFolder.getChildFile ("pack.zip"));
        const LogCapture log;
        {
            auto shared = instance();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
        }
        EXPECT_TRUE (log.text().contains (damaged.why)) << log.text();
        EXPECT_FALSE (archive.exists());
        EXPECT_TRUE (MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").existsAsFile());
        EXPECT_FALSE (userDataFolder.getChildFile ("Presets").exists());
        EXPECT_FALSE (userDataFolder.getChildFile (".staging").exists());
        EXPECT_FALSE (instance()->isUnpackingArchives());  // not tried again
    }
}

namespace
{
/** The presets of a start-up archive: `count` small ones in one pack folder. */
juce::MemoryBlock packOfPresets (int count)
{
    testsupport::ArchiveMaker maker;
    for (int i = 0; i < count; ++i)
        maker.addNoise ("Presets/Shardloom/Pack/P" + juce::String (i) + ".fx", 512, i + 1);
    return maker.toBytes();
}

int filesIn (const juce::File& folder, const juce::String& pattern = "*")
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, pattern);
}
} // namespace

TEST_F (SharedDataTest, AStartUpArchiveStoppedAsTheProgramClosesIsUnpackedWholeOrWaitsForTheNextStart)
{
    // Closed at once, the unpacker stops wherever it is and undoes nothing: either the archive
    // was unpacked whole before, or it waits in place, and the next start unpacks it whole.
    constexpr int presets = 200;
    const auto bytes = packOfPresets (presets);
    const auto pack = userDataFolder.getChildFile ("Presets/Shardloom/Pack");
    const auto archive = userDataFolder.getChildFile ("pack.zip");

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        emptyDataRoot();
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));
        instance().reset();

        if (MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").exists())
            EXPECT_EQ (filesIn (pack), presets);
        else
            EXPECT_TRUE (archive.existsAsFile() && filesIn (pack) <= presets) << filesIn (pack) << " presets placed";
        EXPECT_EQ (filesIn (pack, "* (2).fx"), 0);
    }

    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }, hangGuardMs));
    EXPECT_EQ (filesIn (pack), presets);
    EXPECT_EQ (filesIn (pack, "* (2).fx"), 0);
    EXPECT_FALSE (userDataFolder.getChildFile (".staging").exists());
}

TEST_F (SharedDataTest, AStartUpArchiveClosedLateInItsUnpackIsFinishedByTheNextStart)
{
    // The program closes while the unpacker is deep in an archive: staging it, or placing its
    // presets. The close undoes nothing, the archive waits where it was, and the next start
    // goes on with the job and unpacks it whole, each preset once.
    struct Case { ArchiveUnpacker::Step step; int index; int placedAtTheClose; };
    constexpr int presets = 300;
    const auto bytes = packOfPresets (presets);
    const auto pack = userDataFolder.getChildFile ("Presets/Shardloom/Pack");
    const auto archive = userDataFolder.getChildFile ("pack.zip");
    const auto setAside = MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip");

    for (const auto& c : { Case { ArchiveUnpacker::Step::staged, 200, 0 }, Case { ArchiveUnpacker::Step::placed, 150, 151 } })
    {
        const auto what = juce::String (c.step == ArchiveUnpacker::Step::staged ? "staging" : "placing") + " entry "
                        + juce::String (c.index);
        SCOPED_TRACE (what);
        emptyDataRoot();
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        // The worker is held at that entry until the close asks it to stop, as a long entry holds it.
        std::atomic<bool> reached { false };
        MySharedData::watchStartUpArchives ([&] (ArchiveUnpacker::Step step, int index)
        {
            if (step != c.step || index != c.index)
                return;
            reached = true;
            for (const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
                 ! juce::Thread::currentThreadShouldExit() && juce::Time::getMillisecondCounter() < giveUp;)
                juce::Thread::sleep (1);
        });
        auto shared = instance();
        const bool wasReached = testsupport::pumpUntil ([&] { return reached.load(); }, 60000);
        const auto closing = juce::Time::getMillisecondCounterHiRes();
        shared.reset();
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closing;
        // The unpacker's last step ends after the close, on the handed-off work's thread.
        HandedOffWork::waitUntilDone();
        MySharedData::watchStartUpArchives ({});
        ASSERT_TRUE (wasReached);
        std::printf ("Closed while %s of %d: the close took %.1f ms\n", what.toRawUTF8(), presets, closeMs);

        EXPECT_TRUE (archive.existsAsFile());
        EXPECT_FALSE (setAside.exists());
        EXPECT_EQ (filesIn (pack), c.placedAtTheClose);

        auto next = instance();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! next->isUnpackingArchives(); }, 60000));
        next.reset();
        EXPECT_EQ (filesIn (pack), presets);
        EXPECT_EQ (filesIn (pack, "* (2).fx"), 0);
        EXPECT_TRUE (setAside.existsAsFile());
        EXPECT_FALSE (archive.exists());
        EXPECT_FALSE (userDataFolder.getChildFile (".staging").exists());
    }
}

TEST_F (SharedDataTest, AStartUpArchiveThatCannotBeSetAsideIsNotUnpackedAndTheLogSaysWhy)
{
    const auto aside = MySharedData::unpackedArchivesFolder();
    ASSERT_TRUE (aside.replaceWithText ("a file where the folder should be"));
    const auto archive = testsupport::ArchiveMaker().add ("Presets/Shardloom/Pack/A.fx", "a").writeTo (userDataFolder.getChildFile ("pack.zip"));
    const LogCapture log;
    {
        auto shared = instance();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
    }
    EXPECT_TRUE (log.text().contains ("Not unpacked (cannot be moved to " + aside.getFullPathName() + ": File exists): pack.zip"))
        << log.text();
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (userDataFolder.getChildFile ("Presets").exists());
}

TEST_F (SharedDataTest, AStartUpArchiveThatFoundTheDiskFullIsTriedAgainAtTheNextStart)
{
    SHARDLOOM_EXPECT_PASSES_ON_A_TINY_DISK ("SharedDataTest.DISABLED_StartingOnATinyDiskFilledUp", 2048);
}

TEST_F (SharedDataTest, DISABLED_StartingOnATinyDiskFilledUp)
{
    ASSERT_TRUE (testsupport::isOnATinyDisk());
    const auto archive = testsupport::ArchiveMaker()
                             .addNoise ("Samples/Pack/a.wav", 200 << 10, 1)
                             .addNoise ("Samples/Pack/b.wav", 200 << 10, 2)
                             .writeTo (userDataFolder.getChildFile ("pack.zip"));
    {
        testsupport::DiskFiller filler (testsupport::testRoot().getChildFile ("filler"));
        auto shared = instance();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
        EXPECT_TRUE (archive.existsAsFile());  // put back, not set aside as bad
        EXPECT_FALSE (MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").exists());
        EXPECT_FALSE (userDataFolder.getChildFile ("Samples/Pack").exists());
        shared.reset();
    }

    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives(); }));
    EXPECT_EQ (userDataFolder.getChildFile ("Samples/Pack").getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_TRUE (MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").existsAsFile());
}

TEST_F (SharedDataTest, PluginListIsWrittenOnChangeAndRestoredAtStart)
{
    {
        auto shared = instance();
        EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);
        juce::PluginDescription description;
        description.name = "Other Synth";
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/usr/lib/vst3/Other.vst3";
        description.uniqueId = 99;
        shared->knownPluginList.addType (description);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return MySharedData::pluginListFile().existsAsFile(); }));
    }
    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->isPluginListRestored(); }));
    ASSERT_EQ (shared->knownPluginList.getNumTypes(), 1);
    EXPECT_EQ (shared->knownPluginList.getTypes()[0].name, "Other Synth");
}

TEST_F (SharedDataTest, BrokenPluginListLeavesTheListEmpty)
{
    MySharedData::pluginListFile().create();
    MySharedData::pluginListFile().replaceWithText ("<KNOWNPLUGINS><PLUGIN name=");
    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->isPluginListRestored(); }));
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);
}

namespace
{
/** A plug-in list of `plugins` entries as JUCE writes them, each also with `extra` attributes
    named after the entry when `differentNames` (else the same for all), and `blacklisted` ids. */
juce::String pluginListOf (int plugins, int extra, bool differentNames, int blacklisted)
{
    juce::MemoryOutputStream text;
    text << "<KNOWNPLUGINS>";
    for (int i = 0; i < plugins; ++i)
    {
        juce::PluginDescription description;
        description.name = "Synth " + juce::String (i);
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/usr/lib/vst3/Synth" + juce::String (i) + ".vst3";
        description.uniqueId = i;
        auto entry = description.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        juce::MemoryOutputStream attributes;  // written as text: made into names, they would fill JUCE's pool here
        for (int k = 0; k < extra; ++k)
            attributes << " x" << k << (differentNames ? "_" + juce::String (i) : juce::String()) << "=\"1\"";
        text << entry.replace ("<PLUGIN ", "<PLUGIN" + attributes.toString() + " ");
    }
    for (int i = 0; i < blacklisted; ++i)
        text << "<BLACKLISTED id=\"/usr/lib/vst3/Broken" << i << ".vst3\"/>";
    text << "</KNOWNPLUGINS>";
    return text.toString();
}
} // namespace

TEST_F (SharedDataTest, APluginListAtItsLimitsOrBeyondNeverHoldsUpTheHostsThread)
{
    // 2,000 entries of 100 attributes named after each (200,000 different names, within the
    // byte and per-element limits), and 8,190 entries of JUCE's own with one blacklisted:
    // the shared data is made at once, the list is read in the background and taken a slice
    // at a time; what does not read is kept and leaves the list empty.
    // What the first shared data of a process does once whatever the list (the system's fonts
    // are scanned, the look is set up) is not the list's cost: it is done before measuring.
    ASSERT_TRUE (testsupport::pumpUntil ([shared = instance()] { return shared->isPluginListRestored(); }));
    testsupport::pumpMessages (50);

    struct Case { const char* name; juce::String text; int types; };
    const Case cases[] {
        { "200,000 different names", pluginListOf (2000, 100, true, 0), 0 },
        { "8,190 plug-ins and a blacklisted one", pluginListOf (8190, 0, false, 1), 8190 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = MySharedData::pluginListFile();
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto fileAsWritten = file.getFileIdentifier();
        {
            const auto madeAt = testsupport::threadBusyMs();
            auto shared = instance();
            const auto makeBusyMs = testsupport::threadBusyMs() - madeAt;
            testsupport::Stalls stalls;
            ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return shared->isPluginListRestored(); }, hangGuardMs, stalls));
            EXPECT_EQ (shared->knownPluginList.getNumTypes(), c.types);
            EXPECT_EQ (shared->knownPluginList.getBlacklistedFiles().size(), c.types > 0 ? 1 : 0);
            std::printf ("plug-in list of %.1f MB (%s): shared data made in %.1f ms of the message thread, then at most "
                         "%.1f ms per turn (held %.1f ms) until the list was restored\n",
                         (double) c.text.getNumBytesAsUTF8() / (1 << 20), c.name, makeBusyMs, stalls.longestBusyMs, stalls.longestMs);
            EXPECT_LT (makeBusyMs, 100.0);
            EXPECT_LT (stalls.longestBusyMs, 100.0);
            EXPECT_LT (stalls.longestMs, (double) hangGuardMs);  // the stall itself is the benchmark's (Close/PluginListRead)

            // A plug-in found later (as by a scan) has the whole list written again: a file
            // replaced whole is a new one. That does not hold up the message thread either.
            if (c.types > 0)
            {
                juce::PluginDescription found;
                found.name = "Found Later";
                found.pluginFormatName = "VST3";
                found.fileOrIdentifier = "/usr/lib/vst3/FoundLater.vst3";
                shared->knownPluginList.addType (found);
                testsupport::Stalls writeStalls;
                ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return file.getFileIdentifier() != fileAsWritten; },
                                                                    hangGuardMs, writeStalls));
                std::printf ("plug-in list of %s and one more written: at most %.1f ms per turn of the message thread (held %.1f ms)\n",
                             c.name, writeStalls.longestBusyMs, writeStalls.longestMs);
                EXPECT_LT (writeStalls.longestBusyMs, 100.0);
                EXPECT_LT (writeStalls.longestMs, (double) hangGuardMs);
            }
            testsupport::pumpMessages (50);
        }
        // Nothing lost: an unreadable list is kept as it was; a restored one is written again
        // within what its reader takes (one element is the list itself), so the plug-in found
        // last does not fit, and the next start reads it whole instead of setting it aside.
        if (c.types == 0)
        {
            EXPECT_EQ (file.loadFileAsString(), c.text);
        }
        else
        {
            EXPECT_EQ (juce::parseXML (file)->getNumChildElements(), c.types + 1);
            auto restarted = instance();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return restarted->isPluginListRestored(); }, hangGuardMs));
            EXPECT_EQ (restarted->knownPluginList.getNumTypes(), c.types);
            EXPECT_EQ (restarted->knownPluginList.getBlacklistedFiles().size(), 1);
        }
        file.deleteFile();
    }
}

/** Shared data whose jobs were never started (a host's scan makes an instance and unmakes it)
    reads, unpacks and writes nothing: the plug-in list stays unread, the library unread and
    unwritten, an archive in the data folder where it is. */
TEST_F (SharedDataTest, NoJobRunsBeforeTheJobsAreStarted)
{
    const auto list = pluginListOf (20, 0, false, 0);
    ASSERT_TRUE (MySharedData::pluginListFile().replaceWithText (list));
    const auto archive = userDataFolder.getChildFile ("pack.zip");
    testsupport::ArchiveMaker().add ("Presets/Shardloom/Pack/One.fx", "one").writeTo (archive);
    {
        auto shared = MySharedData::getInstance();
        watcher() = shared;
        EXPECT_FALSE (shared->isPluginListRestored());
        EXPECT_FALSE (shared->getLibraryManager()->isStarted());
        EXPECT_FALSE (shared->isUnpackingArchives());
    }
    ASSERT_TRUE (HandedOffWork::waitUntilDone());
    EXPECT_EQ (MySharedData::pluginListFile().loadFileAsString(), list);
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (userLibraryFolder.exists());

    // Started, they run: the list is restored, the archive unpacked, the library read.
    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->isPluginListRestored(); }));
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 20);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shared->isUnpackingArchives() && ! archive.exists(); }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->getLibraryManager()->isLibraryLoaded(); }));
}

/** The shared data goes while its plug-in list of 8,190 entries is read (at once, or a few
    milliseconds or a few hundred later): the read stops within milliseconds wherever it is, the
    parse included, is not done (the list is not written over, nor taken for unreadable) and is
    read whole at the next start. How long each going took is printed. */
TEST_F (SharedDataTest, APluginListReadStoppedAnywhereIsNotDoneAndReadWholeNextTime)
{
    const auto text = pluginListOf (8190, 0, false, 1);
    const auto file = MySharedData::pluginListFile();
    ASSERT_TRUE (file.replaceWithText (text));
    const auto asWritten = SafeFiles::stampOf (file);

    std::vector<double> goneMs;
    juce::Random random;
    for (int i = 0; i < 16; ++i)
    {
        const int lifetime = i < 4 ? i : random.nextInt (300);
        bool restored = false;
        {
            auto shared = instance();
            testsupport::pumpMessages (lifetime);
            restored = shared->isPluginListRestored();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            shared.reset();
            if (! restored)
                goneMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }
        ASSERT_TRUE (HandedOffWork::waitUntilDone());
        EXPECT_EQ (SafeFiles::stampOf (file), asWritten) << "lived " << lifetime << " ms";
        EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".unreadable").exists());
    }

    auto shared = instance();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->isPluginListRestored(); }, hangGuardMs));
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 8190);
    EXPECT_EQ (shared->knownPluginList.getBlacklistedFiles().size(), 1);

    ASSERT_FALSE (goneMs.empty());
    std::sort (goneMs.begin(), goneMs.end());
    std::printf ("%zu shared data gone while the plug-in list was read: median %.1f ms, longest %.1f ms\n",
                 goneMs.size(), goneMs[goneMs.size() / 2], goneMs.back());
    EXPECT_LT (goneMs.back(), (double) hangGuardMs);  // how long a close takes is the benchmark's (Close/PluginListRead)
}

//==============================================================================
TEST_F (SharedDataTest, RecentMidiKeepsTheLatestTwentyShortMessages)
{
    auto shared = instance();
    EXPECT_EQ (shared->recentMidi.size(), 0);
    EXPECT_FALSE (shared->recentMidi.collect());

    for (int i = 0; i < 25; ++i)
        shared->addRecentMidi (juce::MidiMessage::controllerEvent (1, 7, i));

    // Nothing reaches the history until the message thread collects it.
    EXPECT_EQ (shared->recentMidi.size(), 0);
    EXPECT_TRUE (shared->recentMidi.collect());
    EXPECT_EQ (shared->recentMidi.getTotal(), 25);
    ASSERT_EQ (shared->recentMidi.size(), MySharedData::numRecentMidi);
    EXPECT_EQ (shared->recentMidi.get (0).getControllerValue(), 24);
    EXPECT_EQ (shared->recentMidi.get (19).getControllerValue(), 5);
    EXPECT_EQ (shared->recentMidi.get (20).getRawDataSize(), juce::MidiMessage().getRawDataSize());

    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    shared->addRecentMidi (juce::MidiMessage::createSysExMessage (sysex, sizeof (sysex)));
    EXPECT_FALSE (shared->recentMidi.collect());
    EXPECT_EQ (shared->recentMidi.getTotal(), 25);
}

TEST_F (SharedDataTest, LinkingModulatorIsWeakAndAnnouncedOnChange)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    auto shared = instance();
    shared->addChangeListener (&counter);
    AutoMod::Ptr mod (new AutoMod (AutoMod::lfoType));

    shared->setLinkingMod (mod.get());
    testsupport::pumpMessages (20);
    shared->setLinkingMod (mod.get()); // unchanged: no message
    testsupport::pumpMessages (20);
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (shared->linkingMod.get(), mod.get());

    mod = nullptr;
    EXPECT_EQ (shared->linkingMod.get(), nullptr);
    shared->removeChangeListener (&counter);
}

TEST_F (SharedDataTest, ProcessorsAreListedOnce)
{
    auto shared = instance();
    int first = 0, second = 0;
    auto* a = reinterpret_cast<InternalPlugin*> (&first);
    auto* b = reinterpret_cast<InternalPlugin*> (&second);
    shared->addProcessor (a);
    shared->addProcessor (b);
    shared->addProcessor (a); // the master registers again
    shared->addProcessor (nullptr);
    EXPECT_EQ (shared->liveProcessors.size(), 2);
    shared->removeProcessor (a);
    EXPECT_EQ (shared->liveProcessors.size(), 1);
    EXPECT_EQ (shared->liveProcessors[0], b);
}

TEST_F (SharedDataTest, ValidatorHostsAreRecognisedByName)
{
    struct Case { const char* name; bool validator; };
    for (auto c : { Case { "auval", true }, Case { "auvaltool", true }, Case { "Shardloom", false },
                    Case { "REAPER", false }, Case { "test_framework", false } })
        EXPECT_EQ (MySharedData::isValidatorHost (c.name), c.validator) << c.name;
}

TEST_F (SharedDataTest, CommandsAndLibraryAreInPlace)
{
    auto shared = instance();
    juce::Array<juce::CommandID> commands;
    shared->getAllCommands (commands);
    EXPECT_EQ (commands, (juce::Array<juce::CommandID> { 204, 208 }));

    ASSERT_NE (shared->commandManager, nullptr);
    EXPECT_EQ (shared->commandManager->getNameOfCommand (204), "Manage Plugins");
    EXPECT_EQ (shared->commandManager->getNameOfCommand (208), "Download Plugins");
    EXPECT_EQ (shared->commandManager->getCommandForID (204)->categoryName, "General");
    EXPECT_EQ (shared->commandManager->getCommandForID (204)->description, "Manage the plugin list");
    EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (999)));
    EXPECT_EQ (shared->getNextCommandTarget(), nullptr);

    EXPECT_NE (shared->getLibraryManager(), nullptr);
    EXPECT_EQ (shared->formatManager.getNumFormats(), 1); // VST3 (no VST2 hosting on this platform)
}

TEST_F (SharedDataTest, ImagesForTheEditorsAreBuilt)
{
    auto shared = instance();
    EXPECT_EQ (shared->noiseTexture.getBounds(), juce::Rectangle<int> (256, 256));
    EXPECT_TRUE (shared->noiseTexture.isSingleChannel());
    EXPECT_EQ (shared->edgeFadeMask.getBounds(), juce::Rectangle<int> (128, 128));
    EXPECT_EQ (shared->edgeFadeMask.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (shared->edgeFadeMask.getPixelAt (64, 64).getAlpha(), 200);
}

TEST_F (SharedDataTest, WithoutASoundCardTheDeviceComesUpEmptyAndSaysSo)
{
    auto shared = instance();
    const bool openedFromState = shared->initAudioDevice (2, 2);
    EXPECT_FALSE (openedFromState); // nothing saved: the default had to be opened
    EXPECT_TRUE (shared->settingsLoaded);

    const bool hasDevice = shared->getAudioDeviceManager()->getCurrentAudioDevice() != nullptr;
    EXPECT_EQ (hasDevice, shared->getAudioDeviceError().isEmpty()) << shared->getAudioDeviceError();

    // Negative counts take the current device's channels (1 in, 2 out without one).
    shared->initAudioDevice (-1, -1);
    EXPECT_EQ (shared->getAudioDeviceManager()->getCurrentAudioDevice() != nullptr,
               shared->getAudioDeviceError().isEmpty());
}

//==============================================================================
namespace
{
/** A tree of `nodes` empty nodes in all: the root, groups "g" of up to 1000 leaves "n". */
juce::ValueTree treeOfNodes (const juce::String& rootType, int nodes)
{
    juce::ValueTree root (rootType);
    for (int made = 1; made < nodes;)
    {
        juce::ValueTree group ("g");
        root.appendChild (group, nullptr);
        for (++made; made < nodes && group.getNumChildren() < 1000; ++made)
            group.appendChild (juce::ValueTree ("n"), nullptr);
    }
    return root;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

int countNodes (const juce::ValueTree& tree)
{
    int count = 1;
    for (const auto& child : tree)
        count += countNodes (child);
    return count;
}
} // namespace

/** Hostile settings files at and one past each of the settings' own limits: at the limit the
    file is read whole; past it the defaults are used and the file stays as it was at exit. */
TEST_F (SharedDataTest, SettingsFilesAreReadWithinTheirOwnLimits)
{
    const auto limits = MySharedData::settingsFileLimits();
    const auto padded = [] (juce::ValueTree tree, size_t bytes)
    {
        auto block = testsupport::serialise (tree);
        block.setSize (bytes, true); // JUCE ignores what follows the tree; the size limit does not
        return block;
    };
    struct Case { const char* what; juce::MemoryBlock bytes; bool readable; };
    const Case cases[] {
        { "at the node limit", testsupport::serialise (treeOfNodes ("Shardloom", limits.maxNodes)), true },
        { "one node past it", testsupport::serialise (treeOfNodes ("Shardloom", limits.maxNodes + 1)), false },
        { "at the byte limit", padded (juce::ValueTree ("Shardloom", { { "armToRec", true } }), limits.maxBytes), true },
        { "one byte past it", padded (juce::ValueTree ("Shardloom", { { "armToRec", true } }), limits.maxBytes + 1), false },
        { "a million empty nodes", testsupport::serialise (treeOfNodes ("Shardloom", 1 << 20)), false },
    };

    const auto file = MySharedData::settingsFileFor ("Shardloom");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LatestFileWrites::instance().waitForWrites (file);  // the last close's
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        {
            auto shared = instance();
            shared->settingsLoaded = true;
            juce::ValueTree settings;
            const auto reading = testsupport::timeCall ([&] { settings = shared->getSettingsTree ("Shardloom"); });
            // Refused files cost next to nothing: the work is bounded by the calling thread's own
            // processor time (which a busy machine does not stretch); the clock only guards a hang.
            EXPECT_LT (reading.busyMs, 2000.0);
            EXPECT_LT (reading.wallMs, (double) hangGuardMs);
            std::printf ("settings file %s read in %.1f ms (%.1f ms busy)\n", c.what, reading.wallMs, reading.busyMs);
            EXPECT_EQ (settings.getNumChildren() > 0 || settings.hasProperty ("armToRec"), c.readable);
            if (c.readable && settings.getNumChildren() > 0)
                EXPECT_EQ (countNodes (settings), limits.maxNodes);
        }
        if (! c.readable)
            EXPECT_EQ (contentOf (file), c.bytes); // kept at exit, not replaced by the defaults
        file.deleteFile();
    }
}

TEST_F (SharedDataTest, ASettingsTreeBeyondItsLimitsIsNotWrittenAndTheOldFileStays)
{
    const auto file = MySharedData::settingsFileFor ("Shardloom");
    auto shared = instance();
    auto settings = shared->getSettingsTree ("Shardloom");
    settings.setProperty ("armToRec", true, nullptr);
    ASSERT_TRUE (shared->saveSettingsTree ("Shardloom", settings));
    const auto saved = contentOf (file);

    settings.copyPropertiesAndChildrenFrom (treeOfNodes ("Shardloom", MySharedData::settingsFileLimits().maxNodes + 1), nullptr);
    EXPECT_FALSE (shared->saveSettingsTree ("Shardloom", settings));
    EXPECT_EQ (contentOf (file), saved);
}

/** The user file has limits of its own, far smaller: a profile and one entry per product. */
TEST_F (SharedDataTest, TheUserFileIsReadWithinItsOwnLimits)
{
    const auto limits = MySharedData::userFileLimits();
    for (const int nodes : { limits.maxNodes, limits.maxNodes + 1 })
    {
        SCOPED_TRACE (nodes);
        juce::ValueTree stored ("userData", { { "email", "me@example.com" } });
        for (int i = 1; i < nodes; ++i) // one entry per product, as the service's answers give them
            stored.appendChild (juce::ValueTree ("Product" + juce::String (i), { { "version", "1.0" } }), nullptr);
        ASSERT_EQ (countNodes (stored), nodes);

        LatestFileWrites::instance().waitForWrites (MySharedData::userFile());  // the last close's
        MySharedData::userFile().getParentDirectory().createDirectory();
        const auto bytes = testsupport::serialise (stored);
        ASSERT_TRUE (MySharedData::userFile().replaceWithData (bytes.getData(), bytes.getSize()));
        {
            auto shared = instance();
            shared->settingsLoaded = true;
            EXPECT_EQ (shared->getUserData().hasProperty ("email"), nodes <= limits.maxNodes);
        }
        if (nodes > limits.maxNodes)
            EXPECT_EQ (contentOf (MySharedData::userFile()), bytes); // kept at exit
        MySharedData::userFile().deleteFile();
    }

    // Nor is a settings file's worth of nodes ever written as the user file.
    EXPECT_LT (limits.maxNodes, MySharedData::settingsFileLimits().maxNodes);
    EXPECT_LT (limits.maxBytes, MySharedData::settingsFileLimits().maxBytes);
}
