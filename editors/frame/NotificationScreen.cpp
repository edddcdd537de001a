#include "NotificationScreen.h"

#include "framework/InternalPlugin.h"
#include "framework/Notifications.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

NotificationScreen::NotificationScreen (InternalPlugin* p) : processor (p)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
}

bool NotificationScreen::isDownloading() const
{
    return processor != nullptr && processor->getApiAdaptor().isDownloading ({});
}

juce::String NotificationScreen::getMessage() const
{
    if (processor == nullptr || isDownloading())
        return {};
    const auto dotText = juce::String::repeatedString (".", dots + 1);
    if (processor->isUploading())
        return dotText + " Uploading " + dotText;
    if (processor->isLoading())
        return {};
    if (processor->isSaving())
        return dotText + " Saving " + dotText;
    auto status = processor->getStatusText();
    if (status.isEmpty())
        status = problems[0];
    if (status.isNotEmpty())
        return dotText + " " + status + " " + dotText;
    return {};
}

void NotificationScreen::resized()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void NotificationScreen::refresh()
{
    if (processor == nullptr)
        return;

    problems.addArray (takeReportedProblems());
    if (! problems.isEmpty() && ++problemAge > problemTicks)
    {
        problems.remove (0);
        problemAge = 0;
    }

    if (isDownloading() || processor->isLoading())
        setVisible (true);
    else
    {
        const bool hasText = processor->getStatusText().isNotEmpty() || ! problems.isEmpty()
                             || processor->isUploading() || processor->isSaving();
        setVisible (hasText);
        if (! hasText)
            return;
    }
    if (isVisible())
        toFront (false);
    repaint();
    dots = (dots + 1) % 4;
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor == nullptr || isDownloading())
        return;
    updateShiftedColours();
    const auto message = getMessage();
    if (message.isEmpty())
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha (0.5f));
    const float progress = juce::jlimit (0.0f, 100.0f, processor->getProgress());
    const bool hasProblem = processor->getStatusText().isEmpty() && ! problems.isEmpty();
    const float b = hasProblem ? juce::jmin (420.0f, w - 20.0f) : juce::jmin (210.0f, w / 2.0f);
    const juce::Rectangle<float> box ((w - b) / 2.0f, (h - juce::jmin (90.0f, h / 2.0f)) / 2.0f, b, juce::jmin (90.0f, h / 2.0f));
    paintBevelPlate (g, box, findColour (StyleSheet::panelColourId));

    const auto text = StyleSheet::readableOn (findColour (StyleSheet::panelColourId), findColour (StyleSheet::textColourId));
    g.setColour (text);
    g.setFont (kernedFont (14.0f));
    const float textY = h / 2.0f - 10.0f - (progress != 0.0f ? 15.0f : 0.0f);
    g.drawFittedText (message, juce::Rectangle<float> (box.getX() + 6.0f, textY - (hasProblem ? 10.0f : 0.0f), b - 12.0f, hasProblem ? 40.0f : 20.0f).toNearestInt(),
                      juce::Justification::centred, hasProblem ? 2 : 1, 0.8f);
    if (progress != 0.0f)
    {
        g.setColour (text.interpolatedWith (findColour (StyleSheet::complementColourId), progress / 100.0f));
        g.drawRect (juce::Rectangle<float> (box.getX() + 10.0f, h / 2.0f + 13.0f, b - 20.0f, 20.0f), 2.0f);
        g.fillRect (juce::Rectangle<float> (box.getX() + 14.0f, h / 2.0f + 17.0f, progress / 100.0f * (b - 28.0f), 12.0f));
    }
}
