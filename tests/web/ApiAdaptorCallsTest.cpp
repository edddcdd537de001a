/*
 * Checks the web client from the service's side: a test makes calls on the client, then compares
 * the paths, form fields and uploads that the test service recorded. Many calls are only queued,
 * so a test has to wait for the request or for the client to become idle before it reads the log.
 * What a worker hands to the message thread needs pumped messages as well. Calls that differ only
 * in data are run from tables, one row per test. The rest cover sequences: paging, purchases
 * without a user, and reports that must be sent once or not at all.
 */
#include "WebTestFixture.h"

#include "framework/SharedConstants.h"
#include "support/Fifos.h"
#include "support/TestFolders.h"

namespace
{

// One row of the wire table: a call on the client and the request it has to cause. The name
// becomes part of the test's name, so GoogleTest needs it to be unique and made of letters, digits
// or underscores.
struct WireCase
{
    const char* name;
    std::function<void (API_Adaptor&)> call;
    const char* path;
    // Compared as a whole list, so the order of the fields counts and an extra field fails the row
    // just as a missing one does.
    Fields fields;
};

class QueuedCalls : public WebServiceTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P (QueuedCalls, SendTheirFieldsInOrder)
{
    const auto& c = GetParam();
    c.call (*client);
    // The calls are queued, so the request is awaited by its path. A call that goes to another
    // path does not satisfy this wait.
    const auto sent = awaitRequest (c.path);
    EXPECT_EQ (sent.method, "POST");
    EXPECT_EQ (sent.fields, c.fields);
}

// The base query that several rows start from. With its range of 79 to 84 a clip search sends no
// bpm fields, while a clip pack search sends both. The platform too is sent only by the pack
// search.
SearchQuery clipQuery()
{
    SearchQuery q;
    q.search = "kick";
    q.platform = "Shardloom";
    q.page = 2;
    q.bpmLow = 79.0f;
    q.bpmHigh = 84.0f;
    q.type = "loop";
    return q;
}

// Sets both an id and a name for pack and artist, to show that the id wins: "pack_id" is 5, and
// "artist" carries the number 9 in place of the name. The emptied type drops its field altogether.
SearchQuery filteredClipQuery()
{
    auto q = clipQuery();
    q.packId = 5;
    q.packName = "ignored when the id is set";
    q.artistId = 9;
    q.artist = "ignored too";
    // Whole tempos are sent without decimals and others keep them, so this range goes out as "80"
    // and "85.5".
    q.bpmLow = 80.0f;
    q.bpmHigh = 85.5f;
    q.genre = "techno";
    q.type = {};
    return q;
}

// The address of the fixture's signed-in user, which the client adds by itself. The field is
// "email" or "user_email" depending on the call, so a row has to name the right one.
const juce::String email = "ann@example.com";

// A row lists exactly what is sent, so a value the call leaves out simply has no entry: with pages
// set to 0, for instance, the clip search has no "page" field. Some calls do send empty values,
// such as "search" in the two calls that list a pack's content. A file name loses its brackets on
// the way, so "my loop (1).wav" arrives as "my loop 1.wav".
INSTANTIATE_TEST_SUITE_P (Wire, QueuedCalls, ::testing::Values (
    WireCase { "clips", [] (API_Adaptor& a) { a.searchClips (clipQuery()); }, "audioclip/search_audio/",
               { { "search", "kick" }, { "page", "2" }, { "type", "loop" }, { "email", email } } },
    WireCase { "clipsFiltered", [] (API_Adaptor& a) { a.searchClips (filteredClipQuery()); }, "audioclip/search_audio/",
               { { "search", "kick" }, { "pack_id", "5" }, { "page", "2" }, { "bpm_low", "80" }, { "bpm_high", "85.5" },
                 { "artist", "9" }, { "genre", "techno" }, { "email", email } } },
    WireCase { "clipsByPackName", [] (API_Adaptor& a) { auto q = clipQuery(); q.packName = "Dust"; q.artist = "Bo"; q.pages = 0; a.searchClips (q); },
               "audioclip/search_audio/",
               { { "search", "kick" }, { "pack_name", "Dust" }, { "artist", "Bo" }, { "type", "loop" }, { "email", email } } },
    WireCase { "clipPacks", [] (API_Adaptor& a) { a.searchClipPacks (clipQuery()); }, "clip/search_packs/",
               { { "search", "kick" }, { "searchPlatform", "Shardloom" }, { "page", "2" }, { "bpm_low", "79" },
                 { "bpm_high", "84" }, { "type", "loop" }, { "email", email } } },
    WireCase { "presets", [] (API_Adaptor& a) { SearchQuery q; q.platform = "Shardloom"; q.ownedOnly = true; a.searchPresets (q); },
               "presets/get_presets/",
               { { "product_name", "Shardloom" }, { "user_email", email }, { "page", "1" }, { "owned_only", "1" } } },
    WireCase { "presetsInPackWithText", [] (API_Adaptor& a) { SearchQuery q; q.packId = 5; q.search = "bass"; a.searchPresets (q); },
               "presets/get_presets/",
               { { "product_name", "" }, { "user_email", email }, { "page", "1" }, { "pack_id", "5" }, { "search", "bass" } } },
    WireCase { "presetPacks", [] (API_Adaptor& a) { SearchQuery q; q.search = "dark"; q.platform = "Shardloom"; a.searchPresetPacks (q); },
               "presets/search_packs/",
               { { "search", "dark" }, { "product_name", "Shardloom" }, { "page", "1" }, { "email", email } } },
    WireCase { "clipsInPack", [] (API_Adaptor& a) { a.searchClipsInPack (3, 2); }, "audioclip/search_audio/",
               { { "pack", "3" }, { "search", "" }, { "searchPlatform", "Shardloom" }, { "page", "2" }, { "email", email } } },
    WireCase { "presetsInPack", [] (API_Adaptor& a) { a.requestPresetsInPack (5); }, "presets/get_presets/",
               { { "pack_id", "5" }, { "search", "" }, { "page", "1" }, { "user_email", email } } },
    WireCase { "clipPackInfo", [] (API_Adaptor& a) { a.requestClipPackInfo (3); }, "clip/get_pack_info/", { { "id", "3" } } },
    WireCase { "clipPackInfoByName", [] (API_Adaptor& a) { a.requestClipPackInfoByName ("Dust & Bones"); }, "clip/get_pack_info/",
               { { "name", "Dust & Bones" } } },
    WireCase { "presetPack", [] (API_Adaptor& a) { a.requestPresetPack (5); }, "presets/get_pack/", { { "id", "5" } } },
    WireCase { "presetPackByName", [] (API_Adaptor& a) { a.requestPresetPackByName ("Shardloom", "Starter"); }, "presets/get_pack/",
               { { "product_name", "Shardloom" }, { "pack_name", "Starter" } } },
    WireCase { "presetById", [] (API_Adaptor& a) { a.getPresetInfoById (7, false); }, "presets/get_preset/",
               { { "preset_id", "7" }, { "user_email", email } } },
    WireCase { "presetByName", [] (API_Adaptor& a) { a.getPresetInfoByName ("Deep Cut", "Shardloom", false); }, "presets/get_preset/",
               { { "preset_name", "Deep Cut" }, { "product_name", "Shardloom" }, { "user_email", email } } },
    WireCase { "clipInfo", [] (API_Adaptor& a) { a.requestClipInfo (12, false, true); }, "clip/get_audio_info/",
               { { "id", "12" }, { "owned", "1" }, { "email", email } } },
    WireCase { "clipInfoByFileName", [] (API_Adaptor& a) { a.getClipInfoByFileName ("my loop (1).wav", false, "Dust"); },
               "clip/get_audio_info/", { { "pack", "Dust" }, { "email", email }, { "filename", "my loop 1.wav" } } },
    WireCase { "purchaseClip", [] (API_Adaptor& a) { a.purchaseClip (12); }, "clip/purchase/",
               { { "user_id", "42" }, { "clip_id", "12" } } },
    WireCase { "userById", [] (API_Adaptor& a) { a.getUserInfoById (42, false); }, "registration/get_user_info/",
               { { "user_id", "42" } } },
    WireCase { "userByEmail", [] (API_Adaptor& a) { a.getUserInfoByEmail ("bo@example.com", false); }, "registration/get_user_info/",
               { { "user_email", "bo@example.com" } } },
    WireCase { "versions", [] (API_Adaptor& a) { a.requestCurrentVersions(); }, "updates/get_all_current_versions/",
               { { "OS", "Linux" } } },
    WireCase { "news", [] (API_Adaptor& a) { a.requestNews(); }, "marketing/get_news/", { { "OS", "Linux" } } }),
    [] (const auto& info) { return std::string (info.param.name); });

using StoreCalls = WebServiceTest;

// Gives the user the placeholder address and then runs the calls that would normally add the
// user's own. The check goes over every field of every recorded request, so a call added to the
// list is covered without further work.
TEST_F (StoreCalls, ThePlaceholderEmailIsNeverSentAsAUsersAddress)
{
    const auto placeholder = API_Adaptor::getPlaceholderEmail();
    user.setProperty ("email", placeholder, nullptr);

    client->getPresetInfoById (7, true);
    client->getPresetInfoByName ("Deep Cut", "Shardloom", true);
    client->getClipInfoByFileName ("loop.wav", true, {});
    client->requestClipInfo (12, true, false);
    client->downloadClip (12, {}, false);
    client->uploadPreset (juce::ValueTree ("preset"), {}, true);
    client->setUserInfo (juce::ValueTree ("info"));
    SearchQuery q;
    for (int kind : { (int) SearchKind::clips, (int) SearchKind::presets })
    {
        q.kind = kind;
        client->search (q, false);
    }
    client->searchClipsInPack (3, 1);
    client->requestPresetsInPack (5);
    // Without this wait the loop below could run over an empty log and pass without having checked
    // anything.
    ASSERT_TRUE (service.waitForRequests (12));
    ASSERT_TRUE (awaitIdle (*client));

    for (auto& r : service.requests())
        for (auto& [name, value] : r.fields)
            EXPECT_NE (value, placeholder) << r.path << " " << name;

    const auto lookups = service.requestsTo ("presets/get_preset/");
    ASSERT_EQ (lookups.size(), 2u);
    // The address field is left out altogether and not sent empty. With a real address the same
    // lookups end in "user_email", as the wire table shows.
    EXPECT_EQ (lookups[0].fields, (Fields { { "preset_id", "7" } }));
    EXPECT_EQ (lookups[1].fields, (Fields { { "preset_name", "Deep Cut" }, { "product_name", "Shardloom" } }));
}

// Follows one preset search over its two pages, then checks which requests the other kinds send.
TEST_F (StoreCalls, SearchSendsWhatItsKindNeedsAndPagesOn)
{
    SearchQuery q;
    q.kind = SearchKind::presets;
    q.platform = "Shardloom";
    q.pages = 2;
    // An answer left from an earlier search. Searching with true as the second argument has to
    // drop it, so that old results do not mix with new ones.
    client->storeResponse (at ("old/"), "{}");

    client->search (q, true);
    for (auto& r : client->copyResponses())
        EXPECT_FALSE (r.url.toString (false).endsWith ("old/"));
    // Each page of a preset search sends two requests, one for presets and one for packs. That
    // makes 2 after the first page and 4 after the second.
    ASSERT_TRUE (service.waitForRequests (2));
    client->requestNextPage();   // page 2 of 2
    ASSERT_TRUE (service.waitForRequests (4));
    client->requestNextPage();   // last page: nothing
    // Waiting for idle gives a request wrongly caused by the last call time to reach the log,
    // where the exact order below would show it.
    ASSERT_TRUE (awaitIdle (*client));

    juce::StringArray order;
    for (auto& r : service.requests())
        order.add (r.path + r.field ("page"));
    EXPECT_EQ (order.joinIntoString (","),
               "presets/get_presets/1,presets/search_packs/1,presets/get_presets/2,presets/search_packs/2");
    // Asking beyond the last page must not move the page number on either.
    EXPECT_EQ (client->lastSearch.page, 2);

    service.clearLog();
    // Clips send two requests, for the clips and for their packs. The two pack kinds send one
    // each, and the number 9 sends none, which gives the four paths expected below.
    for (int kind : { (int) SearchKind::clips, (int) SearchKind::clipPacks, (int) SearchKind::presetPacks, 9 })
    {
        q.kind = kind;
        client->search (q, false);
        // Each kind is finished before the next one starts, so the paths are logged in the order
        // of this list.
        ASSERT_TRUE (awaitIdle (*client));
    }
    order.clear();
    for (auto& r : service.requests())
        order.add (r.path);
    EXPECT_EQ (order.joinIntoString (","),
               "audioclip/search_audio/,clip/search_packs/,clip/search_packs/,presets/search_packs/");
}

// One answer of the service, given to both the pack and the preset purchase, with what each of
// them has to report. The two notes are separate because an item that is already owned is reported
// for a pack but not for a preset.
struct PurchaseCase
{
    const char* name;
    int status;
    const char* answer;
    const char* packNote;
    const char* presetNote;  // "" = no notification
    double balance;          // -1 = unchanged
};

class Purchases : public WebServiceTest, public ::testing::WithParamInterface<PurchaseCase> {};

TEST_P (Purchases, ReportWhatTheServiceAnswered)
{
    const auto& c = GetParam();
    service.setJson ("presets/purchase_pack/", c.answer, c.status);
    service.setJson ("presets/purchase/", c.answer, c.status);

    // Both are sent from the worker, one after the other; each reports on its own.
    EXPECT_TRUE (client->purchasePresetPack (5));
    // The pack purchase is queued first, so its note has to come first in the expected list as
    // well.
    client->purchasePreset (7);

    juce::StringArray expected { c.packNote };
    if (juce::String (c.presetNote).isNotEmpty())
        expected.add (c.presetNote);
    // Idle only means that the worker has finished. The balance is set later on the message
    // thread, which is why messages are pumped before it is read.
    ASSERT_TRUE (awaitIdle (*client));
    testsupport::pumpMessages (50);  // the balance is handed to the message thread
    EXPECT_EQ (notifications(), expected);
    // The default of -1 stands for a missing property. The failing rows expect -1, so they also
    // show that no balance was written at all.
    EXPECT_EQ ((double) user.getProperty ("balance", -1.0), c.balance);

    // at() throws when the request is missing, so the test fails here instead of reading past the
    // end of an empty list.
    EXPECT_EQ (service.requestsTo ("presets/purchase_pack/").at (0).fields, (Fields { { "user_id", "42" }, { "pack_id", "5" } }));
    EXPECT_EQ (service.requestsTo ("presets/purchase/").at (0).fields, (Fields { { "user_id", "42" }, { "preset_id", "7" } }));
    // Holds for every row: an error status or an answer that is not JSON is stored as well.
    EXPECT_EQ (client->copyResponses().size(), 2);  // the browser and the library see both answers
}

// The server error row carries a valid balance on purpose. The status 500 has to win over the
// body, so the purchase counts as failed and the balance stays unset.
INSTANTIATE_TEST_SUITE_P (Answers, Purchases, ::testing::Values (
    PurchaseCase { "balance", 200, R"({"balance": 12.5})", "Purchase Complete!", "Purchase Complete!", 12.5 },
    PurchaseCase { "alreadyOwned", 200, R"({"error_message": "Already Owned"})", "Already Owned", "", -1 },
    PurchaseCase { "otherError", 200, R"({"error_message": "Card declined"})", "Card declined", "Card declined", -1 },
    PurchaseCase { "serverError", 500, R"({"balance": 12.5})", "Purchase Failed!", "Purchase Failed!", -1 },
    PurchaseCase { "notJson", 200, "<html>busy</html>", "Purchase Failed!", "Purchase Failed!", -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StoreCalls, PurchasesNeedASignedInUser)
{
    // The purchase calls take the user from "id". Without it each of the three reports the missing
    // login, and the pack purchase also returns false.
    user.removeProperty ("id", nullptr);
    EXPECT_FALSE (client->purchasePresetPack (5));
    client->purchasePreset (7);
    client->purchaseClip (12);
    // Read straight after the calls, without waiting, so the refusal has to come from the call
    // itself and not from the worker.
    EXPECT_EQ (notifications(), juce::StringArray ({ "Not Logged In!", "Not Logged In!", "Not Logged In!" }));

    user.setProperty ("id", 42, nullptr);
    // Now the user is known but the clip number is not valid. The empty log below covers this call
    // and the three refused ones together.
    client->purchaseClip (-1);
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_TRUE (service.requests().empty());
}

// Uploads a preset file with its metadata and checks which properties become fields. "State",
// "owned" and the empty "notes" must be missing, while the number 120 is sent as text.
TEST_F (StoreCalls, UploadPresetSendsMetadataButNeverStateOrOwned)
{
    testsupport::ScopedTempFolder folder;
    const auto preset = folder.get().getChildFile ("Deep Cut.fx");
    preset.replaceWithText ("<preset/>");

    juce::ValueTree meta ("preset");
    meta.setProperty ("name", "Deep Cut", nullptr);
    meta.setProperty ("State", "huge blob", nullptr);
    meta.setProperty ("owned", 1, nullptr);
    meta.setProperty ("notes", "", nullptr);
    meta.setProperty ("bpm", 120, nullptr);
    // The asset is a child of the metadata and not a property. Its id is sent as "asset_id", after
    // the preset's own properties and before the address.
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 9, nullptr);
    meta.appendChild (asset, nullptr);

    // The answer is returned by the call itself, so the log can be read right away without waiting
    // for the worker.
    const auto answer = client->uploadPreset (meta, preset, true);
    EXPECT_EQ ((int) answer.tree["asset_id"], 9);

    const auto sent = service.requestsTo ("presets/upload_preset/").at (0);
    EXPECT_EQ (sent.fields, (Fields { { "name", "Deep Cut" }, { "bpm", "120" }, { "asset_id", "9" }, { "user_email", email } }));
    ASSERT_EQ (sent.uploads.size(), 1u);
    EXPECT_EQ (sent.uploads[0].field, "preset_file");
    // The type is exactly "txt" here, unlike the full "text/plain" that a crash report carries.
    EXPECT_EQ (sent.uploads[0].mimeType, "txt");
    EXPECT_EQ (sent.uploads[0].data.toString(), "<preset/>");
}

//==============================================================================
using AccountCalls = WebServiceTest;

// These calls block and return the parsed answer as a tree, so nothing has to be awaited.
// Registering and both logins are static and work without a client, while the user lookups go
// through one.
TEST_F (AccountCalls, SynchronousCallsSendTheirFieldsAndReturnTheirTrees)
{
    // The password has a space and an ampersand, which both have a meaning in an encoded form. It
    // must arrive unchanged, so the client has to escape it.
    const auto registered = API_Adaptor::registerUser ("bo@example.com", "pw 1&2", "bo");
    const auto loggedIn = API_Adaptor::login ("bo@example.com", "pw 1&2");
    const auto google = API_Adaptor::loginWithGoogle ("c0de", "http://127.0.0.1:8080/");
    const auto byId = client->getUserInfoById (42, true);
    const auto byEmail = client->getUserInfoByEmail ("bo@example.com", true);

    // The type of the root depends on the call: "response", "tree" or "userData". Code that looks
    // at the type has to know which call the tree came from.
    EXPECT_EQ (registered.getType().toString(), "response");
    EXPECT_EQ (loggedIn.getType().toString(), "response");
    EXPECT_EQ (google.getType().toString(), "tree");
    EXPECT_EQ (byId.getType().toString(), "userData");
    EXPECT_EQ (byEmail["user_name"].toString(), "ann");
    EXPECT_EQ ((int) loggedIn["id"], 42);
    EXPECT_EQ (google["sso_token"].toString(), "t0k");

    EXPECT_EQ (service.requestsTo ("customer/register/").at (0).fields,
               (Fields { { "email", "bo@example.com" }, { "password", "pw 1&2" }, { "user_name", "bo" } }));
    EXPECT_EQ (service.requestsTo ("customer/login/").at (0).fields,
               (Fields { { "email", "bo@example.com" }, { "password", "pw 1&2" } }));
    EXPECT_EQ (service.requestsTo ("customer/google_login/").at (0).fields,
               (Fields { { "code", "c0de" }, { "redirect_uri", "http://127.0.0.1:8080/" } }));

    // Account calls keep nothing: no password lingers in the client's store.
    EXPECT_TRUE (client->copyResponses().isEmpty());
}

TEST_F (AccountCalls, UserLookupsNeedAUserNumber)
{
    // A number of 0 or below gives an invalid tree, whether the call would block or be queued.
    EXPECT_FALSE (client->getUserInfoById (0, true).isValid());
    EXPECT_FALSE (client->getUserInfoById (-1, false).isValid());
    EXPECT_FALSE (client->getUserInfoByEmail ("bo@example.com", false).isValid());  // queued: answer comes later
    awaitRequest ("registration/get_user_info/");
    // Three lookups were tried and one request is logged. It is the one by address, so the two
    // with an unusable number were never sent.
    EXPECT_EQ (service.requestsTo ("registration/get_user_info/").size(), 1u);
}

// An empty value in the given tree is left out, but the user's own address is sent even when it is
// empty, and always as the first field. The empty headline therefore disappears while "user_email"
// stays.
TEST_F (AccountCalls, SetUserInfoSendsTheEmailFirstAndLeavesOutEmptyValues)
{
    juce::ValueTree info ("info");
    info.setProperty ("user_name", "ann", nullptr);
    info.setProperty ("userHeadline", "", nullptr);
    info.setProperty ("userURL", "https://example.com/ann", nullptr);
    user.setProperty ("email", "", nullptr);
    client->setUserInfo (info);
    awaitRequest ("registration/set_user_info/");

    EXPECT_EQ (service.requestsTo ("registration/set_user_info/").at (0).fields,
               (Fields { { "user_email", "" }, { "user_name", "ann" }, { "userURL", "https://example.com/ann" } }));
}

// One answer to a picture upload: the note shown to the user and the message of the error e-mail
// that follows a failure.
struct ProfileImageCase
{
    const char* name;
    int status;
    const char* answer;
    const char* note;
    const char* errorReport;  // "" = none
};

class ProfileImage : public WebServiceTest, public ::testing::WithParamInterface<ProfileImageCase> {};

TEST_P (ProfileImage, UploadsThePictureAndReports)
{
    const auto& c = GetParam();
    service.setJson ("registration/upload_profile_image/", c.answer, c.status);
    testsupport::ScopedTempFolder folder;
    const auto picture = folder.get().getChildFile ("me.jpeg");
    picture.replaceWithText ("jpeg bytes");
    // Without an address property the upload still goes out, with "none" in the address field.
    user.removeProperty ("email", nullptr);

    client->uploadProfileImage (picture.getFullPathName());
    ASSERT_TRUE (awaitIdle (*client));  // the upload, then the failure's e-mail

    const auto sent = service.requestsTo ("registration/upload_profile_image/").at (0);
    EXPECT_EQ (sent.fields, (Fields { { "user_email", "none" } }));
    ASSERT_EQ (sent.uploads.size(), 1u);
    EXPECT_EQ (sent.uploads[0].field, "profile_image");
    // The type follows from the file's name. The content is plain text here, so it cannot have
    // come from the bytes.
    EXPECT_EQ (sent.uploads[0].mimeType, "image/jpeg");
    EXPECT_EQ (sent.uploads[0].data.toString(), "jpeg bytes");
    EXPECT_EQ (notifications(), juce::StringArray (c.note));

    const auto reports = service.requestsTo ("send_error_email/");
    // A successful upload must not send an error e-mail, so for an empty report the list itself
    // has to be empty.
    if (juce::String (c.errorReport).isEmpty())
        EXPECT_TRUE (reports.empty());
    else
        EXPECT_EQ (reports.at (0).fields, (Fields { { "subject", "ERROR" }, { "message", c.errorReport } }));
}

// When the service gives a reason, the user sees that text alone and the e-mail puts "connection
// error" in front of it. A server error or an unreadable answer gives no usable reason, so both
// fall back to the same fixed texts, even if the body of the 500 claims success.
INSTANTIATE_TEST_SUITE_P (Answers, ProfileImage, ::testing::Values (
    ProfileImageCase { "accepted", 200, R"({"success": true})", "Profile Updated", "" },
    ProfileImageCase { "refused", 200, R"({"errorMessage": "Too large"})", "Too large", "connection error Too large" },
    ProfileImageCase { "notJson", 200, "<html/>", "connection error", "connection error trying to upload preset" },
    ProfileImageCase { "serverError", 500, R"({"success": true})", "connection error", "connection error trying to upload preset" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
using ReportCalls = WebServiceTest;

// Starts a session twice in a row and expects a single request.
TEST_F (ReportCalls, AUsageSessionStartsOncePerProcess)
{
    user.setProperty ("email", "", nullptr);
    client->startSession ("Shardloom", 9.37f);
    client->startSession ("Shardloom", 9.37f);
    const auto sent = awaitRequest ("usage/start_session/");
    // Gives a second request time to arrive. Without this wait the count below could be taken too
    // early and pass by luck.
    ASSERT_TRUE (awaitIdle (*client));

    EXPECT_EQ (service.requestsTo ("usage/start_session/").size(), 1u);
    // The names are compared apart from the values because the system and the region depend on the
    // machine that runs the test.
    EXPECT_EQ (sent.fieldNames().joinIntoString (","), "user_email,product_name,version,OS,region");
    EXPECT_EQ (sent.field ("user_email"), "");
    // The version is given as a float and has to arrive as the short "9.37", without the digits of
    // its binary rounding.
    EXPECT_EQ (sent.field ("version"), "9.37");
    EXPECT_EQ (sent.field ("OS"), API_Adaptor::operatingSystemField());
    EXPECT_TRUE (sent.field ("OS").endsWith (" (64)"));
    EXPECT_TRUE (sent.field ("region").containsChar (' '));
}

// Puts a crash log in place and lets the service refuse it first, then accept it. The file may
// only go once the service has accepted it, otherwise a failed upload would lose the report.
TEST_F (ReportCalls, ACrashReportIsSentOnceAndDeletedOnlyWhenAccepted)
{
    const auto crashLog = API_Adaptor::crashLogFile();
    crashLog.getParentDirectory().createDirectory();
    crashLog.replaceWithText ("stack trace");
    user.removeProperty ("email", nullptr);
    service.setJson ("crashlogs/report_crash/", "{}", 500);

    {
        // Both clients are created while the log is in place, yet only one of them may send it.
        API_Adaptor first, second;
        // the upload runs as a posted call on this thread
        ASSERT_TRUE (awaitRequest ("crashlogs/report_crash/").path.isNotEmpty());
        // Leaves time for a second upload to show up before the requests are counted.
        testsupport::pumpMessages (50);
    }
    ASSERT_EQ (service.requestsTo ("crashlogs/report_crash/").size(), 1u);
    EXPECT_TRUE (crashLog.existsAsFile()) << "a refused report stays for the next start";

    const auto sent = service.requestsTo ("crashlogs/report_crash/").at (0);
    // Without an address the report carries the placeholder, unlike the store calls, which leave
    // the field out. The product "API" and version "1" are what clients created without arguments
    // report.
    EXPECT_EQ (sent.fields, (Fields { { "product_name", "API" }, { "version", "1" },
                                      { "OS", API_Adaptor::operatingSystemField() },
                                      { "user_email", API_Adaptor::getPlaceholderEmail() } }));
    ASSERT_EQ (sent.uploads.size(), 1u);
    EXPECT_EQ (sent.uploads[0].field, "crash_file");
    EXPECT_EQ (sent.uploads[0].mimeType, "text/plain");
    EXPECT_EQ (sent.uploads[0].data.toString(), "stack trace");

    // Delivery itself, once the service takes it.
    service.setJson ("crashlogs/report_crash/", "{}", 200);
    // Called directly, so its result can be checked: true means that the service took the report,
    // and the file is gone afterwards.
    EXPECT_TRUE (API_Adaptor::deliverCrashReport (API_Adaptor::endpoint ("crashlogs/report_crash/")));
    EXPECT_FALSE (crashLog.existsAsFile());
}

// Opening a FIFO to read normally blocks until somebody writes, and reading one that is fed
// without end would never finish. The sender therefore has to see that the path is not a plain
// file before it opens it.
TEST_F (ReportCalls, AReportOrUploadThatIsNotAPlainFileIsNeitherReadNorSent)
{
    // A FIFO in the crash report's place, fed without end, and one where the profile picture lies.
    const auto crashLog = API_Adaptor::crashLogFile();
    testsupport::Fifo report (crashLog);
    testsupport::ScopedTempFolder folder;
    testsupport::Fifo picture (folder.get().getChildFile ("me.jpeg"));
    ASSERT_TRUE (report.wasMade() && picture.wasMade());
    // Offers 256 MiB, far more than a real report holds, so a sender that did read it would show
    // up clearly in the number of bytes fed.
    report.feed ((juce::int64) 256 << 20);
    {
        // If a sender does get stuck, the watchdog releases the readers after its time limit, so
        // the test fails with a message instead of hanging. It is declared after both FIFOs and in
        // an inner scope, so it is gone before they are.
        const testsupport::Watchdog watchdog (5000, [&] { report.releaseReaders(); picture.releaseReaders(); });
        EXPECT_FALSE (API_Adaptor::deliverCrashReport (API_Adaptor::endpoint ("crashlogs/report_crash/")));
        // Nothing is fed to this FIFO, so a sender that opened it would wait for a writer.
        client->uploadProfileImage (picture.get().getFullPathName());
        EXPECT_TRUE (awaitIdle (*client));
        EXPECT_FALSE (watchdog.hasFired()) << "a FIFO held the sender";
    }
    EXPECT_TRUE (service.requestsTo ("crashlogs/report_crash/").empty());
    const auto sent = service.requestsTo ("registration/upload_profile_image/");
    ASSERT_EQ (sent.size(), 1u);
    // The picture request is still sent, only without its file. The crash report differs: there no
    // request is made at all.
    EXPECT_TRUE (sent[0].uploads.empty());
    EXPECT_TRUE (crashLog.exists()) << "kept for whoever made it";
    // The limit is 1 MiB out of the 256 offered. It is not zero because a FIFO's own buffer can
    // take in some bytes before anyone reads them.
    EXPECT_LE (report.bytesFed(), 1 << 20);
}

TEST_F (ReportCalls, AnErrorEmailSendsSubjectAndMessage)
{
    // Static and blocking: the request is already in the log when the call returns, so it can be
    // read without waiting.
    API_Adaptor::sendErrorEmail ("ERROR", "disk full");
    EXPECT_EQ (service.requestsTo ("send_error_email/").at (0).fields,
               (Fields { { "subject", "ERROR" }, { "message", "disk full" } }));
}
} // namespace
