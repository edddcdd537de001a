/*
 * Shows an envelope modulator as a graph above a row of knobs, with a narrow vertical slider at
 * the left that doubles as an input meter. Dragging the slider writes the modulator's trigger
 * level, and its paint() reads that level back together with the last input level. The two
 * conversions between level and proportion share a scale of -60 to 0 dB, so the bar and the
 * threshold line can be compared directly.
 */
#include "ADSRModUI.h"

#include "modulation/ADSRMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

ADSRModUI::ADSRModUI (ADSRMod* m) : AutoModUI (m), adsr (m), graph (m), trigger (m)
{
    addAndMakeVisible (graph);
    struct KnobInfo { MidiParam* param; const char* caption; const char* tooltip; };
    const KnobInfo table[] = {
        { m->attackParam, "A", "Attack Time\nhow quickly the sound builds" },
        { m->decayParam, "D", "Decay Time\nhow quickly the sound falls back" },
        { m->sustainParam, "S", "Sustain Level\nhow loud this is when held" },
        { m->releaseParam, "R", "Release Time\nhow quickly the sound fades away" },
        { m->syncParam, nullptr, "Sync: Lock the envelope to the host tempo." } };
    // resized() places knobs 0 to 3 by position, so the first four rows must stay in their
    // left-to-right order. A null caption leaves the knob's own name.
    for (const auto& k : table)
    {
        auto* knob = knobs.add (new ZV_Slider (k.param));
        if (k.caption != nullptr)
            knob->setNameIfChanged (k.caption);
        knob->setTooltip (k.tooltip);
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (trigger);
}

void ADSRModUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (kernedFont (11.0f, 0.0f, true));
    g.drawText ("Hit", trigger.getX(), 0, trigger.getWidth() + 8, 20, juce::Justification::centred, false);
}

void ADSRModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // At 200 x 100 the slider is 20 - 8 = 12 wide and 74 high, which puts the graph at x = 22 with
    // a width of 178 and each knob at 44. The jmax calls keep sizes from going negative in a small
    // view.
    trigger.setBounds (2, 22, juce::jmax (0, (int) (juce::jmin (w * 0.1f, 20.0f) - 8.0f)), juce::jmax (0, (int) (h - 22.0f - 4.0f)));
    const int c = trigger.getRight() + 8;
    graph.setBounds (c, 0, juce::jmax (0, (int) w - c), (int) (h * 0.6f));
    const int t = graph.getBottom() + 4;
    const int f = graph.getWidth() / 4;
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (c + i * f, t, f, juce::jmax (0, (int) h - t));
}

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod* m) : mod (m)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    onValueChange = [this]
    {
        // Only changes made with a mouse button held reach the modulator; a value set from code
        // leaves the trigger level alone.
        if (mod == nullptr || ! isMouseButtonDown (true))
            return;
        mod->triggerLevel = levelForProportion ((float) valueToProportionOfLength (getValue()));
        repaint();
    };
    startTimer (50);
}

// Proportion 0 is -60 dB (0.001), 0.5 is -30 dB (about 0.032) and 1 is 0 dB (1.0).
float ADSRModUI::TriggerLevel::levelForProportion (float proportion) noexcept
{
    const float db = juce::jlimit (0.0f, 1.0f, proportion) * 60.0f - 60.0f;
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Zero and negative levels never reach the logarithm. A level of 0.1 is -20 dB, which gives 40 /
// 60, about 0.67.
float ADSRModUI::TriggerLevel::meterProportion (float level) noexcept
{
    const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));
    if (mod == nullptr)
        return;
    const float e = meterProportion (mod->lastInputLevel.load());
    g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - e) * h, w, e * h));
    // Measured from the top, hence the 1 minus: a threshold of 0.1 in a slider 90 high is drawn at
    // y = 30.
    const float y = (1.0f - meterProportion (mod->triggerLevel.load())) * h;
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);
    paintPositionGlow (g, *this);
}
