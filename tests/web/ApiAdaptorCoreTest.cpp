#include "WebTestFixture.h"
#include "support/LargeAnswer.h"
#include "support/LogCapture.h"

#include "framework/HandedOffWork.h"

#include <thread>

namespace
{
using testsupport::pumpUntil;

// An answer the service withholds until releaseHangs(), used to park the worker inside a request.
StandInService::Answer hanging()
{
    StandInService::Answer answer;
    answer.hang = true;
    return answer;
}

// Compares addresses with their parameters, so answers to one path with different ids are counted
// apart. It works on the copy from copyResponses(), which drops expired answers first when more
// than nine are stored.
int countStored (API_Adaptor& client, const juce::String& addressWithParameters)
{
    int n = 0;
    for (auto& r : client.copyResponses())
        n += r.url.toString (true) == addressWithParameters ? 1 : 0;
    return n;
}

using ClientCore = WebServiceTest;

TEST_F (ClientCore, QueuedDuplicatesAreSentOnceAndOtherFieldsAreSentAgain)
{
    // The worker must be parked before the pack requests are added. If it were free it could send
    // the first packA before the second arrived, and there would be no queued duplicate left to
    // merge.
    service.setAnswer ("busy/", hanging());
    client->addRequest (at ("busy/"), API_Adaptor::post, {});
    ASSERT_TRUE (service.waitForRequests (1, "busy/"));

    const auto packA = at ("presets/get_pack/").withParameter ("id", "1");
    const auto packB = at ("presets/get_pack/").withParameter ("id", "2");
    client->addRequest (packA, API_Adaptor::post, {});
    client->addRequest (packA, API_Adaptor::post, {});
    client->addRequest (packB, API_Adaptor::post, {});
    // The request in flight is not counted: A, A and B leave A and B in the queue.
    EXPECT_EQ (client->getNumQueuedRequests(), 2);

    service.releaseHangs();
    ASSERT_TRUE (awaitIdle (*client));
    const auto sent = service.requestsTo ("presets/get_pack/");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].field ("id"), "1");  // oldest first
    EXPECT_EQ (sent[1].field ("id"), "2");

    // Each request keeps its own answer, although both went to one path.
    ASSERT_TRUE (pumpUntil ([&] { return countStored (*client, packB.toString (true)) == 1; }));
    EXPECT_EQ (countStored (*client, packA.toString (true)), 1);
    // The 5 belongs to the answer the fixture already has in place for this path, not to the ids 1
    // and 2 that were asked for.
    EXPECT_EQ ((int) client->getLastResponse().tree["id"], 5);
}

TEST_F (ClientCore, ALongPostIsFlaggedWhileItRunsAndKindTwoIsSkipped)
{
    service.setAnswer ("presets/upload_preset/", hanging());
    // Queued ahead of the long post, so if this kind were sent the service would have seen it
    // first and the total at the end would be 2.
    client->addRequest (at ("presets/get_pack/").withParameter ("id", "2"), 2, {});
    client->addRequest (at ("presets/upload_preset/"), API_Adaptor::longPost, {});
    ASSERT_TRUE (service.waitForRequests (1, "presets/upload_preset/"));
    // No race here: the service already has the request and is holding its answer, so the post
    // cannot have finished.
    EXPECT_TRUE (client->longPostRunning.load());

    service.releaseHangs();
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_FALSE (client->longPostRunning.load());
    EXPECT_EQ (service.requests().size(), 1u);
}

TEST_F (ClientCore, ListenersHearEveryAnswerByChangeMessage)
{
    // JUCE delivers change messages later, on the message thread, and may merge several into one.
    // A plain int is therefore enough, the loop has to be pumped, and the test asks for more than
    // 0 calls instead of an exact number.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } counter;
    client->addChangeListener (&counter);

    client->request (at ("presets/get_preset/").withParameter ("preset_id", "7"), false);
    EXPECT_TRUE (pumpUntil ([&] { return counter.calls > 0; }));
    EXPECT_EQ (client->getLastResponse().tree["name"].toString(), "Deep Cut");
    // The counter is a local and the client outlives it, so it has to be taken off the list before
    // the test body ends.
    client->removeChangeListener (&counter);
}

