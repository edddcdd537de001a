/*
 * Turns spectra into frames on a render thread and draws the newest one on request. renderFrame()
 * takes up a pending size, updates the held peaks, builds the outline from them, ages the trail
 * and paints that outline on it, then publishes a copy of the image with its outline, top rows and
 * number under the lock. drawInto() takes that set under the same lock and does the costly stretch
 * outside it, again only when the frame number or view size has changed.
 */
#include "FFTGraphView.h"

#include "engines/FFTProcessor.h"
#include "ui/SharedPainting.h"

#include <cstring>

namespace
{
juce::ColourGradient defaultFill()
{
    const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (0.65f);
    // Both ends are transparent, so the spectrum fades out at the left and right. setFill()
    // overwrites the end points with the actual widths.
    juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), 500.0f, 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.addColour (stop, base.withRotatedHue (stop));
    return g;
}
} // namespace

FFTGraphView::FFTGraphView (FFTProcessor* p) : juce::Thread ("FFT_Render_Thread"), processor (p), options (p)
{
    setFill (defaultFill());
    juce::WeakReference<FFTGraphView> weak (this);
    // The thread starts from the message loop, after construction is complete. A view deleted
    // before then leaves a null weak reference, and nothing is started.
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* view = weak.get(); view != nullptr && ! view->isThreadRunning())
            view->startThread();
    });
}

FFTGraphView::~FFTGraphView()
{
    // Asked, woken from its wait between frames and waited for, never killed: a frame in
    // progress (a few milliseconds) finishes first.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    masterReference.clear();
}

float FFTGraphView::nextPeak (float held, float value, bool difference) noexcept
{
    // NaN or infinity leaves the held peak as it is, without a fall, so it does not reach the
    // outline.
    if (! std::isfinite (value))
        return held;
    if (! difference)
        return value > held ? value : juce::jmax (held - 0.25f, 0.0f);
    if (std::abs (value) > std::abs (held))
        return value;
    // A held -0.1 gives min (0.15, 0) = 0 rather than swinging to the other side.
    return held > 0.0f ? juce::jmax (held - 0.25f, 0.0f) : juce::jmin (held + 0.25f, 0.0f);
}

float FFTGraphView::peakY (float peak, bool difference, float h) noexcept
{
    // In difference mode -24..24 spans the height, with 0 in the middle. Otherwise 0 lies at 0.99
    // h, just above the bottom, and 8 slightly beyond the top edge.
    return difference ? (1.0f - (peak + 24.0f) / 48.0f) * h : (0.99f - peak / 8.0f) * h;
}

void FFTGraphView::setViewSize (int width, int height)
{
    viewWidth = width;
    viewHeight = height;
    // Raised after both sizes are stored, so a render thread that sees the new count also reads
    // sizes at least this new.
    ++sizeRequest;
}

void FFTGraphView::setFill (juce::ColourGradient gradient)
{
    const juce::ScopedLock sl (lock);
    fill = outlineFill = gradient;
    fill.point1 = outlineFill.point1 = { 0.0f, 0.0f };
    // fill is in render pixels for the trail, outlineFill in view pixels, because drawInto()
    // scales the outline's path but not its gradient.
    fill.point2 = { (float) renderSizeFor (viewWidth.load()), 0.0f };
    outlineFill.point2 = { (float) viewWidth.load(), 0.0f };
}

void FFTGraphView::takeNewSize()
{
    const int w = renderSizeFor (viewWidth.load()), h = renderSizeFor (viewHeight.load());
    renderWidth = w;
    renderHeight = h;
    workImage = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    // One peak per render column within 128..512: a view 800 wide renders 400 and holds 400 peaks,
    // one 200 wide renders 100 and holds 128.
    peaks.assign ((size_t) juce::jlimit (128, 512, w), 0.0f);
    const juce::ScopedLock sl (lock);
    shownImage = juce::Image();
    shownOutline.clear();
    contentTop = 0;
    shownTopRow = 0;
    ++framesPublished; // the view shows no frame now: that is a change too
    fill.point2 = { (float) w, 0.0f };
    outlineFill.point2 = { (float) viewWidth.load(), 0.0f };
}

void FFTGraphView::run()
{
    // A frame every 20 ms while audio comes in; without audio it looks again every 100 ms
    // (each wake-up costs, and there is nothing to draw).
    bool rendered = true;
    while (! threadShouldExit())
    {
        wait (rendered ? 20 : 100);
        rendered = renderFrame();
    }
}

