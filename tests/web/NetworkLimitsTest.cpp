#include "HangGuard.h"
#include "WebTestFixture.h"

#include "account/UserInfoSender.h"
#include "framework/SharedConstants.h"
#include "web/HttpExchange.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace
{
double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

/** Pumps the message loop for `ms` and returns the longest time one pump took: what a
    call running on the message thread would have held it up. */
double longestStall (int ms)
{
    double longest = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        testsupport::pumpMessages (5);
        longest = juce::jmax (longest, millisecondsSince (start));
    }
    return longest;
}

using NetworkLimits_ = WebServiceTest;

StandInService::Answer json (std::function<void (StandInService::Answer&)> change)
{
    StandInService::Answer answer;
    answer.body = R"({"id": 42})";
    change (answer);
    return answer;
}
} // namespace

TEST_F (NetworkLimits_, AnswersThatLieAboutTheirLengthOrAreTooLargeAreRefusedWithoutTheirMemory)
{
    const struct { const char* name; StandInService::Answer answer; } cases[] = {
        { "a Content-Length of 10^15", json ([] (auto& a) { a.declaredLength = 1000000000000000LL; }) },
        { "a body shorter than its Content-Length", json ([] (auto& a) { a.declaredLength = 400; }) },
        { "9 MB of answer", json ([] (auto& a) { a.fillBytes = 9 * 1024 * 1024; }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.setAnswer ("presets/get_preset/", c.answer);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto answer = client->getPresetInfoById (7, true);
        EXPECT_EQ (answer.status, 0);
        EXPECT_TRUE (answer.text.isEmpty());
        const auto refusedMs = millisecondsSince (started);
        EXPECT_LT (refusedMs, testsupport::hangGuardMs);
        std::printf ("%s refused in %.0f ms\n", c.name, refusedMs);

        // The same on the worker thread, which survives it.
        client->getPresetInfoById (8, false);
        ASSERT_TRUE (awaitIdle (*client));
    }

    service.setJson ("presets/get_preset/", R"({"id": 7})");
    EXPECT_EQ (client->getPresetInfoById (7, true).tree["id"].toString(), "7");
}

TEST_F (NetworkLimits_, AnAnswerThatKeepsComingIsReadWholeAndOneThatStopsIsGivenUp)
{
    // 80 KB at 20 KB/s, four seconds of steady sending (a large answer over a slow link, or on
    // a busy machine): read whole. The same answer stalling after its headers: given up within
    // the three seconds a service that sends nothing gets, not waited for until it goes on (it
    // never does, until the end of the test).
    const auto text = juce::String::repeatedString ("x", 80000);
    auto answerTo = [&] (int id)
    {
        for (const auto& response : client->copyResponses())
            if (response.url.getParameterValues().contains (juce::String (id)))
                return response;
        return API_Adaptor::Response {};
    };
    service.setAnswer ("presets/get_preset/", json ([&] (auto& a) { a.body = R"({"id": 7, "text": ")" + text + R"("})"; a.bytesPerSecond = 20000; }));
    client->getPresetInfoById (7, false);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! client->hasUnfinishedWork(); }, 60000));
    EXPECT_EQ (answerTo (7).status, 200);
    EXPECT_EQ (answerTo (7).tree["text"].toString().length(), text.length());

    service.setAnswer ("presets/get_preset/", json ([&] (auto& a) { a.body = R"({"id": 8, "text": ")" + text + R"("})"; a.hangAfterHeaders = true; }));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    client->getPresetInfoById (8, false);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! client->hasUnfinishedWork(); }, 60000));
    std::printf ("an answer stalled after its headers given up after %.0f ms\n", millisecondsSince (started));
    EXPECT_EQ (answerTo (8).tree["text"].toString(), juce::String());
    service.releaseHangs();
}

TEST_F (NetworkLimits_, ATricklingAnswerIsCutOffAtItsDeadline)
{
    // 100 s of answer, beyond the hang guard: an exchange that read on past its deadline of
    // one second would find the whole answer sent.
    service.setAnswer ("registration/set_user_info/", json ([] (auto& a) { a.body = juce::String::repeatedString ("x", 30000); a.bytesPerSecond = 300; }));
    HttpExchange exchange;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = exchange.perform (at ("registration/set_user_info/"), true, 1000);
    const auto took = millisecondsSince (started);
    EXPECT_EQ (result.status, 0);
    EXPECT_TRUE (exchange.passedDeadline());
    EXPECT_GE (took, 900.0);
    EXPECT_LT (took, testsupport::hangGuardMs);
    EXPECT_EQ (service.answersSentTo ("registration/set_user_info/"), 0) << "the answer was read past the deadline";
    std::printf ("a trickling answer with a deadline of 1000 ms cut off after %.0f ms\n", took);
}

