/*
 * Checks what an icon box reports when its selection changes, how the rows of its menu look and
 * measure, and how a parameter-bound box behaves once its parameter is deleted. The fixture's
 * tests open no menu: they pass results straight to handleMenuResult, or build the menu and read
 * its rows. A selection is reported in two ways, through a callback that gets the index and
 * through a change message that arrives later, so the message loop must run before changes are
 * counted.
 */
#include "ui/CustomMenuItem.h"
#include "ui/ZV_ComboBox.h"
#include "ui/ZV_IconComboBox.h"
#include "framework/MidiParam.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Counts deliveries, not sends: a ChangeBroadcaster merges changes sent before the message loop
// runs into one callback.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

struct IconComboFixture : ::testing::Test
{
    IconComboFixture()
    {
        for (auto icon : { StyleSheet::Icon::lowPass, StyleSheet::Icon::highPass, StyleSheet::Icon::bandPass })
            box.addItem (style.getIcon (icon), -1, "Shape " + juce::String ((int) icon));
        // Set after the items are added, so chosen records only selections made later.
        box.onSelectionChange = [this] (int index) { chosen.add (index); };
        box.addChangeListener (&changes);
    }
    // Members are destroyed in reverse order, changes before box, so without this the box would
    // still hold a pointer to a dead listener.
    ~IconComboFixture() override { box.removeChangeListener (&changes); }

    StyleSheet style;
    ZV_IconComboBox box { "shape" };
    ChangeCounter changes;
    juce::Array<int> chosen;
};
} // namespace

TEST_F (IconComboFixture, ReChoosingOrDismissingSendsNoChange)
{
    EXPECT_EQ (box.getItemId (2), 3); // -1 stands for the 1-based position
    box.handleMenuResult (0);        // dismissed
    box.handleMenuResult (1);        // the entry already selected
    box.handleMenuResult (99);       // not an entry
    // Change messages are asynchronous; without pumping, the count would be 0 even if one had been
    // sent.
    testsupport::pumpMessages (20);
    EXPECT_EQ (box.getSelectedItem(), 0);
    EXPECT_TRUE (chosen.isEmpty());
    EXPECT_EQ (changes.count, 0);

    // Menu results count from 1 and selections from 0, so result 3 selects item 2 and the callback
    // gets 2.
    box.handleMenuResult (3);
    testsupport::pumpMessages (20);
    EXPECT_EQ (box.getSelectedItem(), 2);
    EXPECT_EQ (chosen, juce::Array<int> ({ 2 }));
    EXPECT_EQ (changes.count, 1);

    box.setSelectedItem (2);
    testsupport::pumpMessages (20);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (IconComboFixture, TheMenuTicksTheSelectionAndNumbersByPosition)
{
    box.setSelectedItem (1);
    const auto menu = box.createMenu();
    juce::Array<int> ids;
    juce::Array<bool> ticks;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        ids.add (item.itemID);
        auto* row = dynamic_cast<CustomMenuItem*> (item.customComponent.get());
        // ASSERT rather than EXPECT, because the next line dereferences row.
        ASSERT_NE (row, nullptr);
        ticks.add (row->ticked);
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3 }));
    EXPECT_EQ (ticks, juce::Array<bool> ({ false, true, false }));
}

TEST_F (IconComboFixture, ANarrowBoxShowsOnlyTheStretchedIcon)
{
    // Has the same icon but no text, so equal pictures at 30 wide mean that box left its text out;
    // at 120 wide the text makes them differ.
    ZV_IconComboBox bare;
    bare.addItem (style.getIcon (StyleSheet::Icon::lowPass), -1);
    for (auto* b : { &box, &bare })
    {
        b->setLookAndFeel (&style);
        b->setSize (30, 24);
    }
    EXPECT_TRUE (uitest::sameImages (uitest::render (box), uitest::render (bare)));
    box.setSize (120, 24);
    bare.setSize (120, 24);
    EXPECT_FALSE (uitest::sameImages (uitest::render (box), uitest::render (bare)));
    for (auto* b : { &box, &bare })
        b->setLookAndFeel (nullptr);
}

