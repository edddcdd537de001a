/*
 * Shows the current preset's name and turns the processor's preset lists into a menu of packs.
 * Processor changes and clicks both lead to rebuildMenu, which refreshes the text and then, if the
 * processor's state is free, lets fillMenu build the submenus and the table from menu id to preset
 * name. The answer to the menu comes back later through handleResult, which goes from id to name
 * and from name to the preset's present index. The text, menu and table are replaced together, so
 * they are used on the message thread only.
 */
#include "PresetsComboBox.h"

#include "framework/PresetHost.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

PresetsComboBox::PresetsComboBox (PresetHost* p) : processor (p)
{
    if (processor != nullptr)
    {
        processor->asAudioProcessor().addListener (this);
        processor->getChangeBroadcaster().addChangeListener (this);
    }
    rebuildMenu();
}

PresetsComboBox::~PresetsComboBox()
{
    if (processor != nullptr)
    {
        processor->getChangeBroadcaster().removeChangeListener (this);
        processor->asAudioProcessor().removeListener (this);
    }
}

juce::String PresetsComboBox::currentNameText() const
{
    const auto name = processor->getCurrentPresetName();
    // An edited preset "Drift" shows as "*Drift*"; an empty name gets no marks, so that paint can
    // still put its placeholder there.
    return processor->isPresetModified() && name.isNotEmpty() ? "*" + name + "*" : name;
}

juce::String PresetsComboBox::presetForId (int id) const
{
    const auto found = idNames.find (id);
    return found != idNames.end() ? found->second : juce::String();
}

void PresetsComboBox::rebuildMenu()
{
    if (processor == nullptr || ! (rebuildWhenHidden || isReadyToPaint()))
        return;

    // The text is set before the lock is tried, so the name is up to date even when the menu stays
    // empty.
    displayedText = currentNameText();
    menu.clear();
    idNames.clear();
    setEnabled (true);

    // While a load or save runs the menu stays empty: the next rebuild fills it.
    processor->readIfStateIsFree ([this] { fillMenu(); });
    repaint();
}

void PresetsComboBox::fillMenu()
{
    if (shared != nullptr && shared->showDebug.load())
        displayedText << " - " << processor->getPresetMeta()[ID::product_version].toString();

    // The tick goes by the preset's own name, with or without the modified mark.
    const auto currentName = processor->getCurrentPresetName();
    auto names = processor->getPresetNames();
    auto packs = processor->getPackNames();
    // The empty name stands for presets without a pack; added last, it puts their submenu at the
    // bottom.
    packs.add ({});
    if (packs.size() > 1)
    {
        for (int packIndex = 0; packIndex < packs.size(); ++packIndex)
        {
            const auto& pack = packs[packIndex];
            juce::PopupMenu sub;
            for (const auto& preset : processor->getPresetNamesInPack (pack))
            {
                // Names as they are: "drift" and "Drift" are two presets.
                int k = names.indexOf (preset);
                if (k < 0)
                {
                    processor->addPresetName (preset);
                    names = processor->getPresetNames();
                    k = names.indexOf (preset);
                }
                if (k < 0)
                    continue;
                // Ids start at 1 because a popup menu answers 0 when it is dismissed: the preset
                // at index 0 gets id 1.
                const int id = k + 1;
                idNames[id] = names[k];
                // Each pack turns the hue a little further, by 1/500 of the circle: the pack at
                // index 50 is 0.1 away from light blue.
                sub.addColouredItem (id, preset, juce::Colours::lightblue.withRotatedHue ((float) packIndex / 500.0f),
                                     true, names[k] == currentName);
            }
            // A pack that yielded no items gets no submenu.
            if (sub.getNumItems() > 0)
            {
                std::unique_ptr<juce::Drawable> icon;
                if (auto* style = StyleSheet::getDefault())
                    icon = style->getIcon (StyleSheet::Icon::folder).createCopy();
                menu.addSubMenu (pack.isNotEmpty() ? pack : juce::String ("No Pack"), sub, true, std::move (icon));
            }
        }
    }
}

void PresetsComboBox::handleResult (int result)
{
    if (result < 1 || processor == nullptr)
        return;
    // If id 3 was built for "Drift" and a re-sort has since moved that preset to index 5, the
    // table still gives "Drift" and index 5 is loaded. A name no longer in the list loads nothing.
    const auto name = presetForId (result);
    if (name.isEmpty())
        return;
    // The list may have been re-sorted since the menu was built: find the name again.
    const int index = processor->getPresetNames().indexOf (name);
    if (index >= 0)
        processor->loadPresetAtIndex (index);
    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // Rebuilt on each click, so the menu opens with the present list and a table that matches its
    // ids.
    rebuildMenu();
    const int itemHeight = juce::jlimit (12, 24, getHeight());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1).withStandardItemHeight (itemHeight),
                        juce::ModalCallbackFunction::forComponent<PresetsComboBox> (
                            [] (int result, PresetsComboBox* box) { if (box != nullptr) box->handleResult (result); }, this));
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Change reports may arrive on another thread, while the menu and text belong to the message
    // thread; the safe pointer covers a box deleted in the meantime.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetsComboBox> (this)]
    {
        if (safe != nullptr)
            safe->rebuildMenu();
    });
}

void PresetsComboBox::resized()
{
    // Keeps the box at least twice as wide as high: 100 by 80 becomes 100 by 50. setSize calls
    // resized again, and the second call finds the limit met and stops.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    paintComboBackground (g, *this);
    const int w = getWidth(), h = getHeight();
    // Over the bar's background (the parent's: this box's own is shifted darker), lightly shaded.
    const auto* bar = getParentComponent();
    const auto plate = comboPlateOver ((bar != nullptr ? *bar : (const juce::Component&) *this).findColour (StyleSheet::backgroundColourId),
                                       findColour (StyleSheet::shadeColourId));
    auto colour = StyleSheet::readableOn (plate, findColour (StyleSheet::textColourId));
    auto text = processor != nullptr ? displayedText : juce::String();
    if (text.isEmpty())
        text = " presets ";
    // The leading asterisk from currentNameText is what marks a modified preset here, so changing
    // that mark means changing this test too.
    if (text.startsWith ("*"))
        colour = colour.withRotatedHue (0.1f);
    g.setFont (kernedFont (12.0f, 0.075f));
    g.setColour (colour);
    g.drawText (text, juce::Rectangle<int> (4, 3, w - 8, h - 6), juce::Justification::centred, true);

    // The arrow is laid out in a square at the right end, as large as the shorter side. For a box
    // of 120 by 24, m is 24 and x0 is 96, so the tip points down at x 108, y 15.6.
    const float m = (float) juce::jmin (w, h), x0 = (float) w - m;
    juce::Path arrow;
    arrow.addTriangle (x0 + 0.5f * m, 0.65f * m, x0 + 0.7f * m, 0.45f * m, x0 + 0.3f * m, 0.45f * m);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (isEnabled() ? 0.15f : 0.045f));
    g.fillPath (arrow);
}
