/*
 * Shows a step sequence and lets the user draw it with the mouse. The graph samples the
 * modulator's values again on each paint and keeps no copy of the steps. Drawing goes the other
 * way: drawAt() turns a pixel position into a sequence position and a value from -1 to 1, and puts
 * the modulator in its drawing state, which mouseUp() ends.
 */
#include "SeqModUI.h"

#include "framework/MidiParam.h"
#include "modulation/SeqMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

SeqModUI::SeqModUI (SeqMod* m) : AutoModUI (m), seq (m), graph (m)
{
    addKnobs (knobs, { { m->stepsParam, "Divisions: Adjust the number of steps per beat." },
                       { m->shapeParam, "Slope Shape: Choose the curve shape between steps." },
                       { m->amtParam, "Slope Amount: Adjust the intensity of the slope curves." },
                       { m->destParam, "Slope Anchor: Adjust the timing of the slope inflection point." },
                       { m->lengthParam, "Sequence Length: Adjust the number of bars or beats." },
                       { m->skewParam, "Shape Control: Modulate the step sequence shape." },
                       { m->syncParam, "Sync: Lock the sequence to host tempo.", false },
                       { m->rangeParam, "Range: Adjust the vertical range of the sequence.", false } });
    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [this] { seq->fillSteps (0.0f); graph.repaint(); };
    addAndMakeVisible (clearButton);
    addAndMakeVisible (graph);
}

void SeqModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    graph.setBounds (4, 0, juce::jmax (0, getWidth() - 8), (int) (h * 0.6f));
    // The clear button sits in the graph's top right corner, over the sequence.
    clearButton.setBounds (graph.getRight() - 20, graph.getY() + 4, 16, 16);
    // The constructor adds the graph after the button, so the graph would otherwise lie on top and
    // take its clicks.
    clearButton.toFront (false);
    if (w / 3.5f < 10.0f)
        return;

    const int t = graph.getBottom() + 4;
    // Six full columns and one of half width: at 650 px, c is 100, and Sync and Range are stacked
    // in the 50 px from 600.
    const float c = w / 6.5f;
    const int knobHeight = juce::jmax (0, (int) h - t);
    for (const int k : { length, dest, shape })
        knobs[k]->labelOnly = true;
    const int order[] = { length, steps, dest, amount, shape, skew };
    for (int k = 0; k < 6; ++k)
        knobs[order[k]]->setBounds ((int) ((float) k * c), t, (int) c, knobHeight);
    const int half = (int) ((h - (float) t) * 0.5f);
    knobs[sync]->setBounds ((int) (6.0f * c), t, (int) (c * 0.5f), half);
    knobs[range]->setBounds ((int) (6.0f * c), (int) ((h - (float) t) * 0.5f + (float) t), (int) (c * 0.5f), half);
}

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod* m) : mod (m)
{
    setName ("Sequence");
    setOpaque (false);
    setComponentEffect (&edgeFade);
    setRepaintsOnMouseActivity (true);
    startTimer (50);
}

SeqModUI::ModGraph::~ModGraph()
{
    setComponentEffect (nullptr);
}

void SeqModUI::ModGraph::drawAtMouse()
{
    drawAt (getMouseXYRelative().toFloat());
}

void SeqModUI::ModGraph::drawAt (juce::Point<float> p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (mod == nullptr || w <= 0.0f || h <= 0.0f)
        return;
    // The right edge is the last step: a position of 1 would wrap round to the first one.
    constexpr float lastPosition = 1.0f - 1.0e-4f;
    mod->setDrawing (true);
    // In a 200 x 100 graph, (50, 25) sets position 0.25 to 0.75 * 2 - 1 = 0.5. The limits let a
    // drag outside the graph go on drawing at the nearest edge.
    mod->setValueAt (juce::jlimit (0.0f, lastPosition, p.x / w), juce::jlimit (0.0f, 1.0f, 1.0f - p.y / h) * 2.0f - 1.0f);
    repaint();
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    if (mod != nullptr)
        mod->setDrawing (false);
}

juce::Colour SeqModUI::ModGraph::dotColour (bool armed, bool drawing)
{
    // An unarmed modulator shows orange even while drawing, as this test comes first.
    if (! armed)
        return juce::Colours::orange.withAlpha (0.55f);
    return drawing ? juce::Colours::red.withAlpha (0.75f) : juce::Colours::orangered.withAlpha (0.66f);
}

float SeqModUI::ModGraph::stepBarAlpha (int t, int n, float w, float mouseX) noexcept
{
    const float left = (float) t / (float) n * w, width = w / (float) n;
    // The right edge belongs to the next step, so one bar at most is lit: with 16 steps over 160
    // px, a mouse at 25 lights step 2, which covers 20 up to 30.
    return mouseX >= left && mouseX < left + width ? 0.3f : 0.15f;
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (mod == nullptr || w < 20.0f || h < 20.0f)
        return;

    juce::Path path;
    for (int x = 0; x < getWidth(); x += 2)
    {
        // Negated because y grows downwards on screen.
        const float y = -mod->getValueAt ((float) x / w);
        if (x == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo ((float) x, y);
    }
    // Empty sub-paths at +-1 keep the fitted range at the full value span.
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    // paintPlayDot() repeats these 4 and 8 px margins, so a change here has to be made there too
    // or the dot leaves the curve.
    path.applyTransform (path.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false));
    drawCurveWithFill (g, *this, path, h);

    if (! mod->isEnabled() || mod->getType() == AutoMod::emptyType)
        return;
    paintPlayDot (g);
    if (isMouseOverOrDragging (true))
        paintStepBars (g);
    paintPositionGlow (g, *this);
}

void SeqModUI::ModGraph::paintPlayDot (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float p = mod->getCurrentPosition();
    const float v = mod->getValueAt (p);
    const auto colour = dotColour (mod->recordArmed.load(), mod->isDrawing());
    // The final 2 px centre the 4 px dot. In a 208 x 116 graph, position 0.5 is at x 104, and the
    // values 1 and -1 are at y 8 and 108.
    const juce::Rectangle<float> dot ((w - 8.0f) * p + 4.0f - 2.0f, (0.5f - v * 0.5f) * (h - 16.0f) + 8.0f - 2.0f, 4.0f, 4.0f);
    g.setColour (colour);
    g.fillEllipse (dot);
    g.setColour (colour.withAlpha (1.0f));
    g.drawEllipse (dot, 1.0f);
}

void SeqModUI::ModGraph::paintStepBars (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // At least 1, since n divides below; without a steps parameter 16 is used.
    const int n = juce::jlimit (1, 64, mod->stepsParam != nullptr ? (int) mod->stepsParam->getPlainValue() : 16);
    const float mouseX = (float) getMouseXYRelative().x;
    for (int t = 0; t < n; ++t)
    {
        const float v = mod->getValueAt ((float) t / (float) n);
        // Bars stand on the bottom edge: -1 has no height, 0 fills half and 1 the whole graph.
        const float top = (0.5f - v * 0.5f) * h;
        g.setColour (juce::Colours::white.withAlpha (stepBarAlpha (t, n, w, mouseX)));
        g.fillRect (juce::Rectangle<float> ((float) t / (float) n * w, top, w / (float) n, h - top));
    }
}
