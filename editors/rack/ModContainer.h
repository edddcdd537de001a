#pragma once

#include "editors/rack/ModRow.h"
#include "ui/StyleSheet.h"
#include "ui/GlobalMouseWhileShowing.h"
#include "ui/SyncRepaintComponent.h"

/** One slot of the rack: the modulator's name, its recent output while closed, its editor while
    open, and on hover the buttons "IO" (enable), "clearButton" (clear, then remove), "link"
    (link mode for this modulator), "showLinks" (the link viewer) and "pin" (keep open).

    While it shows, the slot listens to every mouse event of the program: for its hover buttons,
    and so that in link mode a click on any knob links the knob's parameter to the slot's
    modulator. */
class ModRow::ModContainer : public SyncRepaintComponent,
                             public juce::ChangeListener
{
public:
    explicit ModContainer (AutoMod::Ptr mod);
    ~ModContainer() override;

    void setModulator (AutoMod::Ptr mod);
    AutoMod* getModulator() const noexcept { return modulator.get(); }
    void setModColour (juce::Colour);
    void updateButtons();
    bool isPinned() const { return pin.getToggleState(); }
    /** Open: its modulator is the one being linked, or it is pinned. */
    bool isOpen() const;
    /** True when the modulator is enabled and of a kind (not an empty slot). */
    bool isActive() const;
    juce::Component* getEditor() const noexcept { return editor.get(); }
    juce::DrawableButton& getButton (const juce::String& name);

    /** The icon colours of a modulator colour on the plate of a slot of `accent`: off, and on. */
    static std::pair<juce::Colour, juce::Colour> iconColours (juce::Colour modulatorColour, juce::Colour accent);
    /** The colour of a slot's plate at its top, from its look's accent. */
    static juce::Colour plateOf (juce::Colour accent, bool linking, bool active);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override { updateButtons(); }
    void mouseEnter (const juce::MouseEvent&) override { updateButtons(); }
    void mouseExit (const juce::MouseEvent&) override { updateButtons(); }
    void focusLost (FocusChangeType) override { resized(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void setUpIcons();
    void setIcon (juce::DrawableButton&, StyleSheet::Icon, float thickness);
    void clearClicked();
    void linkClicked();
    void pinClicked();
    void showLinksClicked();
    bool isLinkingModulator() const;
    bool mouseIsOverSlot() const;
    juce::Array<juce::DrawableButton*> allButtons();

    AutoMod::Ptr modulator;
    juce::DrawableButton io { "IO", juce::DrawableButton::ImageFitted };
    juce::DrawableButton clear { "clearButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton link { "link", juce::DrawableButton::ImageFitted };
    juce::DrawableButton showLinks { "showLinks", juce::DrawableButton::ImageFitted };
    juce::DrawableButton pin { "pin", juce::DrawableButton::ImageFitted };
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<StyleSheet> look;
    std::unique_ptr<juce::Component> editor;
    GlobalMouseWhileShowing everyMouseEvent { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
};
