#include "AccountTestFixture.h"
#include "HangGuard.h"
#include "ScreenGrab.h"
#include "TestFolders.h"

#include "account/ui/AccountUI.h"
#include "account/ui/NewsList.h"
#include "account/ui/UpdatePanel.h"
#include "framework/SharedConstants.h"
#include "web/HttpExchange.h"

#include <cstring>
#include <sys/stat.h>

namespace
{
// Catches what a news row opens or downloads in two string lists, so that a press starts neither a
// browser nor a download.
class NewsFeed : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // These functions are shared by all news rows and capture this fixture, so they must not
        // outlive it; TearDown puts the saved ones back.
        NewsList::NewsItem::openLink = [this] (const juce::URL& link) { opened.add (link.toString (true)); return true; };
        NewsList::NewsItem::downloadPack = [this] (const juce::URL& link) { downloaded.add (link.toString (true)); };
    }

    // The saved functions go back before the base fixture is taken down, so nothing can reach this
    // object's lists through them later.
    void TearDown() override
    {
        NewsList::NewsItem::openLink = savedOpen;
        NewsList::NewsItem::downloadPack = savedDownload;
        AccountTest::TearDown();
    }

    juce::StringArray opened, downloaded;
    // Initialised when the fixture is constructed, which is before SetUp runs, so these two hold
    // the original functions and not the recording ones.
    std::function<bool (const juce::URL&)> savedOpen = NewsList::NewsItem::openLink;
    std::function<void (const juce::URL&)> savedDownload = NewsList::NewsItem::downloadPack;
};
} // namespace

TEST_F (NewsFeed, RowsAreLaidOutFromTheAnswerAndActionsGoToTheLibraryOrTheBrowser)
{
    // The entries differ in what decides the action: a link ending in ".zip", the same in
    // capitals, and an empty action text that still has a link. The second and third also leave
    // out the body.
    service.setJson ("marketing/get_news/", R"([
        {"headline": "One", "body": "b", "action": "Get", "action_url": "https://x.example/pack.zip"},
        {"headline": "Two", "action": "Read", "action_url": "https://x.example/PACK.ZIP"},
        {"headline": "Three", "action": "", "action_url": "https://x.example/page"}])");
    NewsList news;
    news.setSize (380, 200);
    // The list asks on its own once it is made; the answer only comes in while messages are
    // pumped. The later checks index three rows, so the test stops here if they are not there.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return news.items.size() == 3; }, 60000));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (news.items[i]->getBounds(), juce::Rectangle<int> (2, 152 * i + 2, 366, 150));
    EXPECT_EQ (news.getHeight(), 460); // grown to hold every row

    for (auto* item : news.items)
        uitest::render (*item); // the paint decides the action button
    // An empty action text hides the button even though the third entry carries an action_url.
    EXPECT_TRUE (news.items[0]->actionButton.isVisible());
    EXPECT_FALSE (news.items[2]->actionButton.isVisible());

    // The handler is called directly with the row's own button, so its effect can be checked on
    // the next lines without pumping messages.
    news.items[0]->buttonClicked (&news.items[0]->actionButton);
    news.items[1]->buttonClicked (&news.items[1]->actionButton); // ".ZIP" is not ".zip"
    // Comparing whole lists also shows that neither link went both ways: one download and one
    // opened page, nothing more.
    EXPECT_EQ (downloaded, juce::StringArray ("https://x.example/pack.zip"));
    EXPECT_EQ (opened, juce::StringArray ("https://x.example/PACK.ZIP"));
}

TEST_F (NewsFeed, AFailedAnswerLeavesTheListEmpty)
{
    service.setJson ("marketing/get_news/", R"({"error": "down"})", 503);
    NewsList news;
    news.setSize (380, 200);
    // First make sure the request was made, then give the failure time to reach the list. Without
    // this wait the list would be empty simply because nothing had happened yet.
    awaitRequest ("marketing/get_news/");
    testsupport::pumpMessages (300);
    EXPECT_TRUE (news.items.isEmpty());
    // With no rows to hold, the height stays at the 200 set above.
    EXPECT_EQ (news.getHeight(), 200);
}

