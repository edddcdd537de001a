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

/** Asked between frames and bands (each well under a millisecond) and between reads of a file;
    once it says so the render ends there and returns false: the grid is then incomplete and
    must not be used. */
using ShouldStop = std::function<bool()>;

bool renderAlgorithmicTable (WavetableGrid& grid, int waveType, const ShouldStop& shouldStop = {});
bool renderTableFromFile (WavetableGrid& grid, const juce::String& path, const ShouldStop& shouldStop = {});
} // namespace WavetableRendering
