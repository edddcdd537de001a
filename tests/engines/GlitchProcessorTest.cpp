#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/PluginFactory.h"
#include "modulation/CurveMod.h"
#include "AllocationCounter.h"
#include "HostTransport.h"
#include "LargestState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int measure = 96000;          // 120 bpm, 4/4 at 48 kHz

/** What a host hears of its processor's parameters: (index, value) per edit, and how often it
    was asked to read every value again (a display update with parameter information changed,
    which the VST3 wrapper turns into restartComponent with the values changed). */
struct ParameterReports : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.add ({ index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        rereads += details.parameterInfoChanged ? 1 : 0;
    }
    juce::Array<std::pair<int, float>> changes;
    std::atomic<int> rereads { 0 };
};

/** Pumps until a master has taken the user's settings, which it loads once after it is made. */
bool settingsTaken (GlitchProcessor& glitch)
{
    return testsupport::pumpUntil ([&] { return ! glitch.isLoading() && glitch.getSettingsTree().hasProperty ("pluginName"); });
}

/** A glitch processor whose bypass and enable switch a host listens to. */
struct SwitchesHeardByAHost
{
    SwitchesHeardByAHost()
    {
        glitch.addListener (&told);
        testsupport::pumpMessages (50);
    }
    ~SwitchesHeardByAHost() { glitch.removeListener (&told); }

    GlitchProcessor glitch;
    juce::AudioProcessorParameter* bypass = glitch.getBypassParameter();
    juce::AudioProcessorParameter* enable = glitch.getParameters()[GlitchProcessor::enabledIndex];
    ParameterReports told;
};

/** A glitch processor on the shared transport, which the test moves (120 bpm, 4/4, playing).
    The engine's own behaviour is tested without a processor (tests/engines/dsp/GlitchDspTest). */
struct GlitchFixture
{
    GlitchFixture()
    {
        auto& position = shared->playHead.position;
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (true);
        shared->playHead.publish();
        shared->processingSampleRate = (float) rate;
        glitch.prepareToPlay (rate, blockSize);
        // One play per glitch, so a glitch ends before its step comes round again.
        set (GlitchProcessor::repeatsIndex, 1.0f);
    }

    ~GlitchFixture()
    {
        auto& position = shared->playHead.position;
        position.setBpm (120.0);
        position.setIsPlaying (true);
        position.setPpqPosition (0.0);
        position.setPpqPositionOfLastBarStart (0.0);
        shared->playHead.publish();
        shared->processingSampleRate = 0.0f;
    }

    void set (int index, float plain) { glitch.params[index]->setPlainValue (plain); }
    void everyStep (float chance)
    {
        for (int i = 0; i < 16; ++i)
            glitch.getChanceSequence().probabilities.set (i, chance);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    GlitchProcessor glitch;
    double hostSamples = 0.0;
};
} // namespace

