/*
 * Builds and lays out the editor of an audio follower and keeps its displays current. The knobs
 * work directly on the follower's parameters, the source box writes a checked index into the
 * follower, and the shape pad changes its parameter inside host gestures. The two meters get no
 * notifications: each repaints on its own timer and loads the latest values from the follower
 * while painting. The mapping from values to labels, curves and bars sits in static functions that
 * depend on their arguments alone.
 */
#include "AudioModUI.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/AudioMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
float plainOf (const MidiParam* p, float fallback) { return p != nullptr ? p->getPlainValue() : fallback; }

/** One user change of a parameter to a plain value, as a gesture the host records. */
void setPlainByUser (MidiParam& param, float plain)
{
    param.beginGesture();
    // Callers pass plain values such as the named balances, while the setter takes 0..1, so the
    // parameter's current range converts between them.
    param.setNormalisedValue (param.getCurrentRange().convertTo0to1 (plain), true, 0.0);
    param.endGesture();
}

// These entries only fill the box when the follower has no sources of its own; sourceChosen still
// limits what is stored.
juce::Array<AudioSourceInfo> defaultSources()
{
    AudioSourceInfo input, sidechain;
    input.identifier = "input";
    input.displayName = "Input";
    sidechain.identifier = "sidechain";
    sidechain.displayName = "Sidechain";
    sidechain.firstChannel = 2;
    return { input, sidechain };
}
} // namespace

AudioModUI::AudioModUI (AudioMod* m) : AutoModUI (m), follower (m), shapeControl (m), inputMeter (m), outputIndicator (m)
{
    // The order must match the Knob enum, since resized and getKnob pick knobs by that index. The
    // follower is dereferenced here and so must not be null.
    addKnobs (knobs, { { m->depthParam, "Depth\nAmount of audio-rate modulation." },
                       { m->rangeParam, "Range\nPositive-only (0, unipolar) or full-range (1, bipolar) modulation." },
                       { m->skewParam, "Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes." },
                       { m->timeParam, "Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal." },
                       { m->stepParam, "Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.", true, true },
                       { m->logModeParam, "Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation.", true, true } });
    shapeControl.setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    sourceBox.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    inputMeter.setTooltip ("Input Level\nCurrent audio level from the selected source.");
    outputIndicator.setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    for (auto* child : std::initializer_list<juce::Component*> { &shapeControl, &sourceBox, &inputMeter, &outputIndicator })
        addAndMakeVisible (child);

    fillSources (m->getSources());
    // Connected after the first fill, so that filling the box cannot write an index back to the
    // follower.
    sourceBox.onSelectionChange = [this] (int index) { sourceChosen (index); };
}

void AudioModUI::fillSources (const juce::Array<AudioSourceInfo>& given)
{
    // The list is never empty from here on, which keeps the upper limit of the selection below at
    // 0 or more.
    const auto sources = given.isEmpty() ? defaultSources() : given;
    sourceBox.clear();
    auto* style = StyleSheet::getDefault();
    for (int i = 0; i < sources.size(); ++i)
    {
        juce::DrawablePath icon;
        // Without a default style sheet the icon's path stays empty and the entry still gets its
        // name.
        if (style != nullptr)
            icon.setPath (style->getModulatorIcon (sources[i].external ? AutoMod::lfoType : AutoMod::audioType));
        icon.setStrokeFill (juce::Colours::lightgreen);
        icon.setFill (juce::Colours::transparentBlack);
        icon.setStrokeThickness (1.5f);
        sourceBox.addItem (icon, i, sources[i].displayName);
    }
    // A stored index beyond the list selects the last entry: 5 with two sources shows entry 1. The
    // follower's own index is not changed here.
    sourceBox.setSelectedItem (juce::jlimit (0, sources.size() - 1, follower->sourceIndex.load()));
}

void AudioModUI::sourceChosen (int index)
{
    // Only the sources the follower was given reach the audio thread; with none given, the
    // stand-in entries all mean its first.
    const int usable = juce::jlimit (0, follower->lastValidSourceIndex(), juce::jmax (0, index));
    // A negative index, meaning no entry, becomes 0. If the last valid index is 0, picking entry 1
    // stores 0 and the box is moved back to entry 0, so it shows what is really in use.
    follower->sourceIndex = usable;
    if (usable != index)
        sourceBox.setSelectedItem (usable);
}

// Draws nothing itself. JUCE paints a parent before its children, so the colours copied here are
// already in place when these children paint.
void AudioModUI::paint (juce::Graphics&)
{
    updateShiftedColours();
    for (auto* child : std::initializer_list<juce::Component*> { &sourceBox, &inputMeter, &outputIndicator, &shapeControl })
        copyAllExplicitColoursTo (*child);
}

void AudioModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Smaller sizes would make the column widths below zero or useless, so the children keep their
    // earlier bounds.
    if (w < 60 || h < 60)
        return;
    // The width is split into eighths: a narrow column, three double ones and another narrow one.
    // At 480 pixels c is 60, e is 52 and g is 112, and the columns start at 4, 64, 184, 304 and
    // 420.
    const float c = (float) w * 0.125f;
    const int e = (int) (c - 8.0f), g = (int) (2.0f * c - 8.0f);
    sourceBox.setBounds (4, 4, e, 24);
    inputMeter.setBounds (4, sourceBox.getBottom(), e, h - sourceBox.getBottom() - 4);
    knobs[skew]->setBounds ((int) (c + 4.0f), 4, g, g);
    knobs[logMode]->setBounds ((int) (c + 4.0f), h - g - 4, g, g);
    shapeControl.setBounds ((int) (3.0f * c + 4.0f), 4, g, g);
    knobs[time]->setBounds ((int) (3.0f * c + 4.0f), h - 30, g, 20);
    knobs[depth]->setBounds ((int) (5.0f * c + 4.0f), 4, g, g);
    knobs[step]->setBounds ((int) (5.0f * c + 4.0f), h - g - 4, g, g);
    // The indicator leaves room for the square Range knob below it: with c = 60 and h = 200 it
    // ends at 144 and the knob starts at 148.
    outputIndicator.setBounds ((int) (7.0f * c), 4, e, (int) ((float) h - 8.0f - (c - 8.0f)));
    knobs[range]->setBounds ((int) (7.0f * c), (int) ((float) h - (c - 8.0f)), e, e);
}

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod* m) : mod (m)
{
    setName ("Shape");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// Ties go to the lower balance: up to -50 is "Punch", above that up to 50 is "Smooth", and beyond
// 50 is "Bloom".
juce::String AudioModUI::ShapeControl::nearestLabel (float f)
{
    const char* label = std::abs (f + 100.0f) > std::abs (f) ? "Smooth" : "Punch";
    const float labelValue = juce::String (label) == "Smooth" ? 0.0f : -100.0f;
    if (std::abs (f - 100.0f) < std::abs (f - labelValue))
        return "Bloom";
    return label;
}

// Steps from the nearest name, not from the value itself: 30 counts as "Smooth" and goes to 100,
// while 60 counts as "Bloom" and wraps to -100.
float AudioModUI::ShapeControl::nextPreset (float f) noexcept
{
    const auto label = nearestLabel (f);
    if (label == "Punch")
        return 0.0f;
    if (label == "Smooth")
        return 100.0f;
    return -100.0f;
}

juce::Path AudioModUI::ShapeControl::envelopePath (float f, float w, float h, float* peakX)
{
    const float d = w - 8.0f, l = h - 28.0f;
    const float g = juce::jlimit (-1.0f, 1.0f, f / 100.0f);
    // The floor of 0.001 keeps both sides above zero at the extremes, since each is a divisor
    // below.
    const float rise = juce::jmax ((g + 1.0f) * 0.5f, 0.001f), fall = juce::jmax ((1.0f - g) * 0.5f, 0.001f);
    const float u = rise / (rise + fall), fallFrac = fall / (rise + fall);
    juce::Path path;
    for (int i = 0; i <= 40; ++i)
    {
        const float s = (float) i / 40.0f;
        // Rises linearly to 1 at u, then falls linearly to 0. For a shape of 50, u is 0.75, so s =
        // 0.375 gives 0.5 on the way up and s = 0.875 gives 0.5 on the way down.
        const float e = u > s ? s / u : 1.0f - (s - u) / fallFrac;
        // The curve keeps 4 pixels free at the sides and the bottom, and 24 at the top for the 20
        // pixel label row and a gap.
        const juce::Point<float> p (s * d + 4.0f, (l + 24.0f) - juce::jlimit (0.0f, 1.0f, e) * l);
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    if (peakX != nullptr)
        *peakX = u * d + 4.0f;
    return path;
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    auto* shape = mod != nullptr ? mod->shapeParam : nullptr;
    if (shape == nullptr)
        return;
    if (auto shared = MySharedData::getInstance())
        shared->lastTouchedParam = shape;
    // The limit is the height of the label row drawn in paint; below it a drag begins, on it a
    // click steps the balance.
    if (e.position.y > 20.0f)
    {
        dragStartValue = shape->getNormalisedValue();
        dragging = true;
        // Stays open for the whole drag so that the host sees one continuous change; mouseUp
        // closes it, guided by the dragging flag.
        shape->beginGesture();
        setMouseCursor (juce::MouseCursor::NoCursor);
        mouseDrag (e);
        return;
    }
    // This click is a complete gesture in itself. With dragging off, the mouseDrag and mouseUp
    // that may follow leave the parameter alone.
    setPlainByUser (*shape, nextPreset (shape->getPlainValue()));
    dragging = false;
    repaint();
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || mod == nullptr || mod->shapeParam == nullptr || getWidth() < 10 || getHeight() < 10)
        return;
    // Relative to the value at mouse down: 28 pixels to the right on a pad 112 wide adds 0.25. The
    // size check above also rules out a division by zero.
    const float value = juce::jlimit (0.0f, 1.0f, dragStartValue + (float) e.getDistanceFromDragStartX() / (float) getWidth());
    mod->shapeParam->setNormalisedValue (value, true, 0.0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    // Ends a gesture only if mouseDown opened one, so a label click does not end its gesture
    // twice.
    if (dragging && mod != nullptr && mod->shapeParam != nullptr)
        mod->shapeParam->endGesture();
    dragging = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;
    const float f = plainOf (mod != nullptr ? mod->shapeParam : nullptr, 0.0f);
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (kernedFont (11.0f, 0.075f, true));
    g.drawText (nearestLabel (f), juce::Rectangle<float> (0.0f, 0.0f, w, 20.0f), juce::Justification::centred, true);
    // Too little room for a curve leaves just the label.
    if (w - 8.0f < 4.0f || h - 28.0f < 4.0f)
        return;
    float peakX = 0.0f;
    g.strokePath (envelopePath (f, w, h, &peakX), juce::PathStrokeType (1.25f));
    g.setColour (text.withAlpha (0.25f));
    // A one pixel marker centred on the peak, over the same height as the curve.
    g.fillRect (juce::Rectangle<float> (peakX - 0.5f, 24.0f, 1.0f, h - 28.0f));
    paintPositionGlow (g, *this);
}

//==============================================================================
AudioModUI::InputLevelMeter::InputLevelMeter (AudioMod* m) : mod (m)
{
    setName ("Input Level");
    // Repaints 20 times a second.
    startTimer (50);
}

float AudioModUI::InputLevelMeter::barProportion (float v, bool logMode) noexcept
{
    if (! std::isfinite (v))
        return 0.0f;
    if (logMode)
        return juce::jlimit (0.0f, 1.0f, v);
    // The small offset keeps the logarithm defined at silence, which comes out as -80 dB and an
    // empty bar. The range -60..0 dB fills the height: a level of 0.1 is about -20 dB, or two
    // thirds.
    const float db = juce::jmax (-100.0f, 20.0f * std::log10 (std::abs (v) + 0.0001f));
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));
    if (mod == nullptr)
        return;
    const float b = barProportion (mod->peakInput.load(), plainOf (mod->logModeParam, 0.0f) > 0.5f);
    g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - b) * h, w, b * h));
}

