#include "BenchSupport.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/WaveGenMod.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

/*  Modulators at 96 kHz in 512-sample blocks, per sample: the LFO (a rendered sine table),
    the hosted envelope (level-triggered, mid-attack with curved stages) and the envelope as an
    engine uses it on a stereo buffer. Ratios are to std::sin per sample. */

namespace
{
/** The modulators hold the process-wide shared data, which reads and writes the data folders:
    they go to a temporary folder, set before the library's constants read the environment. */
struct DataFolderIsolation
{
    DataFolderIsolation()
    {
        root = std::filesystem::temp_directory_path() / ("shardloom-bench-" + std::to_string (::getpid()));
        for (auto [variable, sub] : { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "home/.config" },
                                      { "SHARDLOOM_USER_DATA", "userdata" }, { "SHARDLOOM_SHARED_DATA", "shareddata" } })
        {
            std::filesystem::create_directories (root / sub);
            ::setenv (variable, (root / sub).c_str(), 1);
        }
    }

    ~DataFolderIsolation()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::filesystem::path root;
};
__attribute__ ((init_priority (101))) DataFolderIsolation dataFolderIsolation;

std::shared_ptr<WavetableManager> renderedSineService()
{
    auto service = std::make_shared<WavetableManager>();
    service->requestTable (WaveGenerator::sine);
    while (service->renderNextRequest()) {}
    return service;
}

/** Runs one block of the body per iteration and reports the cost per sample. */
template <typename Body>
void runBlocks (benchmark::State& state, Body&& body)
{
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        body();
        benchmark::ClobberMemory();
    }
    bench::setFramesPerIteration (state, bench::blockSize);
}

void stdSinBenchmark (benchmark::State& state)
{
    std::vector<float> output ((size_t) bench::blockSize);
    double phase = 0.0;
    const double increment = juce::MathConstants<double>::twoPi / bench::sampleRate;
    runBlocks (state, [&]
    {
        for (auto& sample : output)
        {
            sample = 0.5f * (float) std::sin (phase);
            phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
        }
        benchmark::DoNotOptimize (output.data());
    });
}

void lfoBenchmark (benchmark::State& state)
{
    const auto shared = MySharedData::getInstance();
    shared->processingSampleRate = (float) bench::sampleRate;

    WaveGenMod lfo (renderedSineService());
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    lfo.addModState (modState);
    modState->numSamples = bench::blockSize;

    runBlocks (state, [&]
    {
        lfo.process (modState);
        benchmark::DoNotOptimize (modState->output.getRawDataPointer());
    });
}

ADSRMod& curvedEnvelope (ADSRMod& envelope)
{
    envelope.setSampleRate (bench::sampleRate);
    envelope.attackParam->setPlainValue (6000.0f);
    envelope.attackSlopeParam->setNormalisedValue (0.2f, false, 0.0);
    envelope.updateTimes();
    return envelope;
}

void envelopeBenchmark (benchmark::State& state)
{
    ADSRMod envelope;
    curvedEnvelope (envelope);
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    envelope.addModState (modState);
    modState->numSamples = bench::blockSize;
    modState->inputLevel = 1.0f;

    runBlocks (state, [&]
    {
        envelope.trigger (modState, true);  // stays in the curved attack
        envelope.process (modState);
        benchmark::DoNotOptimize (modState->output.getRawDataPointer());
    });
}

void envelopeOnBufferBenchmark (benchmark::State& state)
{
    ADSRMod envelope;
    curvedEnvelope (envelope);
    bench::StereoNoise noise;

    runBlocks (state, [&]
    {
        noise.refill();
        envelope.noteOn (true);
        envelope.applyToBuffer (noise.block());
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
    });
}

const bool registered = []
{
    bench::compareWithBaseline ("Modulator", "StdSin");
    benchmark::RegisterBenchmark ("Modulator/StdSin/block", stdSinBenchmark);
    benchmark::RegisterBenchmark ("Modulator/LFO/block", lfoBenchmark);
    benchmark::RegisterBenchmark ("Modulator/ADSR/block", envelopeBenchmark);
    benchmark::RegisterBenchmark ("Modulator/ADSR-applyToBuffer/block", envelopeOnBufferBenchmark);
    return true;
}();
} // namespace