TEST (GlitchProcessor, ItHandsTheEngineItsParametersAndTheSharedTransport)
{
    // A new instance plays with the engine's defaults.
    {
        GlitchProcessor fresh;
        const auto settings = fresh.currentSettings();
        const GlitchSettings defaults;
        EXPECT_EQ (settings.length, defaults.length);
        EXPECT_EQ (settings.repeats, defaults.repeats);
        EXPECT_FLOAT_EQ (settings.decay, defaults.decay);
        EXPECT_EQ (settings.reverseChance, defaults.reverseChance);
        EXPECT_EQ (settings.pitchChance, defaults.pitchChance);
        EXPECT_EQ (settings.pitchShift, defaults.pitchShift);
        EXPECT_FLOAT_EQ (settings.pitchRamp, defaults.pitchRamp);
    }

    // Plain values in their units, the chances and the ramp as fractions.
    GlitchFixture f;
    f.set (GlitchProcessor::lengthIndex, 0.25f);
    f.set (GlitchProcessor::repeatsIndex, 5.0f);
    f.set (GlitchProcessor::decayIndex, 1.5f);
    f.set (GlitchProcessor::reverseChanceIndex, 30.0f);
    f.set (GlitchProcessor::pitchChanceIndex, 60.0f);
    f.set (GlitchProcessor::pitchShiftIndex, -7.0f);
    f.set (GlitchProcessor::pitchRampIndex, 80.0f);
    const auto settings = f.glitch.currentSettings();
    EXPECT_FLOAT_EQ (settings.length, 0.25f);
    EXPECT_FLOAT_EQ (settings.repeats, 5.0f);
    EXPECT_FLOAT_EQ (settings.decay, 1.5f);
    EXPECT_FLOAT_EQ (settings.reverseChance, 0.3f);
    EXPECT_FLOAT_EQ (settings.pitchChance, 0.6f);
    EXPECT_FLOAT_EQ (settings.pitchShift, -7.0f);
    EXPECT_FLOAT_EQ (settings.pitchRamp, 0.8f);

    // The block's transport (without a host of its own, the shared one), at the engine's
    // (oversampled) rate and in the host's bars, as a block takes it.
    juce::AudioBuffer<float> quiet (2, 16);
    juce::MidiBuffer midi;
    const auto transportOfABlock = [&]
    {
        quiet.clear();
        f.shared->playHead.publish(); // as the transport's writer does after each change
        f.glitch.processBlock (quiet, midi);
        return f.glitch.currentTransport();
    };
    auto& position = f.shared->playHead.position;
    position.setBpm (97.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    position.setIsPlaying (false);
    position.setPpqPosition (13.5);
    position.setPpqPositionOfLastBarStart (10.5);
    position.setTimeInSamples (123456);
    f.shared->processingSampleRate = 96000.0f;
    auto transport = transportOfABlock();
    EXPECT_FALSE (transport.playing);
    EXPECT_EQ (transport.bpm, 97.0);
    EXPECT_EQ (transport.ppqPosition, std::optional<double> (13.5));
    EXPECT_EQ (transport.ppqOfLastBarStart, 10.5);
    EXPECT_EQ (transport.timeInSamples, std::optional<juce::int64> (123456));
    EXPECT_DOUBLE_EQ (transport.measureLength, 60.0 / 97.0 * 3.5 * 96000.0);
    EXPECT_EQ (transport.sampleRate, 96000.0f);
    EXPECT_EQ (transport.hostSampleRate, (float) rate);

    // What the host leaves out stays out, or takes the defaults.
    position.setPpqPosition (juce::nullopt);
    position.setTimeInSamples (juce::nullopt);
    position.setBpm (juce::nullopt);
    transport = transportOfABlock();
    EXPECT_FALSE (transport.ppqPosition.has_value());
    EXPECT_FALSE (transport.timeInSamples.has_value());
    EXPECT_EQ (transport.bpm, 120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setTimeInSamples (0);
    f.shared->playHead.publish();
}

TEST (GlitchProcessor, TwentySixParametersInOrderWithTheBuiltInLfo)
{
    GlitchProcessor glitch;
    const juce::StringArray expected { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "Pan",
        "Reverse Chance", "Pitch Chance", "Pitch Shift", "Pitch Ramp", "Filter intPlugEnabled", "Filter Mix",
        "Filter Freq", "Filter Res", "Filter Drive", "Filter Slope", "Filter Mode", "Filter LFO Freq",
        "Filter LFO Amp", "Filter LFO Warp", "Filter LFO Phase", "ADSR Attack", "ADSR Decay", "ADSR Sustain",
        "ADSR Release" };
    ASSERT_EQ (glitch.params.size(), 26);
    ASSERT_EQ (glitch.getParameters().size(), 27); // and the host's bypass after them
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (glitch.getParameters()[i]->getName (100), expected[i]) << i;
    EXPECT_EQ (glitch.getParameters()[26], glitch.getBypassParameter());

    auto lfo = glitch.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_EQ (lfo->getType(), AutoMod::lfoType);
    ASSERT_EQ (lfo->getLinks().size(), 1);
    EXPECT_EQ (lfo->getLinks()[0].target.get(), glitch.getFilterProcessor().params[SiltvaneProcessor::freqIndex]);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 1.0f);

    // 18 to 21 move with the built-in LFO, not with the filter's own LFO.
    const char* controls[] = { "Freq", "Amp", "Skew", "Phase" };
    for (int i = 0; i < 4; ++i)
    {
        auto* wrapper = glitch.params[GlitchProcessor::filterLfoFreqIndex + i];
        MidiParam* control = nullptr;
        for (auto* p : lfo->params)
            if (p->getName (0) == controls[i])
                control = p;
        ASSERT_NE (control, nullptr) << controls[i];
        EXPECT_EQ (wrapper->getValueObject(), control->getValueObject()) << controls[i];
        EXPECT_NE (wrapper->getValueObject(),
                   glitch.getFilterProcessor().params[SiltvaneProcessor::lfoFreqIndex + i]->getValueObject());
    }

    EXPECT_EQ (glitch.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (glitch.getName(), "Shardloom");
    EXPECT_EQ (glitch.getProcessorKind(), InternalPlugin::glitchKind);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (glitch.getChanceSequence().probabilities[i], 0.0f);
}

TEST (GlitchProcessor, ItsOwnFilterLfoLeavesTheLinkCountsToTheUser)
{
    GlitchProcessor glitch;
    auto* freq = glitch.getParam (GlitchProcessor::filterFirstIndex + 2);
    ASSERT_EQ (freq->getName (100), "Filter Freq");
    EXPECT_EQ (freq->getValueObject()->linkCount, 0);

    // A user's LFO on the same parameter counts, and leaves the count when it is removed.
    auto lfo = glitch.addModulator (AutoMod::lfoType);
    lfo->addLink (freq, 0.3f);
    EXPECT_EQ (freq->getValueObject()->linkCount, 1);
    glitch.removeModulator (glitch.indexOfModulator (lfo));
    EXPECT_EQ (freq->getValueObject()->linkCount, 0);
}

TEST (GlitchProcessor, ChancesAndTheFilterNodeRoundTripThroughTheState)
{
    GlitchProcessor source;
    for (int i = 0; i < 16; ++i)
        source.getChanceSequence().probabilities.set (i, (float) i / 15.0f * 0.9f + 0.01f);
    source.getFilterProcessor().setTopology (Topology::oberheim);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    GlitchProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! target.isLoading() && ! target.getFilterProcessor().isLoading(); }));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (target.getChanceSequence().probabilities[i], source.getChanceSequence().probabilities[i]) << i;
    EXPECT_EQ (target.getFilterProcessor().getEngine().getEffectiveTopologyIndex(), Topology::oberheim);
    EXPECT_EQ (target.getFilterProcessor().getEngine().getFilterMode(), FilterMode::bandPass);
}