//==============================================================================
AudioModUI::OutputRangeIndicator::OutputRangeIndicator (AudioMod* m) : mod (m)
{
    setName ("Output Range");
    startTimer (50);
}

// The bar always starts from the zero line, even when the range lies wholly on one side of it.
// With h = 100, a unipolar 0.2..0.5 spans 50 to 100; bipolar, the same range spans 25 to 50 and
// -0.5..-0.2 spans 50 to 75. Values that are not finite count as 0.
AudioModUI::OutputRangeIndicator::Bar AudioModUI::OutputRangeIndicator::barFor (float lo, float hi, bool bipolar, float h) noexcept
{
    lo = std::isfinite (lo) ? lo : 0.0f;
    hi = std::isfinite (hi) ? hi : 0.0f;
    if (! bipolar)
        return { juce::jlimit (0.0f, h, h - juce::jmax (std::abs (lo), std::abs (hi)) * h), h, h };
    const float z = h * 0.5f;
    auto Y = [z] (float v) { return z - z * v; };
    float top = hi <= 0.0f && lo < 0.0f ? z : juce::jmin (h, Y (hi));
    const float bottom = lo >= 0.0f ? z : juce::jlimit (0.0f, h, Y (lo));
    top = juce::jmax (0.0f, top);
    return { top, bottom, z };
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));
    if (mod == nullptr)
        return;
    const bool bipolar = plainOf (mod->rangeParam, 0.0f) >= 0.5f;
    const auto bar = barFor (mod->displayMin.load(), mod->displayMax.load(), bipolar, h);
    // An output that stayed at zero gives a bar without height, and only the zero line is drawn.
    if (bar.bottom > bar.top)
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.66f));
        g.fillRect (juce::Rectangle<float> (0.0f, bar.top, w, bar.bottom - bar.top));
    }
    // Drawn after the bar so that the line stays visible on top of it.
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (0.0f, bar.zero, w, bar.zero, 1.0f);
}
