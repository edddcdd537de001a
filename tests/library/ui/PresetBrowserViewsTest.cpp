/*
 * Drives the preset browser, its save panel and the profile picture box with made-up mouse events
 * and direct calls, then checks what they show, store and send. Answers and decoded pictures
 * arrive through the message loop, so a test pumps until a condition holds before it touches the
 * rows or tiles that depend on it. Each test builds its views as locals over the fixture's library
 * and processor, so they are gone before the fixture is torn down. The signed-in user, the service
 * address and the online flag are shared beyond one browser, so a test that changes them has to
 * think of the tests after it.
 */
#include "../LibraryTestFixture.h"

#include "account/ProfilePicture.h"
#include "account/ui/UserImageBox.h"
#include "framework/MySharedData.h"
#include "framework/ProductInfo.h"
#include "framework/PropertyIds.h"
#include "library/ArtworkCache.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "support/TargetProcessor.h"
#include "web/JsonToJuceReader.h"
#include "BrowserRows.h"
#include "HangGuard.h"
#include "PictureFiles.h"
#include "ScreenGrab.h"
#include "StandInStore.h"
#include "ui/UiTestSupport.h"

#include <optional>

namespace
{
// Takes the name without its ending and adds ".png" to it.
void savePicture (juce::Component& view, const juce::String& name)
{
    // The qualifier matters: without it the call would find only this helper, which takes a
    // component and not an image.
    testsupport::savePicture (uitest::render (view), name + ".png");
}
} // namespace

/** The browser's views over a fresh library, the stand-in store and a processor "Plugin". */
class PresetBrowserViews : public LibraryTest
{
protected:
    // The base fixture goes first because the lines after it use its user and library. The user is
    // handed over before the library starts, so it is already in place for whatever the start
    // brings about.
    void SetUp() override
    {
        LibraryTest::SetUp();
        processor = std::make_unique<testsupport::TargetProcessor> ("target", 0.0f, 1.0f, 0.5f);
        API_Adaptor::setUserData (user);
        startLibrary();
    }

    // Undoes SetUp in reverse: the processor goes while the base fixture still stands, and the
    // base is torn down last.
    void TearDown() override
    {
        processor.reset();
        userSettingsFolder.deleteRecursively();
        LibraryTest::TearDown();
    }

    // Gives a browser four pack tiles to show: "All", "User" from the two local presets added
    // here, and the store's "Starter" and "Night Drive". The tests call it before they build a
    // browser, so that the browser's first search already finds both sources.
    void serveStore()
    {
        standinstore::serveTwoPacks (service);

        auto local = library->getPresetsTree ("Plugin");
        local.appendChild (juce::ValueTree ("preset", { { "name", "My Sketch" }, { "pack", "User" }, { "tags", "wip" } }), nullptr);
        local.appendChild (juce::ValueTree ("preset", { { "name", "Late Night Chop" }, { "pack", "User" } }), nullptr);
    }

    /** Signs in a staff account; returns the settings whose staff-features switch decides. */
    static juce::ValueTree signInAsStaff()
    {
        // A ValueTree is a handle on shared data, so what is set through these locals stays in the
        // shared user and settings after the function returns.
        auto shared = MySharedData::getInstance();
        auto me = shared->getUserData();
        me.setProperty ("id", 42, nullptr);
        me.setProperty ("email", "staff@example.com", nullptr);
        auto settings = shared->getSettingsTree (ProductInfo::name);
        // The account is matched by its e-mail, the same text as set above. ID::staffFeatures is
        // left alone here: the caller sets it on the returned tree.
        settings.setProperty (ID::staffIdentifiers, "staff@example.com", nullptr);
        return settings;
    }

    // Removes the properties signInAsStaff wrote and the switch its callers set. They sit in the
    // shared instance, which outlives the fixture, so left in place they would make later tests
    // run as staff.
    static void signOutStaff()
    {
        auto shared = MySharedData::getInstance();
        auto settings = shared->getSettingsTree (ProductInfo::name);
        settings.removeProperty (ID::staffFeatures, nullptr);
        settings.removeProperty (ID::staffIdentifiers, nullptr);
        shared->getUserData().removeProperty ("id", nullptr);
        shared->getUserData().removeProperty ("email", nullptr);
    }

