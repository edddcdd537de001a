/*
 * Ties a combo box to a parameter through change messages. setParam moves the listener
 * registration from the old parameter to the new one, and a message then repaints the box once it
 * has a size and a window. The destructor withdraws the registration if the parameter still
 * exists. The caption follows the box's width and explicit colours.
 */
#include "ZV_ComboBox.h"

#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

ZV_ComboBox::ZV_ComboBox (const juce::String& name, MidiParam* parameter)
    : juce::ComboBox ("ZV combobox"),
      nameLabel ("namelabel", name)
{
    nameLabel.setComponentID ("SliderName-nameLabel");
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    nameLabel.setWantsKeyboardFocus (false);
    // The box has no width yet; resized() gives the caption its real one.
    nameLabel.setSize (getWidth(), 10);
    addChildComponent (nameLabel);
    setParam (parameter);
}

ZV_ComboBox::~ZV_ComboBox()
{
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

void ZV_ComboBox::setParam (MidiParam* parameter)
{
    if (parameter == param.get())
        return;
    if (auto* old = param.get())
        old->removeChangeListener (this);
    param = parameter;
    if (parameter != nullptr)
        parameter->addChangeListener (this);
    if (isShowing() && param != nullptr)
        repaint();
}

void ZV_ComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! getBounds().isEmpty() && getPeer() != nullptr && param != nullptr)
        repaint();
}

void ZV_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

void ZV_ComboBox::resized()
{
    juce::ComboBox::resized();
    nameLabel.setSize (getWidth(), 10);
}
