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
                                   0.0f, 2000, false, 0.1, 1.0);
        return;
    }
    fade += 1.0f;
    repaint();
    if (! animator.isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const float a = juce::jmax (0.0f, 1.0f - fade / 15.0f);
    const float b = 0.2f * a;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId).withRotatedHue (b);
    juce::ColourGradient gradient (accent.withMultipliedBrightness (0.8f * a), w / 3.0f, h / 3.0f,
                                   accent.withMultipliedBrightness (0.5f * a), w, h, true);
    g.setGradientFill (gradient);
    g.fillAll();
    g.setColour (findColour (StyleSheet::outlineColourId).withRotatedHue (b).withMultipliedBrightness (1.6f * a));
    g.drawRect (getLocalBounds(), 1);
    // The plate darkens to black as the notice goes: its text reads on it all along.
    g.setColour (StyleSheet::readableOn ({ gradient.getColourAtPosition (0.0), gradient.getColourAtPosition (1.0) },
                                         findColour (StyleSheet::textColourId).withRotatedHue (b)));
    g.setFont (juce::Font (h / 2.0f, juce::Font::bold));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}