/** The most the product writes (the benchmark's largest real state): every slot a state keeps
    (128) filled, in turn with each kind, curves and sequences at their most points and steps,
    every slot and four macro knobs linked to every parameter. Its host state is read back whole. */
TEST (GlitchProcessor, ItsLargestStateRestores)
{
    GlitchProcessor source;
    testsupport::fillWithTheLargestState (source);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    GlitchProcessor target;
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk()) << blob.getSize() << " bytes";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! target.isLoading() && ! target.getFilterProcessor().isLoading(); }));

    ASSERT_EQ (target.getNumModulators(), 128);
    for (int i = 0; i < 128; ++i) // slot 0 is the built-in LFO, which keeps its kind
    {
        auto modulator = target.getModulator (i);
        EXPECT_EQ (modulator->getType(), source.getModulator (i)->getType()) << i;
        EXPECT_EQ (modulator->getLinks().size(), source.getModulator (i)->getLinks().size()) << i;
        if (auto* curve = dynamic_cast<CurveMod*> (modulator.get()))
            EXPECT_EQ (curve->curve.points.size(), Curve::maxPoints) << i;
    }
    EXPECT_EQ (target.getModulator (1)->getType(), (int) AutoMod::sequencerType);
    EXPECT_EQ (target.getNumModulators (ModulatorHost::ListKind::meta), source.getNumModulators (ModulatorHost::ListKind::meta));
}

