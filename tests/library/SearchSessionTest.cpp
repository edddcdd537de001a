#include "LibraryTestFixture.h"

#include "framework/MySharedData.h"
#include "library/SearchSession.h"
#include "support/TargetProcessor.h"
#include "web/JsonToJuceReader.h"
#include "support/LargeAnswer.h"
#include "support/HangGuard.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <iostream>

/** A search page's session over a fresh library and the stand-in service, with a processor
    named "Plugin". The page's own searches are off unless a test switches them on. */
class SearchSessionTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        processor = std::make_unique<testsupport::TargetProcessor> ("target", 0.0f, 1.0f, 0.5f);
        API_Adaptor::setUserData (user);  // the processor handed the client its own user tree
        session = std::make_unique<SearchSession> (processor.get(), startLibrary());
        session->query().local = false;
        session->query().online = false;
    }

    void TearDown() override
    {
        session.reset();
        processor.reset();
        userSettingsFolder.deleteRecursively();  // the shared data wrote its user and settings files
        LibraryTest::TearDown();
    }

    static juce::ValueTree answer (const juce::String& json) { return JsonToJuceReader::toTree (json, "response"); }

    juce::ValueTree pack (const juce::String& name)
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        return session->results.getChildWithName ("packs").getChildWithProperty ("name", name);
    }

    int countIn (const juce::String& packName)
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        return pack (packName).getChildWithName ("presets").getNumChildren();
    }

    juce::StringArray packNames()
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        juce::StringArray names;
        for (const auto& p : session->results.getChildWithName ("packs"))
            names.add (p["name"].toString());
        return names;
    }

    /** A local preset entry of the processor's list, as its searcher makes them. */
    void addLocalPreset (const juce::String& name, const juce::String& packName, const juce::String& tags = {})
    {
        auto list = library->getPresetsTree ("Plugin");
        juce::ValueTree entry ("preset", { { "name", name }, { "pack", packName } });
        if (tags.isNotEmpty())
            entry.setProperty ("tags", tags, nullptr);
        list.appendChild (entry, nullptr);
    }

    bool waitUntilIdle() { return testsupport::pumpUntil ([this] { return ! session->isSearching(); }, 60000); }

    std::unique_ptr<testsupport::TargetProcessor> processor;
    std::unique_ptr<SearchSession> session;
};

TEST_F (SearchSessionTest, PresetAnswersAreFiledUnderAllTheirPackAndUser)
{
    session->handleSearchReply (answer (R"({"presets": [
        {"id": 1, "name": "One", "pack": "Starter"},
        {"id": 2, "name": "Two", "pack": "Starter"},
        {"id": 3, "name": "Three"}]})"));

    EXPECT_EQ (packNames(), juce::StringArray ({ "All", "Starter", "User" }));
    EXPECT_EQ ((int) pack ("All")["id"], -1);
    EXPECT_EQ (countIn ("All"), 3);
    EXPECT_EQ (countIn ("Starter"), 2);
    EXPECT_EQ (countIn ("User"), 1);

    // Page 2 repeats preset 1 with news: it is updated in place, not added again.
    session->handleSearchReply (answer (R"({"presets": [{"id": 1, "name": "One", "pack": "Starter", "owned": true}]})"));
    EXPECT_EQ (countIn ("All"), 3);
    EXPECT_EQ (countIn ("Starter"), 2);
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    EXPECT_TRUE ((bool) pack ("Starter").getChildWithName ("presets").getChildWithProperty ("id", 1)["owned"]);
}