namespace
{
// Linux keeps one folder per thread under /proc/self/task, so counting the folders counts the live
// threads, including those the test program itself runs.
int threadsOfThisProcess()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}
} // namespace

TEST_F (NewsFeed, AFiveThousandItemFeedWithAMegabyteHeadlineNeverHoldsTheMessageThread)
{
    testsupport::ScopedTempFolder folder;
    // A named pipe stands in for a local file in the picture link. Opening one for reading blocks
    // until a writer comes, and none does here, so code that opened the path would hang instead of
    // failing quietly.
    const auto fifo = folder.get().getChildFile ("news.png");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The first entry has a megabyte in each text (the body in words, so it wraps); the other
    // 4,999 each name a picture of the service.
    const auto megabyte = [] (const char* piece) { return juce::String::repeatedString (piece, (1 << 20) / (int) std::strlen (piece)); };
    juce::MemoryOutputStream json;  // a juce::String grown piece by piece would copy itself each time
    // The piece count is rounded down: "glitch " has 7 characters, so 1,048,576 / 7 gives 149,796
    // repeats, 4 characters short of the full megabyte. The single letters fill it exactly.
    json << "[" << R"({"headline": ")" << megabyte ("H") << R"(", "body": ")" << megabyte ("glitch ")
         << R"(", "action": ")" << megabyte ("A") << R"(", "news_image": ")" << fifo.getFullPathName() << R"("})";
    // Counting starts at 1 because the entry above is number 0, so the number in a headline equals
    // the entry's place in the feed.
    for (int i = 1; i < 5000; ++i)
        json << R"(, {"headline": "News )" << i << R"(", "news_image": ")" << service.baseUrl() << "media/news/p" << i << R"(.png"})";
    json << "]";
    ASSERT_LT ((juce::int64) json.getDataSize(), NetworkLimits::maxAnswerBytes);  // the answer cap lets it through
    service.setJson ("marketing/get_news/", json.toString());

    // The account window asks for the news when it is made; its "NEWS" tab shows them.
    const auto threadsBefore = threadsOfThisProcess();
    // Starts from the count before the window exists, so the difference checked below cannot be
    // negative.
    int mostThreads = threadsBefore;
    const auto madeAt = juce::Time::getMillisecondCounterHiRes();
    const auto madeBusyAt = testsupport::threadBusyMs();
    AccountUI window (nullptr);
    // Sets the tab directly and lets resized() apply it, in place of a mouse press and its change
    // message.
    window.selector.selectedSection = 1;
    window.resized();
    const testsupport::CallTime make { juce::Time::getMillisecondCounterHiRes() - madeAt, testsupport::threadBusyMs() - madeBusyAt };
    auto& news = *dynamic_cast<NewsList*> (window.getSection (1));

    // Loading and settling are measured apart, so a failure tells whether the answer or the
    // pictures held up the thread.
    testsupport::Stalls loadStall, settleStall;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return ! news.items.isEmpty(); }, 60000, loadStall));
    // Checked as soon as the first row is seen, so the rows have to be added together within one
    // turn of the message loop.
    ASSERT_EQ (news.items.size(), NewsList::maxItems);
    int turns = 0;
    // The condition doubles as a sampler: each call records the thread count, and the 41st call
    // ends the wait. The peak is therefore the highest count seen between turns, not a continuous
    // measurement.
    testsupport::pumpUntilMeasuringStalls ([&]
    {
        mostThreads = juce::jmax (mostThreads, threadsOfThisProcess());
        return ++turns > 40;  // the rows' pictures are asked for meanwhile
    }, 30000, settleStall);

    auto& first = *news.items.getFirst();
    // Each text is far longer than its limit, so an exact match shows it was cut there and not
    // dropped.
    EXPECT_EQ (first.headline.length(), NewsList::NewsItem::maxHeadlineLength);
    EXPECT_EQ (first.body.length(), NewsList::NewsItem::maxBodyLength);
    EXPECT_EQ (first.action.length(), NewsList::NewsItem::maxActionLength);
    EXPECT_EQ (first.picture.getSource(), fifo.getFullPathName());  // kept as text, never opened
    EXPECT_FALSE (first.picture.isFetching());
    // Entry 0 is the megabyte one and entry i is "News i", so "News 49" in the last row means that
    // the first 50 entries were kept, in their order.
    EXPECT_EQ (news.items.getLast()->headline, "News 49");

    // What the window paints (the rows in view), and the row of the megabyte texts alone.
    const auto windowPaint = testsupport::timeCall ([&] { uitest::render (window); });
    // Painted alone as well, so that the cost of the long texts is not hidden among the other
    // rows.
    const auto rowPaint = testsupport::timeCall ([&] { uitest::render (first); });
    testsupport::savePicture (uitest::render (window), "account-news-megabyte-texts.png");

    // The rows name 49 pictures of the service, so one thread for each would go far past this
    // bound.
    EXPECT_LT (mostThreads - threadsBefore, 8) << "a thread per picture";
    // The message thread's own work (which load does not stretch) stays under a second; its
    // times by the clock are only guarded against a hang.
    for (const auto busyMs : { make.busyMs, loadStall.longestBusyMs, settleStall.longestBusyMs, windowPaint.busyMs, rowPaint.busyMs })
        EXPECT_LT (busyMs, 1000.0);
    for (const auto ms : { make.wallMs, loadStall.longestMs, settleStall.longestMs, windowPaint.wallMs, rowPaint.wallMs })
        EXPECT_LT (ms, testsupport::hangGuardMs);
    std::printf ("5,000-item feed with 1 MB texts (%.1f MB answer): window made in %.1f ms, longest message-thread stall "
                 "%.1f ms while the feed loaded and %.1f ms while the rows' pictures were asked for, %d more threads; "
                 "paint of the news tab %.1f ms, of the 1 MB row %.1f ms (busy %.1f, %.1f, %.1f, %.1f, %.1f ms)\n",
                 (double) json.getDataSize() / (1 << 20), make.wallMs, loadStall.longestMs, settleStall.longestMs,
                 mostThreads - threadsBefore, windowPaint.wallMs, rowPaint.wallMs, make.busyMs, loadStall.longestBusyMs,
                 settleStall.longestBusyMs, windowPaint.busyMs, rowPaint.busyMs);
}

