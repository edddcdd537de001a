#include "HangGuard.h"
#include "StandInService.h"
#include "TestFolders.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include "framework/SharedConstants.h"
#include "ui/ImageBox.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
juce::MemoryBlock pictureBytes (juce::ImageFileFormat& format, int w, int h, juce::Colour colour = juce::Colours::teal)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class ImageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl())); }
    void TearDown() override
    {
        API_Adaptor::setServiceBaseUrl ({});
        userDownloadsFolder.deleteRecursively();
        userPictureCacheFolder.deleteRecursively();
    }

    StandInService service;
    uitest::ScopedDefaultStyle style;
};
} // namespace

TEST_F (ImageBoxTest, AWebPictureIsFetchedOnceAndShownWhateverTheCaseOfItsExtension)
{
    juce::PNGImageFormat png;
    service.setFile ("media/news/WIDE.PNG", pictureBytes (png, 400, 200));
    ImageBox box;
    box.setSize (100, 100);
    const auto address = service.baseUrl() + "media/news/WIDE.PNG";
    box.setSource (address);
    box.setSource (address);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box.getPicture().isValid(); }, 60000));
    EXPECT_EQ (service.requestsTo ("media/news/WIDE.PNG").size(), 1u);

    // Tiled at the box's smaller side: 400 x 200 in 100 x 100 is scaled to 200 x 100, of
    // which the box shows (and the display image holds) the left 100 x 100.
    EXPECT_EQ (box.getDisplayImage().getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (ImageBox::layoutFor ({ 400, 200 }, { 100, 100 }).pictureArea, juce::Rectangle<float> (0, 0, 200, 100));

    // Once in the cache, the same picture elsewhere is shown without asking again.
    ImageBox second;
    second.setSource (address);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return second.getPicture().isValid(); }, 60000));
    EXPECT_EQ (service.requestsTo ("media/news/WIDE.PNG").size(), 1u);
}

TEST_F (ImageBoxTest, WhatIsNotAGuardedPictureFromTheServiceShowsOnlyTheBackground)
{
    // A GIF (a format the guarded decoder does not read), a corrupt PNG, a picture on another
    // host, and a local path (a FIFO, which would block whoever opened it) all show nothing.
    service.setFile ("media/news/anim.gif", juce::MemoryBlock ("GIF89a", 6));
    auto corrupt = pictureBytes (*std::make_unique<juce::PNGImageFormat>(), 40, 40);
    corrupt.setSize (corrupt.getSize() / 2);
    service.setFile ("media/news/cut.png", corrupt);
    testsupport::ScopedTempFolder folder;
    const auto fifo = folder.get().getChildFile ("news.png");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& source : { service.baseUrl() + "media/news/anim.gif", service.baseUrl() + "media/news/cut.png",
                                juce::String ("http://127.0.0.2:9/media/news/elsewhere.png"), fifo.getFullPathName() })
    {
        SCOPED_TRACE (source);
        ImageBox box;
        box.setSize (100, 100);
        // Opening the FIFO would block for ever: a box that opened it here would not return.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        box.setSource (source);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, testsupport::hangGuardMs) << "the message thread waited";
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! box.isFetching(); }, 60000));
        EXPECT_EQ (box.getSource(), source);
        if (source.startsWith ("http"))
        {
            EXPECT_FALSE (box.getPicture().isValid());
            EXPECT_FALSE (box.getDisplayImage().isValid());
        }
        else
        {
            EXPECT_EQ (box.getPicture().getBounds(), ImageBox().getPicture().getBounds()) << "the path was opened";
        }
    }

    ImageBox box;
    box.setSize (100, 100);
    box.setSource (service.baseUrl() + "media/news/anim.gif");
    box.setSource ({});
    EXPECT_FALSE (box.getDisplayImage().isValid());
    const auto picture = uitest::render (box);
    EXPECT_EQ (picture.getPixelAt (50, 50).getAlpha(), 255); // the panel colour, nothing else

    box.setSource ("not a path and not an address");
    EXPECT_EQ (box.getSource(), "not a path and not an address");
    EXPECT_FALSE (box.getPicture().isValid());
}

TEST_F (ImageBoxTest, APictureOfAnyShapeIsShownWithinItsBoxAndExtremeShapesAreLetterboxed)
{
    // A few hundred bytes of PNG once became a display image of 227,328 x 222 pixels, made on
    // the message thread for seconds.
    juce::PNGImageFormat png;
    const auto red = juce::Colours::red;
    // Each area must show some of the picture; each point only the background.
    struct Case { const char* name; int w, h; std::vector<juce::Rectangle<int>> picture; std::vector<juce::Point<int>> background; };
    const Case cases[] {
        { "row.png", 4096, 1, { { 20, 105, 1, 12 }, { 200, 105, 1, 12 }, { 380, 105, 1, 12 } }, { { 200, 5 }, { 200, 216 } } },
        { "column.png", 1, 4096, { { 194, 10, 12, 1 }, { 194, 111, 12, 1 }, { 194, 210, 12, 1 } }, { { 5, 111 }, { 394, 111 } } },
        { "dot.png", 1, 1, { { 111, 111, 1, 1 }, { 333, 111, 1, 1 } }, {} },
        { "wide.png", 400, 200, { { 5, 5, 1, 1 }, { 394, 216, 1, 1 } }, {} },
    };

    ImageBox empty;
    empty.setSize (400, 222);
    const auto background = uitest::render (empty);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 48 && std::abs (a.getGreen() - b.getGreen()) < 48
            && std::abs (a.getBlue() - b.getBlue()) < 48;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.setFile (juce::String ("media/news/") + c.name, pictureBytes (png, c.w, c.h, red));
        ImageBox box;
        box.setSize (400, 222);
        box.setSource (service.baseUrl() + "media/news/" + c.name);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return box.getPicture().isValid(); }, 60000));

        const auto busyBefore = testsupport::threadBusyMs();
        const auto shown = box.getDisplayImage();
        const auto painted = uitest::render (box);
        EXPECT_LT (testsupport::threadBusyMs() - busyBefore, 100.0) << "the message thread's own time";

        ASSERT_TRUE (shown.isValid());
        EXPECT_LE (shown.getWidth(), box.getWidth());
        EXPECT_LE (shown.getHeight(), box.getHeight());
        for (const auto& area : c.picture)
        {
            bool found = false;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    found = found || near (painted.getPixelAt (x, y), red);
            EXPECT_TRUE (found) << area.toString();
        }
        for (const auto& at : c.background)
            EXPECT_EQ (painted.getPixelAt (at.x, at.y), background.getPixelAt (at.x, at.y)) << at.toString();
    }
}