TEST (GlitchProcessor, TheWholeProductAllocatesNothingOnTheAudioThread)
{
    // The product as a host drives it: changing block sizes, automation of every parameter,
    // MIDI-learnt controllers, SysEx of many lengths, notes, a tempo change, a state load while
    // playing and modulation on. Counted: new, malloc, calloc, realloc and free.
    GlitchFixture f; // the shared transport runs at 120 bpm
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (rate, blockSize); // 2x oversampled
    f.everyStep (1.0f);
    for (int i = 0; i < 16; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);
    product.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (50.0f);
    product.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (50.0f);
    product.params[GlitchProcessor::decayIndex]->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), {}));
    product.params[GlitchProcessor::wetIndex]->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));
    if (auto lfo = product.addModulator (AutoMod::lfoType))
        lfo->addLink (product.params[GlitchProcessor::panIndex], 0.5f);
    juce::MemoryBlock state;
    product.getStateInformation (state);
    testsupport::pumpMessages (50);

    std::atomic<bool> loadNow { false };
    std::size_t allocations = 1;
    float peak = 0.0f;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> storage (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (32768); // the host's buffer holds what the host sends
        std::vector<juce::uint8> sysex (20000, 0x10);
        sysex.front() = 0xf0;
        const int sizes[] = { 512, 256, 480, 128, 37, 512 };
        auto& position = f.shared->playHead.position;
        double phase = 0.0, ppq = 0.0;
        const auto& parameters = product.getParameters();

        testsupport::ScopedAllocationCounter counter;
        for (int b = 0; b < 900; ++b)
        {
            const int n = sizes[b % 6];
            const int channels = b >= 800 ? 1 : 2; // then a mono layout
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, n);
            for (int i = 0; i < n; ++i, phase += 0.13)
                for (int c = 0; c < channels; ++c)
                    block.setSample (c, i, 0.3f * (float) std::sin (phase));

            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + b % 2, b % 128), 0);
            const int sysexLength = b % 50 == 0 ? 20000 : 2 + (b * 37) % 599;
            sysex[(size_t) sysexLength - 1] = 0xf7;
            midi.addEvent (sysex.data(), sysexLength, 1);
            sysex[(size_t) sysexLength - 1] = 0x10;
            midi.addEvent (b % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)
                                      : juce::MidiMessage::noteOff (1, 60), 2);

            // Host automation: one parameter a block, round them all.
            auto* automated = parameters[b % parameters.size()];
            if (automated != product.getBypassParameter() && b % parameters.size() != GlitchProcessor::enabledIndex)
                automated->setValue (0.5f + 0.4f * (float) std::sin (b * 0.1));

            position.setBpm (b < 450 ? 120.0 : 93.0);
            position.setPpqPosition (ppq);
            ppq += n / rate * (b < 450 ? 2.0 : 93.0 / 60.0);
            f.shared->playHead.publish();
            if (b == 300)
                loadNow = true; // the message thread restores a state meanwhile

            product.processBlock (block, midi);
            peak = juce::jmax (peak, block.getMagnitude (0, n));
        }
        allocations = counter.count();
    });
    while (! loadNow.load())
        std::this_thread::yield();
    product.setStateInformation (state.getData(), (int) state.getSize());
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.3f); // glitches were added to the dry signal
    testsupport::pumpUntil ([&] { return ! product.isLoading(); });
}

TEST (AllocationCounter, CountsTheCAllocatorsToo)
{
    testsupport::ScopedAllocationCounter counter;
    void* volatile memory = std::malloc (16); // volatile: the compiler may not pair them away
    memory = std::realloc (memory, 4096);
    std::free (memory);
    void* volatile zeroed = std::calloc (4, 4);
    std::free (zeroed);
    EXPECT_EQ (counter.count(), 5u);
}

