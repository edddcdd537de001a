#include "HangGuard.h"
#include "WebTestFixture.h"

#include <iostream>

/*  The calls a user's action starts (purchases, the profile picture, the user's details, clip
    look-ups) hand their request to the client's worker and return at once, however slowly
    the service answers or whether it answers at all; the outcome arrives later, and a client
    destroyed with one in flight is gone within a bounded time. */

namespace
{
struct BackgroundCase
{
    const char* name;
    const char* path;
    std::function<void (API_Adaptor&, const juce::File& picture)> start;
    const char* note;  // what the user is shown once the answer is in; "" = nothing, only the stored answer
};

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

class BackgroundCalls : public WebServiceTest, public ::testing::WithParamInterface<BackgroundCase>
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        picture = folder.get().getChildFile ("me.jpeg");
        picture.replaceWithText ("jpeg bytes");
    }

    /** Starts the case's call on the message thread and returns how long that took. */
    double start()
    {
        const auto begun = juce::Time::getMillisecondCounterHiRes();
        GetParam().start (*client, picture);
        return millisecondsSince (begun);
    }

    bool answerStored()
    {
        const auto address = API_Adaptor::endpoint (GetParam().path).toString (false);
        for (const auto& r : client->copyResponses())
            if (r.url.toString (false) == address && r.status == 200)
                return true;
        return false;
    }

    bool outcomeArrived()
    {
        const juce::String note (GetParam().note);
        return note.isEmpty() ? answerStored() : notifications().contains (note);
    }

    testsupport::ScopedTempFolder folder;
    juce::File picture;
};

TEST_P (BackgroundCalls, StartReturnsAtOnceAndTheOutcomeArrivesWhileTheLoopRuns)
{
    // The service holds its answer until the test lets it go: a start, or a turn of the
    // message loop, that waited for it would still be waiting.
    StandInService::Answer held = service.answerFor (GetParam().path);
    held.held = true;
    service.setAnswer (GetParam().path, held);

    const auto startMs = start();
    EXPECT_LT (startMs, testsupport::hangGuardMs);
    ASSERT_TRUE (service.waitForRequests (1, GetParam().path));
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.answersSentTo (GetParam().path), 0) << "start or the message loop waited for the answer";
    EXPECT_FALSE (outcomeArrived());

    service.letHeldAnswersGo();
    double longestStallMs = 0.0;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([this] { return outcomeArrived(); }, 60000, longestStallMs))
        << notifications().joinIntoString ("|");
    std::cout << "[ measured ] " << GetParam().name << ": start " << startMs << " ms, longest message-loop stall "
              << longestStallMs << " ms once the held answer went" << std::endl;
}

TEST_P (BackgroundCalls, DestroyingTheClientWhileTheServiceIsSilentIsBounded)
{
    StandInService::Answer silent;
    silent.hang = true;
    service.setAnswer (GetParam().path, silent);

    // The service never answers: a start that waited for it would return only once the client
    // gave the call up, and a destruction that waited the call out would last at least as long.
    const auto startMs = start();
    EXPECT_LT (startMs, testsupport::hangGuardMs);
    EXPECT_TRUE (client->hasUnfinishedWork()) << "start returned only once its call was over";
    ASSERT_TRUE (service.waitForRequests (1, GetParam().path));

    const auto begun = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    const auto shutdownMs = millisecondsSince (begun);
    EXPECT_LT (shutdownMs, testsupport::silentServiceGiveUpMs) << "the destruction waited the call out";
    std::cout << "[ measured ] " << GetParam().name << ": start " << startMs << " ms against a silent service, "
              << "client destroyed in " << shutdownMs << " ms" << std::endl;

    // A call cut off by the shutdown reports nothing: it did not fail, the program ended.
    testsupport::pumpMessages (100);
    EXPECT_TRUE (notifications().isEmpty()) << notifications().joinIntoString ("|");
    service.releaseHangs();
}

