/*
 * Shows the audio device selector for the shared device manager, with a strip below it that
 * paint() fills only while no device is open. The constructor builds the selector before setSize,
 * because that calls resized(), which uses it. resized() also chooses the label colours, and
 * colourChanged() hands them down to the nested controls.
 */
#include "AudioSettingsLayout.h"

#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

ZV_AudioDevSelector::ZV_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void ZV_AudioDevSelector::colourChanged()
{
    std::function<void (juce::Component&)> copyDown = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Explicit colours do not reach children by themselves. The copy comes first, as it
            // could otherwise replace the green thumb.
            copyAllExplicitColoursTo (*child);
            child->setColour (juce::Slider::thumbColourId, juce::Colours::green);
            copyDown (*child);
        }
    };
    copyDown (*this);
}

AudioSettingsLayout::AudioSettingsLayout() : shared (MySharedData::getInstance())
{
    deviceManager = shared->getAudioDeviceManager();
    selector = std::make_unique<ZV_AudioDevSelector> (*deviceManager);
    addAndMakeVisible (*selector);
    setOpaque (false);
    setRepaintsOnMouseActivity (true);
    setSize (400, 500);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::paint (juce::Graphics& g)
{
    if (deviceManager != nullptr && deviceManager->getCurrentAudioDevice() == nullptr)
    {
        g.setColour (StyleSheet::readableOn (findColour (StyleSheet::backgroundColourId), findColour (StyleSheet::textColourId)));
        g.setFont (13.0f);
        const auto why = shared->getAudioDeviceError();
        g.drawFittedText ("No audio device is open" + (why.isNotEmpty() ? ": " + why : juce::String()),
                          getLocalBounds().removeFromBottom (40).reduced (10, 0), juce::Justification::centred, 2);
    }
}

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Its labels sit on the window's background: dark in a light scheme where light text would fade.
    selector->setColour (juce::Label::textColourId, StyleSheet::readableOn (findColour (StyleSheet::backgroundColourId),
                                                                            findColour (StyleSheet::textColourId)));
    selector->sendLookAndFeelChange();
    // At 400 by 500 the selector is 380 by 440 and ends at y = 450, clear of the message strip
    // that paint() draws from y = 460.
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20 - 40);
}
