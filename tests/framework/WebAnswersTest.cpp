#include "StateTestProcessor.h"
#include "HangGuard.h"
#include "InternalPluginProbe.h"
#include "StandInService.h"
#include "ApiAdaptorProbe.h"

#include <cstdio>

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PresetAccess.h"
#include "framework/PresetFiles.h"
#include "framework/PresetSearcher.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"

#include <gtest/gtest.h>
#include <atomic>
#include <iostream>
#include <mutex>
#include "support/StoppingThread.h"

#include <thread>

namespace
{
/** A master processor that records its answer and download hooks and where they ran. */
class AnswerProcessor : public StateTestProcessor
{
public:
    AnswerProcessor() : StateTestProcessor ("AnswerTester", false) {}

    void handleApiResponse (API_Adaptor::Response response) override
    {
        hooks.add (response.url.toString (false).fromLastOccurrenceOf ("/api/", false, false));
        offMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
    }
    void handleDownloadResponse (API_Adaptor::Response response) override { downloads.add (response.text); }

    juce::StringArray hooks, downloads;
    bool offMessageThread = false;
};

class WebAnswers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl() + "api/"));
        setNotificationHandler ([this] (const juce::String& text)
        {
            const std::lock_guard<std::mutex> lock (noteMutex);
            notes.add (text);
        });
        presetFolder.deleteRecursively();
        processor = std::make_unique<AnswerProcessor>();
        processor->getSharedData().startJobs();  // as a host that prepares it: the library is read
        processor->setAsMasterProcessor (true);
        processor->getSharedData().clearUserData();
        forgetLibraryEntries();
        processor->getPresetMeta().setProperty ("name", "Current", nullptr);
        processor->getPresetMeta().setProperty ("id", 7, nullptr);
        processor->getPresetMeta().appendChild (juce::ValueTree ("asset", { { "id", 12 } }), nullptr);
        // A master loads its settings once it is set up: let that finish first.
        testsupport::pumpMessages (20);
        ASSERT_TRUE (processor->waitUntilLoaded());
        // And its one-off scan and index of the preset files: the index drops entries that
        // have neither an id nor a path, and the scan renames files in the preset folders, so
        // a case that overlapped them on a busy machine lost its entry or its file.
        ASSERT_TRUE (testsupport::pumpUntil ([this]
        {
            auto* searcher = processor->getPresetSearcher();
            return searcher->isIndexBuilt() && ! searcher->isThreadRunning();
        }, 10000));
    }

    void TearDown() override
    {
        forgetLibraryEntries();
        processor.reset();
        presetFolder.deleteRecursively();
        userDownloadsFolder.deleteRecursively();
        MySharedData::getInstance()->clearUserData();
        setNotificationHandler (nullptr);
        API_Adaptor::setServiceBaseUrl ({});
    }

    /** Stores an answer as the client's worker would, from another thread, and waits until
        the processor has looked at it on the message thread. */
    void answer (const juce::String& path, const juce::String& json, int status = 200)
    {
        std::thread worker ([&] { processor->getApiAdaptor().storeResponse (API_Adaptor::endpoint (path), json, status); });
        worker.join();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return processor->getApiAdaptor().responses.isEmpty(); }));
        EXPECT_FALSE (processor->offMessageThread);
    }

    /** The library outlives a test in the process: what an earlier test taught it about this
        product's presets (an author, say) would reach this one's processor with its first scan. */
    void forgetLibraryEntries()
    {
        if (processor == nullptr)
            return;  // a test that closed its processor; the next one's SetUp forgets them
        if (auto* library = processor->getSharedData().getLibraryManager())
            library->getPresetsTree (processor->getName()).removeAllChildren (nullptr);
    }

    juce::ValueTree asset() { return processor->getPresetMeta().getChildWithName ("asset"); }
    juce::StringArray notifications()
    {
        const std::lock_guard<std::mutex> lock (noteMutex);
        return notes;
    }

    StandInService service;
    std::unique_ptr<AnswerProcessor> processor;
    juce::File presetFolder = userPresetsFolder.getChildFile ("AnswerTester");
    std::mutex noteMutex;
    juce::StringArray notes;
};
} // namespace