TEST_F (NewsFeed, ATwentyThousandItemFeedOfManyFieldsNeverHoldsTheMessageThread)
{
    // 20,000 entries of 38 fields each, inside every limit of an answer (7 MB, 16 million
    // member look-ups); no entry names a picture of the service.
    constexpr int numEntries = 20000, extraFields = 36;
    // Written to a stream for the same reason as the feed above: a growing string would be copied
    // over and over.
    juce::MemoryOutputStream json;
    json << "[";
    for (int i = 0; i < numEntries; ++i)
    {
        // With the loop below, entry 0 becomes {"headline":"News 0","body":"A short text","f0":0,
        // and so on up to "f35":35}. The comma goes before each entry but the first, so the array
        // has no trailing one.
        json << (i > 0 ? "," : "") << R"({"headline":"News )" << i << R"(","body":"A short text")";
        for (int k = 0; k < extraFields; ++k)
            json << R"(,"f)" << k << R"(":)" << k;
        json << "}";
    }
    json << "]";
    ASSERT_LT ((juce::int64) json.getDataSize(), NetworkLimits::maxAnswerBytes);
    service.setJson ("marketing/get_news/", json.toString());

    // Held by pointer so that the test can destroy the window at a chosen moment and time it.
    auto window = std::make_unique<AccountUI> (nullptr);
    window->setSize (900, 600);
    window->selector.selectedSection = 1;
    window->resized();
    auto& news = *dynamic_cast<NewsList*> (window->getSection (1));

    testsupport::Stalls loading, settling;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return ! news.items.isEmpty(); }, 60000, loading));
    int turns = 0;
    // Goes on measuring for 41 turns after the rows are there, to catch work that was put off
    // until after loading.
    testsupport::pumpUntilMeasuringStalls ([&] { return ++turns > 40; }, 30000, settling);
    ASSERT_EQ (news.items.size(), NewsList::maxItems);
    EXPECT_EQ (news.items.getLast()->headline, "News 49");
    // Busy time is read just before and after the paint, so waiting for a processor on a loaded
    // machine does not count.
    const auto paintedAt = testsupport::threadBusyMs();
    uitest::render (*window);
    const auto paintBusyMs = testsupport::threadBusyMs() - paintedAt;

    // Closing the window lets go of the answer without freeing it on the message thread.
    const auto closedAt = testsupport::threadBusyMs();
    window.reset();
    const auto closeBusyMs = testsupport::threadBusyMs() - closedAt;

    std::printf ("%d-entry feed (%.1f MB): message thread busy at most %.1f ms per turn while it loaded "
                 "(held %.1f ms), %.1f ms after (held %.1f ms); window painted in %.1f ms, closed in %.1f ms\n",
                 numEntries, (double) json.getDataSize() / (1 << 20), loading.longestBusyMs, loading.longestMs,
                 settling.longestBusyMs, settling.longestMs, paintBusyMs, closeBusyMs);
    // A tenth of the bound used for the megabyte texts: here the cost lies in the number of
    // entries and fields, which the message thread should not have to walk through.
    for (const auto busyMs : { loading.longestBusyMs, settling.longestBusyMs, paintBusyMs, closeBusyMs })
        EXPECT_LT (busyMs, 100.0);
    for (const auto heldMs : { loading.longestMs, settling.longestMs })
        EXPECT_LT (heldMs, testsupport::hangGuardMs);  // on a loaded machine others share the core
}

