/*
 * Exercises the client's downloads: which local file an address maps to, which links are refused,
 * and what is left on disk after success, failure or shutdown. The mapping tests call
 * getCacheFileForUrl alone. The others set the service's answer, start a download, wait until the
 * client is idle and then look at the folders and at the stored answer that announces the file.
 * The user's downloads, the user's presets and the shared downloads folder are shared by the
 * tests, so the Downloads fixture empties them after each one.
 */
#include "WebTestFixture.h"

#include "framework/SharedConstants.h"
#include "web/ServicePolicy.h"

namespace
{
using testsupport::pumpUntil;

// An empty juce::File is how getCacheFileForUrl reports a refusal; it gets a text of its own so
// the case tables can hold paths and refusals in one column.
juce::String relativeTo (const juce::File& file, const juce::File& root)
{
    return file == juce::File() ? "<refused>" : file.getRelativePathFrom (root);
}

/** Removes what a test downloaded, so the data folders start empty for the next. */
struct CleanDataFolders
{
    ~CleanDataFolders()
    {
        // Deletes the three folders whole, whatever is in them, so they have to point at test
        // locations when this runs.
        for (auto& folder : { userDownloadsFolder, userPresetsFolder, sharedDownloadsFolder })
            folder.deleteRecursively();
    }
};

class Downloads : public WebServiceTest
{
protected:
    // As a member it is destroyed after the test body and TearDown(), also when an ASSERT ends the
    // test early.
    CleanDataFolders cleaner;
};

TEST_F (Downloads, CachePathsFollowTheAddress)
{
    struct Case { const char* address; const char* expected; };
    // Underscores, %20, + and %2B all end up as blanks, and the query is dropped. Refused are
    // parent steps, plain or escaped, escaped slashes and backslashes, a colon, an empty path part
    // and an escaped NUL, since any of these could make the file land somewhere other than the
    // address suggests.
    for (auto c : { Case { "media/my_pack/cover_art.png", "media/my pack/cover art.png" },
                    Case { "media/a%20b+c%2Bd.wav", "media/a b c d.wav" },
                    Case { "media/clips/loop_one.wav?token=1", "media/clips/loop one.wav" },
                    Case { "media/../../etc/passwd", "<refused>" },
                    Case { "media/%2E%2E/x.png", "<refused>" },
                    Case { "media/a%2Fb.png", "<refused>" },
                    Case { "media/a%5Cb.png", "<refused>" },
                    Case { "media/C:/x.png", "<refused>" },
                    Case { "media//x.png", "<refused>" },
                    Case { "media/evil%00.png.wav", "<refused>" },  // an escaped NUL would end the name early
                    Case { "media%00/x.wav", "<refused>" },
                    Case { "", "<refused>" } })
    {
        EXPECT_EQ (relativeTo (API_Adaptor::getCacheFileForUrl (at (c.address), false), userDownloadsFolder),
                   juce::String (c.expected)) << c.address;
    }

    // A name longer than a file system allows is cut on a character boundary, its extension kept.
    const auto cached = API_Adaptor::getCacheFileForUrl (at ("media/" + juce::String::repeatedString ("%C3%A9", 150) + ".wav"), false);
    EXPECT_TRUE (cached.hasFileExtension (".wav")) << cached.getFullPathName();
    // The name asked for has 150 characters of two bytes each plus ".wav", 304 bytes in all. The
    // limit is in bytes, not characters.
    EXPECT_LE ((int) cached.getFileName().getNumBytesAsUTF8(), 200);
    EXPECT_TRUE (cached.getFileName().startsWith (juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9")));
}

TEST_F (Downloads, PresetLinksMapIntoThePresetsFolder)
{
    struct Case { const char* product; const char* preset; const char* expected; };
    // Preset links take their file from the two parameters, not from the path: product as folder,
    // preset as name with ".fx" added. Unlike media addresses, underscores stay. A parent step in
    // either name, or an empty product, refuses the whole link.
    for (auto c : { Case { "Shardloom", "Deep Cut", "Shardloom/Deep Cut.fx" },
                    Case { "Shardloom", "deep_cut", "Shardloom/deep_cut.fx" },
                    Case { "..", "Deep Cut", "<refused>" },
                    Case { "Shardloom", "../../../.bashrc", "<refused>" },
                    Case { "", "Deep Cut", "<refused>" } })
    {
        const auto link = at ("presets/download_preset/").withParameter ("preset_name", c.preset).withParameter ("product_name", c.product);
        EXPECT_EQ (relativeTo (API_Adaptor::getCacheFileForUrl (link, false), userPresetsFolder),
                   juce::String (c.expected)) << c.product << " / " << c.preset;
    }
}

TEST_F (Downloads, TheSharedFolderIsTheFallback)
{
    const auto link = at ("media/pics/face.png");
    const auto userFile = userDownloadsFolder.getChildFile ("media/pics/face.png");
    const auto sharedFile = sharedDownloadsFolder.getChildFile ("media/pics/face.png");

    // The path returned is no proof that a file is there: with neither present, the shared
    // location comes back.
    EXPECT_EQ (API_Adaptor::getCacheFileForUrl (link, true), sharedFile);  // neither exists
    sharedFile.create();
    EXPECT_EQ (API_Adaptor::getCacheFileForUrl (link, true), sharedFile);
    // With false the shared folder is left out even though the file exists there, so the result is
    // the place a download would be written to.
    EXPECT_EQ (API_Adaptor::getCacheFileForUrl (link, false), userFile);
    userFile.create();
    // With both present the user's copy wins.
    EXPECT_EQ (API_Adaptor::getCacheFileForUrl (link, true), userFile);
}

TEST_F (Downloads, ACompleteDownloadIsMovedIntoPlaceAndAnnounced)
{
    ASSERT_TRUE (client->downloadToCache (at ("media/packs/a_b.png")));
    ASSERT_TRUE (awaitIdle (*client));

    const auto final = userDownloadsFolder.getChildFile ("media/packs/a b.png");
    EXPECT_EQ (final.loadFileAsString(), "content of media/packs/a_b.png");
    EXPECT_FALSE (final.getSiblingFile ("a b.png.tmp").exists());
    // The service is asked for the address as given, with its underscore; only the local name has
    // the blank.
    EXPECT_EQ (service.requestsTo ("media/packs/a_b.png").at (0).method, "GET");

    // The client can be idle before the announcement has been stored, so the loop is pumped until
    // it is there.
    ASSERT_TRUE (pumpUntil ([&] { return client->copyResponses().size() == 1; }));
    const auto answer = client->copyResponses()[0];
    // A finished download is stored like an answer, but under a file address and with the full
    // local path as its text. That is how a listener tells it from a service answer and finds the
    // file.
    EXPECT_TRUE (answer.url.toString (false).startsWith ("file"));
    EXPECT_EQ (answer.text, final.getFullPathName());
    EXPECT_EQ (client->downloadProgress.load(), 0);

    // An image already present is not fetched again.
    service.clearLog();
    // True here means that the file is available or on its way, not that a request was made.
    EXPECT_TRUE (client->downloadToCache (at ("media/packs/a_b.png")));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_TRUE (service.requests().empty());
}

TEST_F (Downloads, AFailedDownloadLeavesNothingAndKeepsTheOldFile)
{
    for (int status : { 404, 500 })
    {
        service.setJson ("media/clips/gone.wav", "{}", status);
        ASSERT_TRUE (client->downloadToCache (at ("media/clips/gone.wav")));
        ASSERT_TRUE (awaitIdle (*client));
        // Counts files and folders alike, so a leftover temporary file would show too.
        EXPECT_EQ (userDownloadsFolder.getChildFile ("media/clips").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // A preset already present is fetched again; a failure leaves it as it was.
    const auto preset = userPresetsFolder.getChildFile ("Shardloom/Starter/Deep Cut.fx");
    // create() also makes the missing parent folders, which have to exist before the text is
    // written.
    preset.create();
    preset.replaceWithText ("old");
    service.setJson ("presets/download_preset/", "{}", 500);
    ASSERT_TRUE (client->downloadPreset ("Deep Cut", "Shardloom", "Starter"));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_EQ (preset.loadFileAsString(), "old");
    // The old preset alone; the failed attempt left no temporary file beside it.
    EXPECT_EQ (preset.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    StandInService::Answer fresh;
    fresh.contentType = "application/octet-stream";
    fresh.body = "new";
    service.setAnswer ("presets/download_preset/", fresh);
    ASSERT_TRUE (client->downloadPreset ("Deep Cut", "Shardloom", "Starter"));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_EQ (preset.loadFileAsString(), "new");
    EXPECT_EQ (preset.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    // Four downloads ran and one answer is stored: the three failures announced no file.
    EXPECT_TRUE (client->copyResponses().size() == 1);
}

TEST_F (Downloads, APresetIsFetchedByNameIntoItsPackFolder)
{
    // The preset name is tidied before it is sent: underscore to blank, a break before an inner
    // capital, and capitals at word starts, so "deep_cutBass" becomes "Deep Cut Bass". The leading
    // "ZV " of the product is dropped.
    ASSERT_TRUE (client->downloadPreset ("deep_cutBass", "ZV Shardloom", "Starter"));
    const auto sent = awaitRequest ("presets/download_preset/");
    EXPECT_EQ (sent.method, "GET");
    // The pack is not sent; it only chooses the folder the file goes into.
    EXPECT_EQ (sent.fields, (Fields { { "preset_name", "Deep Cut Bass" }, { "product_name", "Shardloom" } }));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_TRUE (userPresetsFolder.getChildFile ("Shardloom/Starter/Deep Cut Bass.fx").existsAsFile());

    EXPECT_FALSE (client->downloadPreset ("x", "Shardloom", "../../.."));
    EXPECT_FALSE (client->downloadPreset ("x", "..", "Starter"));
}

TEST_F (Downloads, APresetFetchedIntoTheUsersOwnPackGoesBesideTheirFile)
{
    const auto own = userPresetsFolder.getChildFile ("Shardloom/User/Deep Cut.fx");
    own.create();
    own.replaceWithText ("the user's own");

    // Three rounds against the user's file: the first download becomes "(2)", the second has the
    // same bytes and adds nothing, and the third differs and becomes "(3)".
    for (const auto* sent : { "from the service", "from the service", "changed on the service" })
    {
        StandInService::Answer answer;
        answer.contentType = "application/octet-stream";
        answer.body = sent;
        service.setAnswer ("presets/download_preset/", answer);
        ASSERT_TRUE (client->downloadPreset ("Deep Cut", "Shardloom", "User"));
        // Each round must be on disk before the next starts, as the next one is compared with the
        // files already there.
        ASSERT_TRUE (awaitIdle (*client));
    }

    // Both kept; the same bytes fetched again are not copied a second time.
    EXPECT_EQ (own.loadFileAsString(), "the user's own");
    EXPECT_EQ (own.getSiblingFile ("Deep Cut (2).fx").loadFileAsString(), "from the service");
    EXPECT_EQ (own.getSiblingFile ("Deep Cut (3).fx").loadFileAsString(), "changed on the service");
    EXPECT_EQ (own.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 3);
    const auto answers = client->copyResponses();
    ASSERT_FALSE (answers.isEmpty());
    // The announcement names the file really written, not the name asked for, so a listener opens
    // the new copy and not the user's own.
    EXPECT_EQ (answers.getLast().text, own.getSiblingFile ("Deep Cut (3).fx").getFullPathName());
}

TEST_F (Downloads, AClipComesFromItsDownloadLink)
{
    EXPECT_TRUE (client->downloadClip (12, "Dust", true));
    // Can be checked without waiting, because downloadClip completes the look-up before it
    // returns; only the file itself is fetched in the background.
    EXPECT_EQ (service.requestsTo ("clip/get_audio_info/").at (0).fields,
               (Fields { { "id", "12" }, { "email", "ann@example.com" }, { "pack", "Dust" }, { "owned", "1" } }));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_TRUE (userDownloadsFolder.getChildFile ("media/clips/loop one.wav").existsAsFile());
    EXPECT_TRUE (service.requestsTo ("media/clips/loop_one_p.mp3").empty());

    // With no download link in the answer, the preview is fetched instead. The service puts its
    // own address in place of {base}.
    service.setJson ("clip/get_audio_info/", R"({"preview_link": "{base}media/clips/short_p.mp3"})");
    EXPECT_TRUE (client->downloadClip (13, {}, false));
    ASSERT_TRUE (awaitIdle (*client));
    EXPECT_TRUE (userDownloadsFolder.getChildFile ("media/clips/short p.mp3").existsAsFile());

    // A negative id is turned down, and so is an answer that holds neither link.
    EXPECT_FALSE (client->downloadClip (-1, {}, false));
    service.setJson ("clip/get_audio_info/", "{}");
    EXPECT_FALSE (client->downloadClip (14, {}, false));
}

TEST_F (Downloads, LinksAreFetchedOnlyFromTheService)
{
    const auto port = juce::URL (service.baseUrl()).getPort();
    // Other hosts, another port on the same host and other schemes. The port case shows that
    // matching the host alone is not enough.
    for (auto link : juce::StringArray { "http://example.com/media/x.wav",
                       "https://example.com/media/x.wav",
                       "http://127.0.0.1:" + juce::String (port + 1) + "/media/x.wav",
                       "file:///etc/passwd",
                       "ftp://127.0.0.1:" + juce::String (port) + "/media/x.wav" })
    {
        // The link comes from the service's own answer here, and is still checked like one passed
        // in directly.
        service.setJson ("clip/get_audio_info/", "{\"download_link\": \"" + link + "\"}");
        EXPECT_FALSE (client->downloadClip (12, {}, false)) << link;
        EXPECT_FALSE (client->downloadUrlToCache (link)) << link;
    }
    // The address is acceptable this time; the target is what gets refused, as it lies outside the
    // data folders.
    EXPECT_FALSE (client->queueDownload (at ("media/x.wav"), "/tmp/outside-the-data-folders.wav"));

    // A redirect is not followed: where it points to was never checked.
    StandInService::Answer moved;
    moved.status = 302;
    // Points back at the same service, so this shows that even a redirect to an allowed place is
    // not followed.
    moved.location = "{base}media/x.wav";
    service.setAnswer ("media/moved.wav", moved);
    // True because the address itself passes and the download is started; the redirect is only met
    // later.
    EXPECT_TRUE (client->downloadToCache (at ("media/moved.wav")));

    ASSERT_TRUE (awaitIdle (*client));
    // Covers both attempts at this path: the refused target above and the redirect.
    EXPECT_TRUE (service.requestsTo ("media/x.wav").empty());
    EXPECT_FALSE (userDownloadsFolder.getChildFile ("media/moved.wav").exists());

    struct Case { const char* base; const char* link; bool allowed; };
    // Scheme, host and port must match the base, but the path need not: /media/ is allowed with a
    // base ending in /api/. Port 444 fails against the default 443 of https, and an empty base
    // allows nothing.
    for (auto c : { Case { "https://store.example.com/api/", "https://store.example.com/media/a.png", true },
                    Case { "https://store.example.com/api/", "http://store.example.com/media/a.png", false },
                    Case { "https://store.example.com/api/", "https://evil.example.com/media/a.png", false },
                    Case { "https://store.example.com/api/", "https://store.example.com:444/media/a.png", false },
                    Case { "http://127.0.0.1:9/", "http://127.0.0.1:9/media/a.png", true },
                    Case { "", "https://store.example.com/media/a.png", false } })
        EXPECT_EQ (ServicePolicy::isAllowedDownloadUrl (juce::URL (c.link), c.base), c.allowed) << c.base << " " << c.link;
}

TEST_F (Downloads, AtMostThirtyTwoRunAtOnceAndShutdownCancelsThem)
{
    StandInService::Answer stalled;
    stalled.contentType = "application/octet-stream";
    stalled.body = juce::String::repeatedString ("x", 4096);
    // The headers arrive and the body does not, so each download stays open until it is cancelled.
    stalled.hangAfterHeaders = true;

    std::vector<juce::File> targets;
    // The <= starts one download more than the limit: indices 0 to 31 fill the 32 places and 32 is
    // the one too many.
    for (int i = 0; i <= API_Adaptor::maxDownloadTasks; ++i)
    {
        const auto path = "media/stall/" + juce::String (i) + ".wav";
        service.setAnswer (path, stalled);
        ASSERT_TRUE (client->downloadToCache (at (path)));
        targets.push_back (API_Adaptor::getCacheFileForUrl (at (path), false));
    }

    ASSERT_TRUE (service.waitForRequests (API_Adaptor::maxDownloadTasks));
    // Once the queue is empty and the worker has ended, whatever was going to start has started,
    // so the checks below cannot run too early.
    ASSERT_TRUE (pumpUntil ([&] { return client->getNumQueuedRequests() == 0 && ! client->isThreadRunning(); }));
    for (int i = 0; i < API_Adaptor::maxDownloadTasks; ++i)
        EXPECT_TRUE (client->isDownloading (targets[(size_t) i].getFullPathName())) << i;
    // The last one is neither queued nor running, although downloadToCache accepted it.
    EXPECT_FALSE (client->isDownloading (targets.back().getFullPathName()));
    EXPECT_TRUE (service.requestsTo ("media/stall/32.wav").empty());

    client.reset();
    // Destroying the client has to cancel all the open downloads and also remove their partly
    // written files.
    EXPECT_EQ (userDownloadsFolder.getChildFile ("media/stall").getNumberOfChildFiles (juce::File::findFiles), 0);
}
} // namespace
