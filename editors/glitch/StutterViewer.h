#pragma once

#include "editors/glitch/MirroredOutline.h"
#include "engines/dsp/RingLevels.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"
#include "ui/RepaintWatch.h"

#include <vector>

class GlitchProcessor;

/** The last two measures of recorded input as a mirrored level outline, with the playing glitch
    segment marked and everything else veiled, and the glitch's play head. Reads the levels and
    positions the audio thread publishes, without locks (a column may mix old and new blocks).
    Message thread. */
class StutterViewer : public ColorShiftingComponent
{
public:
    explicit StutterViewer (GlitchProcessor* processor);

    void paint (juce::Graphics&) override;

    /** The level outline's height (0..1) of an RMS level: log2 steps over 15 octaves from 2^-9. */
    static float levelHeight (float rms) noexcept;
    /** The view shows the `span` samples of the ring that end at the write head, oldest at the
        left. The x of a ring position in that window (0 for positions older than the window). */
    static float ringX (float position, int writeHead, int capacity, int span, int width) noexcept;

    /** The "Input" title's colour, readable on the view's shade. */
    juce::Colour titleColour() const;

    /** The outline's heights (levelHeight) of the columns w - 2 down to 1 of a view `w` wide that
        shows the `total` samples of the ring ending at `writeHead`, each the RMS level of the
        samples from its x on, from the levels the ring published; they stop at a column read as
        not a number. No sums when total < w: every column is silent. */
    static void columnHeights (const RingLevels&, int writeHead, int total, int w, std::vector<float>& heights);

private:
    /** The watch, run from the display's vertical blank about ten times a second. */
    void poll();
    /** What the view shows: the write head, the segment, the play head and the span. */
    size_t stateKey() const;
    void paintWaveform (juce::Graphics&, int w, int h);
    void paintSegmentAndHead (juce::Graphics&, int w, int h);

    GlitchProcessor* processor;
    std::vector<float> heights;       // the outline's, kept to paint without allocating
    MirroredOutline outline;
    size_t paintedState = 0;
    // Polled at the vertical blank (which wakes the message thread anyway), not by a timer of its own.
    // Any paint of a part of the view (an expose) is followed by a whole one.
    RepaintWatch& watch = RepaintWatch::install (*this);
    PacedDisplayTick pollTick { *this, 10.0f, [this] { poll(); } };
};
