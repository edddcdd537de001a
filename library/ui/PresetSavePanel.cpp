/*
 * Fills a form from the processor's preset metadata and passes the edited fields to
 * PresetSaveRules to be stored. The constructor loads the fields and sets the size last, which
 * runs resized(); that places the controls and enables the button by login state. save() gathers
 * the texts, shows the problem if one comes back, and otherwise hides the panel and calls onSaved.
 * paint() refreshes the shifted colours before anything else, because the captions, hints and pack
 * text are derived from them.
 */
#include "library/ui/PresetSavePanel.h"

#include "framework/PresetHost.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PropertyIds.h"
#include "library/PresetSaveRules.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

PresetSavePanel::PresetSavePanel (PresetHost* p) : plugin (p)
{
    // Without a processor this is an empty tree, so the defaults passed to getProperty() below
    // fill the fields.
    const auto meta = plugin != nullptr ? plugin->getPresetMeta() : juce::ValueTree (ID::meta);
    // The preset's details are asked for in the background; they fill the metadata when they come.
    if (plugin != nullptr && ! meta.hasProperty (ID::userId))
        plugin->requestCurrentPresetInfo (false);

    nameEditor.setName ("name");
    tagsEditor.setName ("tags");
    commentsEditor.setName ("comments");
    // preset_name comes first, then name, and the word "name" when the metadata has neither.
    auto title = meta[ID::preset_name].toString();
    if (title.isEmpty())
        title = meta.getProperty (ID::name, "name").toString();
    nameEditor.setText (title, false);
    nameEditor.setTextToShowWhenEmpty ("name", juce::Colours::grey); // coloured for the theme when painted
    tagsEditor.setText (meta.getProperty (ID::tags, "").toString(), false);
    tagsEditor.setTextToShowWhenEmpty ("tags, separated, by commas", juce::Colours::grey); // coloured for the theme when painted
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setReturnKeyStartsNewLine (true);
    commentsEditor.setText (meta.getProperty (ID::comments, "").toString(), false);
    commentsEditor.setTextToShowWhenEmpty ("comments", juce::Colours::grey); // coloured for the theme when painted
    for (auto* editor : { &nameEditor, &tagsEditor, &commentsEditor })
    {
        editor->addListener (this);
        addAndMakeVisible (editor);
    }

    const auto packs = plugin != nullptr ? plugin->getPackNames() : juce::StringArray();
    // Ids must be nonzero and distinct. With packs "User", "Bass", "Keys" the loop skips the first
    // and gives Bass 2 and Keys 3; "User" is then added last with id 2 + 1000 = 1002. Its last
    // place is what the fixed selection for non-staff users below relies on.
    for (int k = 0; k < packs.size(); ++k)
        if (packs[k].isNotEmpty() && packs[k] != "User")
            packChooser.addItem (packs[k], k + 1);
    packChooser.addItem ("User", packChooser.getNumItems() + 1000);
    const bool staff = shared->isStaffUser();
    packChooser.setEditableText (staff);
    // Everyone else saves into "User": the chooser is fixed, though not greyed out, so the
    // pack the preset goes to stays readable (a disabled box draws its text at a quarter).
    packChooser.setInterceptsMouseClicks (staff, staff);
    packChooser.setWantsKeyboardFocus (staff);
    if (staff)
        packChooser.setText (meta.getProperty (ID::pack, "User").toString(), juce::dontSendNotification);
    else
        packChooser.setSelectedItemIndex (packChooser.getNumItems() - 1, juce::dontSendNotification);
    addAndMakeVisible (packChooser);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.onClick = [this] { save(); };
    addAndMakeVisible (saveButton);

    author.setUserInfo (shared->getUserData());
    addAndMakeVisible (author);
    setSize (300, 420);
}

// Returns an empty string on success and the problem otherwise. On a problem the panel stays
// visible with its fields untouched, so the user can correct them and try again.
juce::String PresetSavePanel::save()
{
    if (plugin == nullptr)
        return "No processor";
    // The pack is read as text, not by item id, because staff can type a name that is not in the
    // list.
    const PresetSaveRules::Form form { nameEditor.getText(), tagsEditor.getText(), commentsEditor.getText(), packChooser.getText() };
    const auto problem = PresetSaveRules::save (*plugin, form, shared->isStaffUser());
    if (problem.isNotEmpty())
    {
        showNotification (problem);
        return problem;
    }
    setVisible (false);
    if (onSaved)
        onSaved();
    return {};
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto background = findColour (StyleSheet::backgroundColourId);
    g.fillAll (background);
    // The controls' text reads on this panel's own (shifted) colours, not the look's: the
    // button's over its plate, and the pack's over the box's shade.
    getProperties().set ("captionPlate", (juce::int64) background.withAlpha (1.0f).getARGB());
    packChooser.setColour (juce::ComboBox::textColourId,
                           StyleSheet::readableOn (comboPlateOver (background, packChooser.findColour (StyleSheet::shadeColourId)),
                                                   findColour (StyleSheet::textColourId)));
    updateHintColours ({ &nameEditor, &tagsEditor, &commentsEditor }, findColour (StyleSheet::textColourId), hintColour);
    g.setFont (kernedFont (12.0f, 0.075f, true));
    g.setColour (StyleSheet::readableOn (background, findColour (StyleSheet::textColourId).withAlpha (0.8f)));
    const int x = nameEditor.getX() + 10, w = juce::jmax (0, nameEditor.getWidth() - 20);
    auto caption = [&] (const char* text, int y) { g.drawText (text, x, y, w, 15, juce::Justification::centredLeft, true); };
    caption ("Title ", nameEditor.getY() - 17);
    caption ("Pack", packChooser.getY() - 15);
    caption ("Tags", tagsEditor.getY() - 15);
    caption ("Comments ", commentsEditor.getY() - 15);
    caption ("Preset by ", author.getY() - 16);
    // At the default height the button spans y 229 to 259, so the hint, moved down by 32, takes
    // 261 to 291 and ends above the author caption at 300.
    if (! saveButton.isEnabled())
        g.drawText ("Sign in to save presets", saveButton.getBounds().translated (0, 32), juce::Justification::centred, true);
}

void PresetSavePanel::resized()
{
    const int w = getWidth() - 20;
    nameEditor.setBounds (10, 30, w, 20);
    packChooser.setBounds (10, 75, w, 20);
    tagsEditor.setBounds (10, 120, w, 20);
    commentsEditor.setBounds (10, 165, w, 60);
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w, 30);
    // The login state is read during layout, so the button and the hint in paint() follow a
    // sign-in at the next resized().
    saveButton.setEnabled (shared->isLoggedIn());
    author.setBounds (10, getHeight() - 104, w, 100);
}
