#include "editors/filter/FFTGraphView.h"
#include "engines/FFTProcessor.h"
#include "framework/MySharedData.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A spectrum feed fed directly: a 1 kHz tone in blocks through its audio hook. */
struct FedSpectrum
{
    FedSpectrum()
    {
        previousRate = feed.getSharedData().processingSampleRate.exchange (48000.0f);
        feed.prepareToPlay (48000.0, 512);
    }
    ~FedSpectrum() { feed.getSharedData().processingSampleRate = previousRate; }

    void play (int blocks)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.5f * std::sin ((float) (phase + i) * 2.0f * juce::MathConstants<float>::pi * 1000.0f / 48000.0f));
            phase += 512;
            feed.process (block, midi);
        }
    }

    FFTProcessor feed;
    float previousRate = 0.0f;
    int phase = 0;
};
} // namespace

TEST (FFTGraphView, PeakHoldAndOutlineMapping)
{
    struct Case { float held, value; bool difference; float expected; };
    for (const auto& c : { Case { 2.0f, 3.0f, false, 3.0f }, Case { 2.0f, 1.0f, false, 1.75f }, Case { 0.1f, 0.0f, false, 0.0f },
                           Case { -0.1f, 0.0f, true, 0.0f }, Case { -3.0f, 2.0f, true, -2.75f }, Case { 1.0f, -4.0f, true, -4.0f },
                           Case { 0.2f, 0.1f, true, 0.0f }, Case { 1.0f, std::nanf (""), false, 1.0f } })
        EXPECT_FLOAT_EQ (FFTGraphView::nextPeak (c.held, c.value, c.difference), c.expected) << c.held << " " << c.value;

    EXPECT_FLOAT_EQ (FFTGraphView::peakY (4.0f, false, 100.0f), 49.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::peakY (0.0f, false, 100.0f), 99.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::peakY (24.0f, true, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::peakY (0.0f, true, 100.0f), 50.0f);
    EXPECT_EQ (FFTGraphView::renderSizeFor (30), 20);
    EXPECT_EQ (FFTGraphView::renderSizeFor (5000), 1024);
}

TEST (FFTGraphView, StretchedFrameMatchesTheToolkitsBilinearResampling)
{
    // The frame is stretched by a loop of its own; the toolkit's high-quality resampler is the
    // reference (its fixed-point stepping rounds a little differently: within three levels).
    // Sizes: the view's usual 2x, an odd ratio and a stretch on one axis only; a frame whose top
    // rows are empty says so, and they are left unread.
    juce::Random random (3);
    struct Case { int sw, sh, dw, dh, emptyRows; };
    for (const auto& c : { Case { 133, 95, 267, 190, 0 }, Case { 40, 30, 121, 47, 0 }, Case { 64, 64, 64, 150, 0 },
                           Case { 133, 95, 267, 190, 40 } })
    {
        // Premultiplied pixels: smooth ramps and a few hard specks, with transparent areas.
        juce::Image source (juce::Image::ARGB, c.sw, c.sh, true, juce::SoftwareImageType());
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
            {
                const auto alpha = (juce::uint8) (x * 255 / c.sw);
                const auto colour = random.nextInt (20) == 0 ? juce::Colour ((juce::uint32) random.nextInt()).withAlpha (alpha)
                                                             : juce::Colour::fromHSV ((float) y / (float) c.sh, 0.8f, 0.9f, alpha);
                source.setPixelAt (x, y, y < c.emptyRows ? juce::Colours::transparentBlack : colour);
            }
        juce::Image expected (juce::Image::ARGB, c.dw, c.dh, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (source, juce::AffineTransform::scale ((float) c.dw / (float) c.sw, (float) c.dh / (float) c.sh));
        }
        juce::Image stretched (juce::Image::ARGB, c.dw, c.dh, false, juce::SoftwareImageType());
        stretched.clear (stretched.getBounds(), juce::Colours::red); // what an earlier frame left
        FFTGraphView::upscale (source, stretched, c.emptyRows);

        int worst = 0;
        const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly), b (stretched, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int channel = 0; channel < 4; ++channel)
                    worst = juce::jmax (worst, std::abs ((int) a.getPixelPointer (x, y)[channel] - (int) b.getPixelPointer (x, y)[channel]));
        EXPECT_LE (worst, 3) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " below row " << c.emptyRows;
    }
}

