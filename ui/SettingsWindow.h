#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** The frame of every secondary panel: a titled plate drawn over the editor, scaled (usually
    1.25), that the user can tear off onto the desktop (its "Desktop" button, or a press in the
    title bar). It tears itself off when the program loses the foreground. It owns its content
    and deletes itself when the content hides itself (after the hiding call has returned) or
    when its close button is pressed. Message thread only. */
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    /** Moves a window onto the desktop as an always-on-top temporary window (nothing when it
        already is there). */
    static void floatOnDesktop (juce::Component* window);
    /** Takes every floating window off the desktop (they stay alive). */
    static void removeFloatingWindows();
    /** Deletes the floating windows opened for that owner (see ownerProperty), or all of
        them for a void owner: the editor that opened them is going. */
    static void deleteFloatingWindows (const juce::var& owner = {});
    /** The component property that names the editor side a window belongs to. */
    static inline const juce::Identifier ownerProperty { "windowOwner" };
    static bool belongsTo (const juce::Component&, const juce::var& owner);
    static int getNumFloatingWindows();

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::String getTitle() const { return title; }
    float getScale() const noexcept { return scale; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    /** The title-bar depth within which a press tears the window off. */
    static constexpr int dragZone = 30;

private:
    void layout();
    void deleteLater();

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.0f;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