    // Browsers and panels get this as a raw pointer, so it must outlive them.
    std::unique_ptr<testsupport::TargetProcessor> processor;
    // Tests set the seed colour on it before they build a view, so the view is made and painted in
    // that theme.
    uitest::ScopedDefaultStyle style;
};

// Goes through the whole path once for each theme with a new browser: search, open a pack, focus a
// preset, then open "All".
TEST_F (PresetBrowserViews, ShowsLocalAndOnlineResultsWithArtworkInBothThemes)
{
    serveStore();
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetBrowserLayout browser (processor.get(), *library);
        auto& cols = browser.searchPage.columns;
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            // Below four tiles, one of "All", "User", "Starter" and "Night Drive" has yet to come.
            if (browser.searchPage.session.isSearching() || cols.packColumn.tiles.size() < 4)
                return false;
            // Artwork arrives apart from the search result, so a finished search is not enough:
            // the saved picture could still show a tile without its artwork.
            for (auto* tile : cols.packColumn.tiles)
                if (tile->pack["name"].toString() == "Starter" && ! tile->artwork.isValid())
                    return false;
            return true;
        }, 15000)) << cols.packColumn.tiles.size();

        // Open the "Starter" pack and focus its first preset: the details bar describes it.
        for (auto* tile : cols.packColumn.tiles)
            if (tile->pack["name"].toString() == "Starter")
                cols.mouseDown (uitest::mouseAt (*tile, { 10.0f, 10.0f }));
        ASSERT_TRUE (browsertest::awaitRows (browser, [] (SearchCols& c) { return ! c.presetColumn.rows.isEmpty(); }));
        // The click needs a row to land on, which is why the wait above is an ASSERT: with no
        // rows, rows[0] would be null.
        cols.mouseDown (uitest::mouseAt (*cols.presetColumn.rows[0], { 10.0f, 10.0f }));
        EXPECT_TRUE (browser.details.isVisible());
        EXPECT_TRUE (browser.details.loadButton.isVisible());
        EXPECT_EQ (PropertiesBox::describe (browser.details.item), "Deep Cut     Pack: Starter     By: Ann");
        // Lets late updates reach the views before they are drawn.
        testsupport::pumpMessages (400);
        savePicture (browser, "preset-browser-" + theme.first);

        // The "All" pack holds local and online presets together.
        for (auto* tile : cols.packColumn.tiles)
            if (tile->pack["name"].toString() == "All")
                cols.mouseDown (uitest::mouseAt (*tile, { 10.0f, 10.0f }));
        // serveStore adds only two local presets, so five rows cannot be reached without at least
        // three from the store. It is an EXPECT, so the picture is still saved when rows are
        // lacking, which helps to see what went wrong.
        EXPECT_TRUE (browsertest::awaitRows (browser, [] (SearchCols& c) { return c.presetColumn.rows.size() >= 5; }))
            << cols.presetColumn.rows.size();
        savePicture (browser, "preset-browser-all-" + theme.first);
        browser.searchPage.session.query().online = true;
        service.clearLog();
    }
}

