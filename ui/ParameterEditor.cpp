/*
 * Lets the user set a parameter's range and MIDI mappings. A thumb drag goes through rangeChanged,
 * which turns the slider's values into proportions, has rangeForThumbs correct them and writes the
 * result to the parameter; painting reads the range back from there. A learned message goes from
 * the monitor into the parameter's mappings, which the list reads afresh at each paint. The
 * parameter is held weakly and may vanish, so the handlers test it for null first.
 */
#include "ParameterEditor.h"

#include "framework/MidiParam.h"
#include "ui/ParameterValueText.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

ParameterEditor::ParameterEditor (MidiParam* parameter) : param (parameter), mappingList (parameter)
{
    setSize (420, 400);
    for (auto* c : { (juce::Component*) &rangeSlider, (juce::Component*) &learnButton, (juce::Component*) &monitor,
                     (juce::Component*) &mappingList })
        addAndMakeVisible (c);

    if (param != nullptr && param->getValueObject() != nullptr)
    {
        // Only the ends are passed on, so the thumbs move linearly in plain values even where the
        // parameter's range is skewed. The thumbs are set silently and the callback is attached
        // after them, so opening the editor writes nothing back.
        const auto& maxRange = param->getMaxRange();
        const auto& current = param->getCurrentRange();
        rangeSlider.setNormalisableRange ({ (double) maxRange.start, (double) maxRange.end });
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
    }
    rangeSlider.onValueChange = [this] { rangeChanged(); };
    learnButton.onClick = [this] { learnSelected(); };
}

ParameterEditor::~ParameterEditor() = default;

std::optional<juce::Range<float>> ParameterEditor::rangeForThumbs (const juce::NormalisableRange<float>& maxRange,
                                                                   float lo, float hi)
{
    lo = juce::jlimit (0.0f, 0.99f, lo);
    hi = juce::jlimit (0.1f, 1.0f, hi);
    if (lo >= hi)
        hi = lo + 0.01f;
    const float start = maxRange.convertFrom0to1 (lo), end = maxRange.convertFrom0to1 (hi);
    // The negated test also turns away NaN ends, and a maximum range that is empty or descending.
    if (! (start < end))
        return std::nullopt;
    return juce::Range<float> (start, end);
}

void ParameterEditor::rangeChanged()
{
    // Without a mouse button down the change is dropped, so thumbs moved by code or by the wheel
    // alone leave the parameter as it is.
    if (param == nullptr || param->getValueObject() == nullptr || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    const auto& maxRange = param->getMaxRange();
    const float lo = ValueText::proportionOf (maxRange, (float) rangeSlider.getMinValue());
    const float hi = ValueText::proportionOf (maxRange, (float) rangeSlider.getMaxValue());
    if (const auto range = rangeForThumbs (maxRange, lo, hi))
        param->setRange (range->getStart(), range->getEnd());
    repaint();
}

bool ParameterEditor::learnSelected()
{
    if (param == nullptr || ! monitor.hasSelection())
        return false;
    const auto& message = monitor.getSelected();
    if (! message.isController() && ! message.isNoteOnOrOff())
        return false;
    param->addMapping (MidiMapEntry (message, (juce::MidiInput*) nullptr));
    repaint();
    mappingList.repaint();
    return true;
}

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mappingList.setBounds (w / 2, 120, w / 2 - 8, 200);
}

void ParameterEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    if (param == nullptr || param->getValueObject() == nullptr)
        return;
    // What the range slider sets, in the parameter's own terms.
    const auto& current = param->getCurrentRange();
    const auto units = param->getUnits();
    const auto& maxRange = param->getMaxRange();
    auto ink = findColour (StyleSheet::textColourId);
    if (StyleSheet::isLightSeed (findColour (StyleSheet::seedColourId)))
        ink = ink.withBrightness (0.15f); // dark ink on a light theme's background
    g.setColour (ink);
    g.setFont (kernedFont (14.0f));
    g.drawText (param->getName(), 120, 8, getWidth() - 130, 24, juce::Justification::centredLeft, true);
    g.setFont (kernedFont (12.0f));
    g.setColour (ink.withMultipliedAlpha (0.75f));
    g.drawText ("range " + ValueText::format (current.start, units, {}, 0, maxRange).trimEnd() + " to "
                    + ValueText::format (current.end, units, {}, 0, maxRange).trimEnd(),
                10, 36, getWidth() - 20, 20, juce::Justification::centredLeft, true);
    g.drawText ("select a message below, then learn it", 80, 100, getWidth() - 90, 20, juce::Justification::centredLeft, true);
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* parameter) : param (parameter) {}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;
    const auto& mappings = param->getMappings();
    // The 2 is the top inset that paint uses: y = 30 gives 28 / 22, row 1. Clicks below the last
    // mapping fall out at the size test.
    const int row = (e.y - 2) / rowHeight;
    if (row < 0 || row >= mappings.size())
        return;
    // A copy, so the message given to setFine is no reference into the parameter's own list.
    const auto entry = mappings[row];
    param->setFine (entry.message, ! entry.fine);
    repaint();
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColourId));
    if (param == nullptr)
        return;
    g.setFont (kernedFont (12.0f));
    const auto& mappings = param->getMappings();
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto& entry = mappings.getReference (i);
        g.setColour (entry.fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (entry.message.getDescription(), 4, 2 + i * rowHeight, getWidth() - 8, 20,
                    juce::Justification::centredLeft, true);
    }
}
