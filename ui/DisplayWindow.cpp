#include "DisplayWindow.h"

#include "framework/Notifications.h"
#include "ui/StyleSheet.h"

DisplayWindow::DisplayWindow (const juce::String& text) : message (text)
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setSize (15 * message.length() + 80, 60);
    setVisible (true);
    startTimer (50);
}

DisplayWindow::~DisplayWindow()
{
    animator.cancelAllAnimations (false);
}

void DisplayWindow::show (const juce::String& text)
{
    auto* window = new DisplayWindow (text);
    // Centred on the main display; the desktop peer is made at the first tick.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window->setCentrePosition (display->userArea.getCentre());
}

void DisplayWindow::installAsNotificationHandler()
{
    setNotificationHandler ([] (const juce::String& text) { show (text); });
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            delete this; // nowhere to show it
            return;
        }
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        const auto b = getBounds();
        animator.animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                           b.getWidth() / 2, b.getHeight() / 2 },
                                   0.0f, lifetimeMs, false, 0.1, 1.0);
        shownAt = juce::Time::getMillisecondCounter();
        return;
    }
    // By the clock, not by ticks: a late timer on a busy machine skips ahead.
    fade = juce::jlimit (0.0f, 1.0f, (float) (juce::Time::getMillisecondCounter() - shownAt) / (float) lifetimeMs);
    repaint();
    if (! animator.isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    // The plate's colours move towards the theme's background as the fade goes on, and the
    // hue turns back to the plain accent.
    const auto background = findColour (StyleSheet::backgroundColourId);
    const auto faded = [this, &background] (juce::Colour c) { return c.interpolatedWith (background, fade); };
    const float b = 0.2f * (1.0f - fade);
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId).withRotatedHue (b);
    juce::ColourGradient gradient (faded (accent.withMultipliedBrightness (0.8f)), w / 3.0f, h / 3.0f,
                                   faded (accent.withMultipliedBrightness (0.5f)), w, h, true);
    g.setGradientFill (gradient);
    g.fillAll();
    g.setColour (faded (findColour (StyleSheet::outlineColourId).withRotatedHue (b).withMultipliedBrightness (1.6f)));
    g.drawRect (getLocalBounds(), 1);
    // The text is picked to read on the plate as it first shows, then fades with it.
    const auto plateEnds = { accent.withMultipliedBrightness (0.8f), accent.withMultipliedBrightness (0.5f) };
    g.setColour (faded (StyleSheet::readableOn (plateEnds, findColour (StyleSheet::textColourId).withRotatedHue (b))));
    g.setFont (juce::Font (h / 2.0f, juce::Font::bold));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}