TEST_F (NewsFeed, AnAnswerOverTheAnswerCapIsAFailureThatLeavesTheListEmpty)
{
    juce::MemoryOutputStream json;
    json << "[";
    // An entry takes 1,832 bytes and its comma one more, so 5,000 of them come to about 9.2
    // million bytes. The check below confirms that this is over the cap.
    for (int i = 0; i < 5000; ++i)
        json << (i ? "," : "") << R"({"headline": "News", "body": ")" << juce::String::repeatedString ("b", 1800) << R"("})";
    json << "]";
    ASSERT_GT ((juce::int64) json.getDataSize(), NetworkLimits::maxAnswerBytes);
    service.setJson ("marketing/get_news/", json.toString());

    NewsList news;
    news.setSize (380, 200);
    // No row will ever show that the answer was dealt with, so the wait looks for the news address
    // among the responses recorded by the list's own web client.
    const auto answered = [&]
    {
        for (const auto& answer : news.getWebClient().copyResponses())
            if (answer.url.toString (false).contains ("marketing/get_news"))
                return true;
        return false;
    };
    testsupport::Stalls stalls;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls (answered, 60000, stalls));
    // The response may be recorded before the list has acted on it; these extra turns give wrongly
    // accepted rows the chance to appear.
    testsupport::pumpMessages (100);
    EXPECT_TRUE (news.items.isEmpty());
    EXPECT_EQ (news.getHeight(), 200);
    EXPECT_LT (stalls.longestBusyMs, 1000.0);  // the message thread's own work, which load does not stretch
    EXPECT_LT (stalls.longestMs, testsupport::hangGuardMs);
    std::printf ("%.1f MB news answer: refused, longest message-thread stall %.1f ms (%.1f ms busy)\n",
                 (double) json.getDataSize() / (1 << 20), stalls.longestMs, stalls.longestBusyMs);
}

