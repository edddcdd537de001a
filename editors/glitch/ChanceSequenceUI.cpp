#include "ChanceSequenceUI.h"

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

ChanceSequenceUI::ChanceSequenceUI (ChanceSequence* s) : sequence (s)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

int ChanceSequenceUI::stepAt (float x, int width, int count) noexcept
{
    if (width <= 0 || count <= 0 || x < 0.0f || x > (float) width)
        return -1;
    return (int) ((float) count * juce::jlimit (0.0f, 0.99f, x / (float) width));
}

float ChanceSequenceUI::chanceAt (float y, int height) noexcept
{
    return height > 0 ? juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) height) : 0.0f;
}

juce::Rectangle<float> ChanceSequenceUI::barFor (int step, float p, int w, int h) noexcept
{
    const float v = (float) (w - 8) / 16.0f;
    const float m = juce::jmin ((1.0f - p) * (float) h, (float) h - 3.0f);
    return { v * (float) step + 5.0f, m + 1.0f, v - 2.0f, juce::jmax ((float) h - 2.0f - m, 1.0f) };
}

float ChanceSequenceUI::barLineX (double ppq, double quarterNotesPerBar, int width) noexcept
{
    const double bars = ppq / juce::jmax (0.25, quarterNotesPerBar);
    return (float) width * (float) (bars - std::floor (bars));
}

float ChanceSequenceUI::probabilityOfStep (int step) const noexcept
{
    if (sequence == nullptr)
        return 0.0f;
    const int count = ChanceSequence::numSteps;
    return sequence->probabilities[(int) ((float) count * juce::jmin ((float) step / 16.0f, 0.99f))];
}

CachedLayer::Key ChanceSequenceUI::barsKey() const
{
    CachedLayer::Key key;
    key.add (getWidth()).add (getHeight());
    for (int step = 0; step < 16; ++step)
        key.add (probabilityOfStep (step));
    return key;
}

float ChanceSequenceUI::currentLineX() const
{
    const auto position = shared->playHead.snapshot();
    return barLineX (position.getPpqPosition().orFallback (0.0), CustomPlayHead::quarterNotesPerMeasure (position), getWidth());
}

void ChanceSequenceUI::poll()
{
    // The whole view is redrawn only when a chance changed (or a paint it did not ask for
    // showed part of it anew); a new lit step repaints the two bars that change, a moving line
    // only the strips it leaves and enters. What the screen shows is kept here, where the
    // repaints are asked for, and the paint draws just that, whatever part it paints.
    polled = true;
    const int wasActive = std::exchange (paintedActive, activeStep());
    const int wasLineX = std::exchange (paintedLineX, (int) currentLineX());
    if (barsKey().value != paintedBars || watch.isWholeViewDue())
    {
        paintedBars = barsKey().value;
        watch.repaintAll();
        return;
    }
    if (paintedActive != wasActive)
        for (int step : { wasActive, paintedActive })
            if (step >= 0)
                watch.repaint (barArea (step));
    if (paintedLineX != wasLineX)
    {
        watch.repaint ({ wasLineX - 1, 0, 3, getHeight() });
        watch.repaint ({ paintedLineX - 1, 0, 3, getHeight() });
    }
}

int ChanceSequenceUI::activeStep() const noexcept
{
    return sequence != nullptr ? sequence->activeStep.load (std::memory_order_relaxed) : -1;
}

juce::Rectangle<int> ChanceSequenceUI::barArea (int step) const
{
    // The whole column (a chance may change with the step), widened to whole pixels: the
    // bars' anti-aliased edges stay inside it, and the gaps keep the neighbours out.
    const auto bar = barFor (step, 1.0f, getWidth(), getHeight());
    return juce::Rectangle<float> (bar.getX(), 0.0f, bar.getWidth(), (float) getHeight()).getSmallestIntegerContainer();
}

