#pragma once

#include "ui/ColorShiftingComponent.h"

#include <functional>

/** A combo box of the program's own drawing whose entries are icons with optional texts.
    Closed, it shows the selected entry's icon and text (the icon alone, stretched, when the
    box is 35 px wide or less or the entry has no text); a click opens a one-column menu of
    CustomMenuItem rows. Choosing an entry other than the selected one calls onSelectionChange
    and sends a change message; re-choosing the selected one or dismissing the menu does
    nothing. Selections are positions (0-based), not the stored ids. */
class ZV_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit ZV_IconComboBox (const juce::String& name = {});

    /** Appends an entry: a copy of the icon, its id (-1: its 1-based position) and text. */
    void addItem (const juce::Drawable& icon, int id, const juce::String& text = {});

    /** Removes every entry and the selection, without calling onSelectionChange. */
    void clear();

    /** Selects an entry; with dontSendNotification neither onSelectionChange nor a change
        message follows. */
    void setSelectedItem (int index, juce::NotificationType notification = juce::sendNotification);
    int getSelectedItem() const noexcept { return selected; }
    int getNumItems() const noexcept { return icons.size(); }
    int getItemId (int index) const { return ids[index]; }
    juce::String getItemText (int index) const { return texts[index]; }

    /** The menu the box opens (result i + 1 for entry i). */
    juce::PopupMenu createMenu() const;

    /** Applies a result of the menu: 0 (dismissed) and the current entry change nothing. */
    void handleMenuResult (int result);

    std::function<void (int)> onSelectionChange;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void choose (int index);

    int selected = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray texts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZV_IconComboBox)
};