// Offers tiles four packs whose link, name or plugin points at something that is not theirs, and
// checks that no artwork is taken from there and that the user's files stay whole.
TEST_F (PresetBrowserViews, APictureLinkNeverDeletesWhatItNamesAndAPackNameIsNeverAPath)
{
    PresetBrowserLayout browser (processor.get(), *library);
    auto& session = browser.searchPage.session;

    // What the links name: a bought clip, and a picture of the user's that does not decode.
    const auto clip = userDownloadsFolder.getChildFile ("media/clips/loop one.wav");
    const auto broken = userDownloadsFolder.getChildFile ("media/art/mine.png");
    for (const auto& file : { clip, broken })
    {
        file.getParentDirectory().createDirectory();
        // A known text lets the end of the test tell an untouched file from one deleted or
        // overwritten by a download.
        file.replaceWithText ("the user's file");
    }
    // A picture outside the data folders that a pack name as a path would reach.
    const auto outside = userDataFolder.getParentDirectory().getChildFile ("outside-art");
    // It lies beside the user data folder, so only a path that climbs with ".." leads to it.
    outside.createDirectory();
    juce::PNGImageFormat png;
    {
        // The block closes the stream, so the picture is complete on disk before a tile could look
        // for it. It is a real PNG on purpose: a tile that followed the path would get valid
        // artwork and fail the check below.
        juce::FileOutputStream out (outside.getChildFile ("stolen.png"));
        png.writeImageToStream (juce::Image (juce::Image::RGB, 4, 4, true), out);
    }

    const auto base = service.baseUrl();
    // The first two cases go through the link. The last two have no link and climb out of the data
    // folders, once through the pack name and once through the plugin with a harmless-looking pack
    // name.
    for (const auto& [link, name, plugin] : { std::tuple<juce::String, juce::String, juce::String>
                                              { base + "media/clips/loop_one.wav", "Clips", "Plugin" },
                                              { base + "media/art/mine.png", "Mine", "Plugin" },
                                              { "", "../../../outside-art", "Plugin" },
                                              { "", "outside-art", "../../.." } })
    {
        SCOPED_TRACE (name);
        SearchCols::PackColumn::PackItem tile (session, juce::ValueTree ("pack", { { "id", 9 }, { "name", name },
                                                                                  { "plugin", plugin }, { "image_link", link } }));
        tile.refreshUI();
        // No signal says that a picture was turned down, so the test gives a wrong one a fixed
        // time to turn up.
        testsupport::pumpMessages (300);
        EXPECT_FALSE (tile.artwork.isValid());
        EXPECT_FALSE (tile.isInstalled());
    }

    // Both texts must be unchanged even though the tiles found no picture in them.
    EXPECT_EQ (clip.loadFileAsString(), "the user's file");
    EXPECT_EQ (broken.loadFileAsString(), "the user's file");
    // The link to the sound must not be fetched as artwork at all.
    EXPECT_TRUE (service.requestsTo ("media/clips/loop_one.wav").empty());
    outside.deleteRecursively();
}

