/*
 * Keeps a row of clickable preset names in step with the processor's stored favourites. The
 * constructor reads each slot's name from the processor, and from then on the slot's own copy is
 * the one painted and tested. A click that fills or clears a slot goes through slotChanged, which
 * stores the name and saves the settings, while a click that loads a preset changes no slot. Slots
 * also listen to the processor, so a preset change made elsewhere repaints the highlighted one.
 */
#include "PresetQuickLaunch.h"

#include "framework/InternalPlugin.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p) : processor (p)
{
    // Every slot is created here and starts hidden; resized decides which ones show, so a slot
    // outside the bar keeps its name.
    for (int i = 0; i < numSlots; ++i)
        addChildComponent (slots.add (new PresetButton (*this, i, p != nullptr ? p->getFavoriteName (i) : juce::String())));
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // Each change was written when it happened; this only repeats the last state.
    if (processor != nullptr)
        for (int i = 0; i < numSlots; ++i)
            processor->setFavoriteName (i, slots[i]->getPresetName());
}

int PresetQuickLaunch::visibleSlotsFor (int width)
{
    // A width of 650 gives 6 slots, 300 is raised to 4 and 1500 is held at 10.
    return juce::jlimit (4, numSlots, width / 100);
}

void PresetQuickLaunch::resized()
{
    const int n = visibleSlotsFor (getWidth());
    // The 8 pixels are the margins of 4 at both ends. Whole-number division leaves any remainder
    // at the right: 650 wide with 6 slots gives cells of 107, which fill 642 exactly, while 700
    // with 7 gives 98 and leaves 6 over.
    const int cell = (getWidth() - 8) / n;
    for (int j = 0; j < numSlots; ++j)
    {
        slots[j]->setVisible (j < n);
        if (j < n)
            slots[j]->setBounds (4 + j * cell, 4, cell, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::accentColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void PresetQuickLaunch::slotChanged (int slot, const juce::String& name)
{
    if (processor == nullptr)
        return;
    processor->setFavoriteName (slot, name);
    processor->saveSettings();
}

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (PresetQuickLaunch& o, int s, const juce::String& name)
    : owner (o), slot (s), presetName (name)
{
    setRepaintsOnMouseActivity (true);
    if (owner.processor != nullptr)
        owner.processor->addListener (this);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    // The slots are declared after the bar's processor reference, so they are destroyed before it
    // and can still unregister through it here.
    if (owner.processor != nullptr)
        owner.processor->removeListener (this);
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    auto* processor = owner.processor.get();
    if (processor == nullptr)
        return;
    // The empty test comes first, so a free slot takes the current preset wherever it is clicked,
    // its right end included.
    if (presetName.isEmpty())
        presetName = processor->getCurrentPresetName();
    else if (e.x >= getWidth() - clearZone)
        presetName = {};
    else
    {
        processor->loadPreset (presetName, false);
        return;
    }
    owner.slotChanged (slot, presetName);
    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The host may report changes from another thread, so the repaint is passed to the message
    // thread. The safe pointer turns it into nothing if the slot is deleted first.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetButton> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const bool named = presetName.isNotEmpty();
    const bool over = isMouseOver (true);
    auto fill = findColour (StyleSheet::accentColourId);
    if (over)
        fill = fill.withMultipliedBrightness (1.5f);
    if (named)
        fill = fill.withMultipliedBrightness (1.2f);
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, h / 4.0f);

    const bool current = named && owner.processor != nullptr && presetName == owner.processor->getCurrentPresetName();
    g.setColour (StyleSheet::readableOn (fill, findColour (current ? StyleSheet::complementColourId : StyleSheet::textColourId)));
    g.setFont (kernedFont (12.0f));
    g.drawText (named ? presetName : juce::String (" - set - "), juce::Rectangle<int> (10, 4, getWidth() - 39, getHeight() - 8),
                juce::Justification::centredLeft, true);

    // The sign turns red only over the zone in which mouseDown clears the slot; mouseMove repaints
    // so that this follows the pointer.
    const bool overSign = over && getMouseXYRelative().x >= getWidth() - clearZone;
    g.setColour (named && overSign ? juce::Colours::darkred : StyleSheet::readableOn (fill, juce::Colours::lightgrey));
    g.setFont (15.0f);
    g.drawText (named ? "x" : "+", juce::Rectangle<float> (w - 23.0f, h / 2.0f - 7.5f, 15.0f, 15.0f), juce::Justification::centred);
    paintPositionGlow (g, *this);
}
