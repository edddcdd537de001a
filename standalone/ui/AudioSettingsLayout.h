#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <memory>

class MySharedData;

/** The standalone program's device selector: audio device, channels as stereo pairs, MIDI
    inputs and output, in the product's colours. */
class ZV_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit ZV_AudioDevSelector (juce::AudioDeviceManager& manager);
    void colourChanged() override;
};

/** The "Audio & Midi" window's content: the device selector on the shared device manager.
    Without a device manager it says so. */
class AudioSettingsLayout : public juce::Component
{
public:
    AudioSettingsLayout();
    ~AudioSettingsLayout() override;

    ZV_AudioDevSelector* getSelector() const noexcept { return selector.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::shared_ptr<MySharedData> shared;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::unique_ptr<ZV_AudioDevSelector> selector;
};