// Times the two halves apart: making and painting the tile, and then the message thread's stalls
// while the picture is decoded elsewhere.
TEST_F (PresetBrowserViews, TileArtworkIsDecodedInTheBackgroundBehindAPlaceholder)
{
    PresetBrowserLayout browser (processor.get(), *library);
    auto& session = browser.searchPage.session;
    const struct { const char* name; juce::MemoryBlock bytes; bool shows; } cases[] = {
        { "huge", testsupport::maximalPng(), true },
        { "broken", testsupport::corruptPng(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The picture is already in the download cache, so the tile goes straight to decoding it.
        const auto link = service.baseUrl() + "media/art/" + c.name + ".png";
        const auto file = testsupport::writePicture (API_Adaptor::getCacheFileForUrl (juce::URL (link), false), c.bytes);

        // The optional lets the tile be constructed inside the timed call and still live on for
        // the checks after it.
        std::optional<SearchCols::PackColumn::PackItem> made;
        juce::Image placeholder;
        // Construction, sizing and first paint are timed together, so a decode done in any of them
        // on this thread would show up in the figure. The rendered image is kept to compare with
        // later.
        const auto makeAndPaint = testsupport::timeCall ([&]
        {
            made.emplace (session, juce::ValueTree ("pack", { { "id", 9 }, { "name", c.name }, { "plugin", "Plugin" }, { "image_link", link } }));
            made->setSize (200, 200);
            placeholder = uitest::render (*made);
        });
        auto& tile = *made;
        EXPECT_FALSE (tile.artwork.isValid());

        testsupport::Stalls stalls;
        // Any status but waiting ends the wait, so it finishes for the broken picture as well as
        // for the good one.
        const auto decoded = [&] { return ArtworkCache::find (file, {}, {}).status != ArtworkCache::Status::waiting; };
        ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls (decoded, 120000, stalls));
        testsupport::pumpMessages (50);  // the tile's own answer
        EXPECT_EQ (tile.artwork.isValid(), c.shows);
        const auto after = uitest::render (tile);
        const auto centre = juce::Point<int> (100, 40);  // above the title band
        // One pixel decides: for "huge" it must differ from the placeholder's, for "broken" it
        // must be the same, since the placeholder stays.
        EXPECT_EQ (after.getPixelAt (centre.x, centre.y) != placeholder.getPixelAt (centre.x, centre.y), c.shows);
        savePicture (tile, juce::String ("preset-browser-tile-") + c.name);

        testsupport::expectLittleMessageThreadWork (juce::String (c.name) + " 4096 x 4096 tile artwork made and painted", makeAndPaint, stalls);
        // Takes the picture out of the download cache again, so that no later test finds it there.
        file.deleteFile();
    }
}

// Drops three pictures on a pack tile as staff and tells from the service's log which of them were
// sent.
TEST_F (PresetBrowserViews, ArtworkDroppedByStaffIsCheckedInTheBackgroundBeforeItIsSent)
{
    PresetBrowserLayout browser (processor.get(), *library);
    auto settings = signInAsStaff();
    settings.setProperty (ID::staffFeatures, true, nullptr);

    SearchCols::PackColumn::PackItem tile (browser.searchPage.session, juce::ValueTree ("pack", { { "id", 5 }, { "name", "Starter" } }));
    // Asked with no file names, so the answer cannot come from the kind of file.
    ASSERT_TRUE (tile.isInterestedInFileDrag ({}));
    testsupport::ScopedTempFolder folder;
    // The first and last case hold the same bytes and differ only in name, so the refusal of
    // "named.jpg" must come from its ending not fitting its content.
    const struct { const char* name; juce::MemoryBlock bytes; bool sent; } cases[] = {
        { "huge.png", testsupport::maximalPng(), true },
        { "broken.png", testsupport::corruptPng(), false },
        { "named.jpg", testsupport::maximalPng(), false },  // a PNG under a JPEG's name
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this the request from "huge.png" would still be in the log and the refused cases
        // would look as if they had been sent.
        service.clearLog();
        const auto file = testsupport::writePicture (folder.get().getChildFile (c.name), c.bytes);
        // Only the drop call itself is timed here; the check of the picture has to go on after it
        // returns.
        const auto drop = testsupport::timeCall ([&] { tile.filesDropped ({ file.getFullPathName() }, 10, 10); });

        testsupport::Stalls stalls;
        const auto sent = [this] { return ! service.requestsTo ("presets/pack/update/").empty(); };
        // An accepted picture ends the wait as soon as its request is logged. A refused one has to
        // stay unsent for the whole shorter time, so there the expected result is the time-out,
        // false.
        EXPECT_EQ (testsupport::pumpUntilMeasuringStalls (sent, c.sent ? 120000 : 3000, stalls), c.sent);
        testsupport::expectLittleMessageThreadWork (juce::String ("staff drop of ") + c.name, drop, stalls);
    }
    signOutStaff();
}

// Feeds the session a reply by hand, so the number of packs is known exactly and no store is
// needed.
TEST_F (PresetBrowserViews, TilesGrowTenAtATimeAndRowsDragTheirIdentity)
{
    PresetBrowserLayout browser (processor.get(), *library);
    auto& session = browser.searchPage.session;
    // With both sources switched off the search brings no packs of its own to mix with the 25
    // below.
    session.query().online = false;
    session.query().local = false;
    session.runSearch (true);
    juce::String json = R"({"packs": [)";
    for (int i = 0; i < 25; ++i)
        json << (i ? "," : "") << "{\"id\": " << (100 + i) << ", \"name\": \"Pack " << i << "\"}";
    // The loop has written ids 100 to 124 with a comma before each pack but the first; the closing
    // brackets are added here.
    session.handleSearchReply (JsonToJuceReader::toTree (json + "]}", "response"));

    auto& packs = browser.searchPage.columns.packColumn;
    // Held while the results are read and tiles are made from them, since searches share this
    // lock.
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    const auto list = session.results.getChildWithName ("packs");
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 10);
    // Raising shownCount and passing the same list again adds the next tiles without doubling
    // those already there: 10, then 20. The third round allows 30, but the list ends at 25.
    packs.shownCount += 10;
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 20);
    packs.shownCount += 10;
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 25);

    // A row drags what it is, not where its file lies or where the store keeps it.
    SearchCols::PresetColumn::PresetItem row (juce::ValueTree ("preset", { { "id", 7 }, { "name", "Deep Cut" },
        { "path", "/somewhere/Deep Cut.fx" }, { "download_link", "https://store/x.fx" } }));
    const auto description = row.dragDescription();
    EXPECT_EQ (description["kind"].toString(), "preset");
    EXPECT_EQ ((int) description["id"], 7);
    // Both the path and the link contain a slash while kind, id and name do not, so one search of
    // the text rules out both.
    EXPECT_FALSE (juce::JSON::toString (description).contains ("/"));
}