TEST_F (WebAnswers, UserDetailsAreMergedOnlyWithAnEmail)
{
    answer ("registration/get_user_info/", R"({"user_name": "nobody"})");
    EXPECT_FALSE (processor->getSharedData().getUserData().hasProperty ("user_name"));
    answer ("registration/get_user_info/", R"({"email": "ann@example.com", "user_name": "ann"})");
    EXPECT_EQ (processor->getSharedData().getUserData()["user_name"].toString(), "ann");
}

TEST_F (WebAnswers, PackDescriptionsAreFiledByName)
{
    answer ("presets/get_pack/", R"({"id": 5, "name": "Lofi", "price": 3, "presets": [{"name": "Deep Cut"}]})");
    answer ("presets/get_pack/", R"({"name": "Unknown", "price": 9})");
    const auto lofi = InternalPluginProbe::packsTree (*processor).getChildWithName ("Lofi");
    EXPECT_EQ ((int) lofi["id"], 5);
    EXPECT_EQ ((int) lofi["price"], 3);
    EXPECT_TRUE (lofi.getChildWithName ("presets").isValid());
    const auto unknown = InternalPluginProbe::packsTree (*processor).getChildWithName ("Unknown");
    EXPECT_EQ ((int) unknown["id"], -1);
    EXPECT_FALSE (unknown.hasProperty ("price"));
    EXPECT_EQ (processor->hooks.size(), 2);
}

TEST_F (WebAnswers, PresetInformationNeedsANameAndAnIdentifier)
{
    answer ("presets/get_preset/", R"({"preset": {"name": "Deep Cut", "product_name": "AnswerTester"}})");
    EXPECT_FALSE (processor->getPresetsTree().getChildWithProperty ("name", "Deep Cut").hasProperty ("author"));
    EXPECT_TRUE (processor->hooks.isEmpty());

    answer ("presets/get_preset/", R"({"presets": [{"id": 9, "name": "Deep Cut", "product_name": "AnswerTester", "author": "ann"}]})");
    const auto entry = processor->getPresetsTree().getChildWithProperty ("name", "Deep Cut");
    EXPECT_EQ ((int) entry["id"], 9);
    EXPECT_EQ (entry["author"].toString(), "ann");
    EXPECT_EQ (processor->hooks, juce::StringArray ({ "presets/get_preset/" }));

    answer ("presets/update/", R"({"presets": [{"id": 9, "name": "Deep Cut", "product_name": "AnswerTester", "version": 2}]})");
    EXPECT_EQ ((int) entry["version"], 2);
    EXPECT_TRUE (notifications().contains ("Preset Saved"));
}

TEST_F (WebAnswers, ClipInformationDescribesOnlyTheCurrentAsset)
{
    answer ("clip/get_audio_info/", R"({"id": 13, "name": "Other"})");
    EXPECT_FALSE (asset().hasProperty ("name"));
    answer ("clip/get_audio_info/", R"({"id": 12, "name": "Loop One", "owned": false})");
    EXPECT_EQ (asset()["name"].toString(), "Loop One");
    EXPECT_FALSE ((bool) asset()["owned"]);
    EXPECT_EQ (processor->hooks.size(), 2);
    EXPECT_FALSE (processor->getSharedData().getLibraryManager()->getSampleInfo (13).isValid());
    EXPECT_TRUE (processor->getSharedData().getLibraryManager()->getSampleInfo (12).isValid());
}

TEST_F (WebAnswers, AnAnswerArrivingDuringALoadIsAppliedOnceTheLoadIsDone)
{
    // Another thread holds the state as a load or save does while the answer comes in.
    testsupport::LockHeldElsewhere load (processor->getStateLock());

    std::thread worker ([&] { processor->getApiAdaptor().storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/"),
                                                                   R"({"id": 12, "name": "Loop One"})", 200); });
    worker.join();
    testsupport::pumpMessages (200);
    EXPECT_FALSE (asset().hasProperty ("name"));
    EXPECT_FALSE (processor->getApiAdaptor().responses.isEmpty());

    load.release();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return asset()["name"].toString() == "Loop One"; }, 60000));
    EXPECT_TRUE (processor->getApiAdaptor().responses.isEmpty());
}

