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
juce::MemoryBlock pictureBytes (juce::ImageFileFormat& format, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::teal);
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
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box.getPicture().isValid(); }, 10000));
    EXPECT_EQ (service.requestsTo ("media/news/WIDE.PNG").size(), 1u);

    // Tiled at the box's smaller side: 400 x 200 in 100 x 100 becomes 200 x 100.
    EXPECT_EQ (box.getDisplayImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    // Once in the cache, the same picture elsewhere is shown without asking again.
    ImageBox second;
    second.setSource (address);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return second.getPicture().isValid(); }, 10000));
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
        const auto started = juce::Time::getMillisecondCounterHiRes();
        box.setSource (source);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0) << "the message thread waited";
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! box.isFetching(); }, 10000));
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