TEST (GlitchProcessor, EveryHostParameterReadsBackRightAfterARestore)
{
    juce::Random random (42);
    GlitchProcessor source;
    source.setAsMasterProcessor (true);
    std::vector<float> values;
    for (auto* parameter : source.getParameters())
    {
        parameter->setValueNotifyingHost (random.nextFloat());
        values.push_back (parameter->getValue()); // as the parameter quantises it
    }
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    GlitchProcessor target;
    target.setAsMasterProcessor (true);
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto parameters = target.getParameters();
    ASSERT_EQ ((size_t) parameters.size(), values.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_NEAR (parameters[i]->getValue(), values[(size_t) i], 1.0e-4f) << parameters[i]->getName (100).toStdString();
    testsupport::pumpUntil ([&] { return ! target.isLoading(); });
    // Both leave the switch in the user's settings, where the next instance takes it from.
    source.getBypassParameter()->setValue (0.0f);
    target.getBypassParameter()->setValue (0.0f);
}

TEST (GlitchProcessor, TheHostsProgramIsNamedAfterThePreset)
{
    GlitchProcessor glitch;
    EXPECT_EQ (glitch.getNumPrograms(), 1);
    EXPECT_EQ (glitch.getProgramName (0), "Default");
    glitch.getPresetMeta().setProperty ("name", "Broken Tape", nullptr);
    EXPECT_EQ (glitch.getProgramName (0), "Broken Tape");
}

TEST (GlitchProcessor, TheFilterSwitchAndMixAct)
{
    // The inner filter mixes like a master: switched off, or at Mix 0, it passes its input.
    struct Case { float enabled, mix; bool passes; const char* what; };
    for (const auto& c : { Case { 1.0f, 100.0f, false, "on, fully wet" }, Case { 0.0f, 100.0f, true, "switched off" },
                           Case { 1.0f, 0.0f, true, "Mix 0" } })
    {
        GlitchFixture f;
        auto& filter = f.glitch.getFilterProcessor();
        f.glitch.params[GlitchProcessor::filterFirstIndex]->setPlainValue (c.enabled);
        f.glitch.params[GlitchProcessor::filterFirstIndex + 1]->setPlainValue (c.mix);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        float worst = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            juce::AudioBuffer<float> input (block);
            filter.processBlock (block, midi);
            if (b > 20)
                for (int i = 0; i < blockSize; ++i)
                    worst = std::max (worst, std::abs (block.getSample (0, i) - input.getSample (0, i)));
        }
        if (c.passes)
            EXPECT_LT (worst, 1.0e-3f) << c.what;
        else
            EXPECT_GT (worst, 0.1f) << c.what; // the band-pass changes noise a lot
    }
}

TEST (GlitchProcessor, ModulationAtNoDepthGivesTheParameterBack)
{
    GlitchFixture f; // the transport and the sample rate
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (rate, blockSize);
    auto* freq = product.getFilterProcessor().params[SiltvaneProcessor::freqIndex];
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            product.processBlock (block, midi);
        }
    };
    product.params[GlitchProcessor::filterLfoFreqIndex + 1]->setValue (1.0f); // the LFO's "Amp"
    run (100);
    const float own = freq->convertFrom0to1 (freq->getValue()); // the knob's own value
    EXPECT_NE (freq->getValueObject()->getValue(), own); // modulated

    product.params[GlitchProcessor::filterLfoFreqIndex + 1]->setValue (0.0f);
    run (10);
    EXPECT_FLOAT_EQ (freq->getValueObject()->getValue(), own);
}

TEST (GlitchProcessor, AnOfflineRenderWaitsForAStateLoadInsteadOfRenderingDry)
{
    GlitchFixture f;
    GlitchProcessor source;
    for (int i = 0; i < 16; ++i)
        source.getChanceSequence().probabilities.set (i, 1.0f);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setNonRealtime (true);
    product.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
        product.processBlock (block, midi);

    product.setStateInformation (blob.getData(), (int) blob.getSize());
    int blocksWhileLoading = 0;
    for (int b = 0; b < 200 && product.isLoading(); ++b, ++blocksWhileLoading)
        product.processBlock (block, midi);
    EXPECT_FALSE (product.isLoading());
    // No more than the 50 ms fade (2400 samples, 5 blocks) and the block that waited.
    EXPECT_LE (blocksWhileLoading, 6);
    EXPECT_EQ (product.getChanceSequence().probabilities[7], 1.0f);
}

