/*
 * Draws the recent input as a level outline and marks on it where the glitch is reading. poll()
 * compares a key of the processor's positions with the one stored by the last paint() and requests
 * a repaint only when they differ. The outline and the markers each compute the same window, two
 * measures capped at the ring's capacity and ending at the write head, so a change to one must be
 * made to the other or the markers drift off the waveform.
 */
#include "StutterViewer.h"

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/CachedLayer.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

StutterViewer::StutterViewer (GlitchProcessor* p) : processor (p)
{
    // JUCE paints nothing behind an opaque component, so paint() has to cover the whole area; that
    // is why its early exit still fills the view.
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

// The negated comparison also sends NaN to 0. A level of 2^-9 or less gives 0, a level of 1 gives
// 9 / 15 = 0.6, and 1 is reached at 2^6.
float StutterViewer::levelHeight (float rms) noexcept
{
    if (! (rms > 0.0f))
        return 0.0f;
    return juce::jmax (0.0f, (std::log2 (rms) + 9.0f) / 15.0f);
}

float StutterViewer::ringX (float position, int writeHead, int capacity, int span, int width) noexcept
{
    if (capacity <= 0 || span <= 0 || ! std::isfinite (position))
        return 0.0f;
    // `back` is how many samples the position lies behind the write head, wrapped into the ring.
    // With the head at 100, a capacity of 1000 and a position of 900, fmod gives -800, which
    // becomes 200; for a span of 400 that is the middle of the view.
    float back = std::fmod ((float) writeHead - position, (float) capacity);
    if (back < 0.0f)
        back += (float) capacity;
    return (float) width * juce::jmax (0.0f, 1.0f - back / (float) span);
}

// A new value that affects the picture has to be added here as well, or poll() won't notice when
// it changes.
size_t StutterViewer::stateKey() const
{
    CachedLayer::Key key;
    key.add (getWidth()).add (getHeight()).add (shared->getDisplayedSamplesPerMeasure());
    if (processor != nullptr)
        key.add (processor->getRing().getWriteIndex())
            .add ((int) processor->segmentStart.load (std::memory_order_relaxed))
            .add ((int) processor->segmentEnd.load (std::memory_order_relaxed))
            .add (processor->readPosition.load (std::memory_order_relaxed));
    return key.value;
}

void StutterViewer::poll()
{
    // Stopped or bypassed, the picture stands still: nothing to repaint.
    if (stateKey() != paintedState || watch.isWholeViewDue())
        watch.repaintAll();
}

void StutterViewer::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // Taken before drawing: if the audio thread moves on during the paint, the next poll() sees a
    // different key and repaints.
    paintedState = stateKey();
    const int w = getWidth(), h = getHeight();
    if (w < 50 || h < 10)
    {
        g.fillAll (findColour (StyleSheet::shadeColourId));
        return;
    }
    paintWaveform (g, w, h);
    paintSegmentAndHead (g, w, h);
    paintPositionGlow (g, *this);
    g.setColour (titleColour());
    g.setFont (kernedFont (12.0f, 0.075f, true));
    g.drawText ("Input", getLocalBounds().removeFromTop (16), juce::Justification::centred, false);
}

juce::Colour StutterViewer::titleColour() const
{
    // Over the shade where the position glow lights it, and over the bare shade.
    const auto shade = findColour (StyleSheet::shadeColourId);
    const auto text = findColour (StyleSheet::textColourId).withAlpha (0.6f);
    return StyleSheet::readableOn ({ shade, positionGlowOver (shade, *this) }, text);
}

void StutterViewer::paintWaveform (juce::Graphics& g, int w, int h)
{
    static const RingLevels none;
    const auto& levels = processor != nullptr ? processor->getRing().getLevels() : none;
    const int total = juce::jmin (levels.getCapacity(), 2 * shared->getDisplayedSamplesPerMeasure());
    columnHeights (levels, processor != nullptr ? processor->getRing().getWriteIndex() : 0, total, w, heights);
    const auto shade = findColour (StyleSheet::shadeColourId);
    outline.paint (g, w, h, shade, shade.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f),
                   heights.data(), (int) heights.size());
}

void StutterViewer::columnHeights (const RingLevels& levels, int writeHead, int total, int w, std::vector<float>& heights)
{
    heights.clear();
    const int capacity = levels.getCapacity();
    const int oldest = writeHead - total;
    // Whole samples per column, remainder dropped: 1050 samples over 100 columns sum 10 each,
    // although the columns start 10.5 apart.
    const int n = w > 0 && capacity > 0 ? total / w : 0;
    const auto firstOf = [&] (int col)
    {
        const int first = oldest + (int) ((double) col / w * total);
        // `oldest` can be negative, and so can the first remainder. With writeHead 100, total
        // 1000, capacity 4000 and w 100, column 50 starts at -400, which wraps to 3600.
        return ((first % capacity) + capacity) % capacity;
    };
    for (int col = w - 2; col >= 1; --col)
    {
        float level = 0.0f;
        if (n >= 1)
        {
            const double sum = levels.sumOfSquares (firstOf (col), n);
            level = (float) std::sqrt (sum / n);
            if (std::isnan (level))
                break;
        }
        heights.push_back (levelHeight (level));
    }
}

void StutterViewer::paintSegmentAndHead (juce::Graphics& g, int w, int h)
{
    if (processor == nullptr)
        return;
    const auto& ring = processor->getRing();
    const int span = juce::jmin (ring.getCapacity(), 2 * shared->getDisplayedSamplesPerMeasure());
    auto toX = [&] (float position) { return ringX (position, ring.getWriteIndex(), ring.getCapacity(), span, w); };
    const juce::Point<float> xs (toX ((float) processor->segmentStart.load (std::memory_order_relaxed)),
                                 toX ((float) processor->segmentEnd.load (std::memory_order_relaxed)));
    g.setColour (findColour (StyleSheet::accentColourId));
    g.drawVerticalLine ((int) xs.x, 2.0f, (float) h - 2.0f);
    g.drawVerticalLine ((int) xs.y, 2.0f, (float) h - 2.0f);

    g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
    // The start lies right of the end when the segment runs off the right edge and on from the
    // left one. With the start at 300 and the end at 100, the part between them is veiled; the
    // other way round, the two outer parts are.
    if (xs.x > xs.y)
        g.fillRect (juce::Rectangle<float> (xs.y, 0.0f, xs.x - xs.y, (float) h));
    else
    {
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, xs.x, (float) h));
        g.fillRect (juce::Rectangle<float> (xs.y, 0.0f, (float) w - xs.y, (float) h));
    }

    // Drawn after the veil so that the play head isn't dimmed outside the segment.
    g.setColour (findColour (StyleSheet::complementColourId));
    g.drawVerticalLine ((int) toX (processor->readPosition.load (std::memory_order_relaxed)), 0.0f, (float) h);
}