TEST_F (WebAnswers, PurchasesMakeOwnedOnlyWhatTheirIdentifierNames)
{
    // A clip purchase never makes the preset owned; another preset's purchase neither.
    answer ("clip/purchase/", R"({"clip_id": 12, "balance": 120, "preset_id": 7})");
    EXPECT_EQ ((int) processor->getSharedData().getUserData()["balance"], 120);
    EXPECT_TRUE ((bool) asset()["owned"]);
    EXPECT_FALSE ((bool) processor->getPresetMeta()["owned"]);

    answer ("presets/purchase/", R"({"preset_id": 8, "balance": 100})");
    EXPECT_FALSE ((bool) processor->getPresetMeta()["owned"]);
    EXPECT_EQ ((int) processor->getSharedData().getUserData()["balance"], 100);

    answer ("presets/purchase/", R"({"preset_id": 7, "balance": 90})");
    EXPECT_TRUE ((bool) processor->getPresetMeta()["owned"]);

    // A failed purchase (error status, or an error message) changes nothing.
    processor->getPresetMeta().setProperty ("owned", false, nullptr);
    answer ("presets/purchase/", R"({"preset_id": 7, "balance": 0})", 500);
    answer ("presets/purchase/", R"({"preset_id": 7, "balance": 0, "error_message": "Insufficient balance"})");
    EXPECT_FALSE ((bool) processor->getPresetMeta()["owned"]);
    EXPECT_EQ ((int) processor->getSharedData().getUserData()["balance"], 90);
}

TEST_F (WebAnswers, UnknownPathsAreOnlyRemoved)
{
    answer ("presets/somewhere_else/", R"({"preset_id": 7, "balance": 1})");
    EXPECT_TRUE (processor->hooks.isEmpty());
    EXPECT_FALSE (processor->getSharedData().getUserData().hasProperty ("balance"));
}

TEST_F (WebAnswers, ManyAnswersExpireTheOldOnesFirstAndAreHandledNewestFirst)
{
    const auto now = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 10; ++i)
    {
        API_Adaptor::Response r;
        r.url = API_Adaptor::endpoint ("presets/get_pack/").withParameter ("n", juce::String (i));
        r.status = 200;
        r.tree.setProperty ("name", "Pack" + juce::String (i), nullptr);
        r.tree.setProperty ("id", i, nullptr);
        r.time = now - (i == 0 ? 6000u : 0u);
        processor->getApiAdaptor().responses.add (r);
    }
    processor->handleApiResponses();

    EXPECT_TRUE (processor->getApiAdaptor().responses.isEmpty());
    EXPECT_FALSE (InternalPluginProbe::packsTree (*processor).getChildWithName ("Pack0").isValid());
    ASSERT_EQ (InternalPluginProbe::packsTree (*processor).getNumChildren(), 9);
    EXPECT_EQ (InternalPluginProbe::packsTree (*processor).getChild (0).getType().toString(), "Pack9");
    EXPECT_EQ (InternalPluginProbe::packsTree (*processor).getChild (8).getType().toString(), "Pack1");
}

TEST_F (WebAnswers, DownloadedPresetsGoToTheirPackAndAreLoadedWhenRequested)
{
    const auto write = [&] (const juce::String& name)
    {
        auto file = userPresetsFolder.getChildFile ("AnswerTester/" + name + ".tmp");
        processor->getPresetMeta().setProperty ("name", name, nullptr);
        processor->getPresetMeta().setProperty ("pack", "Lofi", nullptr);
        EXPECT_TRUE (processor->savePreset());
        processor->findUserPresetFile (name).moveFileTo (file);
        return file;
    };
    const auto requested = write ("Wanted");
    const auto current = write ("Current");
    InternalPluginProbe::setRequestedPresetName (*processor, "Wanted");  // "Current" is the current preset now

    for (const auto& file : { current, requested })
    {
        std::thread worker ([&] { processor->getApiAdaptor().storeResponse (juce::URL (file), file.getFullPathName()); });
        worker.join();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor->getApiAdaptor().responses.isEmpty(); }));
    }
    // Each is read off the message thread and then taken in, in order; the hook hears of it last.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor->downloads.size() == 2; }));

    EXPECT_TRUE (presetFolder.getChildFile ("Lofi/Wanted.fx").existsAsFile());
    EXPECT_TRUE (presetFolder.getChildFile ("Lofi/Current.fx").existsAsFile());
    ASSERT_TRUE (processor->waitUntilLoaded());
    EXPECT_EQ (processor->getCurrentPresetName(), "Wanted");  // the requested one was loaded
    EXPECT_TRUE (processor->getPresetNames().contains ("Current"));
    EXPECT_EQ (processor->downloads.size(), 2);
}

