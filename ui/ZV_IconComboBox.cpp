/*
 * Keeps icons, ids and texts in three parallel lists, where one index names one entry, and draws
 * the entry at `selected`. A click builds a menu from these lists; its result arrives later in
 * handleMenuResult, which turns it into an index for choose(). Only choose() notifies, so clear()
 * and a silent setSelectedItem write `selected` themselves.
 */
#include "ZV_IconComboBox.h"

#include "ui/CustomMenuItem.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
// A DrawablePath is copied with its own fill. Any other drawable is reduced to its outline and
// filled white, so its colours are not kept.
std::unique_ptr<juce::DrawablePath> copyAsPath (const juce::Drawable& icon)
{
    if (auto* path = dynamic_cast<const juce::DrawablePath*> (&icon))
        return std::unique_ptr<juce::DrawablePath> (static_cast<juce::DrawablePath*> (path->createCopy().release()));

    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getOutlineAsPath());
    copy->setFill (juce::Colours::white);
    return copy;
}
} // namespace

ZV_IconComboBox::ZV_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ZV_IconComboBox::addItem (const juce::Drawable& icon, int id, const juce::String& text)
{
    icons.add (copyAsPath (icon).release());
    // The icon is already in the list, so the size is the new entry's 1-based position: the first
    // entry gets id 1.
    ids.add (id == -1 ? icons.size() : id);
    texts.add (text);
}

// `selected` is set before the callback, so a listener that calls getSelectedItem() gets the new
// index.
void ZV_IconComboBox::choose (int index)
{
    selected = index;
    if (onSelectionChange != nullptr)
        onSelectionChange (index);
    sendChangeMessage();
    repaint();
}

void ZV_IconComboBox::clear()
{
    icons.clear();
    ids.clear();
    texts.clear();
    // A new box starts at 0 and so shows its first entry; after clear() nothing is selected until
    // something is chosen.
    selected = -1;
    repaint();
}

void ZV_IconComboBox::setSelectedItem (int index, juce::NotificationType notification)
{
    if (index == selected)
        return;
    if (notification == juce::dontSendNotification)
    {
        selected = index;
        repaint();
        return;
    }
    choose (index);
}

juce::PopupMenu ZV_IconComboBox::createMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], texts[i], i == selected),
                            nullptr, "title");
    return menu;
}

// With entry 2 selected, result 3 is that same entry and is ignored, while result 1 chooses entry
// 0. The upper limit matters because entries can be removed while the menu is open.
void ZV_IconComboBox::handleMenuResult (int result)
{
    if (result == 0 || result == selected + 1 || ! juce::isPositiveAndNotGreaterThan (result, icons.size()))
        return;
    choose (result - 1);
}

void ZV_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    juce::Component::SafePointer<ZV_IconComboBox> safeThis (this);
    createMenu().showMenuAsync (juce::PopupMenu::Options()
                                    .withTargetComponent (this)
                                    .withMinimumWidth (getWidth())
                                    .withMaximumNumColumns (1)
                                    .withStandardItemHeight (juce::jlimit (20, 30, getHeight())),
                                [safeThis] (int result)
                                {
                                    // The menu returns at once and answers later, when the box may
                                    // already be deleted.
                                    if (safeThis != nullptr)
                                        safeThis->handleMenuResult (result);
                                });
}

void ZV_IconComboBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    paintComboBackground (g, *this);
    if (icons.isEmpty() || w <= 9 || h <= 5 || ! juce::isPositiveAndBelow (selected, icons.size()))
        return;

    // A box 24 px high gets a 16 px icon square with a 4 px margin, and its text starts at x = 24.
    const float s = (float) juce::jmax (0, h - 8);
    auto& icon = *icons[selected];
    const auto& text = texts[selected];
    if (text.isNotEmpty() && w > 35)
    {
        if (icon.getPath().getBounds().getWidth() > 0.0f)
            icon.drawWithin (g, { 4.0f, 4.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (kernedFont (12.0f, 0.075f));
        g.drawText (text, juce::Rectangle<int> (h, 0, w - h, h), juce::Justification::centredLeft, true);
    }
    else
    {
        icon.drawWithin (g, { 4.0f, 4.0f, (float) juce::jmax (0, w - 8), s },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}