// Checks the right-click menu with the staff switch off and on, on a preset row and on a pack
// tile.
TEST_F (PresetBrowserViews, OnlyTheStaffAccountGetsTheEntryPropertyMenu)
{
    serveStore();
    PresetBrowserLayout browser (processor.get(), *library);
    auto& cols = browser.searchPage.columns;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! browser.searchPage.session.isSearching() && cols.packColumn.tiles.size() >= 4; }, 60000));
    {
        // A store entry with its asset, as the service describes a preset.
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        // Looks in the first pack of the results only. Each entry is a handle, so the appended
        // child lands in the session's own results.
        for (auto entry : browser.searchPage.session.results.getChildWithName ("packs").getChildWithName ("pack").getChildWithName ("presets"))
            if (entry["name"].toString() == "Deep Cut")
                entry.appendChild (juce::ValueTree ("asset", { { "download_link", "https://store/deep_cut.fx" }, { "version", 2 } }), nullptr);
    }
    // The columns have to be filled again to take up the new child. The lock is released by then,
    // as its block has ended.
    cols.refreshColumns();
    cols.mouseDown (uitest::mouseAt (*cols.packColumn.tiles[0], { 10.0f, 10.0f }));  // "All"
    auto* deepCut = browsertest::awaitRowNamed (browser, "Deep Cut");
    ASSERT_NE (deepCut, nullptr);

    juce::Array<juce::PopupMenu> shownMenus;
    // Takes the place of opening the menu: each one is kept for the checks, and no window is left
    // waiting for a choice.
    cols.showPropertyMenu = [&] (juce::PopupMenu menu) { shownMenus.add (menu); };
    auto settings = signInAsStaff();

    struct Case { bool staffFeatures; const char* on; int menus; };
    // The same staff account is signed in for all three cases, so the missing menu in the first
    // comes from the switch alone. The tile case stands last because a click on a tile can renew
    // the rows, and deepCut points into them.
    const Case cases[] = { { false, "row", 0 }, { true, "row", 1 }, { true, "tile", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on) + (c.staffFeatures ? " by staff" : " by a user"));
        settings.setProperty (ID::staffFeatures, c.staffFeatures, nullptr);
        shownMenus.clear();
        // The cast gives both branches one type. Tile 1 is the first after "All"; which pack it
        // holds is not fixed, so the check below accepts any of the three names.
        auto& target = juce::String (c.on) == "row" ? static_cast<juce::Component&> (*deepCut) : *cols.packColumn.tiles[1];
        cols.mouseDown (uitest::rightClickAt (target));
        // Must be an ASSERT, as the code below reads the first menu.
        ASSERT_EQ (shownMenus.size(), c.menus);
        if (c.menus == 0)
        {
            EXPECT_EQ (cols.presetColumn.selectedEntry, deepCut->entry);  // a right click still selects
            continue;
        }
        juce::StringArray lines;
        // The true makes the iterator go into sub-menus too, so the asset's download_link appears
        // in the same flat list as the preset's own name and id.
        for (juce::PopupMenu::MenuItemIterator it (shownMenus.getReference (0), true); it.next();)
            lines.add (it.getItem().text);
        if (juce::String (c.on) == "row")
        {
            EXPECT_EQ (lines[0], "asset");  // the child's sub-menu first, then its properties
            EXPECT_TRUE (lines.contains ("download_link : https://store/deep_cut.fx")) << lines.joinIntoString (" | ");
            EXPECT_TRUE (lines.contains ("name : Deep Cut")) << lines.joinIntoString (" | ");
            EXPECT_TRUE (lines.contains ("id : 7")) << lines.joinIntoString (" | ");
        }
        else
            EXPECT_TRUE (lines.contains ("name : User") || lines.contains ("name : Starter") || lines.contains ("name : Night Drive"))
                << lines.joinIntoString (" | ");
    }
    signOutStaff();
}

