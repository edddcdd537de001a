/*
 * Covers the display with a dark, click-catching layer that owns one component and shows it in the
 * centre. A click on the layer, or the content being hidden, deleted or moved to another parent,
 * ends in closeLater, which hides the screen at once and deletes it in a later message. The
 * destructor then hands any content still held to onClose and deletes it. A null content pointer
 * means that the screen no longer owns anything.
 */
#include "Screen.h"

#include "ui/SettingsWindow.h"

namespace
{
juce::Array<Screen*>& openScreens()
{
    static juce::Array<Screen*> screens;
    return screens;
}
} // namespace

Screen::Screen (juce::Component* contentToOwn, std::function<void (juce::Component*)> closeCallback)
    : content (contentToOwn), onClose (std::move (closeCallback))
{
    setName ("Screen");
    openScreens().add (this);
    jassert (content != nullptr);
    addAndMakeVisible (content);
    content->addComponentListener (this);
    // Content that arrives without a width gets a default size, as it could not be seen or centred
    // otherwise.
    if (content->getWidth() <= 0)
        content->setSize (300, 450);
    content->setRepaintsOnMouseActivity (true);

    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
    juce::Rectangle<int> area (0, 0, 1200, 800);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->totalArea;
    setBounds (area);
    setVisible (true);
    if (! keepOffDesktop && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
    toFront (false);
    content->toFront (true);
    content->setAlwaysOnTop (true);
    resized();
}

Screen::~Screen()
{
    openScreens().removeAllInstancesOf (this);
    if (content != nullptr)
    {
        // Unregistered first, so that hiding the content in onClose does not start another close.
        content->removeComponentListener (this);
        if (onClose)
            onClose (content);
        auto* owned = content;
        // Cleared before the delete, because deleting a child calls childrenChanged, which must
        // find nothing left to handle.
        content = nullptr;
        delete owned;
    }
}

void Screen::closeAll (const juce::var& owner)
{
    // Collected first, since each destructor removes its screen from the list being walked.
    juce::Array<Screen*> doomed;
    for (auto* screen : openScreens())
        if (owner.isVoid() || (screen->content != nullptr && SettingsWindow::belongsTo (*screen->content, owner)))
            doomed.add (screen);
    for (auto* screen : doomed)
        delete screen;
}

int Screen::getNumOpen() { return openScreens().size(); }

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        closeLater();
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content && ! c.isVisible())
        closeLater();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c != content)
        return;
    content = nullptr; // deleted elsewhere: never twice
    closeLater();
}

void Screen::childrenChanged()
{
    if (content != nullptr && content->getParentComponent() != this)
    {
        // Moved elsewhere (a window torn off onto the desktop): it lives on without us.
        content->removeComponentListener (this);
        content = nullptr;
        closeLater();
    }
}

void Screen::closeLater()
{
    // The notifying code (the content's own button, its hide call) is still running.
    if (closing)
        return;
    // Several notices can come from one close; the flag lets only the first post a deletion. If
    // closeAll deletes the screen before the message runs, the safe pointer is null and the delete
    // does nothing.
    closing = true;
    setVisible (false);
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Screen> (this)]
    {
        delete safe.getComponent();
    });
}
