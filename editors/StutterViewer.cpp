/*
 * Draws the recorded input as one level per pixel column, newest at the right, then the segment
 * and read position over it. poll() asks for a repaint only when stateKey() differs from the key
 * paint() stored. The column levels come from RingLevels, which keeps sums of squares for blocks
 * of the ring: update() marks newly written blocks as unknown and sumOfSquares() sums them on
 * demand, so update() has to run before the columns are read.
 */
#include "StutterViewer.h"

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/CachedLayer.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

#include <limits>

StutterViewer::StutterViewer (GlitchProcessor* p) : processor (p)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    pacer.fps = 10.0f;
}

float StutterViewer::levelHeight (float rms) noexcept
{
    // The negated test also sends NaN to 0, which a plain rms <= 0 would let through to log2.
    if (! (rms > 0.0f))
        return 0.0f;
    // RMS 1 gives (0 + 9) / 15 = 0.6 and RMS 64 gives 1. Only the lower end is clamped, so louder
    // input gives more than 1.
    return juce::jmax (0.0f, (std::log2 (rms) + 9.0f) / 15.0f);
}

float StutterViewer::ringX (float position, int writeHead, int capacity, int span, int width) noexcept
{
    if (capacity <= 0 || span <= 0 || ! std::isfinite (position))
        return 0.0f;
    // fmod keeps the sign of its first operand, so a position numerically ahead of the write head
    // gives a negative distance and needs one lap added. With write head 100, position 900,
    // capacity 1000, span 400 and width 200, -800 becomes 200 samples back, which is x = 100.
    // Positions older than the span end at the left edge.
    float back = std::fmod ((float) writeHead - position, (float) capacity);
    if (back < 0.0f)
        back += (float) capacity;
    return (float) width * juce::jmax (0.0f, 1.0f - back / (float) span);
}

size_t StutterViewer::stateKey() const
{
    CachedLayer::Key key;
    key.add (getWidth()).add (getHeight()).add (shared->getSamplesPerMeasure());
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
    if (stateKey() != paintedState)
        repaint();
}

void StutterViewer::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // Taken before the drawing, so a position that moves meanwhile makes the next poll() see a
    // different key and repaint.
    paintedState = stateKey();
    g.fillAll (findColour (StyleSheet::shadeColourId));
    const int w = getWidth(), h = getHeight();
    if (w < 50 || h < 10)
        return;
    paintWaveform (g, w, h);
    paintSegmentAndHead (g, w, h);
    paintPositionGlow (g, *this);
    g.setColour (titleColour());
    g.setFont (kernedFont (12.0f, 0.075f, true));
    g.drawText ("Input", getLocalBounds().removeFromTop (16), juce::Justification::centred, false);
}

juce::Colour StutterViewer::titleColour() const
{
    return StyleSheet::readableOn (findColour (StyleSheet::shadeColourId), findColour (StyleSheet::textColourId).withAlpha (0.6f));
}

void StutterViewer::paintWaveform (juce::Graphics& g, int w, int h)
{
    const float half = (float) h * 0.5f;
    auto base = findColour (StyleSheet::shadeColourId).withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    // One stop a column: placing them costs time quadratic in their number (each is inserted
    // in order), so the stops are placed once for a size and only their colours set per paint.
    if (fillStops.getNumColours() != w - 2 || fillStops.point1 != juce::Point<float> ((float) w, half))
    {
        // The gradient runs from the right edge (position 0) to the left, so visiting the columns
        // from right to left gives rising positions: for w = 100, 98 stops from 0.02 to 0.99.
        fillStops = juce::ColourGradient ((juce::Colour()), (float) w, half, (juce::Colour()), 0.0f, half, false);
        fillStops.clearColours();
        for (int col = w - 2; col >= 1; --col)
            fillStops.addColour (1.0 - (double) col / w, juce::Colour());
    }
    juce::ColourGradient fill (fillStops);
    int stops = 0;

    juce::Path outline;
    outline.startNewSubPath ((float) w, half);
    const auto* ring = processor != nullptr ? &processor->getRing() : nullptr;
    const int capacity = ring != nullptr ? ring->getCapacity() : 0;
    const int total = juce::jmin (capacity, 2 * shared->getSamplesPerMeasure());
    // Negative when the window reaches back past the start of the buffer. The double modulo below
    // brings each column's index into range: -300 with capacity 1000 becomes 700.
    const int oldest = ring != nullptr ? ring->getWriteIndex() - total : 0;
    // Whole samples per column. With fewer samples than columns this is 0, and the outline stays
    // flat on the middle line.
    const int n = total / w;
    if (ring != nullptr && n >= 1)
        levels.update (ring->getBuffer().getReadPointer (0), capacity, ring->getSamplesWritten());
    for (int col = w - 2; col >= 1; --col)
    {
        float level = 0.0f;
        if (n >= 1)
        {
            const int first = oldest + (int) ((double) col / w * total);
            const double sum = levels.sumOfSquares (((first % capacity) + capacity) % capacity, n);
            level = (float) std::sqrt (sum / n);
            if (std::isnan (level))
                break;
        }
        const float l = levelHeight (level);
        // Dims the column towards both sides: 1 at the centre, 0.5 for column 25 of 100.
        const float o = 1.0f - 2.0f * std::abs ((float) col - (float) w * 0.5f) / (float) w;
        const auto c = base.withBrightness (l * 0.8f + 0.2f).withRotatedHue ((1.0f - l) * 0.3f);
        fill.setColour (stops++, c.withMultipliedBrightness (o));
        base = base.withMultipliedBrightness (o);
        outline.lineTo ((float) col, half - half * l);
    }
    outline.lineTo (0.0f, half);
    if (stops < fill.getNumColours())
    {
        // A column read as not a number ends the outline: only the stops painted so far stay.
        juce::ColourGradient partial (fill);
        partial.clearColours();
        for (int i = 0; i < stops; ++i)
            partial.addColour (fill.getColourPosition (i), fill.getColour (i));
        fill = partial;
    }
    // Happens when one of the first two columns read is NaN: fewer than two stops remain, so the
    // plain base colour is set at both ends.
    if (fill.getNumColours() < 2)
    {
        fill.addColour (0.0, base);
        fill.addColour (1.0, base);
    }

    juce::Path shape (outline);
    // The flip maps y to h - y, which mirrors the outline about the middle line.
    shape.addPath (outline, juce::AffineTransform::verticalFlip ((float) h));
    g.setGradientFill (fill);
    g.fillPath (shape);
    g.drawHorizontalLine (h / 2, 0.0f, (float) w);

    const auto rim = base.withBrightness (1.0f).withSaturation (0.5f);
    g.setGradientFill (juce::ColourGradient (rim, (float) w * 0.5f, half,
                                             rim.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), (float) w * 0.25f, (float) h, true));
    g.strokePath (shape, juce::PathStrokeType (1.5f));
}