TEST (GlitchProcessor, AHostsPrepareRightAfterARestoreWaitsForTheStateInsteadOfRunningBesideIt)
{
    // A project opening: the host restores, then prepares at once. The worker applying the
    // state rewrites the engines prepareToPlay sets up, so prepare follows it; with no audio
    // running, the worker need not wait for the fade, and so neither does the host.
    GlitchFixture f;
    GlitchProcessor source;
    for (int i = 0; i < 16; ++i)
        source.getChanceSequence().probabilities.set (i, 1.0f);
    source.getFilterProcessor().setTopology (Topology::oberheim);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (rate, blockSize);
    product.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    product.prepareToPlay (2.0 * rate, blockSize / 2);
    const auto preparing = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (product.getChanceSequence().probabilities[7], 1.0f); // applied before the prepare
    // Prepare waits for the state's application, which the worker does at once rather than
    // after the 500 ms a playing host's fade may take. That difference is a time, which a busy
    // machine stretches past it, so it is printed (a figure near 500 ms on an idle machine
    // means the worker waited for a fade no audio will run); the bound only guards a hang.
    EXPECT_LT (preparing, testsupport::hangGuardMs);
    std::printf ("a prepare right after a restore took %.1f ms (a fade may take 500 ms)\n", preparing);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! product.isLoading() && ! product.getFilterProcessor().isLoading(); }));
    EXPECT_EQ (product.getFilterProcessor().getEngine().getEffectiveTopologyIndex(), Topology::oberheim);
}

namespace
{
/** A real-time render from the song's start (120 bpm, 4/4) with the state restored as the
    transport starts: the load runs beside the first `loadBlocks` blocks (its worker held that
    long, as on a busy machine), and is done before the next. Noise in, the same every time;
    the left channel out. */
std::vector<float> renderWhileTheStateLoads (const juce::MemoryBlock& state, int loadBlocks, int totalBlocks, int blocksBefore = 0)
{
    testsupport::HostTransport host;
    host.start (120.0, true);
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setPlayHead (&host);
    // The settings of a new instance load first, a moment after it is made.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! product.isLoading() && product.getSettingsTree().getNumProperties() > 0; }));
    product.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (54);
    std::vector<float> output;
    const auto playBlock = [&]
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * noise.nextFloat() - 0.25f);
        product.processBlock (buffer, midi);
        host.advance (blockSize, rate);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    };
    for (int b = 0; b < blocksBefore; ++b)
        playBlock();
    {
        const juce::ScopedLock workerHeld (product.getStateLock());
        product.setStateInformation (state.getData(), (int) state.getSize());
        for (int b = 0; b < loadBlocks; ++b)
            playBlock();
        EXPECT_TRUE (product.isLoading());
    }
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! product.isLoading(); }));
    while ((int) output.size() < totalBlocks * blockSize)
        playBlock();
    product.setPlayHead (nullptr);
    return output;
}
} // namespace

TEST (GlitchProcessor, TwoRealTimeRendersMatchFromTheFadeInHoweverLongTheLoadTook)
{
    // In real time the state loads beside the blocks; the engine is held back (its output faded
    // to the dry signal) until the load is done, and fades in over 50 ms after it. A glitch
    // replays the measure before its step: what the ring holds of the time the load ran must be
    // the input then, not a gap as long as the load, or every glitch of the next measures
    // replays another stretch. Every step's chance 1, the built-in LFO as a new instance has it
    // (free-running). Each pair of loads ends within one step: from the song's start, and in
    // the middle of the song, where the engine first fades out (5 blocks) and then waits.
    GlitchProcessor source;
    for (int i = 0; i < 16; ++i)
        source.getChanceSequence().probabilities.set (i, 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    constexpr int totalBlocks = 3 * measure / blockSize;
    constexpr int fadeIn = (int) (0.05 * rate);
    // The oversampling filters still hold the last of the fade for a few milliseconds.
    constexpr int filterMemory = (int) (0.005 * rate);
    struct Case { int quickLoad, slowLoad, blocksBefore; };
    for (const auto& c : { Case { 1, 4, 0 }, Case { 2, 9, 0 }, Case { 7, 10, 395 } })
    {
        const auto quick = renderWhileTheStateLoads (state, c.quickLoad, c.blocksBefore + totalBlocks, c.blocksBefore);
        const auto slow = renderWhileTheStateLoads (state, c.slowLoad, c.blocksBefore + totalBlocks, c.blocksBefore);
        ASSERT_EQ (quick.size(), slow.size());
        const size_t fadedIn = (size_t) ((c.blocksBefore + c.slowLoad) * blockSize + fadeIn);
        long lastDifference = -1;
        float largest = 0.0f;
        for (size_t i = fadedIn; i < quick.size(); ++i)
        {
            largest = std::max (largest, std::abs (quick[i] - slow[i]));
            if (quick[i] != slow[i])
                lastDifference = (long) i;
        }
        const auto loads = "loads of " + std::to_string (c.quickLoad) + " and " + std::to_string (c.slowLoad) + " blocks";
        EXPECT_LT (largest, 1.0e-5f) << loads; // -100 dB
        EXPECT_LT (lastDifference, (long) (fadedIn + filterMemory)) << loads;
    }
}

TEST (GlitchProcessor, TheBypassAndTheEnableSwitchHaveTheHostReadEachOtherAgain)
{
    SwitchesHeardByAHost host;
    auto* bypass = host.bypass;
    auto* enable = host.enable;
    auto& told = host.told;

    // Host writes, as a host's audio thread makes them: the side not written moves, and the
    // host is asked to read the values again, never told it as an edit.
    struct Case { juce::AudioProcessorParameter* written; float value; juce::AudioProcessorParameter* other; float otherReads; };
    const Case cases[] = { { bypass, 1.0f, enable, 0.0f }, { bypass, 0.0f, enable, 1.0f },
                           { enable, 0.0f, bypass, 1.0f }, { enable, 1.0f, bypass, 0.0f } };
    for (const auto& c : cases)
    {
        told.changes.clear();
        told.rereads = 0;
        std::thread audio ([&] { c.written->setValue (c.value); });
        audio.join();
        EXPECT_FLOAT_EQ (c.other->getValue(), c.otherReads);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return told.rereads > 0; }))
            << c.written->getName (20) << " " << c.value;
        testsupport::pumpMessages (50);
        EXPECT_TRUE (told.changes.isEmpty()) << c.written->getName (20) << " " << c.value;
    }
}

