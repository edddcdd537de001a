#include "AccountTestFixture.h"

#include "account/ui/NewsList.h"

namespace
{
/** The news list against the stand-in, with the user's downloads and the picture cache
    emptied afterwards. */
class NewsPictures : public AccountTest
{
protected:
    void TearDown() override
    {
        userDownloadsFolder.deleteRecursively();
        userPictureCacheFolder.deleteRecursively();
        AccountTest::TearDown();
    }

    /** A news list of one entry whose picture is `link`, once that picture has arrived. */
    std::unique_ptr<NewsList> newsShowing (const juce::String& link)
    {
        service.setJson ("marketing/get_news/", R"([{"headline": "Fresh clips", "news_image": ")" + link + R"("}])");
        auto news = std::make_unique<NewsList>();
        news->setSize (380, 200);
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            return news->items.size() == 1 && news->items[0]->picture.getPicture().isValid();
        }, 10000)) << link;
        return news;
    }

    static juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray paths;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
            paths.add (file.getRelativePathFrom (folder));
        paths.sort (false);
        return paths;
    }
};
} // namespace

/** A picture link that maps to a bought clip's cached file: the clip stays as it was, and the
    picture is kept apart from it (and shown again from there without asking). */
TEST_F (NewsPictures, APictureLinkThatNamesABoughtClipNeverReplacesIt)
{
    const auto clip = userDownloadsFolder.getChildFile ("API/Media/My Purchased Clip.flac");
    juce::MemoryBlock clipBytes;
    {
        juce::MemoryOutputStream out (clipBytes, false);
        out << "fLaC";
        juce::Random random (43);
        for (int i = 0; i < 4096; ++i)
            out.writeByte ((char) random.nextInt (256));
    }
    ASSERT_TRUE (clip.getParentDirectory().createDirectory());
    ASSERT_TRUE (clip.replaceWithData (clipBytes.getData(), clipBytes.getSize()));

    const auto picture = pngOf (juce::Colours::orange, 1, 1);
    service.setFile ("API/Media/My_Purchased_Clip.flac", picture);
    const auto link = service.baseUrl() + "API/Media/My_Purchased_Clip.flac";
    ASSERT_EQ (API_Adaptor::getCacheFileForUrl (juce::URL (link), false), clip);  // the same file a download takes

    const auto news = newsShowing (link);
    EXPECT_EQ (service.requestsTo ("API/Media/My_Purchased_Clip.flac").size(), 1u);
    juce::MemoryBlock after;
    ASSERT_TRUE (clip.loadFileAsData (after));
    EXPECT_EQ (after, clipBytes);
    EXPECT_EQ (filesBelow (userDownloadsFolder), juce::StringArray ("API/Media/My Purchased Clip.flac"));

    const auto kept = API_Adaptor::getPictureCacheFileForUrl (juce::URL (link));
    EXPECT_TRUE (kept.isAChildOf (userPictureCacheFolder));
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, picture);

    // Shown again from the picture cache.
    const auto again = newsShowing (link);
    EXPECT_EQ (service.requestsTo ("API/Media/My_Purchased_Clip.flac").size(), 1u);
}

/** What the caches held before stays usable: a picture an earlier version kept among the
    downloads is shown from there (and left alone), and a damaged picture in the picture cache
    is replaced by the fetched one. */
TEST_F (NewsPictures, PicturesKeptEarlierAreShownAndOnlyTheCachesOwnDamagedOnesReplaced)
{
    const auto earlier = userDownloadsFolder.getChildFile ("media/news/earlier.png");
    const auto earlierBytes = pngOf (juce::Colours::steelblue, 40, 30);
    ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
    ASSERT_TRUE (earlier.replaceWithData (earlierBytes.getData(), earlierBytes.getSize()));
    {
        const auto news = newsShowing (service.baseUrl() + "media/news/earlier.png");
        EXPECT_EQ (news->items[0]->picture.getPicture().getWidth(), 40);
    }
    EXPECT_TRUE (service.requestsTo ("media/news/earlier.png").empty());
    EXPECT_TRUE (filesBelow (userPictureCacheFolder).isEmpty());

    const auto link = service.baseUrl() + "media/news/damaged.png";
    const auto damaged = API_Adaptor::getPictureCacheFileForUrl (juce::URL (link));
    ASSERT_TRUE (damaged.getParentDirectory().createDirectory());
    ASSERT_TRUE (damaged.replaceWithText ("half a picture"));
    const auto fresh = pngOf (juce::Colours::orange, 20, 10);
    service.setFile ("media/news/damaged.png", fresh);
    {
        const auto news = newsShowing (link);
        EXPECT_EQ (news->items[0]->picture.getPicture().getWidth(), 20);
    }
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (damaged.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, fresh);
    EXPECT_EQ (filesBelow (userPictureCacheFolder), juce::StringArray ("media/news/damaged.png"));
}
