/*
 * Draws an envelope as stages side by side with a dot on the running one, and turns vertical drags
 * over a stage into changes of its slope or the sustain level. Change messages and resizes only
 * mark the shape as stale; the next paint reads the parameters again and rebuilds the paths. For
 * animation, hasVisibleChange compares the current run with the key of the last paint,
 * areaToRepaint can leave a run in frameRun, and paintContent takes it and notes its key, stage
 * and dot area for the next comparison.
 */
#include "ADSR_GenGraph.h"

#include <optional>

#include "framework/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "ui/CachedLayer.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
float normalisedOf (MidiParam* p, float fallback) { return p != nullptr ? p->getNormalisedValue() : fallback; }

// Evaluates the same quadratic that juce::Path::quadraticTo draws, so a point computed here lies
// on the outline; at t = 0.5 the weights are 0.25, 0.5 and 0.25.
juce::Point<float> bezier (juce::Point<float> p0, juce::Point<float> c, juce::Point<float> p1, float t)
{
    const float u = 1.0f - t;
    return p0 * (u * u) + c * (2.0f * u * t) + p1 * (t * t);
}

// A stage without length counts as finished, which also avoids dividing by zero; 50 ms into a 200
// ms stage gives 0.25.
float stageFraction (float elapsed, float stageMs)
{
    return stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, elapsed / stageMs) : 1.0f;
}
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod* m) : mod (m)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    if (mod != nullptr)
        mod->addChangeListener (this);
    setSize (150, 200);
}

// The modulator would otherwise keep calling a deleted listener. The pointer is not owning, so the
// modulator has to outlive the graph.
ADSR_GenGraph::~ADSR_GenGraph()
{
    if (mod != nullptr)
        mod->removeChangeListener (this);
}

// Times of 100, 300 and 400 ms give 0.1, 0.3 and 0.4, which with the sustain's 0.2 fill the width
// exactly.
void ADSR_GenGraph::computeFractions (Shape& s) noexcept
{
    s.sustainFrac = 0.2f;
    const float total = s.totalMs();
    // Written as a negated comparison so that NaN is caught along with zero and negative totals;
    // infinity needs the second test.
    if (! (total > 0.0f) || ! std::isfinite (total))
    {
        s.attackFrac = s.decayFrac = s.releaseFrac = 0.8f / 3.0f;
        return;
    }
    s.attackFrac = s.attackMs * 0.8f / total;
    s.decayFrac = s.decayMs * 0.8f / total;
    s.releaseFrac = s.releaseMs * 0.8f / total;
}

// Y grows downwards: h is level 0 and 0 is full level. Each control point sits midway across its
// stage and the slope sets its height between the stage's two end levels, so 0.5 gives a straight
// line and larger values pull the curve down. With h = 200 and sustain 0.25, sy is 150 and a decay
// slope of 0.5 puts the control point at 75.
juce::Path ADSR_GenGraph::buildPath (const Shape& s, float w, float h)
{
    const float a = s.attackFrac * w, d = (s.attackFrac + s.decayFrac) * w;
    const float st = (s.attackFrac + s.decayFrac + s.sustainFrac) * w;
    const float sy = (1.0f - s.sustain) * h;
    juce::Path p;
    p.startNewSubPath (0.0f, h);
    p.quadraticTo (a * 0.5f, h * s.attackSlope, a, 0.0f);
    p.quadraticTo ((a + d) * 0.5f, sy * s.decaySlope, d, sy);
    p.lineTo (st, sy);
    p.quadraticTo ((st + w) * 0.5f, (h - sy) * s.releaseSlope + sy, w, h);
    return p;
}

// Walks the running sum of the fractions; an x exactly on an edge belongs to the earlier stage.
// Fractions 0.1, 0.3, 0.2 and 0.4 over 150 pixels end at 15, 60, 90 and 150, so x = 70 is stage 3.
int ADSR_GenGraph::stageAt (const Shape& s, float x, float w, int current) noexcept
{
    float edge = 0.0f;
    const float fracs[] = { s.attackFrac, s.decayFrac, s.sustainFrac, s.releaseFrac };
    for (int stage = 0; stage < 4; ++stage)
    {
        edge += fracs[stage];
        if (x <= edge * w)
            return stage + 1;
    }
    return current;
}

void ADSR_GenGraph::rebuildPath()
{
    if (mod == nullptr)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    shape.attackMs = mod->attackMs.load();
    shape.decayMs = mod->decayMs.load();
    shape.releaseMs = mod->releaseMs.load();
    shape.attackSlope = normalisedOf (mod->attackSlopeParam, 0.5f);
    shape.decaySlope = normalisedOf (mod->decaySlopeParam, 0.5f);
    shape.releaseSlope = normalisedOf (mod->releaseSlopeParam, 0.5f);
    shape.sustain = normalisedOf (mod->sustainParam, 0.5f);
    computeFractions (shape);
    // The same height buildPath uses for the sustain, kept for the dot and the sustain line; both
    // are in the unfitted box and go through the fit afterwards.
    sustainY = (1.0f - shape.sustain) * h;

    envelopePath = buildPath (shape, w, h);
    // Three corner pairs define the transform, which insets the box by 4 pixels left and right and
    // 8 above and below. At 8 x 16 or smaller the inset box would collapse or flip, so the
    // identity is used instead.
    fit = w > 8.0f && h > 16.0f
              ? juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, 4.0f, 8.0f, w, 0.0f, w - 4.0f, 8.0f, 0.0f, h, 4.0f, h - 8.0f)
              : juce::AffineTransform();
    displayPath = envelopePath;
    displayPath.applyTransform (fit);
    needsRebuild = false;
}

