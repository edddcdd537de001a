#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

/** One rendered set of wavetables: numOctaves bands by numFrames morph frames by frameSize
    samples. Band 0 holds the fullest spectrum, band o keeps harmonics up to 1024 / 2^o.
    Always held by std::shared_ptr; a set is never written again once it is marked ready. */
struct WavetableGrid
{
    static constexpr int numOctaves = 11;

    std::vector<float> data;  // (octave * numFrames + frame) * frameSize + sample
    int frameSize = 2048;
    int numFrames = 256;
    bool ready = false;

    /** Stores both sizes and replaces the data with numOctaves x numFrames x frameSize zeros. */
    void setSize (int newFrameSize, int newNumFrames)
    {
        frameSize = newFrameSize;
        numFrames = newNumFrames;
        data.assign ((size_t) numOctaves * (size_t) numFrames * (size_t) frameSize, 0.0f);
    }

    bool hasSamples() const noexcept { return ready && frameSize > 0 && numFrames > 0 && ! data.empty(); }

    float* getRow (int octave, int frame) noexcept
    {
        return data.data() + ((size_t) octave * (size_t) numFrames + (size_t) frame) * (size_t) frameSize;
    }

    const float* getRow (int octave, int frame) const noexcept
    {
        return data.data() + ((size_t) octave * (size_t) numFrames + (size_t) frame) * (size_t) frameSize;
    }
};

/** One render request: an algorithmic wave type or an audio file, stored under its name. */
struct WavetableRequest
{
    juce::String name;       // "ALG_" + index for algorithmic sets
    int isAlgorithmic = 1;   // 1: wave type `index`; 0: the audio file at filePath
    int index = 0;           // 0 sine, 1 falling saw, 2 rising saw, 3 triangle, 4 square, 5 noise
    juce::String filePath;
};
