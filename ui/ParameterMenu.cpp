// The parameter menu of ZV_Slider (right click): learn, quantisation, modulation links,
// inversion, the parameter editor and the staff's diagnostic lines.
#include "ZV_Slider.h"

#include "framework/MidiParam.h"
#include "ui/ClosesWithEditor.h"
#include "ui/CustomMenuItem.h"
#include "ui/ParameterEditor.h"
#include "ui/StyleSheet.h"

namespace
{
// One row of a quantisation menu. The number serves twice: added to a base it is the item's id,
// and compared with the current setting it decides the tick, so it must differ from the others in
// its table.
struct Scale
{
    const char* name;
    int mask;
};

// Bit n stands for the note n semitones above the root: major is 2741 = 2048 + 512 + 128 + 32 + 16
// + 4 + 1, so bits 0, 2, 4, 5, 7, 9 and 11. Masks have to stay below 10000, the width of the id
// range handleParameterMenuResult accepts for a base.
const Scale pitchScales[] = {
    { "none", 1 }, { "semis", 4095 }, { "major", 2741 }, { "minor", 1453 }, { "maj pent", 661 },
    { "min pent", 1193 }, { "maj blue", 669 }, { "min blue", 1257 }, { "spanish", 1459 },
    { "gypsy", 2483 }, { "mixolydian", 1717 }, { "dorian", 1709 }, { "phrygian", 1451 },
    { "locrian", 2773 }, { "whole tone", 1365 }, { "diminished", 2925 }, { "half Dim", 1755 },
    { "Mel Minor Asc", 2733 } };

// These are mode numbers and not bit sets. No row has 1, so a current value of 1 ticks nothing.
const Scale beatDivisions[] = { { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 },
                                { "common", 5 }, { "all ints", 6 } };

const char* const keyNames[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

juce::String rangeText (const juce::NormalisableRange<float>& r)
{
    return juce::String (r.start) + " " + juce::String (r.end);
}

/** The learn menu of the parameter with its mapping rows moved to their own id range. */
juce::PopupMenu learnMenu (MidiParam& param)
{
    const int numMappings = param.getMappings().size();
    juce::PopupMenu source = param.getLearnMenu(), menu;
    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
    {
        auto item = it.getItem();
        // With two mappings, ids 3 and 4 become learnMappingBase and learnMappingBase + 1. Other
        // ids stay as they are, because handleParameterMenuResult passes the learn commands back
        // to the parameter unchanged.
        if (item.itemID >= 3 && item.itemID < 3 + numMappings)
            item.itemID = ZV_Slider::learnMappingBase + (item.itemID - 3);
        menu.addItem (item);
    }
    return menu;
}

// Builds a separate path, since the style only lends its icon by reference. Of the stroke type
// just the thickness is taken over, so joints and caps keep their defaults. Without a style the
// path comes back empty, not null.
juce::DrawablePath iconOrEmpty (StyleSheet* style, StyleSheet::Icon icon)
{
    juce::DrawablePath copy;
    if (style != nullptr)
    {
        const auto& source = style->getIcon (icon);
        copy.setPath (source.getPath());
        copy.setFill (source.getFill());
        copy.setStrokeFill (source.getStrokeFill());
        copy.setStrokeThickness (source.getStrokeType().getStrokeThickness());
    }
    return copy;
}

std::unique_ptr<juce::Drawable> iconImage (StyleSheet* style, StyleSheet::Icon icon)
{
    if (style == nullptr)
        return nullptr;
    return style->getIcon (icon).createCopy();
}

/** The parameter editor in a dialog window of its own (unless the editors install another
    way to open it), which goes with the editor the knob lies in. */
void openParameterEditorWindow (ZV_Slider& slider, MidiParam& param)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Parameter";
    options.content.setOwned (new ParameterEditor (&param));
    options.componentToCentreAround = &slider;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.dialogBackgroundColour = slider.findColour (StyleSheet::backgroundColourId);
    if (auto* window = options.launchAsync())
        closeWithEditor (slider, *window);
}
} // namespace

// The current value is a mask for pitch and a mode number for beats. Choosing major yields
// pitchBase + 2741, from which the result handler subtracts the base again.
juce::PopupMenu ZV_Slider::createQuantisationMenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    if (pitch)
    {
        for (const auto& scale : pitchScales)
            menu.addItem (pitchBase + scale.mask, scale.name, true, current == scale.mask);
    }
    else
    {
        for (const auto& division : beatDivisions)
            menu.addItem (beatBase + division.mask, division.name, true,
                          division.mask == 0 ? current <= 0 : current == division.mask);
    }
    return menu;
}