//==============================================================================
namespace
{
// Gives each test an updates folder of its own, records the links the panel opens, and restores
// the panel's shared link and clock functions afterwards.
class Updates : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        userUpdatesFolder.createDirectory();
        UpdatePanel::openLink = [this] (const juce::URL& link) { opened.add (link.toString (true)); return true; };
    }

    // The clock is restored here although SetUp does not change it: a test may set one that refers
    // to its own local variables, which are gone by now.
    void TearDown() override
    {
        UpdatePanel::openLink = savedOpen;
        UpdatePanel::clock = savedClock;
        userUpdatesFolder.deleteRecursively();
        AccountTest::TearDown();
    }

    void setVersions (const juce::String& json) { service.setJson ("updates/get_all_current_versions/", json); }

    // Waits for an exact number of rows and returns false after a minute. The callers assert the
    // result, since they go on to index the rows.
    static bool awaitRows (UpdatePanel& panel, int rows)
    {
        return testsupport::pumpUntil ([&] { return panel.rowButtons.size() == rows; }, 60000);
    }

    juce::StringArray opened;
    std::function<bool (const juce::URL&)> savedOpen = UpdatePanel::openLink;
    std::function<juce::Time()> savedClock = UpdatePanel::clock;
};
} // namespace

TEST_F (Updates, TheButtonTellsInstalledAgainstAvailable)
{
    // Five products, one for each outcome: same version, older, newer, not installed but already
    // downloaded, and absent with a version that is not a number.
    setVersions (R"([
        {"product": "Same One", "version": "1.50", "download": "https://x.example/dl/Same%20One.exe"},
        {"product": "Older", "version": "2.00", "download": "https://x.example/dl/Older.exe"},
        {"product": "Newer Here", "version": "1.00", "download": "https://x.example/dl/NewerHere.exe"},
        {"product": "Fetched", "version": "3.00", "download": "https://x.example/dl/Fetched+Setup.pkg?x=1"},
        {"product": "Absent", "version": "oops", "download": "https://x.example/dl/Absent.exe"}])");
    auto user = shared->getUserData();
    // The installed version is looked up under the product name without its spaces, "SameOne" for
    // "Same One". "1.5" is to equal the offered "1.50", so versions are compared as numbers and
    // not as text.
    for (const auto& [type, version] : { std::pair<const char*, const char*> { "SameOne", "1.5" }, { "Older", "1.0" }, { "NewerHere", "1.2" } })
        user.getOrCreateChildWithName (type, nullptr).setProperty ("version", version, nullptr);
    userUpdatesFolder.getChildFile ("Same One.exe").replaceWithText ("x");
    // The link ends in "Fetched+Setup.pkg?x=1": the plus becomes a space and the query is dropped
    // to give this file name.
    userUpdatesFolder.getChildFile ("Fetched Setup.pkg").replaceWithText ("x");

    UpdatePanel panel (user);
    ASSERT_TRUE (awaitRows (panel, 5));
    // In feed order: 1.5 against 1.50, 1.0 against 2.00, 1.2 against 1.00, an installer on disk
    // with nothing installed, and neither of the two. A button is enabled only where there is
    // something left to do.
    const struct { const char* text; bool enabled; } expected[] = {
        { "Up To Date", false }, { "Get Update", true }, { "Up To Date", false }, { "Install", true }, { "Download", true } };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (panel.rowButtons[i]->getButtonText(), expected[i].text) << i;
        EXPECT_EQ (panel.rowButtons[i]->isEnabled(), expected[i].enabled) << i;
    }
    EXPECT_FALSE (userUpdatesFolder.getChildFile ("Same One.exe").exists()); // up to date: its installer goes
    EXPECT_TRUE (userUpdatesFolder.getChildFile ("Fetched Setup.pkg").exists());
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Older"), 1.0f);
    // A product that is not in the user data counts as version 0.
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Absent"), 0.0f);

    // At 500 wide the columns are 115 apart and each cell 113 wide.
    EXPECT_EQ (panel.productLinks[1]->getBounds(), juce::Rectangle<int> (20, 56, 113, 20));
    // The button sits in the fourth column: 20 + 3 * 115 = 365.
    EXPECT_EQ (panel.rowButtons[1]->getBounds(), juce::Rectangle<int> (365, 56, 113, 20));

    // The button opens the product's page on the service's site.
    panel.buttonClicked (panel.rowButtons[1]);
    // The page address is built from the service's base address and the product name; the download
    // link from the answer is not what gets opened.
    EXPECT_EQ (opened, juce::StringArray (service.baseUrl() + "products/Older"));

    // A later answer with a newer version enables the button again.
    user.getChildWithName ("SameOne").setProperty ("version", "1.0", nullptr);
    // The service still answers 1.50. It is the installed version, lowered to 1.0 on the line
    // above, that makes the comparison come out differently this time.
    panel.getWebClient().requestCurrentVersions();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel.rowButtons[0]->isEnabled(); }, 60000));
    EXPECT_EQ (panel.rowButtons[0]->getButtonText(), "Get Update");
}

