#include "StandInService.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include "framework/SharedConstants.h"
#include "ui/ImageBox.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE (second.getPicture().isValid());
    EXPECT_EQ (service.requestsTo ("media/news/WIDE.PNG").size(), 1u);
}

TEST_F (ImageBoxTest, AGifIsLeftInTheStoreAndAnEmptySourceShowsOnlyTheBackground)
{
    service.setFile ("media/news/anim.gif", juce::MemoryBlock ("GIF89a", 6));
    ImageBox box;
    box.setSize (100, 100);
    box.setSource (service.baseUrl() + "media/news/anim.gif");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! box.isFetching(); }, 10000));
    testsupport::pumpMessages (100);
    EXPECT_FALSE (box.getPicture().isValid());
    EXPECT_EQ (box.getWebClient().copyResponses().size(), 1);

    box.setSource ({});
    EXPECT_FALSE (box.getDisplayImage().isValid());
    const auto picture = uitest::render (box);
    EXPECT_EQ (picture.getPixelAt (50, 50).getAlpha(), 255); // the panel colour, nothing else

    box.setSource ("not a path and not an address");
    EXPECT_EQ (box.getSource(), "not a path and not an address");
    EXPECT_FALSE (box.getPicture().isValid());
}