TEST_F (ClientCore, ARepeatedRequestReplacesItsOwnOlderAnswer)
{
    const auto url = at ("presets/get_pack/").withParameter ("id", "1");
    // Stored directly, with no service involved. Address and parameters are the same both times,
    // so the second call replaces the first and one entry with v = 2 remains.
    client->storeResponse (url, R"({"v": 1})");
    client->storeResponse (url, R"({"v": 2})");
    const auto stored = client->copyResponses();
    ASSERT_EQ (stored.size(), 1);
    EXPECT_EQ ((int) stored[0].tree["v"], 2);

    client->removeResponse (stored[0]);
    EXPECT_TRUE (client->copyResponses().isEmpty());
}

TEST_F (ClientCore, SynchronousRequestReturnsItsOwnAnswerAndLeavesItInTheStore)
{
    const auto own = at ("presets/get_preset/").withParameter ("preset_id", "7");
    const auto other = at ("presets/get_preset/").withParameter ("preset_id", "8");

    // Another thread stores an answer right after ours: the call must still return its own.
    bool injected = false;
    // The hook runs inside request(), between storing the answer and returning it. A request()
    // that simply returned the newest stored answer would hand back "Someone Else".
    client->onResponse = [&]
    {
        // The flag is set before storeResponse is called, so if that call triggers the hook again
        // the nested run does nothing and there is no recursion.
        if (! std::exchange (injected, true))
            client->storeResponse (other, R"({"name": "Someone Else"})");
    };

    const auto answer = client->request (own, true);
    // The hook refers to locals of this test, so it is cleared before they go away.
    client->onResponse = nullptr;

    EXPECT_EQ (answer.url.toString (true), own.toString (true));
    EXPECT_EQ (answer.status, 200);
    EXPECT_EQ (answer.tree["name"].toString(), "Deep Cut");
    EXPECT_EQ (countStored (*client, own.toString (true)), 1);
    EXPECT_EQ (countStored (*client, other.toString (true)), 1);
}

TEST_F (ClientCore, AnswersExpireAfterFiveSeconds)
{
    // Ten entries, one more than the nine up to which copying leaves the store alone.
    for (int i = 0; i < 10; ++i)
        client->storeResponse (at ("presets/get_pack/").withParameter ("id", juce::String (i)), "{}");

    {
        // Back-dating the entries replaces a real wait of several seconds. Id 0 is now 1 s past
        // the lifetime and id 1 is 1 s short of it, so exactly one of the ten must go. The lock is
        // needed because other threads use the same array.
        const juce::ScopedLock sl (client->responses.getLock());
        client->responses.getReference (0).time -= API_Adaptor::responseLifetimeMs + 1000;
        client->responses.getReference (1).time -= API_Adaptor::responseLifetimeMs - 1000;
    }

    // More than nine stored: copying applies the expiry first.
    const auto copy = client->copyResponses();
    ASSERT_EQ (copy.size(), 9);
    // Id 0 was removed and the others kept their order, so id 1 has moved to the front.
    EXPECT_EQ (copy[0].url.getParameterValues()[0], "1");

    {
        const juce::ScopedLock sl (client->responses.getLock());
        // Id 1 was 1 s short of the lifetime; 2 s more puts it 1 s past.
        client->responses.getReference (0).time -= 2000;
    }
    EXPECT_EQ (client->copyResponses().size(), 9);  // nine or fewer: copied as they are
    client->serviceQueue();                          // what the timer does
    EXPECT_EQ (client->copyResponses().size(), 8);
}

// One answer from the service, as status and body, with what the client must keep of it.
struct ErrorCase
{
    const char* name;
    int status;
    const char* body;
    int storedStatus;
    // Empty when the status is an error, even if the body was valid JSON.
    const char* storedText;
    // Number of top-level values read from the body; 0 when nothing was taken from it.
    int treeProperties;
};

class ClientErrors : public WebServiceTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P (ClientErrors, AreNeverTakenForAnAnswer)
{
    const auto& c = GetParam();
    service.setJson ("presets/get_preset/", c.body, c.status);

