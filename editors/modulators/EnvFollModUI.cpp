/*
 * Shows what an envelope follower is doing and lets the user set its level window. The graph and
 * the meter poll the follower's `shown` values whenever they paint, so the display moves on with
 * repaints and nothing is pushed to it. In the other direction, the meter's thumbs write
 * envRangeMin and envRangeMax when the mouse moves them.
 */
#include "EnvFollModUI.h"

#include "modulation/EnvFollMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr float floorDb = -60.0f, topDb = 0.0f;

/** A level's place on a -60..0 dB meter, 0..1 (0 for silence). */
float meterProportion (float level) noexcept
{
    const float magnitude = std::abs (level);
    // A level of 0.1 is -20 dB and gives 40 / 60, about 0.67. Zero is kept away from log10, which
    // would return minus infinity, and non-finite levels count as silence.
    const float db = magnitude > 0.0f && std::isfinite (magnitude) ? juce::jmax (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / (topDb - floorDb));
}

float unitOrZero (float value) noexcept
{
    // NaN would pass through jlimit unchanged, so it is caught first.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}
} // namespace

EnvFollModUI::EnvFollModUI (EnvFollMod* m) : AutoModUI (m), follower (m), graph (m), range (m)
{
    addKnobs (knobs, { { m->attackParam, "Attack Time\nHow quickly the envelope follower responds to increasing volume" },
                       { m->releaseParam, "Release Time\nHow quickly the envelope follower responds to decreasing volume" },
                       { m->attackSlopeParam, "Attack Slope\nThe curve of the rise" },
                       { m->releaseSlopeParam, "Release Slope\nThe curve of the fall" },
                       { m->holdParam, "Smooth\nAdditional smoothing for the envelope follower output" },
                       { m->syncParam, "Sync\nLock timing to host tempo" } });
    // The slope knobs are too small for their names: their tooltips name them.
    for (auto* slope : { knobs[attackSlope], knobs[releaseSlope] })
    {
        slope->showLabel = false;
        slope->updateNameLabel();
    }
    // The follower does not run on the tempo; the knob is kept for the parameter's links.
    knobs[sync]->setVisible (false);
    addAndMakeVisible (graph);
    addAndMakeVisible (range);
}

void EnvFollModUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // The meter does not update its shifted colours itself. Children paint after their parent, so
    // it draws with the colours handed over here.
    copyAllExplicitColoursTo (range);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (kernedFont (10.0f, 0.0f, true));
    g.drawText ("Range", range.getX() - 5, 0, range.getWidth() + 10, 20, juce::Justification::centred, false);
}

void EnvFollModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    range.setBounds (5, 22, 20, juce::jmax (0, h - 40));
    const int x = range.getRight() + 10;
    graph.setBounds (x + 10, 0, juce::jmax (0, w - x - 10), h / 2);
    const int y = h / 2 + 4;
    knobs[attack]->setBounds (x, y, 50, 50);
    knobs[release]->setBounds (knobs[attack]->getRight() + 4, y, 50, 50);
    knobs[hold]->setBounds (knobs[release]->getRight() + 4, y, 50, 50);
    // 13 px on each side centre the 24 px slope knob under its 50 px time knob.
    knobs[attackSlope]->setBounds (knobs[attack]->getX() + 13, knobs[attack]->getBottom() + 4, 24, 24);
    knobs[releaseSlope]->setBounds (knobs[release]->getX() + 13, knobs[release]->getBottom() + 4, 24, 24);
    knobs[sync]->setBounds (w * 3 / 4, h * 3 / 4 - 20, 40, 40);
}

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod* m) : mod (m)
{
    setName ("History");
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

EnvFollModUI::HistGraph::~HistGraph()
{
    setComponentEffect (nullptr);
}

void EnvFollModUI::HistGraph::resized()
{
    if (getWidth() < 100 || getHeight() < 50)
        return; // too small to be worth a new image: the old history stays
    // The new image starts blank, so a resize restarts the traces. Above 1280 x 720 the image
    // stops growing and paint() stretches it.
    history = juce::Image (juce::Image::RGB, juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), true);
    juce::Graphics (history).fillAll (findColour (StyleSheet::shadeColourId));
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const float out = mod != nullptr ? unitOrZero (mod->shown.phase.load (std::memory_order_relaxed)) : 0.0f;
    const float in = mod != nullptr ? unitOrZero (mod->shown.target.load (std::memory_order_relaxed)) : 0.0f;

    const int W = history.getWidth(), H = history.getHeight();
    // For a width of 300, columns 2..299 move to 0..297. Columns 297..299 are then cleared and the
    // new pieces drawn from 297 to 299, starting at the previous values so that the lines join up.
    history.moveImageSection (0, 0, 2, 0, W - 2, H);
    {
        juce::Graphics ig (history);
        ig.setColour (findColour (StyleSheet::shadeColourId));
        ig.fillRect (W - juce::jmin (W, 3), 0, juce::jmin (W, 3), H);
        // Leaves 4 px at the top and bottom: in an image 100 high, 1 maps to 4 and 0 to 96.
        auto Y = [H] (float v) { return (1.0f - v) * (float) (H - 8) + 4.0f; };
        ig.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.6f));
        ig.drawLine ((float) W - 3.0f, Y (prevIn), (float) W - 1.0f, Y (in), 1.0f);
        ig.setColour (findColour (StyleSheet::complementColourId));
        ig.drawLine ((float) W - 3.0f, Y (prevOut), (float) W - 1.0f, Y (out), 1.6f);
    }
    prevIn = in;
    prevOut = out;
    g.drawImage (history, getLocalBounds().toFloat());
    paintPositionGlow (g, *this);
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod* m) : mod (m)
{
    setSliderStyle (juce::Slider::TwoValueVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Set before the values, because the slider holds its thumbs within this range.
    setRange (floorDb, topDb);
    setTooltip ("Range\nThe input levels the follower maps to its output: drag the thumbs.");
    if (mod != nullptr)
    {
        setMinAndMaxValues (mod->envRangeMin.load(), mod->envRangeMax.load(), juce::dontSendNotification);
        onValueChange = [this]
        {
            if (! isMouseButtonDown (true))
                return;
            // The thumbs may meet on screen, but the stored window still has some width.
            const auto window = windowFor ((float) getMinValue(), (float) getMaxValue());
            mod->envRangeMin = window.getStart();
            mod->envRangeMax = window.getEnd();
            repaint();
        };
    }
    // Nothing notifies the meter of a new input level, so it repaints every 50 ms.
    startTimer (50);
}

juce::Range<float> EnvFollModUI::RangeTrigger::windowFor (float minValue, float maxValue) noexcept
{
    // A maximum below the minimum is raised to it. Thumbs that differ are returned as they are;
    // where they meet, the window becomes 1 dB wide: both at -20 give -20..-19, both at 0 give
    // -1..0, and both at -60 give -60..-59.
    const float lo = minValue, hi = juce::jmax (maxValue, lo);
    if (lo < hi)
        return { lo, hi };
    if (lo >= topDb)
        return { topDb - 1.0f, topDb };
    if (lo <= floorDb)
        return { floorDb, floorDb + 1.0f };
    return { lo, lo + 1.0f };
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));
    const float e = mod != nullptr ? meterProportion (mod->shown.inputLevel.load (std::memory_order_relaxed)) : 0.0f;
    g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.66f));
    // The bar grows from the bottom: with e at 0.25 and a height of 200 it starts at 150 and is 50
    // high.
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - e) * h, w, e * h));
    g.setColour (findColour (StyleSheet::textColourId));
    for (const double value : { getMinValue(), getMaxValue() })
    {
        // The 2 px inset keeps the thumb lines in view at both ends: at a height of 104 they run
        // from 102 up to 2.
        const float y = (1.0f - (float) valueToProportionOfLength (value)) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }
    paintPositionGlow (g, *this);
}
