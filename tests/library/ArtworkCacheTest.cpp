#include "library/ArtworkCache.h"

#include "HangGuard.h"
#include "PictureFiles.h"
#include "TestFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Named in failures, rather than shown as bytes.
void PrintTo (ArtworkCache::Status status, std::ostream* out)
{
    *out << (status == ArtworkCache::Status::ready ? "ready" : status == ArtworkCache::Status::waiting ? "waiting" : "refused");
}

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

/** Asks for the file, counting the answers it is told of. */
struct Asker
{
    ArtworkCache::Lookup ask (const juce::File& file)
    {
        return ArtworkCache::find (file, alive, [this] { ++arrivals; });
    }

    int arrivals = 0;
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};

/** Asks the way a pack tile does: told of an arrival, it looks the file up again and keeps
    the picture when it is ready. */
struct Tile
{
    void ask()
    {
        const auto found = ArtworkCache::find (file, alive, [this]
        {
            ++arrivals;
            ask();
        });
        if (found.status == ArtworkCache::Status::ready)
            picture = found.image;
    }

    juce::File file;
    juce::Image picture;
    int arrivals = 0;
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};

juce::File pictureNumber (const juce::File& folder, int i)
{
    return folder.getChildFile ("p" + juce::String (i) + ".png");
}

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

    const auto ask = testsupport::timeCall ([&] { EXPECT_EQ (first.ask (file).status, ArtworkCache::Status::waiting); });
    EXPECT_EQ (second.ask (file).status, ArtworkCache::Status::waiting);
    EXPECT_EQ (gone.ask (file).status, ArtworkCache::Status::waiting);
    gone.alive.reset();  // a tile deleted meanwhile is not called

    testsupport::Stalls stalls;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return first.arrivals > 0 && second.arrivals > 0; }, 120000, stalls));
    EXPECT_EQ (first.arrivals, 1);
    EXPECT_EQ (second.arrivals, 1);
    EXPECT_EQ (gone.arrivals, 0);
    testsupport::expectLittleMessageThreadWork ("4096 x 4096 PNG artwork asked for", ask, stalls);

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
    testsupport::Stalls stalls;
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return tile.arrivals > 0; }, 120000, stalls));
    EXPECT_LT (stalls.longestBusyMs, 1000.0);
    EXPECT_LT (stalls.longestMs, testsupport::hangGuardMs);
    std::printf ("damaged 4096 x 4096 PNG artwork: longest message-thread stall %.1f ms (%.1f ms busy)\n",
                 stalls.longestMs, stalls.longestBusyMs);

    const auto refused = tile.ask (file);
    EXPECT_EQ (refused.status, ArtworkCache::Status::refused);
    EXPECT_FALSE (refused.image.isValid());
    testsupport::pumpMessages (200);
    EXPECT_EQ (tile.arrivals, 1);  // asked again unchanged: no second decode

    // Replaced by a picture (another size and time): decoded afresh.
    testsupport::writePicture (file, smallPng (juce::Colours::orange));
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    ASSERT_EQ (tile.ask (file).status, ArtworkCache::Status::waiting);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return statusOf (file) != ArtworkCache::Status::waiting; }, 60000));
    const auto ready = tile.ask (file);
    ASSERT_EQ (ready.status, ArtworkCache::Status::ready);
    EXPECT_EQ (ready.image.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_EQ (ready.image.getPixelAt (3, 3), juce::Colours::orange);
}

/** A picture replaced within the same second by another of the same size (written in place,
    or moved over it) is still seen as changed. */