TEST (GlitchProcessor, BuiltOnTheHostsThreadItReportsNothingBeforeItIsBuilt)
{
    // A host builds the plug-in on its own thread while the plug-in's message thread delivers
    // what waits for it; building writes each parameter's host index, which a report reads.
    // Under ThreadSanitizer a report that ran before the processor was built shows as a race.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<GlitchProcessor> built;
        std::atomic<bool> done { false };
        std::thread hostThread ([&]
        {
            built = std::make_unique<GlitchProcessor>();
            done = true;
        });
        while (! done.load())
            DeferredNotifier::deliverAllPending();
        hostThread.join();

        ParameterReports told;
        built->addListener (&told);
        built->getBypassParameter()->setValue (1.0f);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return told.rereads > 0; }));
        EXPECT_TRUE (told.changes.isEmpty());
        built->removeListener (&told);
        testsupport::pumpMessages (20);
        built.reset();
    }
}

TEST (GlitchProcessor, AHostsBypassWriteRightAfterARestoreIsTakenAndNeverToldBack)
{
    // The host reads the restored position back from the restore; a write of its own after it
    // is taken as it comes, whatever was told before, and the host only reads the values again.
    SwitchesHeardByAHost host;
    auto& glitch = host.glitch;
    auto* bypass = host.bypass;
    auto* enable = host.enable;
    auto& told = host.told;
    juce::MemoryBlock switchedOn;
    glitch.getStateInformation (switchedOn);
    const auto hostRereads = [&] { return testsupport::pumpUntil ([&] { return told.rereads > 0; }); };

    enable->setValue (0.0f);
    ASSERT_TRUE (hostRereads());
    told.rereads = 0;
    glitch.setStateInformation (switchedOn.getData(), (int) switchedOn.getSize());
    EXPECT_EQ (enable->getValue(), 1.0f); // read back from the restore
    EXPECT_EQ (bypass->getValue(), 0.0f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! glitch.isLoading(); }));
    testsupport::pumpMessages (50); // what the restore's application had to say
    EXPECT_TRUE (told.changes.isEmpty());
    told.rereads = 0;

    bypass->setValue (1.0f); // the host's own press, of the position the bypass had before
    EXPECT_EQ (enable->getValue(), 0.0f);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    EXPECT_TRUE (hostRereads());
    testsupport::pumpMessages (100);
    EXPECT_TRUE (told.changes.isEmpty());
}

