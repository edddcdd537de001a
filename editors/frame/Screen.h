#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** A dimming overlay over the main display that hosts one window (usually a SettingsWindow)
    on top of everything. Create it with new and forget it: it deletes itself when the user
    clicks beside the content, when the content hides itself or is deleted. Deletion always
    happens after the notifying call has returned, never inside it. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose = {});
    ~Screen() override;

    /** Deletes the open screens whose content belongs to that owner (all for a void owner,
        see SettingsWindow::ownerProperty): the editor that opened them is going. */
    static void closeAll (const juce::var& owner = {});
    static int getNumOpen();

    juce::Component* getContent() const noexcept { return content; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void childrenChanged() override;

    /** Set by tests that run without a display: the screen stays an ordinary component. */
    static inline bool keepOffDesktop = false;

private:
    void closeLater();

    juce::Component* content = nullptr; // owned
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