INSTANTIATE_TEST_SUITE_P (Calls, BackgroundCalls, ::testing::Values (
    BackgroundCase { "presetPurchase", "presets/purchase/", [] (API_Adaptor& a, auto&) { a.purchasePreset (7); }, "Purchase Complete!" },
    BackgroundCase { "packPurchase", "presets/purchase_pack/", [] (API_Adaptor& a, auto&) { a.purchasePresetPack (5); }, "Purchase Complete!" },
    BackgroundCase { "clipPurchase", "clip/purchase/", [] (API_Adaptor& a, auto&) { a.purchaseClip (12); }, "" },
    BackgroundCase { "profileUpload", "registration/upload_profile_image/",
                     [] (API_Adaptor& a, const juce::File& f) { a.uploadProfileImage (f.getFullPathName()); }, "Profile Updated" },
    BackgroundCase { "userInfo", "registration/set_user_info/",
                     [] (API_Adaptor& a, auto&) { a.setUserInfo (juce::ValueTree ("userInfo", { { "name", "Ann" } })); }, "" },
    BackgroundCase { "clipLookupById", "clip/get_audio_info/", [] (API_Adaptor& a, auto&) { a.requestClipInfo (12, false, false); }, "" },
    BackgroundCase { "clipLookupByFileName", "clip/get_audio_info/",
                     [] (API_Adaptor& a, auto&) { a.getClipInfoByFileName ("loop.wav", false, {}); }, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
using QueuedUserActions = WebServiceTest;

TEST_F (QueuedUserActions, ANewSearchKeepsPurchasesAndUploadsItQueuedBehind)
{
    // The worker is held by a slow look-up; what the user asked for waits behind it.
    StandInService::Answer slow = service.answerFor ("presets/get_pack/");
    slow.delayMs = 800;
    service.setAnswer ("presets/get_pack/", slow);
    client->requestPresetPack (2);
    ASSERT_TRUE (service.waitForRequests (1, "presets/get_pack/"));

    testsupport::ScopedTempFolder folder;
    const auto picture = folder.get().getChildFile ("me.jpeg");
    picture.replaceWithText ("jpeg bytes");
    client->purchasePreset (7);
    client->uploadProfileImage (picture.getFullPathName());
    client->requestPresetsInPack (3);
    client->search (SearchQuery(), true);  // drops the look-ups queued before it

    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_EQ (service.requestsTo ("presets/purchase/").size(), 1u);
    EXPECT_EQ (service.requestsTo ("registration/upload_profile_image/").size(), 1u);
    EXPECT_TRUE (service.requestsTo ("presets/get_presets/").empty());
    EXPECT_TRUE (notifications().contains ("Purchase Complete!"));
    EXPECT_TRUE (notifications().contains ("Profile Updated"));
}

TEST_F (QueuedUserActions, AClientLetGoOfMidRequestIsNeverWaitedFor)
{
    StandInService::Answer silent;
    silent.hang = true;
    service.setAnswer ("registration/get_user_info/", silent);
    client->getUserInfoById (42, false);
    ASSERT_TRUE (service.waitForRequests (1, "registration/get_user_info/"));
    testsupport::pumpMessages (300);  // well into the wait

    struct Heard : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } heard;
    client->addChangeListener (&heard);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    API_Adaptor::dispose (client.release());
    API_Adaptor::dispose (new API_Adaptor());  // an idle one goes at once
    const auto disposeMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (disposeMs, testsupport::hangGuardMs);  // its look-up hangs until the end of the test
    std::cout << "[ measured ] a client with a look-up in flight let go of in " << disposeMs << " ms" << std::endl;

    // It winds down on its own: nobody hears from it again.
    testsupport::pumpMessages (1500);
    EXPECT_EQ (heard.count, 0);
    EXPECT_TRUE (notifications().isEmpty());
    service.releaseHangs();
}
