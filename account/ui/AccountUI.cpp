/*
 * Shows one of three pages in a viewport beside a strip of clickable rows. A click stores the row
 * in the selector and sends a change message; the callback runs resized(), which swaps the chosen
 * page in and places it. The profile page reports its changes through the same callback. The pages
 * belong to the sections array and the viewport only borrows them.
 */
#include "account/ui/AccountUI.h"

#include "account/ui/NewsList.h"
#include "account/ui/UpdatePanel.h"
#include "account/ui/UserProfileLayout.h"
#include "framework/PresetHost.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"
#include "ui/TextPlate.h"

AccountUI::AccountUI (PresetHost* p)
    : plugin (p)
{
    addAndMakeVisible (selector);

    auto* profile = new UserProfileLayout (plugin != nullptr ? plugin->getName() : juce::String());
    profile->addChangeListener (this);
    // The order of these adds must match rowNames, as the selected row is used as the index; the
    // destructor also expects the profile at index 0.
    sections.add (profile);
    sections.add (new NewsList());
    sections.add (new UpdatePanel (shared->getUserData()));

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false);
    selector.addChangeListener (this);
    // Comes last because it triggers resized(), which needs the sections in place.
    setSize (naturalWidth, naturalHeight);
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (sections[0]))
        profile->removeChangeListener (this);
    // Lets go of the page without deleting it, since sections will.
    viewport.setViewedComponent (nullptr, false);
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::paint (juce::Graphics& g)
{
    // Runs before the fill so that the background is painted in the current colours.
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void AccountUI::resized()
{
    // At the natural 640 x 422 the strip is 200 x 352 and the view 380 x 372.
    selector.setBounds (20, 50, 200, getHeight() - 70);
    viewport.setBounds (250, 40, getWidth() - 260, getHeight() - 50);

    const int width = viewport.getWidth();
    const int height = viewport.getHeight();
    for (int i = 0; i < sections.size(); ++i)
    {
        auto* section = sections[i];
        const bool selected = i == selector.selectedSection;
        if (selected)
        {
            if (viewport.getViewedComponent() != section)
                viewport.setViewedComponent (section, false);
            // A page without a size yet fills the view. One that has a size keeps its height, and
            // is narrowed only when too wide; a smaller one is centred, so 300 wide in a 380 view
            // sits at x = 40.
            if (section->getWidth() == 0 || section->getHeight() == 0)
                section->setBounds (0, 0, width, height);
            else if (section->getWidth() > width)
                section->setBounds (0, 0, width, section->getHeight()); // no sideways scrolling: never cut off
            else
                section->setTopLeftPosition (section->getWidth() < width ? (width - section->getWidth()) / 2 : 0,
                                             section->getHeight() < height ? (height - section->getHeight()) / 2 : 0);
        }
        section->setVisible (selected);
    }
}

//==============================================================================
int AccountUI::SectionSelector::rowAt (int y) const
{
    const int rowHeight = getHeight() / 3;
    // A strip under three pixels high gives a row height of 0, which would be divided by below.
    if (rowHeight <= 0)
        return -1;
    // With a height of 352 the rows are 117 high, so y = 351 gives 3 and is held to 2.
    return juce::jlimit (0, 2, y / rowHeight); // the strip's last pixels belong to the last row
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (juce::roundToInt (e.position.y));
    if (row < 0)
        return;
    // Stored before the message goes out, because the listener reads it to pick the page.
    selectedSection = row;
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    // The same division as in rowAt(), so the painted rows and the clickable ones agree.
    const int rowHeight = getHeight() / 3;
    const auto background = findColour (StyleSheet::backgroundColourId);
    const auto selectedPlate = findColour (StyleSheet::accentColourId).withAlpha (0.5f);
    g.setFont (17.0f);
    for (int i = 0; i < 3; ++i)
    {
        const int top = i * rowHeight;
        const bool selected = i == selectedSection;
        // Each name reads on its row; a row near mid-grey gets a plate of its own, a shade
        // lighter or darker, where no text colour would.
        const auto text = findColour (selected ? StyleSheet::complementColourId : StyleSheet::textColourId);
        // The half-transparent accent is blended first, so the text is judged against the colour
        // that really shows behind it.
        const auto beneath = selected ? background.overlaidWith (selectedPlate) : background;
        const auto plate = plateForText (beneath, text);
        // Compared with the opaque form, so a difference in alpha alone does not count as a new
        // plate.
        if (plate != beneath.withAlpha (1.0f))
        {
            g.setColour (plate);
            g.fillRect (4, top, getWidth(), rowHeight);
        }
        else if (selected)
        {
            g.setColour (selectedPlate);
            g.fillRect (4, top, getWidth(), rowHeight);
        }
        if (selected)
        {
            g.setColour (findColour (StyleSheet::complementColourId));
            // The line is 10 thick and centred on x = 4, so it reaches to x = 9, clear of the text
            // at 24.
            g.drawLine (4.0f, (float) top, 4.0f, (float) (top + rowHeight), 10.0f);
        }
        // The selected name in the marker's colour where that reads on the row's plate.
        g.setColour (StyleSheet::readableOn (plate, text));
        g.drawText (rowNames[i], 24, top, getWidth(), rowHeight, juce::Justification::centredLeft, true);
    }
}