TEST_F (WebAnswers, ADownloadedPresetNeverReplacesTheUsersOwn)
{
    const auto own = presetFolder.getChildFile ("User/Mine.fx");
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    ASSERT_TRUE (own.replaceWithText ("<Preset name=\"Mine\" pack=\"User\"><asset/><AnswerTester/></Preset>"));
    const auto downloaded = presetFolder.getChildFile ("Mine.tmp");
    const juce::String fetched ("<Preset name=\"Mine\" pack=\"User\" fetched=\"1\"><asset/><AnswerTester/></Preset>");
    ASSERT_TRUE (downloaded.replaceWithText (fetched));

    std::thread worker ([&] { processor->getApiAdaptor().storeResponse (juce::URL (downloaded), downloaded.getFullPathName()); });
    worker.join();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor->downloads.size() == 1; }));

    EXPECT_FALSE (own.loadFileAsString().contains ("fetched")); // the user's own stays as it was
    EXPECT_EQ (presetFolder.getChildFile ("User/Mine (2).fx").loadFileAsString(), fetched);
    EXPECT_FALSE (downloaded.exists());
}

/** The downloads' thread is stopped (the processor goes) while it reads a download of the
    current preset: the read is not done, so the preset's library entry stays as it was and
    the downloaded file where it came, whether or not the message thread still takes it in. */
TEST_F (WebAnswers, ADownloadWhoseReadIsStoppedLeavesThePresetsEntryAsItWas)
{
    auto entry = processor->getPresetEntry ("Current");
    entry.setProperty ("author", "ann", nullptr);
    const auto downloaded = presetFolder.getChildFile ("Current.fx");
    ASSERT_TRUE (downloaded.getParentDirectory().createDirectory());
    const juce::String fetched ("<Preset name=\"Current\" pack=\"Lofi\" fetched=\"1\"><asset/><AnswerTester/></Preset>");
    ASSERT_TRUE (downloaded.replaceWithText (fetched));

    API_Adaptor::Response response;
    response.url = juce::URL (downloaded);
    response.text = downloaded.getFullPathName();
    PresetDownloads::Arrival arrival;
    testsupport::runOnAThreadAskedToExit ([&] { arrival = PresetDownloads::takeIn (response, processor->getName()); });

    EXPECT_EQ (downloaded.loadFileAsString(), fetched);  // not moved into its pack: not taken in
    EXPECT_FALSE (presetFolder.getChildFile ("Lofi/Current.fx").exists());
    EXPECT_TRUE (InternalPluginProbe::takeInDownload (*processor, arrival));
    EXPECT_EQ (processor->getPresetsTree().getChildWithProperty ("name", "Current")["author"].toString(), "ann");
}

