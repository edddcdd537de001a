/*
 * Draws an envelope as three curved stages and a flat sustain, marks the running stage on it, and
 * turns vertical drags into slope and sustain changes. A change message only marks the shape
 * stale; the next paint reads the modulator again and rebuilds the path. The dot, the hover band
 * and the mouse hit test work from the same cached shape, so they agree with the curve on screen.
 * Stages are numbered 1 to 4 throughout: attack, decay, sustain, release.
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

// The callers put the control point's x midway between the ends, which makes x linear in t: a dot
// moves across its stage at an even pace while only its height follows the bend.
juce::Point<float> bezier (juce::Point<float> p0, juce::Point<float> c, juce::Point<float> p1, float t)
{
    const float u = 1.0f - t;
    return p0 * (u * u) + c * (2.0f * u * t) + p1 * (t * t);
}

// A stage of zero length counts as finished, which also avoids the division. 50 ms into a 200 ms
// stage gives 0.25.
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

// The broadcaster keeps a plain pointer to its listener, so a graph that stayed registered would
// be called after its destruction.
ADSR_GenGraph::~ADSR_GenGraph()
{
    if (mod != nullptr)
        mod->removeChangeListener (this);
}

// Sustain has no duration, so it gets a fixed fifth of the width and the timed stages share the
// other 0.8 by length. Times of 100, 300 and 400 ms, with a total of 800, give 0.1, 0.3 and 0.4.
void ADSR_GenGraph::computeFractions (Shape& s) noexcept
{
    s.sustainFrac = 0.2f;
    const float total = s.totalMs();
    // Written as a negated comparison so that NaN is caught as well as zero; the timed stages then
    // get equal shares.
    if (! (total > 0.0f) || ! std::isfinite (total))
    {
        s.attackFrac = s.decayFrac = s.releaseFrac = 0.8f / 3.0f;
        return;
    }
    s.attackFrac = s.attackMs * 0.8f / total;
    s.decayFrac = s.decayMs * 0.8f / total;
    s.releaseFrac = s.releaseMs * 0.8f / total;
}

// y grows downwards, so full level is 0 and a sustain of 0.25 in a height of 200 lies at 150. Each
// slope sets the height of its stage's control point: 0.5 gives a straight line, and a larger
// value pulls the curve down.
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

// Walks the running sum of the fractions. With 0.1, 0.3, 0.2 and 0.4 over a width of 150 the edges
// are 15, 60, 90 and 150, so x = 70 is stage 3. An x beyond the last edge keeps the current stage.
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
    sustainY = (1.0f - shape.sustain) * h;

    envelopePath = buildPath (shape, w, h);
    // Insets the drawing by 4 pixels at the sides and 8 at top and bottom. A view too small for
    // these margins would be collapsed or mirrored, so it gets no transform.
    fit = w > 8.0f && h > 16.0f
              ? juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, 4.0f, 8.0f, w, 0.0f, w - 4.0f, 8.0f, 0.0f, h, 4.0f, h - 8.0f)
              : juce::AffineTransform();
    displayPath = envelopePath;
    displayPath.applyTransform (fit);
    needsRebuild = false;
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    needsRebuild = true;
    repaint();
}

// Sustain and idle have no dot, so they add nothing but the stage number.
size_t ADSR_GenGraph::runKey() const
{
    CachedLayer::Key key;
    if (mod != nullptr)
    {
        // What the running stage draws, in whole pixels: a sustained note or a dot that moved
        // less than a pixel leaves the picture as it is.
        const auto* state = mod->currentState.get();
        const int stage = state != nullptr ? state->stage : 0;
        key.add (stage);
        if (const auto dot = stageDotCentre (stage, state != nullptr ? state->position : 0.0f))
            key.add (juce::roundToInt (dot->x)).add (juce::roundToInt (dot->y)).add (juce::roundToInt (dotRadius()));
    }
    return key.value;
}

bool ADSR_GenGraph::hasVisibleChange()
{
    return needsRebuild || runKey() != paintedRun;
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& fg) { paintContent (fg); });
}

void ADSR_GenGraph::paintContent (juce::Graphics& g)
{
    updateShiftedColours();
    paintedRun = runKey();
    if (needsRebuild)
        rebuildPath();
    // This return also protects the painting below, which uses the modulator without checking it.
    if (mod == nullptr || shape.totalMs() <= 0.0f)
        return;
    drawCurveWithFill (g, *this, juce::Path (displayPath), (float) getHeight() * 0.9f);
    paintRunningStage (g);
    if (isMouseOverOrDragging())
        paintHoveredStage (g);
    paintPositionGlow (g, *this);
}

// Repeats the end and control points of buildPath and applies the same transform, so the dot lies
// on the displayed curve; change both together. The elapsed time is in milliseconds, like the
// stage lengths.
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

// Needs a modulator, which the callers check for. A level of 0.5 gives a radius of 7.5 pixels.
float ADSR_GenGraph::dotRadius() const
{
    return mod->getCurrentLevel() * 7.0f + 4.0f;
}

void ADSR_GenGraph::paintRunningStage (juce::Graphics& g)
{
    const auto* state = mod->currentState.get();
    const int stage = state != nullptr ? state->stage : 0;
    // Sustain has no progress to show, so its whole flat segment is highlighted instead.
    if (stage == 3)
    {
        const float w = (float) getWidth();
        const float d = (shape.attackFrac + shape.decayFrac) * w;
        const float s = (shape.attackFrac + shape.decayFrac + shape.sustainFrac) * w;
        g.setColour (findColour (StyleSheet::complementColourId));
        g.drawLine (juce::Line<float> (juce::Point<float> (d, sustainY).transformedBy (fit), juce::Point<float> (s, sustainY).transformedBy (fit)), 1.0f);
    }
    else if (const auto dot = stageDotCentre (stage, state != nullptr ? state->position : 0.0f))
    {
        drawStageDot (g, *dot);
    }
}

void ADSR_GenGraph::drawStageDot (juce::Graphics& g, juce::Point<float> p)
{
    const auto centre = p;
    const float r = dotRadius();
    const auto c = findColour (StyleSheet::complementColourId);
    g.setGradientFill (juce::ColourGradient (c, centre, c.withAlpha (0.0f), centre.translated (r, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre));
}

void ADSR_GenGraph::paintHoveredStage (juce::Graphics& g)
{
    if (hoveredStage < 1 || hoveredStage > 4)
        return;
    // The leading zero lets the stage number index its own fraction.
    const float fracs[] = { 0.0f, shape.attackFrac, shape.decayFrac, shape.sustainFrac, shape.releaseFrac };
    float from = 0.0f;
    for (int i = 1; i < hoveredStage; ++i)
        from += fracs[i];
    // Uses the curve's side margins: at a width of 150, fraction 0.1 lands at 18.2.
    auto X = [this] (float f) { return ((float) getWidth() - 8.0f) * f + 4.0f; };
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.13f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (X (from), 4.0f, X (from + fracs[hoveredStage]), (float) getHeight() - 4.0f));
}

// JUCE sends no move events while a button is held, so the stage under the pointer stays fixed for
// a whole drag.
void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const int stage = stageAt (shape, e.position.x, (float) getWidth(), hoveredStage);
    if (stage != hoveredStage)
    {
        hoveredStage = stage;
        repaint();
    }
}

// Keeps the starting values because mouseDrag works from the total distance since the press, not
// from the last event.
void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (mod == nullptr)
        return;
    dragStart[0] = normalisedOf (mod->attackSlopeParam, 0.5f);
    dragStart[1] = normalisedOf (mod->decaySlopeParam, 0.5f);
    dragStart[2] = normalisedOf (mod->sustainParam, 0.5f);
    dragStart[3] = normalisedOf (mod->releaseSlopeParam, 0.5f);
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (mod == nullptr || hoveredStage < 1 || hoveredStage > 4)
        return;
    // A drag of 100 pixels covers the full range. 30 pixels up gives -0.3, which takes a sustain
    // of 0.5 to 0.8 but a slope of 0.5 to 0.2.
    const float c = (float) e.getDistanceFromDragStartY() / 100.0f;
    // Must keep the order of dragStart, since one index serves both.
    MidiParam* const targets[] = { mod->attackSlopeParam, mod->decaySlopeParam, mod->sustainParam, mod->releaseSlopeParam };
    const int i = hoveredStage - 1;
    // Dragging up raises the sustain level; for the slopes down bends the curve further.
    const float value = juce::jlimit (0.0f, 1.0f, i == 2 ? dragStart[i] - c : dragStart[i] + c);
    if (auto* p = targets[i])
        p->setNormalisedValue (value, true, 0.0);
    repaint();
}
