/*
 * Frames a scaled panel with a title bar and lets it move from its parent view to the desktop. The
 * button, a title-bar press and the timer all go through floatOnDesktop, which also records the
 * window in a static list that the other static functions work from. Sizes flow outwards: layout()
 * derives the frame from the content. Closing by the button or by hiding the content ends in
 * deleteLater, which posts the deletion.
 */
#include "SettingsWindow.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/TextPlate.h"

namespace
{
juce::Array<juce::Component::SafePointer<juce::Component>>& floatingWindows()
{
    // Safe pointers turn null when a window dies elsewhere, so readers of the list test each entry
    // before use.
    static juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    return windows;
}
} // namespace

SettingsWindow::SettingsWindow (const juce::String& titleText, juce::Component* contentToOwn, float baseScale)
    : title (titleText), content (contentToOwn),
      scale (baseScale * juce::Desktop::getInstance().getGlobalScaleFactor())
{
    jassert (content != nullptr);
    setName ("Settings Window");
    setOpaque (false);
    addAndMakeVisible (*content);
    content->addComponentListener (this);

    closeButton.onClick = [this] { deleteLater(); };
    addAndMakeVisible (closeButton);
    if (auto* style = StyleSheet::getDefault())
        desktopButton.setImages (&style->getIcon (StyleSheet::Icon::desktop));
    desktopButton.setTooltip ("Float this window on the desktop");
    desktopButton.onClick = [this] { floatOnDesktop (this); };
    addAndMakeVisible (desktopButton);

    juce::Desktop::getInstance().addFocusChangeListener (this);
    setVisible (true);
    startTimer (100);
    layout();
}

SettingsWindow::~SettingsWindow()
{
    floatingWindows().removeAllInstancesOf (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // Unhooked first, so that destroying the content cannot call back into a window that is itself
    // half destroyed.
    if (content != nullptr)
        content->removeComponentListener (this);
    content.reset();
}

void SettingsWindow::floatOnDesktop (juce::Component* window)
{
    if (window == nullptr || window->isOnDesktop())
        return;
    // Taken while the window still has its parent: its own bounds are relative to that parent and
    // would put it elsewhere on the screen.
    const auto screenBounds = window->getScreenBounds();
    if (auto* parent = window->getParentComponent())
        parent->removeChildComponent (window);
    window->setBounds (screenBounds);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    floatingWindows().add (window);
    window->setAlwaysOnTop (true);
    window->setVisible (true);
    // It is on the desktop now, so layout() hides the button that would send it there.
    if (auto* settings = dynamic_cast<SettingsWindow*> (window))
        settings->layout();
}

void SettingsWindow::removeFloatingWindows()
{
    for (auto& window : floatingWindows())
        if (window != nullptr)
            window->removeFromDesktop();
    floatingWindows().clear();
}

bool SettingsWindow::belongsTo (const juce::Component& c, const juce::var& owner)
{
    return owner.isVoid() || c.getProperties()[ownerProperty] == owner;
}

void SettingsWindow::deleteFloatingWindows (const juce::var& owner)
{
    // Gathered first, because each SettingsWindow takes itself off the list as it dies and would
    // shift the entries under a running loop.
    juce::Array<juce::Component*> doomed;
    for (auto& window : floatingWindows())
        if (window != nullptr && belongsTo (*window, owner))
            doomed.add (window.getComponent());
    for (auto* window : doomed)
        floatingWindows().removeAllInstancesOf (window);
    for (auto* window : doomed)
        delete window;
}

int SettingsWindow::getNumFloatingWindows()
{
    int count = 0;
    for (auto& window : floatingWindows())
        count += window != nullptr ? 1 : 0;
    return count;
}

void SettingsWindow::layout()
{
    if (content == nullptr)
        return;
    content->setTransform (juce::AffineTransform::scale (scale).translated (4.0f, 28.0f));
    // The extra 8 is 4 on either side; the extra 32 is 28 above the content and 4 below. Content
    // of 400 x 300 at scale 1.25 gives 508 x 407.
    const int w = juce::roundToInt ((float) content->getWidth() * scale) + 8;
    const int h = juce::roundToInt ((float) content->getHeight() * scale) + 32;
    // Only a real change resizes, which ends the recursion: the second pass finds the size already
    // right.
    if (getWidth() != w || getHeight() != h)
        setSize (w, h); // comes back here through resized()
    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (getWidth() - 44, 2, 20, 20);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::resized() { layout(); }

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child == content.get())
        layout();
}

void SettingsWindow::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto bounds = getLocalBounds().toFloat();
    paintBevelPlate (g, bounds, findColour (StyleSheet::backgroundColourId));
    // The title bar: the accent fading down over the background. The title and the close
    // button's "X" read on it from its top to its bottom; in mid-tone themes, where the accent
    // lies near mid-grey, its ends are taken a shade lighter or darker so that they can.
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto background = findColour (StyleSheet::backgroundColourId).withAlpha (1.0f);
    const auto text = findColour (StyleSheet::textColourId);
    const auto [barTop, barBottom] = gradientForText (background.overlaidWith (accent.withAlpha (0.6f)),
                                                      background.overlaidWith (accent.withAlpha (0.33f)), text);
    g.setGradientFill (juce::ColourGradient (barTop, 0.0f, 0.0f, barBottom, 0.0f, 24.0f, false));
    g.fillRoundedRectangle (0.0f, 0.0f, bounds.getWidth(), 24.0f, 4.0f);
    // panelPlateUnder finds this value when asked about the button. Children paint after their
    // parent, so it is up to date by then. An opaque ARGB value exceeds a signed 32-bit int, hence
    // the 64-bit one.
    closeButton.getProperties().set ("captionPlate", (juce::int64) barTop.interpolatedWith (barBottom, 0.5f).getARGB());
    g.setColour (StyleSheet::readableOn ({ barTop, barBottom }, text));
    g.setFont (15.0f);
    g.drawText (title, juce::Rectangle<int> (50, 0, getWidth() - 100, 24), juce::Justification::centred, true);
    g.setColour (accent);
    g.drawRect (getLocalBounds(), 1);
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    // Presses at y 0 to 29 count, slightly more than the 24 pixels painted as the bar.
    if (e.eventComponent != this || e.y >= dragZone)
        return;
    floatOnDesktop (this);
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop() && e.eventComponent == this)
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content.get() && ! c.isVisible())
        deleteLater();
}

void SettingsWindow::deleteLater()
{
    // Never inside the content's (or the button's) own callback: that code still runs.
    if (deleting)
        return;
    deleting = true;
    setVisible (false);
    // The window may be gone before the message arrives, for instance through
    // deleteFloatingWindows; the safe pointer is null then, and deleting null does nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
    {
        delete safe.getComponent();
    });
}

void SettingsWindow::timerCallback()
{
    // Waits while the program is in front and some component has the focus. The first tick that
    // finds otherwise floats a window that has a parent, then stops the timer, which this class
    // does not start again.
    if (juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr)
        return;
    if (! isOnDesktop() && getParentComponent() != nullptr)
        floatOnDesktop (this);
    stopTimer();
}