TEST (FFTGraphView, RendersAFedSpectrumAndFadesWhenTheFeedStops)
{
    FedSpectrum spectrum;
    FFTGraphView view (&spectrum.feed);
    view.setViewSize (400, 200);
    EXPECT_FALSE (view.renderFrame());   // nothing fed yet

    spectrum.play (8);
    ASSERT_TRUE (view.renderFrame());
    const auto& peaks = view.getPeaks();
    EXPECT_EQ (peaks.size(), 200u);
    EXPECT_GT (*std::max_element (peaks.begin(), peaks.end()), 0.0f);
    EXPECT_FLOAT_EQ (view.getFadeLevel(), 10.0f);

    juce::Image image (juce::Image::ARGB, 400, 200, true);
    {
        juce::Graphics g (image);
        view.drawInto (g);
    }
    bool drewSomething = false;
    for (int x = 0; x < 400 && ! drewSomething; x += 2)
        for (int y = 0; y < 200 && ! drewSomething; y += 2)
            drewSomething = image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (drewSomething);

    // With the feed quiet for over 100 ms the spectrum fades out.
    spectrum.feed.lastProcessTimeMs = juce::Time::getMillisecondCounter() - 500;
    spectrum.play (8);
    spectrum.feed.lastProcessTimeMs = juce::Time::getMillisecondCounter() - 500;
    ASSERT_TRUE (view.renderFrame());
    EXPECT_FLOAT_EQ (view.getFadeLevel(), 5.0f);

    // A view below 50 x 50 draws nothing.
    view.setViewSize (30, 30);
    juce::Image small (juce::Image::ARGB, 30, 30, true);
    juce::Graphics g (small);
    view.drawInto (g);
    EXPECT_EQ (small.getPixelAt (15, 15).getAlpha(), 0);
}

TEST (FFTGraphView, ThreadStartsFromTheMessageThreadAndIsJoinedOnDestructionWhileResizing)
{
    FedSpectrum spectrum;
    for (int round = 0; round < 3; ++round)
    {
        auto view = std::make_unique<FFTGraphView> (&spectrum.feed);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return view->isRendering(); }, 60000));
        // Resizes while frames render: the render thread takes each new size up itself.
        for (int i = 0; i < 20; ++i)
        {
            view->setViewSize (100 + 37 * i, 60 + 11 * i);
            spectrum.play (2);
            juce::Image image (juce::Image::ARGB, 300, 200, true);
            juce::Graphics g (image);
            view->drawInto (g);
            juce::Thread::sleep (3);
        }
        view.reset();   // stops and joins the render thread
    }
}

TEST (FFTGraphView, ClosingWhileItRendersItsLargestFramesEndsTheThreadWithoutKillingIt)
{
    // The view at its largest (a 1024 x 1024 frame) with audio coming in: the render thread
    // draws a frame every 20 ms. Closed while it does, the thread is asked to stop, woken from
    // its wait between frames and waited for, never killed.
    FedSpectrum spectrum;
    LogCapture log;
    for (int round = 0; round < 5; ++round)
    {
        auto view = std::make_unique<FFTGraphView> (&spectrum.feed);
        view->setViewSize (2048, 2048);
        const int framesBefore = view->getFrameCount();
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            spectrum.play (2);
            return view->getFrameCount() >= framesBefore + 3;  // past the resize, drawing audio
        }, 120000));
        view.reset();
    }
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
}