namespace
{
/** `n` in base 36: a name of four characters at most for the first 1.6 million. */
juce::String base36 (int n)
{
    juce::String digits;
    do
    {
        digits = juce::String::charToString ("0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]) + digits;
        n /= 36;
    } while (n > 0);
    return digits;
}

/** A preset of `elements` empty elements of `attributes` attributes each inside the product's
    node; with `differentNames` every attribute in the document has a name of its own (short
    ones, so that 800,000 of them stay inside the preset's 8 MB). */
juce::MemoryBlock presetOfManyAttributes (const juce::String& name, int elements, int attributes, bool differentNames)
{
    juce::MemoryOutputStream text;
    text << "<Preset name=\"" << name << "\" pack=\"Lofi\"><AnswerTester>";
    int names = 0;
    for (int e = 0; e < elements; ++e)
    {
        text << "<e";
        for (int a = 0; a < attributes; ++a)
        {
            if (differentNames)
                text << " a" << base36 (names++) << "=\"\"";
            else
                text << " a" << a << "=\"1\"";
        }
        text << "/>";
    }
    text << "</AnswerTester></Preset>";
    return text.getMemoryBlock();
}
} // namespace

TEST_F (WebAnswers, ADownloadedPresetIsReadOffTheMessageThreadWhateverItHolds)
{
    // 20,000 elements of 40 attributes each, inside the preset's bytes and elements: with
    // 800,000 different names it is refused once it has more names than a preset may hold,
    // with the same 40 names again and again it reads. Both are read on the downloads'
    // thread; the message thread only takes in what was read.
    struct Case { const char* what; juce::MemoryBlock bytes; bool reads; };
    const Case cases[] {
        { "800,000 different names", presetOfManyAttributes ("Current", 20000, 40, true), false },
        { "the same 40 names", presetOfManyAttributes ("Current", 20000, 40, false), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LT ((juce::int64) c.bytes.getSize(), PresetFiles::maxFileSize);
        const auto downloaded = presetFolder.getChildFile ("Current.fx");
        ASSERT_TRUE (presetFolder.createDirectory());
        ASSERT_TRUE (downloaded.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        processor->downloads.clear();

        std::thread worker ([&] { processor->getApiAdaptor().storeResponse (juce::URL (downloaded), downloaded.getFullPathName()); });
        worker.join();
        testsupport::Stalls stalls;
        ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return processor->downloads.size() == 1; }, 30000, stalls));

        const auto inPack = presetFolder.getChildFile ("Lofi/Current.fx");
        EXPECT_EQ (inPack.existsAsFile(), c.reads);             // a preset that reads goes into its pack
        EXPECT_EQ (downloaded.existsAsFile(), ! c.reads);       // one that does not stays where it came
        const auto entry = processor->getPresetEntry ("Current");
        EXPECT_EQ (entry["pack"].toString(), c.reads ? "Lofi" : "");  // registered: it is the current preset
        EXPECT_FALSE (entry.getChildWithName ("AnswerTester").isValid());  // without its state
        std::printf ("downloaded preset of %.1f MB (%s): message thread busy at most %.1f ms per turn (held %.1f ms)\n",
                     (double) c.bytes.getSize() / (1 << 20), c.what, stalls.longestBusyMs, stalls.longestMs);
        EXPECT_LT (stalls.longestBusyMs, 100.0);  // the message thread's own work, which load does not stretch
        EXPECT_LT (stalls.longestMs, testsupport::hangGuardMs);
        inPack.deleteFile();
        downloaded.deleteFile();
    }
}

TEST_F (WebAnswers, AssetLinksAreFetchedOnlyUnderTheClientsRules)
{
    answer ("clip/get_audio_info/", R"({"id": 12, "download_link": "https://elsewhere.example/media/clips/evil.wav"})");
    EXPECT_FALSE (processor->getApiAdaptor().isDownloading ({}));
    EXPECT_FALSE (API_Adaptor::getCacheFileForUrl (juce::URL ("https://elsewhere.example/media/clips/evil.wav"), false).exists());

    asset().setProperty ("download_link", "https://x.example/API/Media/5462/clip.wav", nullptr);
    EXPECT_EQ (processor->getAssetLink().toString (false), "https://x.example/API/Media/1/clip.wav");
}

TEST_F (WebAnswers, EndToEndAgainstTheStandInService)
{
    service.setJson ("api/presets/get_preset/",
                     R"({"preset": {"id": 7, "name": "Current", "product_name": "AnswerTester", "author": "ann"}})");
    service.setJson ("api/clip/get_audio_info/",
                     R"({"id": 12, "name": "Loop One", "download_link": "{base}media/clips/loop_one.wav"})");

    processor->requestCurrentPresetInfo (false);
    processor->refreshAssetInfo (false);

    const auto entry = [&] { return processor->getPresetsTree().getChildWithProperty ("name", "Current"); };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return entry()["author"].toString() == "ann"
                                                      && asset()["name"].toString() == "Loop One"; }, 10000));
    const auto cached = API_Adaptor::getCacheFileForUrl (processor->getAssetLink(), false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return cached.existsAsFile(); }, 60000));
    EXPECT_TRUE (cached.isAChildOf (userDownloadsFolder));
    EXPECT_FALSE (processor->offMessageThread);
    EXPECT_TRUE (processor->hooks.contains ("presets/get_preset/"));
}