bool FFTGraphView::renderFrame()
{
    // sizeRequest starts at 1 and seenRequest at 0, so the first frame sets the sizes. The count
    // is read before the sizes: a change in between raises it again and is taken up by the next
    // frame.
    if (const int request = sizeRequest.load(); request != seenRequest)
    {
        seenRequest = request;
        takeNewSize();
    }
    const int points = (int) peaks.size();
    // A quarter of fftSize has to be ready before a frame is made: 1024 samples for 4096.
    if (processor == nullptr || renderWidth < 20 || renderHeight < 20 || points == 0
        || processor->getNumSamplesReady() < processor->fftSize.load() / 4)
        return false;

    const bool difference = differenceMode.load();
    const float* spectrum = difference ? processor->getDifferenceSpectrum (points) : processor->getInputSpectrum (points, true);
    if (spectrum == nullptr)
        return false;
    for (int j = 0; j < points; ++j)
        peaks[(size_t) j] = nextPeak (peaks[(size_t) j], spectrum[j], difference);
    buildOutline (spectrum, renderWidth, renderHeight);

    const bool recent = juce::Time::getMillisecondCounter() - processor->lastProcessTimeMs.load() < 100;
    active = recent;
    // From 0 to full takes 10 frames, back to 0 takes 20.
    fadeIn = recent ? juce::jmin (100.0f, fadeIn + 10.0f) : juce::jmax (0.0f, fadeIn - 5.0f);
    paintTrail (renderWidth);
    // The rows the frame covers, in view pixels: the stretch blends in the row above, the
    // outline's stroke reaches a little above its path.
    const int coveredRow = firstCoveredRow();
    const float top = juce::jmin ((float) coveredRow - 1.0f, outline.getBounds().getY() - 1.0f);
    // Scaled from render rows to view rows, then 2 rows up as a margin: top 49 in an image 150
    // high gives 98 - 2 = 96 in a view 300 high.
    const int viewTop = juce::jlimit (0, viewHeight.load(), (int) std::floor (top * (float) viewHeight.load() / (float) renderHeight) - 2);

    const juce::ScopedLock sl (lock);
    shownImage = workImage.createCopy();
    shownOutline = outline;
    contentTop = viewTop;
    shownTopRow = coveredRow;
    // Counted under the lock, so the number drawInto() reads belongs to the image it takes.
    ++framesPublished;
    return true;
}

int FFTGraphView::firstCoveredRow() const
{
    const juce::Image::BitmapData pixels (workImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            if (line[x].getAlpha() != 0)
                return y;
    }
    return pixels.height;
}

// Uses the held peaks, not the spectrum passed in. The path starts and ends at the bottom corners,
// so filling it covers the area under the curve.
void FFTGraphView::buildOutline (const float*, int w, int h)
{
    const bool difference = differenceMode.load();
    const int points = (int) peaks.size();
    outline.clear();
    outline.startNewSubPath (0.0f, (float) h);
    for (int j = 0; j < points; ++j)
    {
        const float p = peaks[(size_t) j];
        if (std::isinf (p))
            continue;
        const float x = (float) j / (float) points * (float) w;
        if (j == 0)
            outline.lineTo (0.0f, peakY (p, difference, (float) h));
        outline.lineTo (x, peakY (p, difference, (float) h));
    }
    outline.lineTo ((float) w, (float) h);
}