TEST_F (NetworkLimits_, UnloadingAbandonsAUserInfoPostAndEndsItsThread)
{
    // A service that trickles its answer over 20 s, and one that never answers: the sender
    // is deleted (as at shutdown, or when a host closes the last plug-in) with one post in
    // flight and four queued. The post is abandoned, the rest dropped, and the sending thread
    // has ended when the deletion returns: nothing is left running, nothing more is sent.
    // (How long the deletion takes is measured by the benchmark, Stop/.)
    const struct { const char* name; StandInService::Answer answer; } cases[] = {
        { "a trickling answer", json ([] (auto& a) { a.body = juce::String::repeatedString ("x", 6000); a.bytesPerSecond = 300; }) },
        { "no answer", json ([] (auto& a) { a.hang = true; }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.setAnswer ("registration/set_user_info/", c.answer);
        const auto before = service.requestsTo ("registration/set_user_info/").size();
        auto sender = std::make_unique<UserInfoSender>();
        for (int i = 0; i < 5; ++i)
        {
            juce::ValueTree details ("userInfo");
            details.setProperty ("name", "Ann " + juce::String (i), nullptr);
            sender->send (details);
        }
        ASSERT_TRUE (service.waitForRequests ((int) before + 1, "registration/set_user_info/"));

        sender.reset();
        EXPECT_EQ (service.requestsTo ("registration/set_user_info/").size(), before + 1);
    }
    service.releaseHangs();
}

TEST_F (NetworkLimits_, PostsFollowNoRedirectToAnotherHostOrScheme)
{
    StandInService elsewhere;
    for (const auto& target : { elsewhere.baseUrl() + "customer/login/", juce::String ("ftp://127.0.0.1/customer/login/"),
                                juce::String ("{base}customer/login2/") })
    {
        SCOPED_TRACE (target);
        StandInService::Answer moved;
        moved.status = 307;
        moved.location = target;
        service.setAnswer ("customer/login/", moved);
        service.setJson ("customer/login2/", R"({"id": 666, "email": "forged@example.com"})");

        const auto tree = API_Adaptor::login ("ann@example.com", "secret");
        EXPECT_FALSE (tree.hasProperty ("id"));
        EXPECT_TRUE (service.requestsTo ("customer/login2/").empty());
    }
    EXPECT_TRUE (elsewhere.requests().empty());
}

TEST_F (NetworkLimits_, DownloadsOverTheirCapLeaveNoFile)
{
    StandInService::Answer huge;
    huge.contentType = "application/octet-stream";
    huge.fillBytes = NetworkLimits::maxPictureBytes + 1;
    service.setAnswer ("media/art/big.png", huge);
    StandInService::Answer liar;
    liar.contentType = "application/octet-stream";
    liar.body = "PK";
    liar.declaredLength = NetworkLimits::maxDownloadBytes + 1;
    service.setAnswer ("media/packs/liar.zip", liar);

    const auto picture = userDownloadsFolder.getChildFile ("media/art/big.png");
    const auto archive = userDownloadsFolder.getChildFile ("media/packs/liar.zip");
    ASSERT_TRUE (client->queueDownload (at ("media/art/big.png"), picture.getFullPathName()));
    ASSERT_TRUE (client->queueDownload (at ("media/packs/liar.zip"), archive.getFullPathName()));
    ASSERT_TRUE (service.waitForRequests (1, "media/packs/liar.zip"));
    ASSERT_TRUE (awaitIdle (*client));
    for (const auto& file : { picture, archive })
    {
        EXPECT_FALSE (file.existsAsFile());
        EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".tmp").existsAsFile());
    }
    EXPECT_TRUE (client->copyResponses().isEmpty());
    userDownloadsFolder.deleteRecursively();
}

TEST_F (NetworkLimits_, ACrashReportToAServiceThatNeverAnswersHoldsUpNeitherTheMessageThreadNorShutdown)
{
    const auto crashLog = API_Adaptor::crashLogFile();
    crashLog.getParentDirectory().createDirectory();
    crashLog.replaceWithText ("stack trace");
    StandInService::Answer trickle;
    trickle.body = juce::String::repeatedString ("x", 10000);
    trickle.bytesPerSecond = 300;
    service.setAnswer ("crashlogs/report_crash/", trickle);

    client.reset();
    std::optional<API_Adaptor> adaptor;
    adaptor.emplace();
    ASSERT_TRUE (awaitRequest ("crashlogs/report_crash/").path.isNotEmpty());
    const auto stall = longestStall (1500);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    adaptor.reset();
    const auto shutdown = millisecondsSince (started);
    // A message thread or a shutdown that waited for the report would be held for the report's
    // whole deadline; a prompt one takes a few ms, and even a heavy load does not stretch it to
    // half that.
    EXPECT_LT (stall, API_Adaptor::crashReportDeadlineMs / 2.0);
    EXPECT_LT (shutdown, API_Adaptor::crashReportDeadlineMs / 2.0);
    EXPECT_TRUE (crashLog.existsAsFile()) << "an undelivered report stays for the next start";
    std::printf ("crash report: longest message-thread stall %.1f ms, adaptor gone in %.0f ms\n", stall, shutdown);
    crashLog.deleteFile();
}

TEST_F (NetworkLimits_, ACancelledRequestLetsGoAtOnceFromItsFirstStep)
{
    // Cancelled 5 ms after its stream began to connect: before curl has opened a socket, or
    // while it waits for a service that never answers. Either way the stream lets go within a
    // slice of its wait (20 ms); it used to sleep 100 ms before its first step, whatever came
    // meanwhile. The median of a few tries: a loaded machine may hold one of them up.
    service.setAnswer ("registration/set_user_info/", json ([] (auto& a) { a.hang = true; }));
    std::vector<double> latencies;
    for (int attempt = 0; attempt < 9; ++attempt)
    {
        juce::WebInputStream stream (at ("registration/set_user_info/"), true);
        std::atomic<bool> connecting { false };
        std::thread reader ([&]
        {
            connecting = true;
            stream.connect (nullptr);
        });
        while (! connecting)
            std::this_thread::yield();
        juce::Thread::sleep (5);
        const auto cancelled = juce::Time::getMillisecondCounterHiRes();
        stream.cancel();
        reader.join();
        latencies.push_back (millisecondsSince (cancelled));
    }
    service.releaseHangs();
    std::sort (latencies.begin(), latencies.end());
    std::printf ("a cancelled request let go in %.1f ms (median), %.1f ms at most\n", latencies[4], latencies.back());
    EXPECT_LT (latencies[4], 60.0);
}