TEST_F (WebAnswers, TheSampleBankLookUpNeverWaitsAndItsAnswerIsAppliedWhenItArrives)
{
    processor->getPresetMeta().removeChild (processor->getPresetMeta().getChildWithName ("asset"), nullptr);
    processor->getPresetMeta().setProperty ("SampleBankName", "Dusty Keys", nullptr);
    // The service holds its answer until the test lets it go: a look-up, or a turn of the
    // message loop, that waited for it would not return.
    StandInService::Answer held;
    held.body = R"({"id": 31, "name": "Dusty Keys Loop"})";
    held.held = true;
    service.setAnswer ("api/clip/get_audio_info/", held);

    // Another preset's answer is not this one's asset.
    processor->getApiAdaptor().storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("filename", "Other_sample.flac"),
                                         R"({"id": 30, "name": "Other Loop"})");
    testsupport::pumpMessages (50);
    EXPECT_FALSE (asset().hasProperty ("name"));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor->refreshAssetInfo (false);
    const auto lookupMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (lookupMs, testsupport::hangGuardMs);
    ASSERT_TRUE (service.waitForRequests (1, "api/clip/get_audio_info/"));
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.answersSentTo ("api/clip/get_audio_info/"), 0) << "the look-up or the message loop waited for the answer";
    EXPECT_FALSE (asset().hasProperty ("name"));

    service.letHeldAnswersGo();
    double longestStallMs = 0.0;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return asset()["name"].toString() == "Dusty Keys Loop"; },
                                                        60000, longestStallMs));
    EXPECT_EQ ((int) asset()["id"], 31);
    EXPECT_EQ (service.requestsTo ("api/clip/get_audio_info/").at (0).field ("filename"), "Dusty Keys_sample.flac");
    std::cout << "[ measured ] clip look-up: started in " << lookupMs << " ms, longest message-loop stall "
              << longestStallMs << " ms once the held answer went" << std::endl;
}

TEST_F (WebAnswers, ShuttingDownWithAnswersPendingNeitherHangsNorCrashes)
{
    StandInService::Answer slow;
    slow.body = R"({"preset": {"id": 7, "name": "Current", "product_name": "AnswerTester"}})";
    slow.delayMs = 400;
    service.setAnswer ("api/presets/get_preset/", slow);
    processor->requestCurrentPresetInfo (false);
    std::thread worker ([&] { processor->getApiAdaptor().storeResponse (API_Adaptor::endpoint ("clip/purchase/"), R"({"clip_id": 12})"); });
    worker.join();

    const auto unloadMs = testsupport::timeCall ([&] { processor.reset(); }).wallMs;  // an answer is posted and a request is in flight
    EXPECT_LT (unloadMs, testsupport::hangGuardMs);
    std::printf ("processor unloaded in %.1f ms with an answer posted and a request in flight\n", unloadMs);
    testsupport::pumpMessages (600);
}