TEST_F (SearchSessionTest, PresetsWithoutAnIdAreMatchedByName)
{
    // Local presets (no "id") are told apart by name, not lumped together.
    session->addPresetToResults ("User", juce::ValueTree ("preset", { { "name", "Mine A" } }), false);
    session->addPresetToResults ("User", juce::ValueTree ("preset", { { "name", "Mine B" } }), false);
    EXPECT_EQ (countIn ("User"), 2);

    // The online preset of the same name in its pack takes the local entry's place.
    session->addPresetToResults ("Starter", juce::ValueTree ("preset", { { "name", "Deep Cut" } }), false);
    session->addPresetToResults ("Starter", juce::ValueTree ("preset", { { "name", "Deep Cut" }, { "id", 7 } }), true);
    EXPECT_EQ (countIn ("Starter"), 1);
    // ... and a local one arriving after the online one is not added a second time.
    session->addPresetToResults ("Starter", juce::ValueTree ("preset", { { "name", "Deep Cut" } }), false);
    EXPECT_EQ (countIn ("Starter"), 1);

    // Two online presets that share a name but not an id are both kept.
    session->addPresetToResults ("Starter", juce::ValueTree ("preset", { { "name", "Deep Cut" }, { "id", 8 } }), true);
    EXPECT_EQ (countIn ("Starter"), 2);
}

TEST_F (SearchSessionTest, PackAndClipAnswers)
{
    session->handleSearchReply (answer (R"({"packs": [{"id": 4, "pack_name": "Only Pack Name"}]})"));
    EXPECT_EQ ((int) pack ("Only Pack Name")["id"], 4);

    session->handleSearchReply (answer (R"({"clips": [{"id": 12, "title": "Loop", "pack": "Beats"}, {"id": 12, "title": "Loop", "pack": "Beats"}]})"));
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    EXPECT_EQ (session->results["searchtype"].toString(), "clips");
    EXPECT_FALSE (pack ("All").hasProperty ("id"));
    EXPECT_EQ (countIn ("Beats"), 1);
    EXPECT_EQ (countIn ("All"), 1);
}

TEST_F (SearchSessionTest, PaginationFetchesTheFirstThreePagesByItself)
{
    struct Case { int page, pages, expectedPage; };
    for (const auto c : { Case { 1, 5, 2 }, Case { 2, 5, 3 }, Case { 3, 5, 3 }, Case { 2, 2, 2 } })
    {
        session->query().kind = SearchKind::presetPacks;
        session->handleSearchReply (answer ("{\"packs\": [], \"pagination\": {\"page\": " + juce::String (c.page)
                                            + ", \"pages\": " + juce::String (c.pages) + "}}"));
        EXPECT_EQ (session->query().page, c.expectedPage) << c.page << " of " << c.pages;
        EXPECT_EQ (session->query().pages, c.pages);
    }
}

TEST_F (SearchSessionTest, APurchaseAnswerMarksEveryEntryOwnedAndAsksAgain)
{
    session->handleSearchReply (answer (R"({"presets": [{"id": 7, "name": "Deep Cut", "pack": "Starter"}, {"id": 9, "name": "Other"}]})"));
    auto& web = library->apiAdaptor;
    web.storeResponse (API_Adaptor::endpoint ("presets/purchase/"), R"({"preset_id": 7, "balance": 3})");
    session->dispatchAnswers();

    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        EXPECT_TRUE ((bool) pack ("All").getChildWithName ("presets").getChildWithProperty ("id", 7)["owned"]);
        EXPECT_TRUE ((bool) pack ("Starter").getChildWithName ("presets").getChildWithProperty ("id", 7)["owned"]);
        EXPECT_FALSE (pack ("All").getChildWithName ("presets").getChildWithProperty ("id", 9).hasProperty ("owned"));
    }
    EXPECT_TRUE (testsupport::pumpUntil ([this]
    {
        int asked = 0;
        for (const auto& r : service.requestsTo ("presets/get_preset/"))
            asked += r.field ("preset_id") == "7" ? 1 : 0;
        return asked >= 1;
    }, 10000));
}

TEST_F (SearchSessionTest, AnswersForAnotherProductAreLeftForItsOwnPage)
{
    auto& web = library->apiAdaptor;
    web.storeResponse (API_Adaptor::endpoint ("presets/get_presets/").withParameter ("product_name", "Other"),
                       R"({"presets": [{"id": 1, "name": "Theirs"}]})");
    web.storeResponse (API_Adaptor::endpoint ("presets/get_presets/").withParameter ("product_name", "Plugin"),
                       R"({"presets": [{"id": 2, "name": "Ours"}]})");
    session->dispatchAnswers();
    // Filing "Ours" under its pack asks the service about the pack: that answer is the
    // session's too, and may still be on its way. Waited for until nothing is in flight and
    // every answer left is another product's.
    const auto onlyOthersLeft = [&]
    {
        const auto left = web.copyResponses();
        return std::all_of (left.begin(), left.end(), [] (const API_Adaptor::Response& r)
        {
            return r.url.getParameterValues().contains ("Other");
        });
    };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return countIn ("All") == 1 && ! session->isSearching() && onlyOthersLeft(); }, 60000));
    const auto left = web.copyResponses();
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left.getReference (0).tree.getChildWithName ("presets").getChild (0)["name"].toString(), "Theirs");
}