// Only builds the menu; choices come back as ids to handleParameterMenuResult. A missing parameter
// or value object gives an empty menu, and staff adds the diagnostic rows, disabled except for the
// debug switch.
juce::PopupMenu ZV_Slider::createParameterMenu (MidiParam* param, bool staff)
{
    juce::PopupMenu menu;
    if (param == nullptr || param->getValueObject() == nullptr)
        return menu;
    auto& object = *param->getValueObject();
    auto* style = StyleSheet::getDefault();

    if (staff)
    {
        const auto id = param->getIdentifier().toString();
        menu.addItem (1111, param->getName (10) + "(" + (id.isEmpty() ? juce::String ("invalid") : id) + ")", false);
        menu.addItem (1112, "range: [" + rangeText (param->getCurrentRange()) + "] / [" + rangeText (param->getMaxRange()) + "]", false);
        menu.addItem (1113, "units: " + param->getUnits(), false);
        menu.addItem (1114, "skew: " + juce::String (param->getNormalisableRange().skew), false);
        menu.addItem (1115, "val: " + juce::String (param->getPlainValue()) + " Prop: " + juce::String (param->getNormalisedValue()), false);
        if (auto* master = param->getMaster())
        {
            const auto masterId = master->getIdentifier().toString();
            menu.addItem (1117, "master: " + (masterId.isEmpty() ? juce::String ("invalid") : masterId), false);
        }
        menu.addItem (debugItem, "DEBUG Param", true, object.debugView);
        menu.addSeparator();
    }

    menu.addSubMenu ("Learn", learnMenu (*param), true, iconImage (style, StyleSheet::Icon::learn));

    const auto blocks = object.getBlocks();
    const bool beat = blocks.beat.enabled, pitch = blocks.pitch.enabled;
    // Whole-number parameters tick "all ints" (6) whatever their beat index. The plain title
    // "Quantization" is used when just one of the two kinds is enabled; with both, each title
    // names its kind.
    if (beat)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization",
                         createQuantisationMenu (object.wholeNumbers ? 6 : object.beatIndex.load(), false), true,
                         iconImage (style, StyleSheet::Icon::sync));
    if (pitch)
    {
        menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", createQuantisationMenu (object.pitchMask, true),
                         true, iconImage (style, StyleSheet::Icon::modMidi));
        if (blocks.pitch.keySelectable)
        {
            juce::PopupMenu keys;
            for (int k = 0; k < 12; ++k)
                keys.addColouredItem (baseKeyBase + k, keyNames[k],
                                      juce::Colours::lightblue.withRotatedHue (0.02f * (float) k), true,
                                      blocks.pitch.baseKey == k);
            menu.addSubMenu ("Base Key", keys);
        }
    }

    {
        // The item shares ownership of the reference-counted component. The component's title
        // gives accessibility clients a name for the row. The row is disabled until a
        // linkViewerOpener is installed.
        juce::PopupMenu::Item mods;
        mods.itemID = modsItem;
        mods.text = "Mods";
        mods.isEnabled = linkViewerOpener != nullptr;
        mods.customComponent = new CustomMenuItem (iconOrEmpty (style, StyleSheet::Icon::link), "Mix Mods", false);
        mods.customComponent->setTitle ("Mods");
        menu.addItem (mods);
    }

    const bool inverted = param->isOrientationInverted();
    // Both branches use invertItem, so the result handler needs no special case for this name.
    if (param->getName (100) == "Crossfade")
    {
        menu.addItem (invertItem, "Hamster Style (inverted)", true, inverted);
    }
    else
    {
        juce::PopupMenu::Item invert;
        invert.itemID = invertItem;
        invert.text = "Invert";
        invert.isTicked = inverted;
        invert.customComponent = new CustomMenuItem (iconOrEmpty (style, StyleSheet::Icon::rangeBipolar), "Invert", inverted);
        invert.customComponent->setTitle ("Invert");
        menu.addItem (invert);
    }

    menu.addItem (editorItem, "Parameter Editor");
    return menu;
}

// The parameter is fetched again from the slider, as either may have changed or gone since the
// menu was built. A result below 1 means that nothing was chosen.
void ZV_Slider::handleParameterMenuResult (int result, ZV_Slider* slider)
{
    if (result < 1 || slider == nullptr)
        return;
    auto* param = slider->getParam();
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    // The cast makes one comparison cover both ends: a result one below the base becomes
    // 4294967295 and fails. The ranges are tested in turn, so an id less than 10000 above
    // pitchBase is taken as a pitch scale before the later tests see it.
    const auto inRange = [result] (int base) { return (unsigned) (result - base) < 10000u; };

    if (result == learnMidiItem || result == learnKeyItem || result == clearTriggersItem)
        param->handleLearnMenuResult (result);
    else if (inRange (pitchBase))
    {
        param->setPitchQuantisation (result - pitchBase);
        slider->refreshFromParam();
    }
    else if (inRange (beatBase))
    {
        param->setBeatQuantisation (result - beatBase);
        slider->refreshFromParam();
    }
    else if (inRange (baseKeyBase))
        param->setBaseKey ((result - baseKeyBase) % 12);
    else if (result == modsItem)
        slider->openLinkViewer();
    else if (result == invertItem)
    {
        // Flips the state as it is now, not the one ticked when the menu opened.
        param->setInverted (! param->isOrientationInverted());
        slider->repaint();
    }
    else if (result == editorItem)
    {
        if (parameterEditorOpener != nullptr)
            parameterEditorOpener (*slider);
        else
            openParameterEditorWindow (*slider, *param);
    }
    else if (result == debugItem)
        param->getValueObject()->debugView = ! param->getValueObject()->debugView;
    // Anything else (the diagnostic lines, headers, the key and the mapping rows) only informs.
}