TEST (PresetAccess, WhoMayUseAPreset)
{
    struct Case { const char* label; juce::NamedValueSet meta; juce::NamedValueSet asset; int user; bool usable; };
    const Case cases[] = {
        { "FreeAndPublished", { { "dirty", false }, { "price", 0 } }, {}, -1, true },
        { "FreeButDirty", { { "dirty", true }, { "price", 0 } }, {}, -1, false },
        { "FreeWithoutDirty", { { "price", 0 } }, {}, -1, false },
        { "CorePack", { { "dirty", false }, { "pack", "Core" } }, {}, -1, true },
        { "PricedPublished", { { "dirty", false }, { "price", 5 } }, {}, -1, false },
        { "Owned", { { "owned", true } }, {}, -1, true },
        { "AssetOwned", {}, { { "owned", true } }, -1, true },
        { "MadeByTheUser", {}, { { "producer_id", 42 } }, 42, true },
        { "NoMakerNeverTheSignedOutUser", {}, {}, -1, false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree meta ("meta");
        for (const auto& p : c.meta)
            meta.setProperty (p.name, p.value, nullptr);
        juce::ValueTree asset ("asset");
        for (const auto& p : c.asset)
            asset.setProperty (p.name, p.value, nullptr);
        meta.appendChild (asset, nullptr);
        EXPECT_EQ (isPresetMetaUsable (meta, c.user), c.usable) << c.label;
    }
}

TEST (PresetAccess, AssetOwnershipIsReconciledWithTheLibraryAndVersionsDefaultToZero)
{
    StateTestProcessor processor ("OwnershipTester", false);
    auto* library = processor.getSharedData().getLibraryManager();
    EXPECT_EQ (processor.getPresetPluginVersion(), "0 0");
    EXPECT_EQ (processor.getAssetId(), -1);
    EXPECT_TRUE (processor.checkAssetOwned());

    processor.getPresetMeta().setProperty ("asset_id", 31, nullptr);
    EXPECT_EQ (processor.getAssetId(), 31);
    EXPECT_FALSE (processor.checkAssetOwned());

    library->updateSampleInfo (juce::ValueTree ("sample", { { "id", 31 }, { "owned", true } }));
    EXPECT_TRUE (processor.checkAssetOwned());
    EXPECT_TRUE ((bool) processor.getPresetMeta().getChildWithName ("asset")["owned"]);

    processor.getPresetMeta().getChildWithName ("asset").setProperty ("id", 32, nullptr);
    library->updateSampleInfo (juce::ValueTree ("sample", { { "id", 32 } }));
    EXPECT_TRUE (processor.checkAssetOwned());
    EXPECT_TRUE (library->isSampleOwned (32));
}

TEST_F (WebAnswers, UnloadingWithTheUsageSessionInFlightToASlowServiceIsPrompt)
{
    // The session post a processor sends when its editor first opens, in flight to a service
    // that trickles its answer, stalls after the headers or never answers: the processor is
    // deleted (a host closing the plug-in) well inside the post. The network layer noticed the
    // cancelled post only when the wait it was in ran out (1.1 s for a stalled answer).
    // The bound stays below that wait, the product's own: it took 20-100 ms here, and a loaded
    // machine stretches that far less than tenfold.
    const struct { const char* name; std::function<void (StandInService::Answer&)> shape; } cases[] = {
        { "300 bytes a second", [] (auto& a) { a.bytesPerSecond = 300; } },
        { "a stall after the headers", [] (auto& a) { a.hangAfterHeaders = true; } },
        { "no answer", [] (auto& a) { a.hang = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandInService::Answer slow;
        slow.body = juce::String::repeatedString ("x", 6000);
        c.shape (slow);
        service.setAnswer ("api/usage/start_session/", slow);
        service.clearLog();
        ApiAdaptorProbe::forgetCallsMadeOncePerProcess();
        processor->startUsageSession();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! service.requestsTo ("api/usage/start_session/").empty(); }, 60000));
        juce::Thread::sleep (150);  // inside the post

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        const auto unloadMs = juce::Time::getMillisecondCounterHiRes() - started;
        std::printf ("processor unloaded in %.1f ms with its session post in flight to %s\n", unloadMs, c.name);
        EXPECT_LT (unloadMs, 1000.0) << "the unload waited for the network layer's own wait to run out";

        service.releaseHangs();
        processor = std::make_unique<AnswerProcessor>();
        processor->getSharedData().startJobs();  // as a host that prepares it: the library is read
        processor->setAsMasterProcessor (true);
        ASSERT_TRUE (processor->waitUntilLoaded());
    }
}