TEST_F (Updates, InstallerNamesFromTheServiceStayInTheUpdatesFolderAndNoFolderIsDeleted)
{
    // An empty file name means that no installer may be derived. The third link hides its
    // separators as %2F, so the name has to be judged after decoding, when it reads
    // "../../evil.exe".
    const struct { const char* link; const char* file; } cases[] = {
        { "https://x.example/dl/Glitch%20Tools.pkg", "Glitch Tools.pkg" },
        { "https://x.example/dl/Glitch+Tools.pkg?v=2", "Glitch Tools.pkg" },
        { "https://x.example/dl/..%2F..%2Fevil.exe", "" },
        { "https://x.example/dl/..", "" },
        { "https://x.example/", "" },
    };
    for (const auto& c : cases)
    {
        const auto file = UpdatePanel::getInstallerFile (juce::URL (c.link));
        // The refusal is an empty juce::File, which callers can tell from a real path; it is not a
        // file inside the updates folder.
        if (*c.file == 0)
            EXPECT_EQ (file, juce::File()) << c.link;
        else
            EXPECT_EQ (file, userUpdatesFolder.getChildFile (c.file)) << c.link;
    }

    const auto folder = userUpdatesFolder.getChildFile ("Kept.exe");
    // Creating the inner file also creates "Kept.exe" as a folder, which has the very name the
    // link maps to.
    folder.getChildFile ("inside.txt").create();
    EXPECT_EQ (UpdatePanel::getInstallerFile (juce::URL ("https://x.example/dl/Kept.exe")), juce::File());
    setVersions (R"([{"product": "Kept", "version": "1.0", "download": "https://x.example/dl/Kept.exe"}])");
    // Installed and offered versions are equal on purpose: that is the state in which the panel
    // deletes a leftover installer, so the folder would be at risk here.
    shared->getUserData().getOrCreateChildWithName ("Kept", nullptr).setProperty ("version", "1.0", nullptr);
    UpdatePanel panel (shared->getUserData());
    ASSERT_TRUE (awaitRows (panel, 1));
    EXPECT_TRUE (folder.getChildFile ("inside.txt").existsAsFile());
}

TEST_F (Updates, OldInstallersAreRemovedByTheirAgeOnTheInjectedClock)
{
    // Placed in a subfolder to show that the search goes below the top level; create() makes the
    // missing parent too.
    const auto installer = userUpdatesFolder.getChildFile ("sub/Old Setup.exe");
    installer.create();
    const auto other = userUpdatesFolder.getChildFile ("notes.txt");
    other.create();
    const auto outside = testsupport::testRoot().getChildFile ("outside-updates");
    outside.getChildFile ("Elsewhere.exe").create();
    // The link inside the updates folder points to a folder outside it that also holds an .exe, so
    // a search that followed links would delete that file.
    outside.createSymbolicLink (userUpdatesFolder.getChildFile ("linked"), true);
    // Ages are counted from the file's real creation time, so the test moves the clock and has no
    // need to alter the file.
    const auto created = installer.getCreationTime();

    UpdatePanel::removeOldInstallers (created + juce::RelativeTime::days (2));
    EXPECT_TRUE (installer.existsAsFile()); // two days old: kept

    // The function refers to a local variable, so it is valid only while this test runs. Four days
    // is past the limit, which these two checks place somewhere between two and four days.
    UpdatePanel::clock = [&] { return created + juce::RelativeTime::days (4); };
    UpdatePanel panel (shared->getUserData()); // the panel tidies up when it is made
    EXPECT_FALSE (installer.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (outside.getChildFile ("Elsewhere.exe").existsAsFile()); // links are not followed
    // This folder lies outside the updates folder that TearDown deletes, so the test removes it
    // itself.
    outside.deleteRecursively();
}

TEST_F (Updates, WithoutAnAnswerThePanelAsksAgainLessAndLessOften)
{
    const juce::String path ("updates/get_all_current_versions/");
    service.setJson (path, R"({"error": "busy"})", 503);
    // Taken before the panel is made, so the time measured includes the whole of the first wait.
    const auto started = juce::Time::getMillisecondCounter();
    UpdatePanel panel (shared->getUserData());

    // Asked at once, then after 1 s, 2 s more, 4 s more...: a slow machine only stretches the gaps.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return service.requestsTo (path).size() >= 2; }, 60000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1000u);
    // A lower bound, because a slow machine may have let the delay double again before this line.
    EXPECT_GE (panel.getRetryDelayMs(), 4000);

    // Only passes the time until 3.5 s after the start; running out of time is no failure, so the
    // result is not used.
    testsupport::pumpUntil ([&] { return juce::Time::getMillisecondCounter() - started >= 3500; }, 3500);
    // The requests are counted before the time is read. The other way round, an ask made in
    // between would count against a time that did not yet allow for it.
    const auto asked = service.requestsTo (path).size();
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    // The most asks the doubling waits leave room for in that time; a 66 ms poll would have
    // asked about fifty times in 3.5 s.
    size_t allowed = 1;
    // The wait is doubled before it is added. For 3,500 ms the sums run 1,000, 3,000 and 7,000;
    // the first two fit, so with the ask made at once 3 are allowed.
    for (juce::uint32 wait = 1000, sum = 1000; sum <= elapsed; wait *= 2, sum += wait)
        ++allowed;
    EXPECT_LE (asked, allowed) << elapsed << " ms";
    EXPECT_TRUE (panel.rowButtons.isEmpty());
}

TEST_F (Updates, WithNoServiceOrARefusedPortThePanelEndsOnOfflineAndRecoversWithAnAnswer)
{
    struct Case { const char* what; juce::String base; };
    // Two ways of having no service: no address at all, and an address whose connection is
    // refused. Both have to end in the same notice.
    for (const auto& c : { Case { "no-service", {} }, Case { "refused", StandInService::refusedBaseUrl() } })
    {
        ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (c.base)) << c.what;
        for (const auto& [theme, seed] : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                                           std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
        {
            // Made and coloured before the panel, and destroyed after it, so the panel has this
            // style for its whole life.
            uitest::ScopedDefaultStyle style;
            style.style.setSeedColour (seed);
            UpdatePanel panel (shared->getUserData());
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel.isShowingOffline(); }, 60000)) << c.what;
            // It stays there (retrying quietly) rather than going back to "Checking Online".
            testsupport::pumpMessages (300);
            EXPECT_TRUE (panel.isShowingOffline()) << c.what;
            EXPECT_TRUE (panel.rowButtons.isEmpty());
            // Over the window's background, as the account window shows it.
            juce::Image picture (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
            // The background is painted first and the panel drawn over it, so the saved picture
            // shows the notice in the contrast a user would see.
            juce::Graphics g (picture);
            g.fillAll (style.style.findColour (StyleSheet::backgroundColourId));
            g.drawImageAt (uitest::render (panel), 0, 0);
            testsupport::savePicture (picture, "updates-offline-" + juce::String (c.what) + "-" + theme + ".png");
        }
    }

    // The service is back: the next ask shows the rows and the notice goes.
    setVersions (R"([{"product": "Shardloom", "version": "9.42", "download": "https://x.example/dl/Shardloom.exe"}])");
    // The answer is set before the address is switched back, so the panel's first ask already
    // finds the rows.
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl()));
    UpdatePanel panel (shared->getUserData());
    ASSERT_TRUE (awaitRows (panel, 1));
    EXPECT_FALSE (panel.isShowingOffline());
}