TEST (ArtworkCache, APictureReplacedWithinTheSameSecondIsDecodedAfresh)
{
    // Two colours whose files have the same size.
    const juce::Colour oldColour (0, 128, 0);
    const auto oldBytes = smallPng (oldColour);
    auto newColour = juce::Colour (0, 128, 1);
    for (int blue = 2; blue < 256 && smallPng (newColour).getSize() != oldBytes.getSize(); ++blue)
        newColour = juce::Colour (0, 128, (juce::uint8) blue);
    const auto newBytes = smallPng (newColour);
    ASSERT_EQ (oldBytes.getSize(), newBytes.getSize());
    ASSERT_NE (oldColour, newColour);

    for (const auto how : { testsupport::Replacement::writtenInPlace, testsupport::Replacement::movedOver })
    {
        SCOPED_TRACE (how == testsupport::Replacement::movedOver ? "moved over" : "written in place");
        testsupport::ScopedTempFolder folder;
        const auto file = testsupport::writePicture (folder.get().getChildFile ("art.png"), oldBytes);
        Asker tile;
        ASSERT_EQ (tile.ask (file).status, ArtworkCache::Status::waiting);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == 1; }, 60000));
        ASSERT_EQ (tile.ask (file).image.getPixelAt (3, 3), oldColour);

        ASSERT_TRUE (testsupport::replaceWithinTheSameSecond (file, newBytes, how));
        ASSERT_EQ (tile.ask (file).status, ArtworkCache::Status::waiting);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == 2; }, 60000));
        EXPECT_EQ (tile.ask (file).image.getPixelAt (3, 3), newColour);
    }
}

TEST (ArtworkCache, ManyFilesKeepOnlyTheRecentPictures)
{
    testsupport::ScopedTempFolder folder;
    Asker tile;
    const int count = ArtworkCache::maxKept + 8;
    for (int i = 0; i < count; ++i)
        tile.ask (testsupport::writePicture (pictureNumber (folder.get(), i), smallPng (juce::Colours::green)));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == count; }, 60000)) << tile.arrivals;

    // The first ones were let go and are decoded again when asked for; the last are kept.
    EXPECT_EQ (tile.ask (pictureNumber (folder.get(), count - 1)).status, ArtworkCache::Status::ready);
    EXPECT_EQ (tile.ask (pictureNumber (folder.get(), 0)).status, ArtworkCache::Status::waiting);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == count + 1; }, 60000));
}

/** Which pictures stay depends on when they were asked for, not on the order in which their
    decodes end: the first file takes far longer to decode than all the others together, so
    it arrives when the cache is already full, and is still the one let go. */
TEST (ArtworkCache, TheLeastRecentlyAskedAreLetGoWhateverOrderTheirDecodesEnd)
{
    testsupport::ScopedTempFolder folder;
    Asker tile;
    const int count = ArtworkCache::maxKept + 8;
    tile.ask (testsupport::writePicture (pictureNumber (folder.get(), 0), testsupport::maximalPng()));
    for (int i = 1; i < count; ++i)
        tile.ask (testsupport::writePicture (pictureNumber (folder.get(), i), smallPng (juce::Colours::green)));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == count; }, 120000)) << tile.arrivals;

    for (int i = count - ArtworkCache::maxKept; i < count; ++i)
        EXPECT_EQ (tile.ask (pictureNumber (folder.get(), i)).status, ArtworkCache::Status::ready) << i;
    for (int i = 0; i < count - ArtworkCache::maxKept; ++i)
        EXPECT_EQ (tile.ask (pictureNumber (folder.get(), i)).status, ArtworkCache::Status::waiting) << i;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tile.arrivals == 2 * count - ArtworkCache::maxKept; }, 120000));
}

/** More tiles than the cache keeps, all showing at once: each is told once, and its look on
    being told finds its picture (it is never let go before its tiles have looked). */
TEST (ArtworkCache, EveryTileOfAFullColumnGetsItsPictureFromOneDecode)
{
    testsupport::ScopedTempFolder folder;
    std::vector<Tile> tiles ((size_t) ArtworkCache::maxKept + 8);
    for (size_t i = 0; i < tiles.size(); ++i)
        tiles[i].file = testsupport::writePicture (pictureNumber (folder.get(), (int) i), smallPng (juce::Colours::green));
    for (auto& tile : tiles)
        tile.ask();

    const auto allShown = [&]
    {
        return std::all_of (tiles.begin(), tiles.end(), [] (const Tile& t) { return t.picture.isValid(); });
    };
    ASSERT_TRUE (testsupport::pumpUntil (allShown, 60000));
    testsupport::pumpMessages (300);  // nothing more is decoded
    for (size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ (tiles[i].arrivals, 1) << i;
}
