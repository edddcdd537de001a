#pragma once

#include "modulation/dsp/WavetableGrid.h"

#include <functional>

/*  The renderers behind the wavetable service: the one-frame sine, the algorithmic morph sets
    and the sets read from audio files. Plain functions of a grid, so they run wherever they
    are called (the service's render thread, a test, the benchmark), never on the audio thread. */
namespace WavetableRendering
{
constexpr int frameSize = 2048;
constexpr int numMorphFrames = 65;
constexpr int maxFileFrames = 256;
constexpr int numAlgorithmicTypes = 6;  // sine, falling saw, rising saw, triangle, square, noise

void fillWithSine (WavetableGrid& grid);
void renderAlgorithmicTable (WavetableGrid& grid, int waveType, const std::function<bool()>& shouldStop = {});
void renderTableFromFile (WavetableGrid& grid, const juce::String& path);
} // namespace WavetableRendering