TEST_F (SearchSessionTest, APurchaseAsksFirstAndNeverBlocksTheMessageThread)
{
    session->handleSearchReply (answer (R"({"presets": [{"id": 7, "name": "Deep Cut", "pack": "Starter", "price": "1.99"}]})"));
    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        entry = pack ("Starter").getChildWithName ("presets").getChild (0);
    }

    // No one to ask: nothing is bought.
    session->buyEntry (entry);

    juce::String asked;
    std::function<void (bool)> reply;
    session->confirm = [&] (const juce::String& question, std::function<void (bool)> answerWith)
    {
        asked = question;
        reply = std::move (answerWith);
    };
    session->buyEntry (entry);
    EXPECT_EQ (asked, "Buy the preset \"Deep Cut\" for 1.99?");
    reply (false);
    testsupport::pumpMessages (100);
    EXPECT_TRUE (service.requestsTo ("presets/purchase/").empty());

    // A store that holds its answer until the test lets it go: the message thread stays free
    // while the purchase runs (a reply that waited for the answer would not return).
    StandInService::Answer held;
    held.body = R"({"preset_id": 7, "balance": 11.25})";
    held.held = true;
    service.setAnswer ("presets/purchase/", held);
    session->buyEntry (entry);
    const auto replyMs = testsupport::timeCall ([&] { reply (true); }).wallMs;
    EXPECT_LT (replyMs, testsupport::hangGuardMs);
    ASSERT_TRUE (service.waitForRequests (1, "presets/purchase/"));
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.answersSentTo ("presets/purchase/"), 0) << "the reply or the message loop waited for the answer";
    std::cout << "[ measured ] preset purchase confirmed in " << replyMs << " ms" << std::endl;
    service.letHeldAnswersGo();
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        return (bool) entry["owned"];
    }, 60000)) << service.requestsTo ("presets/purchase/").size() << " " << notifications().joinIntoString ("|");
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return (double) user["balance"] == 11.25; }));
}

TEST_F (SearchSessionTest, APageClosedWhileAPackPurchaseRunsNeitherWaitsNorLosesIt)
{
    session->confirm = [] (const juce::String&, std::function<void (bool)> answerWith) { answerWith (true); };
    // The store holds its answer until the test lets it go: a buy or a close that waited for
    // it would not return.
    StandInService::Answer held = service.answerFor ("presets/purchase_pack/");
    held.held = true;
    service.setAnswer ("presets/purchase_pack/", held);

    auto started = juce::Time::getMillisecondCounterHiRes();
    session->buyPack (juce::ValueTree ("pack", { { "id", 5 }, { "name", "Starter" } }));
    const auto buyMs = juce::Time::getMillisecondCounterHiRes() - started;
    ASSERT_TRUE (service.waitForRequests (1, "presets/purchase_pack/"));

    started = juce::Time::getMillisecondCounterHiRes();
    session.reset();  // the browser closes while the store thinks
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (buyMs, testsupport::hangGuardMs);
    EXPECT_LT (closeMs, testsupport::hangGuardMs);
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.answersSentTo ("presets/purchase_pack/"), 0) << "the buy, the close or the message loop waited for the answer";
    std::cout << "[ measured ] pack purchase: started in " << buyMs << " ms, page closed in " << closeMs << " ms" << std::endl;

    // The purchase goes on without the page and is still reported.
    service.letHeldAnswersGo();
    double longestStallMs = 0.0;
    EXPECT_TRUE (testsupport::pumpUntilMeasuringStalls ([this] { return notifications().contains ("Purchase Complete!"); },
                                                        60000, longestStallMs));
    std::cout << "[ measured ] pack purchase: longest message-loop stall once the answer went " << longestStallMs << " ms" << std::endl;
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return (double) user["balance"] == 12.5; }));
}

