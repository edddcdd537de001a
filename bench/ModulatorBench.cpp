/*
 * Times each modulator by building it once, setting its parameters and then running its block
 * routine repeatedly inside a timed loop. Modulators with a hosted state are given a ModState,
 * which carries the block length and input level in and the output out; the buffer envelope and
 * the audio follower work from a noise block instead. Setup stays outside the timed body, while
 * noise refills and envelope triggers are part of it. Registration happens during static
 * initialisation, after the data folders have been redirected, and the sample rate reaches several
 * modulators through a process-wide shared object.
 */
#include "BenchSupport.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

/*  Modulators at 96 kHz in 512-sample blocks, per sample: the LFO (a rendered sine table),
    the hosted envelope (level-triggered, mid-attack with curved stages), the envelope as an
    engine uses it on a stereo buffer, the envelope follower, the step sequencer and the drawn
    curve running free, the meta knob, and the audio follower (log mode, skew, smoothing, one
    audio-rate target). Ratios are to std::sin per sample. */

namespace
{
/** The modulators hold the process-wide shared data, which reads and writes the data folders:
    they go to a temporary folder, set before the library's constants read the environment. */
struct DataFolderIsolation
{
    DataFolderIsolation()
    {
        // The process id in the name keeps two runs at the same time out of each other's folders.
        root = std::filesystem::temp_directory_path() / ("shardloom-bench-" + std::to_string (::getpid()));
        for (auto [variable, sub] : { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "home/.config" },
                                      { "SHARDLOOM_USER_DATA", "userdata" }, { "SHARDLOOM_SHARED_DATA", "shareddata" } })
        {
            // Creates missing parents too, so the nested config folder needs no order of its own;
            // the final 1 in setenv replaces a value the user already has.
            std::filesystem::create_directories (root / sub);
            ::setenv (variable, (root / sub).c_str(), 1);
        }
    }

    ~DataFolderIsolation()
    {
        // Passing an error code picks the overload that reports a failed removal instead of
        // throwing out of a destructor; the result is dropped and leftovers stay in the temporary
        // folder.
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::filesystem::path root;
};
// 101 is the earliest priority open to user code, so this is built before ordinary static objects
// and, as destruction runs in reverse, removes the folder after them.
__attribute__ ((init_priority (101))) DataFolderIsolation dataFolderIsolation;

// Renders on the calling thread until no request is left, so the table work is finished before any
// timing starts.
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
    // Holds for the whole timed run and restores the thread's floating-point mode on return.
    const juce::ScopedNoDenormals noDenormals;
    bench::timeBlocks (state, body);
}

void stdSinBenchmark (benchmark::State& state)
{
    std::vector<float> output ((size_t) bench::blockSize);
    double phase = 0.0;
    // One full turn per second of audio: at 96 kHz a 512-sample block advances the phase by
    // 512/96000 of a turn. The phase lives outside the body, so it carries on from block to block.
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
    // Set before the LFO is built and its state added, since the value is shared by the process
    // and not passed to process.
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

// Shared by both envelope benchmarks. The times are updated last, once the sample rate and attack
// settings are in place.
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
        // The envelope is applied in place, so without a refill each pass would work on the
        // previous pass's output.
        noise.refill();
        envelope.noteOn (true);
        envelope.applyToBuffer (noise.block());
        benchmark::DoNotOptimize (noise.block().getReadPointer (0));
    });
}

/** Runs a hosted kind's process on its own state, one block per iteration. */
void hostedKindBenchmark (benchmark::State& state, AutoMod& modulator, float inputLevel)
{
    // Callers set up their modulator first; the rate, the state and its block length are then
    // settled before the first process call.
    MySharedData::getInstance()->processingSampleRate = (float) bench::sampleRate;
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    modulator.addModState (modState);
    modState->numSamples = bench::blockSize;

    runBlocks (state, [&]
    {
        // Written before every block, so each pass starts from the same level whatever the last
        // one left there.
        modState->inputLevel = inputLevel;
        modulator.process (modState);
        benchmark::DoNotOptimize (modState->output.getRawDataPointer());
    });
}