void FFTGraphView::paintTrail (int w)
{
    // Ageing comes before the new paint: the alpha loses 2 to 10 percent, then the picture moves w
    // / 200 pixels right and up (2 for w = 400, none below 200).
    workImage.multiplyAllAlphas (juce::jmin (0.9f + 0.1f * random.nextFloat(), 0.98f));
    workImage.moveImageSection (w / 200, 0, 0, w / 200, workImage.getWidth(), workImage.getHeight());
    if (! active.load())
        workImage.desaturate();
    const float level = fadeIn / 100.0f;
    if (level <= 0.0f)
        return;
    juce::Graphics g (workImage);
    juce::ColourGradient gradient;
    {
        const juce::ScopedLock sl (lock);
        gradient = fill;
    }
    // setOpacity acts on the current fill, so it has to follow this call. The opacities are low
    // because successive frames add up in the trail.
    g.setGradientFill (gradient);
    if (differenceMode.load())
    {
        g.setOpacity (0.1f * level);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
    else
    {
        g.setOpacity (0.075f * level);
        g.fillPath (outline);
    }
}

void FFTGraphView::upscale (const juce::Image& src, juce::Image& dst, int firstSourceRow)
{
    const int sw = src.getWidth(), sh = src.getHeight(), dw = dst.getWidth(), dh = dst.getHeight();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // Each destination pixel centre maps back into the source; the two nearest source pixels on
    // each axis are weighted by the 8-bit fraction (the edges repeat the outermost pixels).
    struct Tap { int lo, hi; juce::uint32 weight; };
    const auto taps = [] (int from, int to)
    {
        std::vector<Tap> result ((size_t) to);
        for (int i = 0; i < to; ++i)
        {
            // Stretching 2 pixels to 4, i = 1 maps to 0.25: lo 0, hi 1, weight 64 of 256. i = 3
            // maps to 1.25 and is held at 1, where hi is limited to 1 too and the weight is 0.
            const float at = juce::jlimit (0.0f, (float) (from - 1), ((float) i + 0.5f) * (float) from / (float) to - 0.5f);
            const int fixed = juce::roundToInt (at * 256.0f), lo = fixed >> 8;
            result[(size_t) i] = { lo, juce::jmin (lo + 1, from - 1), (juce::uint32) (fixed & 255) };
        }
        return result;
    };
    const auto columns = taps (sw, dw), rows = taps (sh, dh);
    const juce::Image::BitmapData from (src, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (dst, juce::Image::BitmapData::writeOnly);

    // Separable: a source row is stretched across once (kept unrounded), and each destination
    // row blends the two stretched rows it lies between, which gives the same sums as weighting
    // the four pixels at once.
    const size_t channels = (size_t) dw * 4;
    std::vector<juce::uint32> upper (channels), lower (channels);
    int upperRow = -1, lowerRow = -1;
    const auto stretchRow = [&] (int row, std::vector<juce::uint32>& out)
    {
        const juce::uint8* line = from.getLinePointer (row);
        for (size_t x = 0; x < (size_t) dw; ++x)
        {
            const auto& column = columns[x];
            const juce::uint8* a = line + 4 * column.lo;
            const juce::uint8* b = line + 4 * column.hi;
            for (size_t channel = 0; channel < 4; ++channel)
                out[4 * x + channel] = a[channel] * (256 - column.weight) + b[channel] * column.weight;
        }
    };
    for (int y = 0; y < dh; ++y)
    {
        juce::uint8* out = to.getLinePointer (y);
        const auto& row = rows[(size_t) y];
        if (row.hi < firstSourceRow) // both source rows are empty
        {
            // dst may still hold the previous frame or uncleared memory, so empty rows have to be
            // written, not skipped.
            std::memset (out, 0, channels);
            continue;
        }
        if (upperRow != row.lo)
        {
            // One source row further down, the old lower row is the new upper one, and the swap
            // leaves a single row to stretch.
            if (lowerRow == row.lo)
            {
                std::swap (upper, lower);
                std::swap (upperRow, lowerRow);
            }
            else
            {
                stretchRow (row.lo, upper);
                upperRow = row.lo;
            }
        }
        if (lowerRow != row.hi)
        {
            stretchRow (row.hi, lower);
            lowerRow = row.hi;
        }
        // The two weightings scale by 256 * 256, which the shift removes, and 0x8000 rounds to
        // nearest. The largest sum, 255 * 65536 + 0x8000, fits 32 bits and gives 255.
        for (size_t i = 0; i < channels; ++i)
            out[i] = (juce::uint8) ((upper[i] * (256 - row.weight) + lower[i] * row.weight + 0x8000) >> 16);
    }
}

int FFTGraphView::drawInto (juce::Graphics& g)
{
    const int vw = viewWidth.load(), vh = viewHeight.load();
    if (vw < 50 || vh < 50)
        return vh;
    juce::Image frame;
    juce::Path frameOutline;
    juce::ColourGradient frameFill;
    int frameNumber = 0, top = vh, topRow = 0;
    {
        // The render thread publishes each frame as a new image, so the one taken here is not
        // written to while it is stretched outside the lock.
        const juce::ScopedLock sl (lock);
        frame = shownImage;
        frameOutline = shownOutline;
        frameFill = outlineFill;
        frameNumber = framesPublished.load();
        top = contentTop;
        topRow = shownTopRow;
    }
    if (! frame.isValid() || frame.getWidth() < 20 || frame.getHeight() < 20)
        return vh;
    if (scaledFrame != frameNumber || scaledImage.getWidth() != vw || scaledImage.getHeight() != vh)
    {
        if (scaledImage.getWidth() != vw || scaledImage.getHeight() != vh)
            scaledImage = juce::Image (juce::Image::ARGB, vw, vh, false, juce::SoftwareImageType());
        upscale (frame, scaledImage, topRow);
        scaledFrame = frameNumber;
    }
    drawImageInTiles (g, scaledImage);
    if (! frameOutline.isEmpty())
    {
        // The outline is in render pixels. The factor is 2 for a view 800 wide and grows past
        // 2048, where the render size stops at 1024: a width of 2560 gives 2.5.
        const float sx = (float) vw / (float) frame.getWidth(), sy = (float) vh / (float) frame.getHeight();
        g.setGradientFill (frameFill);
        g.setOpacity (0.85f);
        g.strokePath (frameOutline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                      juce::AffineTransform::scale (sx, sy));
    }
    return top;
}