TEST (GlitchProcessor, WhatTheHostSetsBeforeTheSettingsArriveOutlastsThem)
{
    // Each master loads the switch the last instance stored in the settings, on its worker
    // after it was made; a host that bypasses or restores at once keeps what it set.
    {
        GlitchProcessor last;
        last.setAsMasterProcessor (true);
        ASSERT_TRUE (settingsTaken (last));
        last.getBypassParameter()->setValue (0.0f); // stored on
    }
    juce::MemoryBlock restored;
    {
        GlitchProcessor local;
        local.getParameters()[GlitchProcessor::enabledIndex]->setValue (0.416f);
        local.getStateInformation (restored);
    }

    struct Case { const char* what; float enable; };
    for (const auto c : { Case { "a host's bypass", 0.0f }, Case { "a restore", 0.416f } })
    {
        GlitchProcessor glitch;
        glitch.setAsMasterProcessor (true);
        auto* enable = glitch.getParameters()[GlitchProcessor::enabledIndex];
        if (c.enable == 0.0f)
            glitch.getBypassParameter()->setValue (1.0f);
        else
            glitch.setStateInformation (restored.getData(), (int) restored.getSize());
        ASSERT_TRUE (settingsTaken (glitch)) << c.what;

        EXPECT_NEAR (enable->getValue(), c.enable, 1.0e-4f) << c.what;
        EXPECT_EQ (glitch.getBypassParameter()->getValue(), 1.0f) << c.what;
        glitch.getBypassParameter()->setValue (0.0f); // and stored on again for the next case
    }
}

TEST (GlitchProcessor, ANewInstanceHasTheHostReadTheSwitchTheSettingsGaveItAndLeavesTheFiltersOwn)
{
    // A host builds the instance and reads its parameters at once; the rest of the user's
    // settings arrive a moment later. The product's switch the last instance left is taken as the
    // instance is made, so the host reads it with the parameters, and once the settings arrive
    // the host is asked to read the values again (never told them as edits, which it would record
    // as the user's), so what it saves is what plays. The filter section's own switch, which
    // older versions kept in the settings too, belongs to the project and is not taken.
    {
        GlitchProcessor last;
        last.setAsMasterProcessor (true);
        ASSERT_TRUE (settingsTaken (last));
        last.getBypassParameter()->setValue (1.0f); // switched off
        auto* filterSwitch = last.params[GlitchProcessor::filterFirstIndex];
        filterSwitch->setValue (0.0f);
        // as an older version stored it
        filterSwitch->saveState (last.getSettingsTree().getOrCreateChildWithName (filterSwitch->getIdentifier(), nullptr));
    }

    struct HostReads : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++edits; }
        void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            if (details.parameterInfoChanged)
                rereadSwitches.add ({ processor->getParameters()[GlitchProcessor::enabledIndex]->getValue(),
                                      processor->getParameters()[GlitchProcessor::filterFirstIndex]->getValue() });
        }
        int edits = 0;
        juce::Array<std::pair<float, float>> rereadSwitches; // the two switches at each ask to read again
    } host;

    std::unique_ptr<juce::AudioProcessor> made (createMasterProcessor());
    auto& glitch = dynamic_cast<GlitchProcessor&> (*made);
    glitch.addListener (&host);
    auto* enable = glitch.getParameters()[GlitchProcessor::enabledIndex];
    auto* filterSwitch = glitch.getParameters()[GlitchProcessor::filterFirstIndex];
    EXPECT_EQ (enable->getValue(), 0.0f); // what the host reads as it builds its list
    EXPECT_EQ (filterSwitch->getValue(), 1.0f);
    ASSERT_TRUE (settingsTaken (glitch));
    testsupport::pumpMessages (50);

    EXPECT_EQ (enable->getValue(), 0.0f);
    EXPECT_EQ (glitch.getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (filterSwitch->getValue(), 1.0f);
    EXPECT_TRUE (host.rereadSwitches.contains ({ 0.0f, 1.0f })) << "asked to read again " << host.rereadSwitches.size() << " times";
    EXPECT_EQ (host.edits, 0);

    glitch.removeListener (&host);
    glitch.getBypassParameter()->setValue (0.0f); // stored on again for the next test
}
