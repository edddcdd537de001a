#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace testsupport
{
/** A sound card that exists on every machine: two stereo devices ("Desk A", the default, and
    "Desk B") at 44.1, 48 or 96 kHz with blocks of 128, 256 or 512 samples. Opening one only
    remembers what was asked; no thread calls the callback (a test plays blocks itself). Given
    to a device manager with addAudioDeviceType() before it is initialised, it is the only type
    the manager offers. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    explicit FakeAudioDevice (const juce::String& deviceName) : juce::AudioIODevice (deviceName, typeName) {}
    ~FakeAudioDevice() override { close(); }

    static constexpr const char* typeName = "Test devices";

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int block) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        activeInputs.setRange (2, activeInputs.getHighestBit() + 1, false);
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        sampleRate = getAvailableSampleRates().contains (rate) ? rate : 44100.0;
        bufferSize = getAvailableBufferSizes().contains (block) ? block : getDefaultBufferSize();
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || ! opened)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* previous = std::exchange (callback, nullptr))
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }

    /** Delivers blocks of silence to the device's callback, as a sound card's thread would
        (on the calling thread); nothing while the device is stopped. */
    void playBlocks (int count)
    {
        juce::AudioBuffer<float> input (2, bufferSize), output (2, bufferSize);
        input.clear();
        for (int block = 0; block < count && callback != nullptr; ++block)
        {
            output.clear();
            callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2,
                                                        bufferSize, {});
        }
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType() : juce::AudioIODeviceType (FakeAudioDevice::typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Desk A", "Desk B" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? getDeviceNames (false).indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return getDeviceNames (false).contains (name) ? new FakeAudioDevice (name) : nullptr;
    }
};
} // namespace testsupport