//==============================================================================
void StutterViewer::RingLevels::sumBlock (int block) const noexcept
{
    const int start = block * blockSize, end = juce::jmin (start + blockSize, capacity);
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) data[i] * data[i];
    blocks[(size_t) block] = sum;
}

void StutterViewer::RingLevels::update (const float* newData, int newCapacity, juce::int64 written)
{
    if (newData == nullptr || newCapacity <= 0)
        return;
    const int count = (newCapacity + blockSize - 1) / blockSize;
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    // A new ring, a cleared one (its count went back) or about a whole lap unseen: no sum holds.
    if (newData != data || newCapacity != capacity || lastWritten < 0 || written < lastWritten
        || written - lastWritten > newCapacity - blockSize)
    {
        // Nothing summed yet: each block is summed when a column first reads it.
        data = newData;
        capacity = newCapacity;
        blocks.assign ((size_t) count, unknown);
    }
    else if (written != lastWritten)
    {
        // The blocks written since the last update, from the one the write head was in, are
        // summed again when next read.
        const int lastBlock = (int) ((written - 1) % newCapacity) / blockSize;
        // Walks from the old write head's block to the last written one, wrapping at the end: with
        // blocks of 64, capacity 1000 and a count going from 990 to 1010, blocks 15 and 0 are
        // marked. The test above admits at most capacity - blockSize new samples; beyond that the
        // head could be back in its starting block, and the loop would stop there with old sums
        // left in the others.
        for (int b = (int) (lastWritten % newCapacity) / blockSize;; b = (b + 1) % count)
        {
            blocks[(size_t) b] = unknown;
            if (b == lastBlock)
                break;
        }
    }
    lastWritten = written;
}

// Sums count squares from index first, going on at 0 after the ring's end. Whole blocks come from
// the cached sums, the rest sample by sample: with blocks of 64, first 60 and count 140, that is 4
// samples, 2 blocks and 8 samples.
double StutterViewer::RingLevels::sumOfSquares (int first, int count) const noexcept
{
    if (capacity <= 0 || first < 0 || first >= capacity)
        return 0.0;
    double sum = 0.0;
    for (int index = first; count > 0;)
    {
        if (index % blockSize == 0 && count >= blockSize && index + blockSize <= capacity)
        {
            const int block = index / blockSize;
            // NaN marks a block not yet summed. A block that holds a NaN sample therefore stays
            // unknown and is summed on each read.
            if (std::isnan (blocks[(size_t) block]))
                sumBlock (block);
            sum += blocks[(size_t) block];
            index += blockSize;
            count -= blockSize;
        }
        else
        {
            // Single samples up to the next block's start, the range's end or the wrap.
            const int run = juce::jmin (count, blockSize - index % blockSize, capacity - index);
            for (const float* v = data + index; v < data + index + run; ++v)
                sum += (double) *v * *v;
            index += run;
            count -= run;
        }
        if (index == capacity)
            index = 0;
    }
    return sum;
}

void StutterViewer::paintSegmentAndHead (juce::Graphics& g, int w, int h)
{
    if (processor == nullptr)
        return;
    const auto& ring = processor->getRing();
    const int span = juce::jmin (ring.getCapacity(), 2 * shared->getSamplesPerMeasure());
    auto toX = [&] (float position) { return ringX (position, ring.getWriteIndex(), ring.getCapacity(), span, w); };
    const juce::Point<float> xs (toX ((float) processor->segmentStart.load (std::memory_order_relaxed)),
                                 toX ((float) processor->segmentEnd.load (std::memory_order_relaxed)));
    g.setColour (findColour (StyleSheet::accentColourId));
    g.drawVerticalLine ((int) xs.x, 2.0f, (float) h - 2.0f);
    g.drawVerticalLine ((int) xs.y, 2.0f, (float) h - 2.0f);

    g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
    // With the start to the right of the end, the segment runs off the right edge and goes on from
    // the left, so the veil covers the gap between them: start 150 and end 30 veil 30 to 150.
    // Otherwise the two outer parts are veiled.
    if (xs.x > xs.y)
        g.fillRect (juce::Rectangle<float> (xs.y, 0.0f, xs.x - xs.y, (float) h));
    else
    {
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, xs.x, (float) h));
        g.fillRect (juce::Rectangle<float> (xs.y, 0.0f, (float) w - xs.y, (float) h));
    }

    g.setColour (findColour (StyleSheet::complementColourId));
    g.drawVerticalLine ((int) toX (processor->readPosition.load (std::memory_order_relaxed)), 0.0f, (float) h);
}