// Rebuilding waits for the paint, so several changes arriving before it cost a single rebuild.
void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    needsRebuild = true;
    repaint();
}

ADSR_GenGraph::Run ADSR_GenGraph::readRun() const
{
    Run run;
    if (mod == nullptr)
        return run;
    // What the audio thread published of its current state: it keeps writing the state itself.
    run.stage = mod->shown.stage.load (std::memory_order_relaxed);
    run.elapsed = mod->shown.position.load (std::memory_order_relaxed);
    const float level = mod->shown.output.load (std::memory_order_relaxed);
    // Keeps the level finite and within 0..1, so the dot's radius stays between 4 and 11 pixels.
    run.level = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    return run;
}

size_t ADSR_GenGraph::runKey (const Run& run) const
{
    // What the running stage draws, in whole pixels: a sustained note or a dot that moved
    // less than a pixel leaves the picture as it is.
    CachedLayer::Key key;
    key.add (run.stage);
    if (const auto dot = stageDotCentre (run.stage, run.elapsed))
        key.add (juce::roundToInt (dot->x)).add (juce::roundToInt (dot->y)).add (juce::roundToInt (dotRadius (run.level)));
    return key.value;
}

// The extra pixel on each side leaves room for the antialiased rim, which would otherwise stay
// behind when the dot moves on.
juce::Rectangle<int> ADSR_GenGraph::dotArea (const Run& run) const
{
    const auto centre = stageDotCentre (run.stage, run.elapsed);
    if (! centre.has_value())
        return {};
    const float r = dotRadius (run.level);
    return juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (*centre).getSmallestIntegerContainer().expanded (1);
}

bool ADSR_GenGraph::hasVisibleChange()
{
    return needsRebuild || runKey (readRun()) != paintedRun;
}

juce::Rectangle<int> ADSR_GenGraph::areaToRepaint()
{
    // Under the mouse the hovered stage is tinted too, and that band reaches beyond the dot's
    // rectangles.
    if (needsRebuild || mod == nullptr || isMouseOverOrDragging())
        return getLocalBounds();
    // This frame's run is kept for its paint, so the dot drawn is the one asked for here.
    frameRun = readRun();
    // The sustain line spans its whole stage and has no dot area, so entering or leaving stage 3
    // cannot be covered by the union below.
    if (frameRun->stage != paintedStage && (frameRun->stage == 3 || paintedStage == 3))
        return getLocalBounds();
    // The old area erases the previous dot and the new one makes room for the next. JUCE ignores
    // an empty rectangle in a union, so a dot that appears or vanishes adds nothing extra.
    const auto area = paintedDot.getUnion (dotArea (*frameRun)).getIntersection (getLocalBounds());
    return area.isEmpty() ? getLocalBounds() : area;
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& fg) { paintContent (fg); });
}

void ADSR_GenGraph::paintContent (juce::Graphics& g)
{
    updateShiftedColours();
    // The stored run serves one paint only; a paint that comes for another reason reads the
    // current state.
    const auto run = frameRun.value_or (readRun());
    frameRun.reset();
    paintedRun = runKey (run);
    paintedStage = run.stage;
    paintedDot = dotArea (run);
    if (needsRebuild)
        rebuildPath();
    if (mod == nullptr || shape.totalMs() <= 0.0f)
        return;
    paintCurve (g);
    paintRunningStage (g, run);
    if (isMouseOverOrDragging())
        paintHoveredStage (g);
    paintPositionGlow (g, *this);
}

void ADSR_GenGraph::paintCurve (juce::Graphics& g)
{
    // The curve and its fill change only with the shape, the size or the theme; the dot moving
    // over them repaints a few pixels, so they are kept in an image rather than stroked again.
    CachedLayer::Key key;
    key.add (getWidth()).add (getHeight()).add (findColour (StyleSheet::shadeColourId));
    // The fractions, the fit and displayPath all follow from these values and the size. A new
    // value that bends the outline has to join this key, or the cached image would stay outdated.
    for (float v : { shape.attackMs, shape.decayMs, shape.releaseMs, shape.attackSlope, shape.decaySlope,
                     shape.releaseSlope, shape.sustain })
        key.add (v);
    curveLayer.draw (g, getWidth(), getHeight(), key, [this] (juce::Graphics& lg)
    {
        drawCurveWithFill (lg, *this, juce::Path (displayPath), (float) getHeight() * 0.9f);
    });
}

