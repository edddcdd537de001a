/*
 * Draws the LFO's wave as a moving picture and lays it out above its knobs. Each render samples
 * the generator around its current phase, maps the samples to rows and strokes them as one path.
 * The shape box and the generator keep each other in step through change messages: a choice in the
 * box is written to the generator, and a change in the generator moves the box silently. The graph
 * is built without axis parameters, so the editor has to hand it frequency and amplitude
 * afterwards.
 */
#include "WaveGenModUI.h"

#include "framework/MidiParam.h"
#include "modulation/WaveGenMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator)
    : XY_Graph (nullptr, -1, -1), gen (std::move (generator))
{
    setName ("Wave");
    if (gen != nullptr)
    {
        gen->addChangeListener (this);
        box.setWavetable (gen);
        // The box takes the generator's shape before the graph starts listening to it, so the
        // setup writes nothing back.
        box.setSelectedItem (gen->waveType.load(), juce::dontSendNotification);
    }
    box.addChangeListener (this);
    // The box starts hidden and fully transparent; mouseEnter makes it visible and fades it in.
    addChildComponent (box);
    box.setAlpha (0.0f);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // The animator may still be fading the box, so its animations end before the teardown goes on.
    animator.cancelAllAnimations (false);
    box.removeChangeListener (this);
    if (gen != nullptr)
        gen->removeChangeListener (this);
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (syncing || gen == nullptr)
        return;
    if (source == &box)
    {
        const int chosen = box.getSelectedItem();
        // A negative index means no entry is selected and must not reach the generator. An
        // unchanged shape is not written again.
        if (chosen >= 0 && gen->waveType.load() != chosen)
            gen->waveType = chosen; // the generator fetches the shape's table itself
        return;
    }
    // From the generator (a preset load): move the box without writing back.
    const juce::ScopedValueSetter<bool> guard (syncing, true);
    if (gen->waveType.load() != box.getSelectedItem())
        box.setSelectedItem (gen->waveType.load(), juce::dontSendNotification);
    repaint();
}

// Column i lies i / (n - 1) of the way through the span, which starts half a span before the
// phase. With 201 columns and an increment of 0.001 the span is 20.1, and column 100 lands on the
// phase itself. The size of the array passed in decides the number of columns.
void WaveGeneratorGraph::sampleWave (const WaveGenerator& generator, float phase, float increment, juce::Array<float>& out)
{
    const int n = out.size();
    if (n == 0)
        return;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // A phase or increment that is not finite counts as 0; with an increment of 0 every column
    // shows the same sample, a flat line.
    const double span = std::isfinite (increment) ? (double) increment * 100.0 * n : 0.0;
    const double start = (std::isfinite (phase) ? (double) phase : 0.0) - span * 0.5;
    for (int i = 0; i < n; ++i)
    {
        // A single column would divide by zero, so it takes the start of the span.
        const double a = n > 1 ? (double) i / (double) (n - 1) * span + start : start;
        double wrapped = std::fmod (a, twoPi);
        // fmod keeps the sign of its input, so columns before phase 0 come out negative and need
        // one more turn.
        if (wrapped < 0.0)
            wrapped += twoPi;
        // Rows grow downwards, so the sample is negated to put positive values at the top.
        out.setUnchecked (i, -generator.getSampleAt ((float) wrapped, 1.0f));
    }
}

float WaveGeneratorGraph::rowFor (float sample, float amplitude, float h) noexcept
{
    const float v = std::isfinite (sample) ? sample * amplitude : 0.0f;
    // Values from -1.2 to 1.2 fill the height, 8 pixels below the top. With h = 100, -1 gives row
    // 16.3, 0 gives 58 and 1 gives 99.7.
    return (v + 1.2f) / 2.4f * h + 8.0f;
}

bool WaveGeneratorGraph::needsRender()
{
    if (gen == nullptr)
        return false;
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    return true;
}

