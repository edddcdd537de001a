/*
 * Lays out the search page with a details strip below it that describes the focused entry and can
 * load it. Focusing a row sends its tree through showProperties to the strip, and the strip's
 * button calls back into load, which acts on that same tree by the current query's kind. The entry
 * is shared with the results tree, so its text is read under the results lock. A load handed to
 * the host hides the whole browser.
 */
#include "library/ui/PresetBrowserLayout.h"

#include "framework/PresetHost.h"
#include "framework/PropertyIds.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
// The order of the keys decides; a property that is present but empty still wins over later ones.
juce::String firstPresent (const juce::ValueTree& item, std::initializer_list<juce::Identifier> keys)
{
    for (const auto& key : keys)
        if (item.hasProperty (key))
            return item[key].toString();
    return {};
}
} // namespace

PropertiesBox::PropertiesBox (PresetHost* p) : processor (p)
{
    addChildComponent (loadButton);
    loadButton.onClick = [this] { if (onLoad) onLoad(); };
}

void PropertiesBox::setItem (const juce::ValueTree& newItem)
{
    item = newItem;
    // An entry known only by its "name" property counts just when its parent is a presets list, so
    // a pack's own name does not bring up the button.
    const bool loadable = item.isValid()
                          && (item.hasProperty (ID::preset_name) || item.hasProperty (ID::presetName) || item.hasProperty (ID::title)
                              || item.hasType (ID::preset)
                              // store answers arrive as plain objects: an entry of a pack's list is loadable too
                              || (item.getParent().hasType (ID::presets) && item.hasProperty (ID::name)));
    loadButton.setVisible (loadable);
    resized();
    repaint();
}

juce::String PropertiesBox::describe (const juce::ValueTree& item)
{
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    // Named as its row names it: a preset by the name it stores ("name", else "preset_name").
    auto text = firstPresent (item, { ID::title, ID::name, ID::preset_name, ID::presetName, ID::pack_name });
    auto pack = item[ID::pack].toString();
    // An entry sits two levels below its pack (pack > presets > entry), so the grandparent's name
    // is used when the entry has no pack property of its own.
    if (! item.hasProperty (ID::pack))
        if (const auto owner = item.getParent().getParent(); owner.isValid() && owner.hasProperty (ID::name))
            pack = owner[ID::name].toString();
    if (pack.isNotEmpty() && ! item.hasType (ID::pack))
        text << "     Pack: " << pack;
    if (const auto author = firstPresent (item, { ID::producer, ID::artist, ID::user }); author.isNotEmpty())
        text << "     By: " << author;
    return text;
}

void PropertiesBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto text = findColour (StyleSheet::textColourId);
    g.fillAll (findColour (StyleSheet::backgroundColourId).brighter (0.04f));
    g.setColour (text.withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    if (item.getNumProperties() == 0)
        return;
    g.setColour (text);
    g.setFont (kernedFont (12.0f));
    // With the button shown, the text ends 5 pixels short of it: at width 530 it runs from 15 to
    // 415 and the button starts at 420.
    g.drawText (describe (item), juce::Rectangle<int> (15, 0, getWidth() - (loadButton.isVisible() ? 130 : 30), getHeight()),
                juce::Justification::centredLeft, true);
}

void PropertiesBox::resized()
{
    loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10);
}

//==============================================================================
PresetBrowserLayout::PresetBrowserLayout (PresetHost* p, LibraryManager& library)
    : searchPage (p, library), details (p), processor (p)
{
    addAndMakeVisible (searchPage);
    addChildComponent (details);
    searchPage.onFocus = [this] (juce::ValueTree item) { showProperties (item); };
    searchPage.columns.onLoaded = [this] { setVisible (false); };
    details.onLoad = [this] { load(); };
    setSize (550, 600);
}

void PresetBrowserLayout::showProperties (const juce::ValueTree& item)
{
    if (item.isValid())
    {
        juce::ValueTree copy;
        {
            const juce::ScopedLock sl (SearchSession::searchResultsLock);
            copy = item;  // shares the entry, so its pack can still be found
        }
        details.setItem (copy);
    }
    // Visibility is set before resized(), which picks the layout from it.
    details.setVisible (item.isValid());
    resized();
}

void PresetBrowserLayout::load()
{
    if (processor == nullptr)
        return;
    const auto& item = details.item;
    auto& session = searchPage.session;
    if (session.query().kind == SearchKind::presets)
    {
        // The name the row shows and the preset stores: what a load asks for.
        auto name = item[ID::name].toString();
        // An empty name falls back to the other keys; if they give nothing either, no load is
        // asked for.
        if (name.isEmpty())
            name = firstPresent (item, { ID::preset_name, ID::presetName });
        if (name.isEmpty())
            return;
        processor->loadPreset (name, false);
        setVisible (false);
    }
    else if (session.query().kind == SearchKind::clips && (item.hasProperty (ID::download_link) || item.hasProperty (ID::preview_link)))
    {
        // An owned clip uses its download link, any other its preview link; a file not yet in the
        // cache is only requested, and the browser stays open.
        const juce::URL link ((bool) item[ID::owned] ? item[ID::download_link].toString() : item[ID::preview_link].toString());
        const auto file = API_Adaptor::getCacheFileForUrl (link, false);
        if (file.existsAsFile())
        {
            processor->loadAudioFile (file.getFullPathName());
            setVisible (false);
        }
        else
            processor->getApiAdaptor().downloadToCache (link);
    }
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void PresetBrowserLayout::resized()
{
    // At height 600 the page spans 10 to 550 and the strip 550 to 590; with the strip hidden the
    // page reaches 590.
    if (details.isVisible())
    {
        searchPage.setBounds (10, 10, getWidth() - 20, getHeight() - 60);
        details.setBounds (10, getHeight() - 50, getWidth() - 20, 40);
    }
    else
    {
        searchPage.setBounds (10, 10, getWidth() - 20, getHeight() - 20);
        details.setBounds (10, getHeight(), getWidth() - 20, 0);
    }
}