// Repeats the end and control points of buildPath, so a change there belongs here too. The control
// point lies midway in x, so the dot crosses its stage at constant speed: halfway through an
// attack 30 wide and 200 high with slope 0.5 it is at (15, 100) before the fit.
std::optional<juce::Point<float>> ADSR_GenGraph::stageDotCentre (int stage, float elapsed) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float a = shape.attackFrac * w, d = (shape.attackFrac + shape.decayFrac) * w;
    const float s = (shape.attackFrac + shape.decayFrac + shape.sustainFrac) * w;
    switch (stage)
    {
        case 1: return bezier ({ 0, h }, { a * 0.5f, h * shape.attackSlope }, { a, 0 }, stageFraction (elapsed, shape.attackMs)).transformedBy (fit);
        case 2: return bezier ({ a, 0 }, { (a + d) * 0.5f, sustainY * shape.decaySlope }, { d, sustainY }, stageFraction (elapsed, shape.decayMs)).transformedBy (fit);
        case 4: return bezier ({ s, sustainY }, { (s + w) * 0.5f, (h - sustainY) * shape.releaseSlope + sustainY }, { w, h }, stageFraction (elapsed, shape.releaseMs)).transformedBy (fit);
        default: return std::nullopt;
    }
}

void ADSR_GenGraph::paintRunningStage (juce::Graphics& g, const Run& run)
{
    if (run.stage == 3)
    {
        const float w = (float) getWidth();
        const float d = (shape.attackFrac + shape.decayFrac) * w;
        const float s = (shape.attackFrac + shape.decayFrac + shape.sustainFrac) * w;
        g.setColour (findColour (StyleSheet::complementColourId));
        g.drawLine (juce::Line<float> (juce::Point<float> (d, sustainY).transformedBy (fit), juce::Point<float> (s, sustainY).transformedBy (fit)), 1.0f);
    }
    else if (const auto dot = stageDotCentre (run.stage, run.elapsed))
    {
        drawStageDot (g, *dot, dotRadius (run.level));
    }
}

void ADSR_GenGraph::drawStageDot (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const auto c = findColour (StyleSheet::complementColourId);
    // A radial gradient that reaches full transparency exactly at the ellipse's edge, so the dot
    // has no hard rim.
    g.setGradientFill (juce::ColourGradient (c, centre, c.withAlpha (0.0f), centre.translated (r, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre));
}

void ADSR_GenGraph::paintHoveredStage (juce::Graphics& g)
{
    if (hoveredStage < 1 || hoveredStage > 4)
        return;
    // The leading zero lets the stage number 1..4 index its own fraction.
    const float fracs[] = { 0.0f, shape.attackFrac, shape.decayFrac, shape.sustainFrac, shape.releaseFrac };
    float from = 0.0f;
    for (int i = 1; i < hoveredStage; ++i)
        from += fracs[i];
    // The same 4 pixel side inset as the fit. At width 150, a stage from 0.4 to 0.6 is tinted from
    // 60.8 to 89.2.
    auto X = [this] (float f) { return ((float) getWidth() - 8.0f) * f + 4.0f; };
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.13f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (X (from), 4.0f, X (from + fracs[hoveredStage]), (float) getHeight() - 4.0f));
}

// JUCE sends mouseDrag instead of mouseMove while a button is held, so the stage chosen here stays
// fixed for the whole drag.
void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const int stage = stageAt (shape, e.position.x, (float) getWidth(), hoveredStage);
    if (stage != hoveredStage)
    {
        hoveredStage = stage;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (mod == nullptr)
        return;
    // The order must match the targets in mouseDrag: the sustain is third, between the decay and
    // release slopes.
    dragStart[0] = normalisedOf (mod->attackSlopeParam, 0.5f);
    dragStart[1] = normalisedOf (mod->decaySlopeParam, 0.5f);
    dragStart[2] = normalisedOf (mod->sustainParam, 0.5f);
    dragStart[3] = normalisedOf (mod->releaseSlopeParam, 0.5f);
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (mod == nullptr || hoveredStage < 1 || hoveredStage > 4)
        return;
    // A drag of 100 pixels covers the whole range, measured from the value at mouse down rather
    // than step by step. Upward distances are negative: 30 pixels up takes a sustain of 0.5 to
    // 0.8, but a slope of 0.5 to 0.2.
    const float c = (float) e.getDistanceFromDragStartY() / 100.0f;
    MidiParam* const targets[] = { mod->attackSlopeParam, mod->decaySlopeParam, mod->sustainParam, mod->releaseSlopeParam };
    const int i = hoveredStage - 1;
    // Dragging up raises the sustain level; for the slopes down bends the curve further.
    const float value = juce::jlimit (0.0f, 1.0f, i == 2 ? dragStart[i] - c : dragStart[i] + c);
    if (auto* p = targets[i])
        p->setNormalisedValue (value, true, 0.0);
    repaint();
}