    const auto answer = client->request (at ("presets/get_preset/"), true);
    EXPECT_EQ (answer.status, c.storedStatus);
    EXPECT_EQ (answer.text, juce::String (c.storedText));
    // The tree keeps its type even with nothing in it, so a caller can read from it without first
    // checking that it is valid.
    EXPECT_EQ (answer.tree.getType().toString(), "response");
    EXPECT_EQ (answer.tree.getNumProperties(), c.treeProperties);
    EXPECT_EQ (client->getLastResponse().text, answer.text);
}

// The 404 body would pass for a real preset, which is why text and tree are both emptied. With
// status 200 the text stays as sent: HTML gives an empty tree, and an error message gives a tree
// with that one property.
INSTANTIATE_TEST_SUITE_P (Statuses, ClientErrors, ::testing::Values (
    ErrorCase { "notFound", 404, R"({"name": "Deep Cut"})", 404, "", 0 },
    ErrorCase { "serverError", 500, R"({"balance": 3})", 500, "", 0 },
    ErrorCase { "notJson", 200, "<html>oops</html>", 200, "<html>oops</html>", 0 },
    ErrorCase { "errorMessage", 200, R"({"error_message": "No such preset"})", 200, R"({"error_message": "No such preset"})", 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ClientCore, ABodyBeginningWithFileIsNotStored)
{
    client->storeResponse (at ("presets/get_pack/"), "file:///etc/passwd");
    EXPECT_TRUE (client->copyResponses().isEmpty());
}

TEST_F (ClientCore, WithoutABaseAddressNothingIsSent)
{
    // The base address is static, so this affects all clients in the process, not just this one.
    API_Adaptor::setServiceBaseUrl ({});

    EXPECT_EQ (client->request (API_Adaptor::endpoint ("presets/get_preset/"), true).text, "");
    client->requestPresetPack (5);
    client->searchPresets ({});
    EXPECT_EQ (API_Adaptor::login ("ann@example.com", "secret").getNumProperties(), 0);
    EXPECT_FALSE (client->purchasePresetPack (5));
    client->uploadProfileImage ({});

    // An empty queue shows that the calls were dropped when made, not kept to be sent once an
    // address is set.
    EXPECT_EQ (client->getNumQueuedRequests(), 0);
    EXPECT_TRUE (service.requests().empty());
    EXPECT_TRUE (notifications().contains ("connection error"));
    EXPECT_TRUE (notifications().contains ("Purchase Failed!"));
}

TEST_F (ClientCore, BaseAddressMustBeHttpsUnlessLoopback)
{
    struct Case { const char* base; bool accepted; };
    // An accepted address is stored with exactly one slash at its end, so ".../api" becomes
    // ".../api/", while an empty one stays empty and does not become "/". Plain http passes for
    // the numeric loopback address but not for the name localhost.
    for (auto c : { Case { "https://store.example.com/api", true },
                    Case { "http://127.0.0.1:9/", true },
                    Case { "http://localhost:9/", false },
                    Case { "http://store.example.com/api/", false },
                    Case { "ftp://store.example.com/", false },
                    Case { "file:///tmp/", false },
                    Case { "", true } })
    {
        // Each case starts from a known good address, so a refusal can be seen to leave the
        // previous one in force.
        API_Adaptor::setServiceBaseUrl (service.baseUrl());
        EXPECT_EQ (API_Adaptor::setServiceBaseUrl (c.base), c.accepted) << c.base;
        EXPECT_EQ (API_Adaptor::getServiceBaseUrl(), c.accepted ? (c.base[0] == 0 ? juce::String() : juce::String (c.base).trimCharactersAtEnd ("/") + "/")
                                                                : service.baseUrl()) << c.base;
    }
}

TEST_F (ClientCore, AServiceThatNeverAnswersTimesOut)
{
    service.setAnswer ("clip/get_audio_info/", hanging());
    const auto tree = client->getClipInfoByFileName ("loop.wav", true, {});  // 3 s time-out
    EXPECT_EQ (tree.getNumProperties(), 0);
    // Status 0 means that no HTTP answer came at all, unlike the 404 and 500 of the error cases.
    EXPECT_EQ (client->getLastResponse().status, 0);
}

TEST_F (ClientCore, ShutdownAbortsTheRequestInFlight)
{
    // A long post would wait 150 s for a service that never answers; shutdown must not.
    service.setAnswer ("presets/upload_preset/", hanging());
    client->addRequest (at ("presets/upload_preset/"), API_Adaptor::longPost, {});
    // Waits behind the long post; shutdown has to drop it, not send it on the way out.
    client->requestPresetPack (2);
    ASSERT_TRUE (service.waitForRequests (1, "presets/upload_preset/"));

    std::atomic<bool> destroyed { false };
    // Destruction runs on its own thread so that this one can keep the message loop turning and
    // measure the wait. The limit of 60 s lies well below the 150 s of a long post, so a request
    // that was waited out shows up as a failure.
    std::thread destroyer ([&] { client.reset(); destroyed = true; });
    const bool returned = pumpUntil ([&] { return destroyed.load(); }, 60000);
    destroyer.join();

    EXPECT_TRUE (returned) << "the worker was not aborted";
    EXPECT_TRUE (service.requestsTo ("presets/get_pack/").empty());
}

TEST_F (ClientCore, AStoppedWorkerAbandonsTheRequestInFlightKeepsTheQueueAndIsNeverKilled)
{
    LogCapture log;
    service.setAnswer ("presets/get_pack/", hanging());
    client->requestPresetPack (1);
    client->requestPresetPack (2);
    ASSERT_TRUE (service.waitForRequests (1, "presets/get_pack/"));  // the worker waits for the silent service

    client->stopWorker();
    EXPECT_FALSE (client->isThreadRunning());
    // JUCE logs a message when a thread does not end in time and is killed, so a count of 0 means
    // the worker ended by itself.
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
    EXPECT_EQ (client->copyResponses().size(), 0);   // the abandoned request is no answer
    // Pack 1 was in flight and is given up; only pack 2 is left.
    EXPECT_EQ (client->getNumQueuedRequests(), 1);   // what was not begun is kept

    // Nothing is lost: the worker starts again for what is queued.
    service.setJson ("presets/get_pack/", R"({"id": 2})");
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_EQ (service.requestsTo ("presets/get_pack/").back().field ("id"), "2");
    service.releaseHangs();
}

TEST_F (ClientCore, AnAnswerStillBeingReadWhenTheWorkerIsStoppedIsDroppedWhole)
{
    // The largest answer takes the worker a good part of a second to read and convert: stopped
    // once the service has sent it, the worker ends there and stores nothing of it.
    LogCapture log;
    service.setJson ("presets/search_presets/", testsupport::largestSearchAnswer());
    // Atomic because the hook may run on the worker's thread.
    std::atomic<int> announced { 0 };
    client->onResponse = [&announced] { ++announced; };
    client->addRequest (at ("presets/search_presets/"), API_Adaptor::post, {});
    const auto hangGuard = juce::Time::getMillisecondCounter() + 120000;
    // Spins instead of pumping messages, so that the stop follows as closely as possible on the
    // last byte sent, while the worker is still busy with the answer. The guard ends the loop
    // after 120 s.
    while (service.answersSentTo ("presets/search_presets/") == 0 && juce::Time::getMillisecondCounter() < hangGuard)
        juce::Thread::yield();
    ASSERT_EQ (service.answersSentTo ("presets/search_presets/"), 1);

    client->stopWorker();
    EXPECT_FALSE (client->isThreadRunning());
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
    EXPECT_EQ (client->copyResponses().size(), 0);
    EXPECT_EQ (announced.load(), 0);
    // Lets work handed to other threads finish here, so it does not run on into the next test.
    HandedOffWork::waitUntilDone();
}

TEST_F (ClientCore, AnAbandonedRequestsAnswerIsDropped)
{
    StandInService::Answer slow;
    slow.body = R"({"late": true})";
    slow.delayMs = 300;
    service.setAnswer ("presets/get_pack/", slow);

    client->requestPresetPack (1);
    ASSERT_TRUE (service.waitForRequests (1, "presets/get_pack/"));
    // Asking for a download makes the client give up the look-up in flight. Its body, due 300 ms
    // after the request, must not turn up beside the download's answer.
    ASSERT_TRUE (client->downloadUrlToCache (service.baseUrl() + "media/pics/face.png"));
    ASSERT_TRUE (awaitIdle (*client));

    const auto stored = client->copyResponses();
    ASSERT_EQ (stored.size(), 1);
    EXPECT_TRUE (stored[0].url.toString (false).startsWith ("file"));
}
} // namespace