// Takes the service away, looks for the offline notice in both themes, then brings it back and
// expects the notice gone.
TEST_F (PresetBrowserViews, AnUnreachableStoreShowsOfflineUntilItAnswersAgain)
{
    serveStore();
    // Kept so that the working address can be put back after the loop.
    const auto reachable = service.baseUrl();
    // A port nothing listens on: every search comes back without an answer.
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (StandInService::refusedBaseUrl()));
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetBrowserLayout browser (processor.get(), *library);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return browser.searchPage.isShowingOffline(); }, 60000));
        // A failed search must also count as finished, or the page would seem to search for ever.
        EXPECT_FALSE (browser.searchPage.session.isSearching());
        savePicture (browser, "preset-browser-offline-" + theme.first);
    }

    // The service is back: the next search's answer takes the notice away.
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (reachable));
    PresetBrowserLayout browser (processor.get(), *library);
    // The flag is shared by all sessions and still false from the failed searches, so waiting for
    // it to turn true proves that a new answer came in.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return SearchSession::online.load() && ! browser.searchPage.session.isSearching(); }, 60000));
    EXPECT_FALSE (browser.searchPage.isShowingOffline());

    // With online searching switched off nothing is announced, whatever the service did.
    SearchSession::online = false;
    // The synchronous notification runs the button's listeners before the call returns, so the
    // next line can check without pumping.
    browser.searchPage.onlineButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (browser.searchPage.isShowingOffline());
    // Put back because the flag is static and would carry over into the next test.
    SearchSession::online = true;
}

TEST_F (PresetBrowserViews, WithNoServiceSetTheOnlineSearchSaysOfflineAtOnce)
{
    serveStore();
    const auto reachable = service.baseUrl();
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl ({}));
    // Starts as online, so the first notice must come from this search and not from a flag an
    // earlier test left behind.
    SearchSession::online = true;
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetBrowserLayout browser (processor.get(), *library);
        // Nothing is sent, so nothing is waited for: the notice shows with the first search.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return browser.searchPage.isShowingOffline(); }, 60000));
        // An empty queue shows that the notice did not come from a request that is still out or
        // being tried again.
        EXPECT_EQ (browser.searchPage.session.getWebClient().getNumQueuedRequests(), 0);
        savePicture (browser, "preset-browser-no-service-" + theme.first);
    }
    // With the address back, a new browser must get an answer and show no notice, so the offline
    // state does not stick.
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (reachable));
    PresetBrowserLayout browser (processor.get(), *library);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return SearchSession::online.load() && ! browser.searchPage.session.isSearching(); }, 60000));
    EXPECT_FALSE (browser.searchPage.isShowingOffline());
}

