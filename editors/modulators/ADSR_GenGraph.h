#pragma once

#include <optional>

#include "ui/CachedLayer.h"
#include "ui/SyncRepaintComponent.h"

class ADSRMod;

/** The envelope's shape: attack, decay and release as quadratic curves whose bend follows their
    slope parameters, sustain a flat fifth of the width; a dot runs along the playing stage.
    Vertical drags over a stage edit its slope (or the sustain level). Message thread; the
    envelope's run state is read without locks. */
class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSRMod* mod);
    ~ADSR_GenGraph() override;

    /** The envelope's times and bends, and where each stage sits across a width. */
    struct Shape
    {
        float attackMs = 0, decayMs = 0, releaseMs = 0;
        float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f, sustain = 0.5f;
        float attackFrac = 0, decayFrac = 0, sustainFrac = 0.2f, releaseFrac = 0;
        float totalMs() const noexcept { return attackMs + decayMs + releaseMs; }
    };
    /** Fills the stage fractions: sustain takes 0.2, the timed stages share the rest by their
        times. With a total time of 0 (or not finite) they share it equally. */
    static void computeFractions (Shape&) noexcept;
    /** The envelope outline in a w x h box (not fitted). */
    static juce::Path buildPath (const Shape&, float w, float h);
    /** The stage (1..4) under an x, or `current` when x lies past the release. */
    static int stageAt (const Shape&, float x, float w, int current) noexcept;

    void rebuildPath();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override { needsRebuild = true; }
    /** Only a running envelope (or a changed shape) moves the picture. */
    bool hasVisibleChange() override;
    /** Where the dot was painted and where it goes next (all of the graph when the shape
        changed or the sustain line comes or goes). */
    juce::Rectangle<int> areaToRepaint() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    int getHoveredStage() const noexcept { return hoveredStage; }
    const Shape& getShape() const noexcept { return shape; }

private:
    /** What the envelope's run shows: its stage, the time into it and its level. */
    struct Run
    {
        int stage = 0;
        float elapsed = 0.0f, level = 0.0f;
    };
    Run readRun() const;
    void drawStageDot (juce::Graphics&, juce::Point<float> centre, float radius);
    /** The running stage's dot in component pixels; nothing in the sustain or when idle. */
    std::optional<juce::Point<float>> stageDotCentre (int stage, float elapsed) const;
    static float dotRadius (float level) noexcept { return level * 7.0f + 4.0f; }
    /** The pixels the dot of a run covers (empty without a dot). */
    juce::Rectangle<int> dotArea (const Run&) const;
    void paintRunningStage (juce::Graphics&, const Run&);
    void paintContent (juce::Graphics&);
    void paintCurve (juce::Graphics&);
    size_t runKey (const Run&) const;
    void paintHoveredStage (juce::Graphics&);

    ADSRMod* mod;
    juce::Path envelopePath, displayPath;
    CachedLayer curveLayer;
    juce::AffineTransform fit;
    bool needsRebuild = true;
    Shape shape;
    float sustainY = 0.0f;
    int hoveredStage = 0;
    size_t paintedRun = 0;
    int paintedStage = 0;
    juce::Rectangle<int> paintedDot;
    std::optional<Run> frameRun;   // read for the area a vertical blank repaints
    float dragStart[4] {};
};