void WaveGeneratorGraph::renderGraph()
{
    auto& image = getBackBuffer();
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    updateShiftedColours();
    // Clearing comes before the generator check, so a graph without one shows an empty picture,
    // not its last curve.
    image.clear (image.getBounds(), juce::Colours::transparentBlack);
    if (gen == nullptr || samples.isEmpty())
        return;

    sampleWave (*gen, gen->phase.load(), gen->phaseIncrement.load(), samples);
    const float amplitude = getYParam() != nullptr ? getYParam()->getNormalisedValue() : 1.0f;
    // The 16 pixels taken off here are the 8 that rowFor adds above and the same again below,
    // which keeps a zero sample at half the component's height.
    const float H = (float) h - 16.0f;
    juce::Path path;
    for (int i = 0; i < samples.size(); ++i)
    {
        const juce::Point<float> p ((float) i, rowFor (samples.getUnchecked (i), amplitude, H));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    // These two starts draw no line; they only stretch the path's bounds to take in y = 1 and y =
    // -1.
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);

    juce::Graphics g (image);
    // The path is in component pixels while the image may have another resolution, so the drawing
    // is scaled to fit it.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) w, (float) image.getHeight() / (float) h));
    drawCurveWithFill (g, *this, path, (float) (h / 2));
    juce::ColourGradient past (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, (float) w, 0.0f, false);
    past.addColour (0.5, findColour (StyleSheet::complementColourId));
    // The two stops nearly touch, so the colour switches sharply at the middle, where the current
    // phase is, instead of blending.
    past.addColour (0.501, findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
    g.setGradientFill (past);
    g.strokePath (path, juce::PathStrokeType (1.75f));
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;
    XY_Graph::resized();
    // One sample per pixel column: renderGraph uses the index as the x position, so this has to
    // follow the width.
    samples.resize (getWidth());
    samples.fill (0.0f);
    box.setBounds (getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    box.setVisible (true);
    animator.fadeIn (&box, 250);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto the box also leaves the graph itself; counting child components keeps the box
    // from fading under the mouse.
    if (! isMouseOver (true))
        animator.fadeOut (&box, 1000);
}

//==============================================================================
WaveGenModUI::WaveGenModUI (WaveGenMod* m) : AutoModUI (m), lfo (m), graph (m->generator)
{
    // The order must match the Knob enum, since resized() and getKnob() pick knobs by index.
    addKnobs (knobs, { { m->freqParam, "Frequency\nAdjust the speed of the LFO.", false },
                       { m->ampParam, "Amplitude\nAdjust the depth of the modulation.", false },
                       { m->skewParam, "Skew\nAdjust the symmetry of the waveform.", false },
                       { m->phaseParam, "Phase\nAdjust the starting point of the waveform.", false },
                       { m->syncParam, "Sync\nLock the LFO to host tempo.", false },
                       { m->rangeParam, "Range\nAdjust the vertical range of the modulation.", false } });
    addAndMakeVisible (graph);
    graph.setAxisParams (m->freqParam, m->ampParam);
}

void WaveGenModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    graph.setBounds (4, 0, juce::jmax (0, getWidth() - 8), (int) (h * 0.6f));
    // Four full columns and one half column share the width. At 450 x 200, c is 100, the knobs
    // start at y = 124, and Sync and Range stack at x = 402, 48 wide and 38 high each.
    const float c = w / 4.5f;
    if (c < 10.0f)
        return;
    const int t = graph.getBottom() + 4;
    for (int k = 0; k < 4; ++k)
        knobs[k]->setBounds ((int) ((float) k * c), t, (int) c, juce::jmax (0, (int) h - t));
    const int half = (int) ((h - (float) t) * 0.5f);
    knobs[sync]->setBounds ((int) (4.0f * c + 2.0f), t, (int) (c * 0.5f - 2.0f), half);
    knobs[range]->setBounds ((int) (4.0f * c + 2.0f), (int) ((h - (float) t) * 0.5f + (float) t), (int) (c * 0.5f - 2.0f), half);
}