TEST_F (PresetBrowserViews, SavePanelRefusesAnUnnamedPresetAndShowsTheAuthor)
{
    // Signed in as Ann: the form can save and names her as the author.
    auto signedIn = MySharedData::getInstance()->getUserData();
    signedIn.setProperty ("id", 42, nullptr);
    signedIn.setProperty ("userId", 42, nullptr);
    signedIn.setProperty ("name", "Ann", nullptr);
    signedIn.setProperty ("headline", "Glitch maker", nullptr);
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetSavePanel panel (processor.get());
        // The panel is shown inside a plain parent, and the parent is what gets drawn for the
        // picture.
        juce::Component host;
        host.setSize (300, 420);
        host.addAndMakeVisible (panel);
        panel.setBounds (host.getLocalBounds());
        // The text "name" counts as no name at all: save() returns the message to show, and the
        // panel stays open for a correction.
        panel.nameEditor.setText ("name");
        EXPECT_EQ (panel.save(), "You must name the preset");
        EXPECT_TRUE (panel.isVisible());
        panel.nameEditor.setText ("Glass Steps");
        // The quotes keep "wide, warm" together although it holds a comma. From here on the form
        // is only filled in and drawn; save() is not called again.
        panel.tagsEditor.setText ("dark, \"wide, warm\", x");
        panel.commentsEditor.setText ("Made at night with the chance steps at 60 %.");
        // Nothing here has touched the chooser, so this is the pack the panel offers by itself.
        EXPECT_EQ (panel.packChooser.getText(), "User");
        EXPECT_TRUE (panel.saveButton.isEnabled());
        savePicture (host, "preset-save-panel-" + theme.first);
    }
}

// Uses one box for all four cases, so each starts from what the last one left. An accepted picture
// comes before each refused one, which gives the refusal something to keep.
TEST_F (PresetBrowserViews, AProfilePictureIsReplacedOnlyByOneThatDecodes)
{
    UserImageBox box;
    testsupport::ScopedTempFolder folder;
    const struct { const char* name; juce::MemoryBlock bytes; bool accepted; } cases[] = {
        { "wide.png", standinstore::pngOf (juce::Colours::green, 300, 200), true },
        { "fake.jpg", juce::MemoryBlock ("not a picture at all", 20), false },
        { "huge.png", testsupport::maximalPng(), true },
        { "broken.png", testsupport::corruptPng(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = testsupport::writePicture (folder.get().getChildFile (c.name), c.bytes);
        // Stays empty when no picture has been stored yet, so the comparison works in the first
        // case too.
        juce::MemoryBlock storedBefore;
        ProfilePicture::localFile().loadFileAsData (storedBefore);
        // Copying an Image shares its pixels, so comparing the pixel data tells whether the box
        // still holds the very same picture. Keeping this copy also stops the old data's address
        // from being used again for a new image.
        const auto shownBefore = box.image;
        service.clearLog();

        const auto choose = testsupport::timeCall ([&] { box.imageFileChosen (file); });
        // True for the broken files as well: whether a picture decodes is known only later.
        EXPECT_TRUE (box.isPreparingPicture());
        EXPECT_EQ (box.image.getPixelData(), shownBefore.getPixelData());  // shown until the new one is ready

        testsupport::Stalls stalls;
        ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return ! box.isPreparingPicture(); }, 120000, stalls));
        testsupport::expectLittleMessageThreadWork (juce::String ("profile picture ") + c.name + " chosen", choose, stalls);

        juce::MemoryBlock storedAfter;
        ProfilePicture::localFile().loadFileAsData (storedAfter);
        if (c.accepted)
        {
            EXPECT_NE (box.image.getPixelData(), shownBefore.getPixelData());
            // The 300 x 200 and the 4096 x 4096 picture both end up as 80 x 80, on screen and in
            // the stored file.
            EXPECT_EQ (box.image.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
            const auto stored = juce::ImageFileFormat::loadFrom (ProfilePicture::localFile());
            EXPECT_EQ (stored.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
            // The upload follows on its own. Waiting for it here also keeps it from arriving after
            // the next case has cleared the log, where it would look like an upload of the refused
            // file.
            EXPECT_TRUE (testsupport::pumpUntil ([this] { return ! service.requestsTo ("registration/upload_profile_image/").empty(); }, 60000));
        }
        else
        {
            EXPECT_EQ (box.image.getPixelData(), shownBefore.getPixelData());
            // Compares every byte, so the file from the accepted picture before it must not even
            // have been written anew in another form.
            EXPECT_EQ (storedAfter, storedBefore);
            // An upload that must not happen gives no signal, so it gets a fixed time to show
            // itself.
            testsupport::pumpMessages (300);
            EXPECT_TRUE (service.requestsTo ("registration/upload_profile_image/").empty());
        }
    }
}
