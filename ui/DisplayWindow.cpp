#include "DisplayWindow.h"

#include "ui/StyleSheet.h"

namespace
{
/** The text's height for the notice's height, one line: half of it. */
constexpr float fontShare = 0.5f;
/** What each further line adds to the notice's height. */
constexpr int extraLineHeight = 34;
constexpr int margin = 10;

juce::Font noticeFont (float height) { return juce::Font (height, juce::Font::bold); }
} // namespace

DisplayWindow::DisplayWindow (const juce::String& text) : message (text)
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setSize (15 * message.length() + 80, lineHeight);
}

DisplayWindow::~DisplayWindow()
{
    animator.cancelAllAnimations (false);
}

int DisplayWindow::linesAt (int width) const
{
    const auto textWidth = noticeFont ((float) lineHeight * fontShare).getStringWidthFloat (message);
    return juce::jlimit (1, 4, (int) std::ceil (textWidth / (float) juce::jmax (1, width - 2 * margin)));
}

void DisplayWindow::showIn (juce::Component& parent)
{
    // As wide as the text asks, but never wider than the editor: a longer text takes more lines.
    const int width = juce::jmax (40, juce::jmin (getWidth(), parent.getWidth() - 2 * margin));
    lines = linesAt (width);
    setSize (width, lineHeight + (lines - 1) * extraLineHeight);
    parent.addAndMakeVisible (this);
    setCentrePosition (parent.getLocalBounds().getCentre());
    toFront (false);
    const auto b = getBounds();
    animator.animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                       b.getWidth() / 2, b.getHeight() / 2 },
                               1.0f, lifetimeMs, false, 0.1, 1.0);
    shownAt = juce::Time::getMillisecondCounter();
    startTimer (50);
}

void DisplayWindow::timerCallback()
{
    // By the clock, not by ticks: a late timer on a busy machine skips ahead.
    fade = juce::jlimit (0.0f, 1.0f, (float) (juce::Time::getMillisecondCounter() - shownAt) / (float) lifetimeMs);
    repaint();
    if (! animator.isAnimating (this))
    {
        stopTimer();
        finished = true;
        setVisible (false);
    }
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
    // The text is picked to read on the plate as it first shows, then fades with it. It keeps
    // its share of the plate as the plate shrinks: one line takes half of it.
    const auto plateEnds = { accent.withMultipliedBrightness (0.8f), accent.withMultipliedBrightness (0.5f) };
    g.setColour (faded (StyleSheet::readableOn (plateEnds, findColour (StyleSheet::textColourId).withRotatedHue (b))));
    const float startHeight = (float) (lineHeight + (lines - 1) * extraLineHeight);
    g.setFont (noticeFont (h * fontShare * (float) lineHeight / startHeight));
    g.drawFittedText (message, getLocalBounds().reduced (4), juce::Justification::centred, lines, 0.1f);
}