TEST_F (SearchSessionTest, LocalSearchMatchesTextAndTagsIgnoringCase)
{
    addLocalPreset ("Crunchy Lead", "Factory", "Dark,Wide");
    addLocalPreset ("Soft Pad", "Factory", "bright");
    addLocalPreset ("My Own", "");

    SearchQuery q;
    q.local = true;
    const auto never = [] { return false; };

    q.search = "DARK";
    session->runLocalPass (q, never);
    EXPECT_EQ (countIn ("All"), 1);
    EXPECT_EQ (countIn ("Factory"), 1);

    q.search = {};
    session->runLocalPass (q, never);
    EXPECT_EQ (countIn ("All"), 3);
    EXPECT_EQ (countIn ("User"), 1);

    // A preset whose downloaded file is gone is left out.
    auto list = library->getPresetsTree ("Plugin");
    list.appendChild (juce::ValueTree ("preset", { { "name", "Gone" }, { "path", userDownloadsFolder.getChildFile ("API/Media/Packy/Gone.fx").getFullPathName() } }), nullptr);
    session->runLocalPass (q, never);
    EXPECT_EQ (countIn ("All"), 3);
}

TEST_F (SearchSessionTest, ANewSearchDuringAPassRestartsIt)
{
    for (int i = 0; i < 1200; ++i)
        addLocalPreset ("Preset " + juce::String (i), "Factory");

    session->query().local = true;
    session->runSearch (true);
    session->query().search = "Preset 1";
    session->runSearch (true);
    ASSERT_TRUE (waitUntilIdle());

    // 1, 10-19, 100-199, 1000-1199: the second search's results, complete.
    EXPECT_EQ (countIn ("All"), 311);
}

TEST_F (SearchSessionTest, ClosingThePageStopsItsThreadsMidWork)
{
    for (int i = 0; i < 1200; ++i)
        addLocalPreset ("Preset " + juce::String (i), "Factory");
    session->query().local = true;
    session->runSearch (true);

    // A long queue of answers for the parser.
    juce::String json = R"({"presets": [)";
    for (int i = 0; i < 300; ++i)
        json << (i > 0 ? "," : "") << "{\"id\": " << (i + 1) << ", \"name\": \"Online " << i << "\", \"pack\": \"P" << (i % 20) << "\"}";
    json << "]}";
    auto& web = library->apiAdaptor;
    for (int i = 0; i < 20; ++i)
        web.storeResponse (API_Adaptor::endpoint ("presets/get_presets/"), json);
    session->dispatchAnswers();

    const auto closeMs = testsupport::timeCall ([&] { session.reset(); }).wallMs;
    EXPECT_LT (closeMs, testsupport::hangGuardMs);
    std::cout << "[ measured ] search page closed mid-work in " << closeMs << " ms" << std::endl;

    // The lock is free again: no thread was killed while holding it.
    const juce::ScopedTryLock sl (SearchSession::searchResultsLock);
    EXPECT_TRUE (sl.isLocked());
}

TEST_F (SearchSessionTest, ClosingThePageWhileItsParserMergesTheLargestAnswerEndsThere)
{
    // The largest answer the web client takes, 20,000 presets, keeps the parser merging for a
    // long time; the page closes once it has begun (the results' lock is taken).
    LogCapture log;
    library->apiAdaptor.storeResponse (API_Adaptor::endpoint ("presets/get_presets/"), testsupport::largestSearchAnswer());
    session->dispatchAnswers();
    ASSERT_TRUE (testsupport::pumpUntil ([]
    {
        const juce::ScopedTryLock sl (SearchSession::searchResultsLock);
        return ! sl.isLocked();
    }, 120000));

    session.reset();
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
    const juce::ScopedTryLock sl (SearchSession::searchResultsLock);
    EXPECT_TRUE (sl.isLocked());  // let go by the parser as it left
}