void envelopeFollowerBenchmark (benchmark::State& state)
{
    EnvFollMod follower;
    follower.attackParam->setPlainValue (40.0f);
    hostedKindBenchmark (state, follower, 0.3f);
}

void sequencerBenchmark (benchmark::State& state)
{
    SeqMod sequencer;
    // Positions run from 0 to 0.9375 in sixteenths and values span both signs: step 5 sets about
    // -0.96 at 0.3125.
    for (int step = 0; step < 16; ++step)
        sequencer.setValueAt (step / 16.0f, std::sin ((float) step));
    hostedKindBenchmark (state, sequencer, 0.0f);
}

void curveBenchmark (benchmark::State& state)
{
    CurveMod curve;
    {
        // Sixteen bent segments, so each sample searches a realistic drawing.
        const juce::ScopedLock sl (curve.curve.points.getLock());
        curve.curve.points.clear();
        // Seventeen points bound sixteen segments, with x ending exactly at 1 and y kept within 0
        // to 1: i = 4 gives x 0.25 and y about 0.12.
        for (int i = 0; i <= 16; ++i)
        {
            auto* point = curve.curve.points.add (new CurvePoint());
            point->x = i / 16.0f;
            point->y = 0.5f + 0.5f * std::sin ((float) i);
            point->curve_y = 0.8f;
        }
        // Rebuilt after the last point is in and still under the lock, which the closing brace
        // releases before timing begins.
        curve.curve.rebuildPath (0.0f, 1.0f);
    }
    hostedKindBenchmark (state, curve, 0.0f);
}

void metaBenchmark (benchmark::State& state)
{
    MetaMod meta;
    meta.metaParam->setPlainValue (35.0f);
    hostedKindBenchmark (state, meta, 0.0f);
}

void audioFollowerBenchmark (benchmark::State& state)
{
    AudioMod follower;
    follower.logModeParam->setPlainValue (1.0f);
    follower.skewParam->setPlainValue (40.0f);
    follower.timeParam->setPlainValue (2.0f);
    MidiParam target ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    target.getValueObject()->enableAudioRate();
    follower.addLink (&target, 0.5f);
    bench::StereoNoise noise;

    runBlocks (state, [&]
    {
        noise.refill();
        // Readies the target's buffer for this block's length before the follower runs; the result
        // is read from the target, not from a ModState.
        target.getValueObject()->prepareAudioRateBuffer (bench::blockSize);
        follower.processAudio (noise.block(), bench::sampleRate, 120.0);
        benchmark::DoNotOptimize (target.getValueObject()->audioRateBuffer.get());
    });
}

// The returned value only serves to run this lambda during static initialisation. The group and
// baseline names match the first two parts of the registered names.
const bool registered = []
{
    bench::compareWithBaseline ("Modulator", "StdSin");
    benchmark::RegisterBenchmark ("Modulator/StdSin/block", stdSinBenchmark);
    benchmark::RegisterBenchmark ("Modulator/LFO/block", lfoBenchmark);
    benchmark::RegisterBenchmark ("Modulator/ADSR/block", envelopeBenchmark);
    benchmark::RegisterBenchmark ("Modulator/ADSR-applyToBuffer/block", envelopeOnBufferBenchmark);
    benchmark::RegisterBenchmark ("Modulator/EnvelopeFollower/block", envelopeFollowerBenchmark);
    benchmark::RegisterBenchmark ("Modulator/Sequencer/block", sequencerBenchmark);
    benchmark::RegisterBenchmark ("Modulator/Curve/block", curveBenchmark);
    benchmark::RegisterBenchmark ("Modulator/Meta/block", metaBenchmark);
    benchmark::RegisterBenchmark ("Modulator/AudioFollower/block", audioFollowerBenchmark);
    return true;
}();
} // namespace