juce::ColourGradient ChanceSequenceUI::beatGradient (float w) const
{
    const auto accent = findColour (StyleSheet::accentColourId);
    const bool light = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    const auto a = accent.withBrightness (light ? 0.3f : 0.07f);
    const auto b = accent.withBrightness (light ? 0.45f : 0.17f);
    juce::ColourGradient beats (b, 0.0f, 0.0f, a, w, 0.0f, false);
    for (auto [pos, c] : { std::pair { 0.25, a }, { 0.2501, b }, { 0.5, a }, { 0.501, b }, { 0.75, a }, { 0.7501, b } })
        beats.addColour (pos, c);
    return beats;
}

juce::Colour ChanceSequenceUI::titlePlate() const
{
    // The lighter of the two beat shades that meet under a centred title.
    const auto beats = beatGradient (1.0f);
    const auto left = beats.getColourAtPosition (0.49), right = beats.getColourAtPosition (0.51);
    return left.getPerceivedBrightness() > right.getPerceivedBrightness() ? left : right;
}

void ChanceSequenceUI::paintBeats (juce::Graphics& g, int w)
{
    g.setGradientFill (beatGradient ((float) w));
    g.fillAll();
}

void ChanceSequenceUI::paintBar (juce::Graphics& g, int step, juce::Colour k, int w, int h)
{
    const auto bar = barFor (step, probabilityOfStep (step), w, h);
    g.setGradientFill (juce::ColourGradient (k.withMultipliedBrightness (0.85f), 0.0f, bar.getY(),
                                             k.withMultipliedBrightness (0.33f), 0.0f, bar.getBottom(), false));
    g.fillRect (bar);
    g.setGradientFill (juce::ColourGradient (k.withMultipliedBrightness (1.05f), 0.0f, bar.getY(),
                                             k.withMultipliedBrightness (0.75f), 0.0f, bar.getBottom(), false));
    g.drawRect (bar, 1.0f);
}

void ChanceSequenceUI::paintBars (juce::Graphics& g, int w, int h)
{
    paintBeats (g, w);
    const bool light = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    const auto idle = findColour (StyleSheet::accentColourId).withBrightness (light ? 0.45f : 0.17f).withBrightness (light ? 0.3f : 0.6f);
    for (int step = 0; step < 16; ++step)
        paintBar (g, step, idle, w, h);
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();
    if (w < 80)
        return;

    auto key = barsKey();
    for (int id : { StyleSheet::accentColourId, StyleSheet::seedColourId })
        key.add (findColour (id));
    bars.opaque = beats.opaque = true;
    bars.draw (g, w, h, key, [this, w, h] (juce::Graphics& lg) { paintBars (lg, w, h); });

    // The lit step and the line where the poll saw them (it asked for their areas); off
    // screen, where nothing polls, where they are now.
    const int lit = polled ? paintedActive : activeStep();
    const int lineX = polled ? paintedLineX : (int) currentLineX();

    // The lit step over its column of the bare background, as if drawn with the others.
    if (lit >= 0 && g.clipRegionIntersects (barArea (lit)))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (barArea (lit));
        CachedLayer::Key beatsKey;
        beatsKey.add (w).add (h).add (findColour (StyleSheet::accentColourId)).add (findColour (StyleSheet::seedColourId));
        beats.draw (g, w, h, beatsKey, [this, w] (juce::Graphics& lg) { paintBeats (lg, w); });
        paintBar (g, lit, findColour (StyleSheet::complementColourId), w, h);
    }

    g.setColour (findColour (StyleSheet::complementColourId));
    g.drawVerticalLine (lineX, 2.0f, (float) h - 2.0f);
    paintPositionGlow (g, *this);
}

void ChanceSequenceUI::editAt (juce::Point<float> p)
{
    if (sequence == nullptr)
        return;
    // The steps are a fixed array of atomics that the audio thread reads; an edit is one store.
    const int step = stepAt (p.x, getWidth(), ChanceSequence::numSteps);
    if (step >= 0)
        sequence->editProbability (step, chanceAt (p.y, getHeight()));
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e) { editAt (e.position); }

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    editAt (e.position);
    repaint();
}
