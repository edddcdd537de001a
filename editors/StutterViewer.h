#pragma once

#include "ui/ColorShiftingComponent.h"

class GlitchProcessor;

/** The last two measures of recorded input as a mirrored level outline, with the playing glitch
    segment marked and everything else veiled, and the glitch's play head. Reads the processor's
    ring and positions without locks (a column may mix old and new samples). Message thread. */
class StutterViewer : public ColorShiftingComponent, private juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor* processor);

    void paint (juce::Graphics&) override;

    /** The level outline's height (0..1) of an RMS level: log2 steps over 15 octaves from 2^-9. */
    static float levelHeight (float rms) noexcept;
    /** The x positions of a segment's start and end within one measure, for a width. */
    static juce::Point<float> segmentXs (int start, int end, int samplesPerMeasure, int width) noexcept;

private:
    void timerCallback() override { repaint(); }
    void paintWaveform (juce::Graphics&, int w, int h);
    void paintSegmentAndHead (juce::Graphics&, int w, int h);

    GlitchProcessor* processor;
};