TEST (CustomMenuItem, ATickedHighlightedRowCarriesBothTints)
{
    StyleSheet style;
    // With no icon and no text, the centre pixel shows only the tints.
    juce::DrawablePath noIcon;
    CustomMenuItem row (noIcon, {}, true);
    row.setLookAndFeel (&style);
    row.setSize (100, 25);

    const auto centre = [&row] (bool highlighted)
    {
        // A fresh transparent image for each call, so tints don't build up from one reading to the
        // next.
        juce::Image image (juce::Image::ARGB, 100, 25, true);
        juce::Graphics g (image);
        row.paintRow (g, highlighted);
        return image.getPixelAt (50, 12);
    };
    const auto tickedOnly = centre (false);
    const auto both = centre (true);
    // Two layers at 0.5 cover 1 - 0.5 * 0.5 = 0.75, against 0.5 for one.
    EXPECT_GT (both.getAlpha(), tickedOnly.getAlpha()); // two layers of alpha 0.5
    row.ticked = false;
    const auto highlightedOnly = centre (true);
    EXPECT_NE (highlightedOnly, both);
    EXPECT_NE (highlightedOnly, tickedOnly);
    row.setLookAndFeel (nullptr);

    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (100, 25));
}

TEST (CustomMenuItem, ARowIsWideEnoughForItsIconAndItsWholeText)
{
    // A menu is as wide as its widest row wants: a long name beside an icon is not cut short.
    StyleSheet style;
    for (const juce::String text : { "Manage Plugins", "Audio & Midi", "Colors", "Download All Pack Presets" })
    {
        CustomMenuItem row (style.getIcon (StyleSheet::Icon::folder), text, false);
        row.setLookAndFeel (&style);
        int w = 0, h = 0;
        row.getIdealSize (w, h);
        EXPECT_EQ (h, CustomMenuItem::rowHeight);
        // For example, a row 100 wide and 25 high leaves 100 - 25 - 4 = 71 pixels, 4 of them spare
        // beyond the text.
        EXPECT_GE (w, CustomMenuItem::minimumWidth);
        // What paintRow leaves for the text beside the icon holds the text whole.
        EXPECT_GE ((float) (w - h - 4), kernedFont (12.0f, 0.075f).getStringWidthFloat (text) + 4.0f) << text;
        row.setLookAndFeel (nullptr);
    }
}

TEST (ZV_ComboBox, KeepsWorkingWhenItsParameterGoes)
{
    // Held by pointer so that it can be deleted while the box lives.
    auto param = std::make_unique<MidiParam> ("Mode", juce::NormalisableRange<float> (0.0f, 2.0f, 1.0f));
    ZV_ComboBox box ("Mode", param.get());
    EXPECT_EQ (box.getName(), "ZV combobox");
    EXPECT_EQ (box.nameLabel.getText(), "Mode");
    EXPECT_FALSE (box.nameLabel.isVisible());
    EXPECT_EQ (box.getParam(), param.get());

    param->setPlainValue (1.0f);
    // Lets messages posted by the new value arrive while the parameter still exists.
    testsupport::pumpMessages (10);
    param.reset();
    // The box must drop its pointer by itself; from here on it is used as a plain combo box.
    EXPECT_EQ (box.getParam(), nullptr);

    box.addItem ("One", 1);
    box.addItem ("Two", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (box.getSelectedId(), 2);

    box.setColour (juce::Label::textColourId, juce::Colours::red);
    // findColour doesn't look at parents by default, so the box must have passed the colour on to
    // its label.
    EXPECT_EQ (box.nameLabel.findColour (juce::Label::textColourId), juce::Colours::red);
}
