#include "library/ArtworkCache.h"

#include "PictureFiles.h"
#include "TestFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock smallPng (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 30, 20, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Asks for the file the way a tile does, counting the answers it is told of. */
struct Asker
{
    ArtworkCache::Lookup ask (const juce::File& file)
    {
        return ArtworkCache::find (file, alive, [this] { ++arrivals; });
    }

    int arrivals = 0;
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};

ArtworkCache::Status statusOf (const juce::File& file)
{
    return ArtworkCache::find (file, {}, {}).status;
}
} // namespace

TEST (ArtworkCache, AMaximalPictureIsDecodedOnceOffTheMessageThreadForEveryTileThatShowsIt)
{
    testsupport::ScopedTempFolder folder;
    const auto file = testsupport::writePicture (folder.get().getChildFile ("huge.png"), testsupport::maximalPng());
    Asker first, second, gone;

    const auto askedAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (first.ask (file).status, ArtworkCache::Status::waiting);
    const auto askMs = juce::Time::getMillisecondCounterHiRes() - askedAt;
    EXPECT_EQ (second.ask (file).status, ArtworkCache::Status::waiting);
    EXPECT_EQ (gone.ask (file).status, ArtworkCache::Status::waiting);
    gone.alive.reset();  // a tile deleted meanwhile is not called

    double longestStallMs = 0;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return first.arrivals > 0 && second.arrivals > 0; }, 120000, longestStallMs));
    EXPECT_EQ (first.arrivals, 1);
    EXPECT_EQ (second.arrivals, 1);
    EXPECT_EQ (gone.arrivals, 0);
    EXPECT_LT (askMs, 1000.0);  // hang guards: the figures are printed
    EXPECT_LT (longestStallMs, 1000.0);
    std::printf ("4096 x 4096 PNG artwork: the ask took %.1f ms, longest message-thread stall while it decoded %.1f ms\n",
                 askMs, longestStallMs);

    // Both tiles get the one decoded picture, scaled down to what a tile shows.
    const auto a = first.ask (file), b = second.ask (file);
    ASSERT_EQ (a.status, ArtworkCache::Status::ready);
    EXPECT_EQ (a.image.getBounds(), juce::Rectangle<int> (0, 0, ArtworkCache::maxSide, ArtworkCache::maxSide));
    EXPECT_EQ (a.image.getPixelData(), b.image.getPixelData());
    EXPECT_EQ (first.arrivals, 1);  // a ready picture is answered at once, with no call later
}

TEST (ArtworkCache, ADamagedPictureStaysRefusedUntilTheFileChanges)
{
    testsupport::ScopedTempFolder folder;
    const auto file = testsupport::writePicture (folder.get().getChildFile ("broken.png"), testsupport::corruptPng());
    Asker tile;

    ASSERT_EQ (tile.ask (file).status, ArtworkCache::Status::waiting);
    double longestStallMs = 0;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return tile.arrivals > 0; }, 120000, longestStallMs));
    EXPECT_LT (longestStallMs, 1000.0);
    std::printf ("damaged 4096 x 4096 PNG artwork: longest message-thread stall %.1f ms\n", longestStallMs);

    const auto refused = tile.ask (file);
    EXPECT_EQ (refused.status, ArtworkCache::Status::refused);
    EXPECT_FALSE (refused.image.isValid());
    testsupport::pumpMessages (200);
    EXPECT_EQ (tile.arrivals, 1);  // asked again unchanged: no second decode

    // Replaced by a picture (another size and time): decoded afresh.
    testsupport::writePicture (file, smallPng (juce::Colours::orange));
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    ASSERT_EQ (tile.ask (file).status, ArtworkCache::Status::waiting);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return statusOf (file) != ArtworkCache::Status::waiting; }, 30000));
    const auto ready = tile.ask (file);
    ASSERT_EQ (ready.status, ArtworkCache::Status::ready);
    EXPECT_EQ (ready.image.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_EQ (ready.image.getPixelAt (3, 3), juce::Colours::orange);
}

TEST (ArtworkCache, ManyFilesKeepOnlyTheRecentPictures)
{
    testsupport::ScopedTempFolder folder;
    Asker tile;
    const int count = ArtworkCache::maxKept + 8;
    for (int i = 0; i < count; ++i)
        tile.ask (testsupport::writePicture (folder.get().getChildFile ("p" + juce::String (i) + ".png"), smallPng (juce::Colours::green)));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == count; }, 60000)) << tile.arrivals;

    // The first ones were let go and are decoded again when asked for; the last are kept.
    EXPECT_EQ (tile.ask (folder.get().getChildFile ("p" + juce::String (count - 1) + ".png")).status, ArtworkCache::Status::ready);
    EXPECT_EQ (tile.ask (folder.get().getChildFile ("p0.png")).status, ArtworkCache::Status::waiting);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == count + 1; }, 30000));
}
