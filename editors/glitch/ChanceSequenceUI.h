#pragma once

#include "ui/CachedLayer.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"
#include "ui/RepaintWatch.h"

struct ChanceSequence;

/** The 16 step chances as bars over four beats: click or drag to draw a step's chance from the
    height; the step whose glitch plays is lit and a line follows the bar position. Edits are
    single float stores into the processor's array (the audio thread reads it). Message thread. */
class ChanceSequenceUI : public ColorShiftingComponent
{
public:
    explicit ChanceSequenceUI (ChanceSequence* sequence);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** The step a mouse x falls on (-1 outside 0..width) and the chance a mouse y gives. */
    static int stepAt (float x, int width, int count) noexcept;
    static float chanceAt (float y, int height) noexcept;
    /** The bar of a step for a probability, in a component of w x h. */
    static juce::Rectangle<float> barFor (int step, float probability, int w, int h) noexcept;
    /** The colour behind a title drawn at the top centre (the beat background there). */
    juce::Colour titlePlate() const;
    /** The bar-position line's x: the fraction of the bar the transport is in, times the width. */
    static float barLineX (double ppq, double quarterNotesPerBar, int width) noexcept;

private:
    /** The watch, run from the display's vertical blank about ten times a second. */
    void poll();
    void editAt (juce::Point<float>);
    float probabilityOfStep (int step) const noexcept;
    /** What the bars show: the chances and the size (the lit step is drawn over them). */
    CachedLayer::Key barsKey() const;
    int activeStep() const noexcept;
    /** The pixels a step's bar may cover, at any chance. */
    juce::Rectangle<int> barArea (int step) const;
    float currentLineX() const;
    juce::ColourGradient beatGradient (float w) const;
    void paintBeats (juce::Graphics&, int w);
    void paintBar (juce::Graphics&, int step, juce::Colour, int w, int h);
    void paintBars (juce::Graphics&, int w, int h);

    ChanceSequence* sequence;
    CachedLayer bars;  // the beat background and the bars, none lit
    CachedLayer beats; // the beat background alone
    size_t paintedBars = 0;
    int paintedActive = -1;
    int paintedLineX = -1;
    bool polled = false;
    // Any other paint of a part of the view than the poll asked for is followed by a whole one.
    RepaintWatch& watch = RepaintWatch::install (*this);
    // Polled at the vertical blank (which wakes the message thread anyway), not by a timer of its own.
    PacedDisplayTick pollTick { *this, 10.0f, [this] { poll(); } };
};
