// The processing frame of InternalPlugin: what every processor does around its engine's
// process() hook on each audio block.

#include "InternalPlugin.h"

#include "framework/HostBypassParameter.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
/** The processor whose blocks move the shared play head: with several instances in one process
    only one of them may advance the internal clock, or it would run too fast, and only one
    may copy its host's position into it, or two audio threads would write it at once. */
std::atomic<InternalPlugin*> clockOwner { nullptr };

/** The bytes each of the frame's MIDI buffers reserves in prepare. */
constexpr int midiReserve = 8192;

/** Adds the events of `source` in [start, start + length) (all with length -1), moved by
    `offset`, as far as they fit the reserved storage: a SysEx larger than what is left is left
    out of the frame's own copies rather than grow them on the audio thread. */
void copyMidiThatFits (juce::MidiBuffer& dest, const juce::MidiBuffer& source, int start, int length, int offset) noexcept
{
    constexpr int eventHeader = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    for (const auto metadata : source)
    {
        const int position = metadata.samplePosition;
        if (position < start || (length >= 0 && position >= start + length))
            continue;
        if (dest.data.size() + eventHeader + metadata.numBytes > midiReserve)
            continue;
        dest.addEvent (metadata.data, metadata.numBytes, position + offset);
    }
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels, int factor)
{
    return std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels, (size_t) std::log2 (factor),
                                                             juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                             true, false);
}

/** How many samples of its output the frame's upsampling at this factor lags its input by, near
    DC, where the latency the dry path reports is measured too. Taken from a slow ramp: once the
    filters have settled, the upsampled ramp is the ramp `delay` samples later (its slope read
    from the output itself, so the filters' gain does not enter). Called while preparing (it
    allocates). */
double upsamplingDelayOf (int factor)
{
    constexpr int length = 2048, span = 64, apart = 1024;
    auto probe = makeOversampler (1, factor);
    probe->initProcessing ((size_t) length);
    std::vector<float> ramp ((size_t) length);
    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = (float) i / (float) length;
    const float* channels[] { ramp.data() };
    const auto upsampled = probe->processSamplesUp (juce::dsp::AudioBlock<const float> (channels, 1, (size_t) length));
    const auto* values = upsampled.getChannelPointer (0);
    const int count = (int) upsampled.getNumSamples();
    const auto meanBefore = [&] (int end)
    {
        double sum = 0.0;
        for (int k = end - span; k < end; ++k)
            sum += (double) values[k];
        return sum / span;
    };
    const double last = meanBefore (count), earlier = meanBefore (count - apart);
    const double slope = (last - earlier) / apart; // per upsampled sample
    // Host sample i stands at upsampled sample i x factor: the ramp's 0 is at 0, undelayed.
    const double lastAt = (double) count - (span + 1) / 2.0;
    return slope > 0.0 ? lastAt - last / slope : 0.0;
}

float decibelsToGain (float decibels) { return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f; }

/** Adds `source` to `dest` with a gain stepping linearly from `start` by (end - start) / n. */
void addWithLinearRamp (float* dest, const float* source, int n, float start, float end) noexcept
{
    const float step = (end - start) / (float) n;
    float gain = start;
    for (int i = 0; i < n; ++i, gain += step)
        dest[i] += source[i] * gain;
}

void applyLinearRamp (float* samples, int n, float start, float end) noexcept
{
    const float step = (end - start) / (float) n;
    float gain = start;
    for (int i = 0; i < n; ++i, gain += step)
        samples[i] *= gain;
}
} // namespace

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int blockSize)
{
    // Used at last: the long jobs (the library, archives, the plug-in list) begin, which a
    // host's scan, making and unmaking an instance, never starts.
    sharedData->startJobs();

    // A state the worker is applying rewrites the engines and modulators prepared here: prepare
    // once it has been applied, never beside it. The host runs no audio while it prepares, so
    // the worker goes on at once instead of waiting for the fade to the dry signal.
    hostPreparing.store (true);
    const struct PreparingEnds { std::atomic<bool>& flag; ~PreparingEnds() { flag.store (false); } } preparingEnds { hostPreparing };
    if (loadSaveThread->isThreadRunning() && juce::Thread::getCurrentThread() != loadSaveThread.get())
    {
        loadSaveThread->notify();
        loadSaveThread->waitForThreadToExit (PlugLoadSave::jobWaitMs);
    }
    const juce::ScopedLock stateApplied (stateLock);

    // Before the audio thread's lock is taken: this may take a moment once per process.
    if (isMaster)
        for (auto* list : { &modulators, &metaModulators, &midiModulators })
        {
            AutoMod::ModArray present;
            {
                const juce::ScopedLock listLock (list->mods.getLock());
                present.addArray (list->mods);
            }
            for (auto* modulator : present)
                if (modulator != nullptr)
                    modulator->prepareToPlay();
        }

    const juce::ScopedLock sl (getCallbackLock());
    blockSize = juce::jmax (1, blockSize);

    // The master runs oversampled below 96 kHz and not from there on, chosen afresh on every
    // prepare: a host that moves an instance to another rate gets the processing, and the
    // latency, of that rate.
    if (isMaster)
        oversamplingFactor = sampleRate < oversamplingThreshold ? juce::jmax (2, oversamplingFactor) : 1;

    const int factor = isMaster ? oversamplingFactor : 1;
    const double processingRate = sampleRate * factor;

    // The frame hands blocks of at most this many host samples to the engine, so the work
    // buffer and every per-sample array (8192 values) always suffice.
    maxSliceLength = juce::jmax (1, juce::jmin (blockSize, ParamModulation::maxBlockSize / juce::jmax (1, factor)));
    const int processingBlock = maxSliceLength * factor;
    const int channels = juce::jmax (2, widestChannelCount());

    hostSampleRate = (float) sampleRate;
    ownWorkStorage.setSize (channels, 4 * maxSliceLength, false, true, false);
    workBuffer.setDataToReferTo (ownWorkStorage.getArrayOfWritePointers(), channels, 4 * maxSliceLength);
    setRateAndBufferSizeDetails (sampleRate, blockSize);

    fade.reset ((int) std::floor (0.05 * processingRate));
    fade.setCurrentAndTargetValue (-100.0f);

    dryBuffer.setSize (channels, 2 * processingBlock, false, true, false);

    // 5 ms of the samples it is advanced by: the frame mixes at the processing rate.
    mixSmoother.reset ((int) std::floor (0.005 * processingRate));
    mixSmoother.setCurrentAndTargetValue (mixParam.getPlainValue() / 100.0f);

    midiCopy.ensureSize (midiReserve);
    processMidiCopy.ensureSize (midiReserve);
    midiScratch.ensureSize (midiReserve);
    sliceMidi.ensureSize (midiReserve);
    slicedMidiOut.ensureSize (midiReserve);

    if (isMaster)
    {
        if (oversamplingFactor > 1)
            rebuildOversampler (channels, maxSliceLength);
        else
            oversampler.reset(); // no audio runs beside a prepare: the callback lock is held
        const bool oversampling = oversampler != nullptr;
        inputDelay = oversampling ? upsamplingDelayOf (oversamplingFactor) : 0.0;
        // A new value is announced to the host (the VST3 wrapper restarts its component for
        // the latency), which then reads it again.
        setLatencySamples (oversampling ? juce::roundToInt (oversampler->getLatencyInSamples()) : 0);

        if (juce::PluginHostType().isBitwigStudio())
            directHostGestures = false;

        sharedData->processingSampleRate = (float) processingRate;

        // The standalone program has no host transport: the shared internal clock is its play head.
        if (getPlayHead() == nullptr && runsStandalone())
            setPlayHead (&sharedData->playHead);
    }

    for (auto* param : params)
        if (param->getValueObject() != nullptr && param->getValueObject()->audioRateEnabled)
            param->getValueObject()->enableAudioRate();

    prepare (processingRate, processingBlock);
    keyboardState.reset();
    setHostViewsReady (true);

    if (loadDefaultPreset)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            auto* processor = weakThis.get();
            if (processor == nullptr || ! processor->loadDefaultPreset || processor->presetRequested
                || processor->loadedPresetName.isNotEmpty())
                return;
            processor->requestedPresetName = processor->defaultPresetName;
        });
    }
}

void InternalPlugin::releaseResources()
{
    setHostViewsReady (false);
}

void InternalPlugin::setHostViewsReady (bool ready)
{
    if (hostRereads != nullptr)
        hostRereads->setHostReady (ready);
    for (auto* parameter : getParameters())
    {
        if (auto* param = dynamic_cast<MidiParam*> (parameter))
            param->getHostViewReport().setHostReady (ready);
        else if (auto* bypass = dynamic_cast<HostBypassParameter*> (parameter))
            bypass->getHostViewReport().setHostReady (ready);
    }
}

int InternalPlugin::widestChannelCount() const
{
    // The main buses may be switched to any layout they accept without a new prepareToPlay
    // reaching us first in some hosts: size for the widest one, the other buses as they are.
    const auto widest = [this] (bool isInput)
    {
        int total = 0;
        for (int bus = 0; bus < getBusCount (isInput); ++bus)
        {
            const auto* b = getBus (isInput, bus);
            int channels = b != nullptr ? b->getNumberOfChannels() : 0;
            if (bus == 0 && b != nullptr)
                for (int n = channels + 1; n <= 16; ++n)
                    if (b->isNumberOfChannelsSupported (n))
                        channels = n;
            total += channels;
        }
        return total;
    };
    return juce::jmax (widest (true), widest (false), getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void InternalPlugin::rebuildOversampler (int channels, int blockSize)
{
    oversamplingFactor = juce::jmax (2, oversamplingFactor);
    oversamplerChannels = channels;
    auto fresh = makeOversampler (channels, oversamplingFactor);
    fresh->initProcessing ((size_t) blockSize);
    oversampler = std::move (fresh);
}

//==============================================================================
void InternalPlugin::hostProcessCallBegins() noexcept
{
    restoreMarksAtHostCallStart = hostRestoreMarks.load();
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    ParameterValueObject::noteAudioThread(); // the host's writes on it come in the host's order
    // What this call's MIDI changes counts as taken when the host's call began: the host handed
    // it before any restore it began from there on, however late the wrapper passes it on or
    // the changes are applied.
    const auto marksAtStart = std::exchange (restoreMarksAtHostCallStart, std::nullopt).value_or (hostRestoreMarks.load());
    const ParameterValueObject::BlockOfChanges changesOfThisCall (hostRestoreMarks, marksAtStart);
    if (sharedData->noAudioProcessing.load())
    {
        midi.clear();
        buffer.clear();
        return;
    }
    if (getSampleRate() <= 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= maxSliceLength)
    {
        processSlice (buffer, midi, 0);
        return;
    }

    // A block longer than the frame was prepared for goes through in slices, each with its MIDI.
    for (int start = 0; start < n; start += maxSliceLength)
    {
        const int length = juce::jmin (maxSliceLength, n - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        sliceMidi.clear();
        copyMidiThatFits (sliceMidi, midi, start, length, -start);
        processSlice (slice, sliceMidi, start);
        if (isMaster)
            copyMidiThatFits (slicedMidiOut, sliceMidi, 0, length, start);
    }
    if (isMaster)
    {
        // Copied back rather than swapped: the host's buffer keeps the storage its host (the
        // VST3 wrapper) reserved for the most a block can carry, which holds this frame's
        // reserve, and never takes this frame's smaller one to grow on a later block.
        midi.clear();
        midi.addEvents (slicedMidiOut, 0, -1, 0);
        slicedMidiOut.clear();
    }
}

void InternalPlugin::processSlice (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int sliceStart)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    trackKeyboard (midi, n);
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto status = data[0] & 0xf0;
        if (status == 0x90 && metadata.numBytes >= 3 && data[2] > 0)
            ++heldNotes;
        else if (status == 0x80 || (status == 0x90 && metadata.numBytes >= 3))
            --heldNotes;
    }

    fillWorkBuffer (buffer, n);
    const int m = workBuffer.getNumSamples();

    // A block of no samples (a host handing over its events between blocks) processes no
    // audio, but its MIDI counts as any block's: learnt controllers and notes, program changes.
    if (m == 0)
        processMidi (workBuffer, midi);

    if (m > 0)
    {
        inputStrip.process (workBuffer);
        // An inner processor's engine runs it on its own transport; one that runs without any
        // host still follows the shared one.
        if (isMaster || getPlayHead() == nullptr)
            updateTransport (n, sliceStart);

        midiCopy.clear();
        copyMidiThatFits (midiCopy, midi, 0, -1, 0);
        processMidi (workBuffer, midi);

        // The engine is this thread's unless a load has taken it (EngineHandOver): a block that
        // begins while a load holds it leaves it alone, whatever the fade says.
        EngineHandOver::Use engineUse (engineHandOver);

        // Switched off: the engine's output would be mixed away entirely, so it is not run.
        const bool dryOnly = passesDryOnly();
        if (wasPassingDryOnly && ! dryOnly && engineUse.mayRun())
            resumeAfterBypass();
        if (dryOnly || engineUse.mayRun())
            wasPassingDryOnly = dryOnly; // else the engine resumes once the load gives it back
        if (dryOnly)
        {
            if (isMaster)
                modulatorClock += m;
            processWhileBypassed (workBuffer);
            limiter.process (workBuffer);
            handBackMidi (midi, midiCopy, m);
            outputStrip.process (workBuffer);
            writeBack (buffer, n);
            midiCopy.clear();
            return;
        }

        keepDryCopy (m);

        // While a load runs the output fades to the dry copy; the engine keeps running until the
        // fade is complete, so the fade is heard, and only then does the load take the engine
        // (at once when the fade takes longer than the load waits for it).
        const bool loading = isLoading();
        fade.setTargetValue (loading ? -100.0f : 0.0f);
        bool parked = ! engineUse.mayRun() || (loading && ! fade.isSmoothing() && fade.getCurrentValue() <= -100.0f);
        engineParked.store (parked);
        if (parked && isNonRealtime())
            parked = waitForLoadOffline (engineUse);
        // The audio copies of the modulator lists are held for the block without waiting: the
        // message thread takes them only to grow one, and then this block leaves the modulation
        // as the last one set it. Their locks are re-entrant, so no look-up under them waits.
        const ModList::TryLocked regularHeld (audioModulators), metaHeld (audioMetaModulators), midiHeld (audioMidiModulators);
        const bool modulate = regularHeld.isLocked() && metaHeld.isLocked() && midiHeld.isLocked();
        if (isMaster)
            for (auto* param : params)
                param->getValueObject()->takePendingReset(); // a load or a removal asked for it
        if (parked && isMaster && modulatorsParkedSince < 0)
            modulatorsParkedSince = modulatorClock;
        if (! parked)
        {
            if (isMaster && modulate)
                evaluateModulators (workBuffer, midi);
            if (modulate)
                runAudioModulators (workBuffer);
            midiCopy.clear();
            copyMidiThatFits (midiCopy, midi, 0, -1, 0);
            process (workBuffer, midiCopy);
        }
        else
        {
            processWhileParked (workBuffer);
        }

        if (modulate)
            resetIdleAudioModulators (m);

        if ((isMaster || runsMixSteps) && dryBuffer.getNumChannels() > 0 && ! isLoading() && ! isSaving())
            mixDryAndWet (m);

        crossfadeToDry (m);

        if (isMaster)
        {
            if (modulate)
            {
                ++modulationBlock;
                if (hasModulation())
                {
                    applyModulationSums (audioModulators, true);
                    applyModulationSums (audioMetaModulators);
                    applyModulationSums (audioMidiModulators);
                }
                releaseUnmodulatedTargets();
            }
            modulatorClock += m;
            for (auto* param : params)
                param->getValueObject()->publishModulation();
            if (modulate)
                for (auto* meta : audioMetaModulators.mods)
                    if (meta != nullptr && meta->getNumParams() > 3)
                        meta->params.getLast()->getValueObject()->publishModulation();

            limiter.process (workBuffer);
            handBackMidi (midi, midiCopy, m);
        }

        outputStrip.process (workBuffer);
    }

    writeBack (buffer, n);
    midiCopy.clear();
}

bool InternalPlugin::passesDryOnly() const
{
    return isMaster && enableParam.getPlainValue() == 0.0f && ! mixSmoother.isSmoothing()
        && mixSmoother.getCurrentValue() == 0.0f && ! fade.isSmoothing() && fade.getCurrentValue() >= 0.0f
        && ! isLoading() && ! isSaving() && dryBuffer.getNumChannels() > 0;
}

bool InternalPlugin::waitForLoadOffline (EngineHandOver::Use& engineUse)
{
    // An offline render has no deadline: rather than render seconds of dry audio while the
    // worker loads, hold the render here once the fade is down (a real-time host never waits),
    // with the engine left to the worker meanwhile.
    engineUse.standAsideWhile ([this]
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (isLoading() && juce::Time::getMillisecondCounter() - start < 10000)
            juce::Thread::sleep (1);
    });
    const bool stillLoading = isLoading() || ! engineUse.mayRun();
    engineParked.store (stillLoading);
    if (! stillLoading)
        fade.setTargetValue (0.0f);
    return stillLoading;
}

void InternalPlugin::trackKeyboard (juce::MidiBuffer& midi, int n)
{
    // JUCE's keyboard state turns every event into a MidiMessage, which allocates for SysEx:
    // a block that carries SysEx feeds it its short messages one by one instead.
    bool hasLongMessages = false;
    for (const auto metadata : midi)
        hasLongMessages = hasLongMessages || metadata.numBytes > 3;

    if (! hasLongMessages)
    {
        keyboardState.processNextMidiBuffer (midi, 0, n, true);
        return;
    }
    for (const auto metadata : midi)
        if (metadata.numBytes <= 3)
            keyboardState.processNextMidiEvent (juce::MidiMessage (metadata.data, metadata.numBytes, metadata.samplePosition));
}

void InternalPlugin::fillWorkBuffer (juce::AudioBuffer<float>& buffer, int n)
{
    const int channels = buffer.getNumChannels();

    if (isMaster && oversamplingFactor > 1 && oversampler != nullptr && n > 0)
    {
        // Built in prepareToPlay for the widest layout the buses allow; fewer channels (mono)
        // run through it as they are, and it is never rebuilt here.
        const int usableChannels = juce::jmin (channels, oversamplerChannels);
        juce::dsp::AudioBlock<const float> input (buffer.getArrayOfReadPointers(), (size_t) usableChannels, (size_t) n);
        auto upsampled = oversampler->processSamplesUp (input);
        float* channelPointers[64] {};
        const int usable = juce::jmin ((int) upsampled.getNumChannels(), 64);
        for (int c = 0; c < usable; ++c)
            channelPointers[c] = upsampled.getChannelPointer ((size_t) c);
        workBuffer.setDataToReferTo (channelPointers, usable, (int) upsampled.getNumSamples());
        return;
    }

    // The work buffer keeps its own storage (sized in prepare for the largest slice); it only
    // refers to the oversampler's channels while oversampling.
    if (ownWorkStorage.getNumChannels() < channels || ownWorkStorage.getNumSamples() < n)
        ownWorkStorage.setSize (juce::jmax (channels, ownWorkStorage.getNumChannels()),
                                juce::jmax (n, ownWorkStorage.getNumSamples()), false, false, true);
    workBuffer.setDataToReferTo (ownWorkStorage.getArrayOfWritePointers(), channels, n);
    if (buffer.hasBeenCleared())
        workBuffer.clear();
    else
        for (int c = 0; c < channels; ++c)
            workBuffer.copyFrom (c, 0, buffer, c, 0, n);
}

void InternalPlugin::writeBack (juce::AudioBuffer<float>& buffer, int n)
{
    if (n == 0 || workBuffer.getNumSamples() == 0)
        return;

    const int channels = buffer.getNumChannels();
    if (isMaster && oversamplingFactor > 1 && oversampler != nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        const int usableChannels = juce::jmin (channels, oversamplerChannels);
        juce::dsp::AudioBlock<float> output (buffer.getArrayOfWritePointers(), (size_t) usableChannels, (size_t) n);
        oversampler->processSamplesDown (output);
        return;
    }

    const int workChannels = juce::jmin (2, workBuffer.getNumChannels());
    if (workChannels == 0)
        return;
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, workBuffer, c % workChannels, 0, juce::jmin (n, workBuffer.getNumSamples()));
}

void InternalPlugin::updateTransport (int hostSamples, int sliceStart)
{
    auto& shared = sharedData->playHead;
    auto* hostHead = getPlayHead();
    if (hostHead == nullptr)
    {
        // No host to follow (a processor driven on its own): the shared transport as published
        // (another instance's audio thread may be moving it).
        blockTransport.position = shared.snapshot();
        return;
    }

    // One instance at a time moves the shared play head (the views' transport, the standalone
    // program's clock): two audio threads never write it at once.
    InternalPlugin* expected = nullptr;
    const bool movesShared = clockOwner.compare_exchange_strong (expected, this) || expected == this;

    if (hostSync.load() && ! runsStandalone() && hostHead != &shared)
    {
        // The host is asked once per block, where the block starts; a later slice of it starts
        // that many samples on. Each instance keeps what its own host said: hosts run tracks on
        // parallel threads, and their positions differ by the latency upstream of each.
        if (sliceStart == 0)
            hostBlockStart = hostHead->getPosition();
        if (hostBlockStart.hasValue())
        {
            if (movesShared)
                shared.copyFrom (*hostBlockStart, sliceStart, hostSampleRate);
            blockTransport.copyFrom (*hostBlockStart, sliceStart, hostSampleRate);
            // A host that reports no tempo leaves the shared one in force (the tempo widget's).
            if (! hostBlockStart->getBpm().hasValue())
                blockTransport.position.setBpm (shared.snapshot().getBpm().orFallback (120.0));
        }
        return;
    }

    if (movesShared)
    {
        shared.advance (hostSamples, hostSampleRate);
        blockTransport.position = shared.position;
    }
    else
    {
        blockTransport.position = shared.snapshot();
    }
}

void InternalPlugin::releaseClock() noexcept
{
    InternalPlugin* self = this;
    clockOwner.compare_exchange_strong (self, nullptr);
}

void InternalPlugin::keepDryCopy (int m)
{
    if (! (isMaster || runsMixSteps || isLoading() || fade.isSmoothing() || fade.getCurrentValue() < 0.0f))
        return;

    const int channels = juce::jmin (workBuffer.getNumChannels(), dryBuffer.getNumChannels());
    const int samples = juce::jmin (m, dryBuffer.getNumSamples());
    for (int c = 0; c < channels; ++c)
    {
        if (workBuffer.hasBeenCleared())
            dryBuffer.clear (c, 0, samples);
        else
            dryBuffer.copyFrom (c, 0, workBuffer, c, 0, samples);
    }
}

void InternalPlugin::mixDryAndWet (int m)
{
    const float wet = mixParam.getPlainValue() / 100.0f;
    float target = wet;
    if (enableParam.getPlainValue() == 0.0f)
        target = 0.0f; // the enable switch is a bypass to the dry signal
    else if (wet == 1.0f && ! mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f)
        return; // fully wet and settled: nothing to mix

    mixSmoother.setTargetValue (target);
    const int channels = juce::jmin (workBuffer.getNumChannels(), dryBuffer.getNumChannels());
    const int samples = juce::jmin (m, dryBuffer.getNumSamples());

    if (! mixSmoother.isSmoothing())
    {
        const float wetGain = mixSmoother.getCurrentValue();
        for (int c = 0; c < channels; ++c)
        {
            juce::FloatVectorOperations::multiply (workBuffer.getWritePointer (c), wetGain, samples);
            juce::FloatVectorOperations::addWithMultiply (workBuffer.getWritePointer (c), dryBuffer.getReadPointer (c),
                                                          1.0f - wetGain, samples);
        }
        return;
    }

    // Sample by sample while the ramp runs, so it lasts its 5 ms at any block size (a ramp
    // spread over the block would stretch to the block's length).
    for (int i = 0; i < samples; ++i)
    {
        const float wetGain = mixSmoother.getNextValue();
        for (int c = 0; c < channels; ++c)
        {
            auto* wet = workBuffer.getWritePointer (c);
            wet[i] = wet[i] * wetGain + dryBuffer.getSample (c, i) * (1.0f - wetGain);
        }
    }
    if (m > samples)
        mixSmoother.skip (m - samples);
}

void InternalPlugin::crossfadeToDry (int m)
{
    const float da = fade.getCurrentValue();
    const float db = fade.skip (m);
    const float ga = decibelsToGain (da);
    const float gb = decibelsToGain (db);
    if (ga == 1.0f && gb == 1.0f)
        return;

    const int channels = juce::jmin (workBuffer.getNumChannels(), dryBuffer.getNumChannels());
    const int samples = juce::jmin (m, dryBuffer.getNumSamples());
    for (int c = 0; c < workBuffer.getNumChannels(); ++c)
        applyLinearRamp (workBuffer.getWritePointer (c), samples, ga, gb);
    for (int c = 0; c < channels; ++c)
        addWithLinearRamp (workBuffer.getWritePointer (c), dryBuffer.getReadPointer (c), samples, 1.0f - ga, 1.0f - gb);
}

//==============================================================================
void InternalPlugin::processMidi (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    processMidiCopy.clear();
    copyMidiThatFits (processMidiCopy, midi, 0, -1, 0);
    midiScratch.clear();
    outputStrip.handleIncomingMidi (processMidiCopy, midiScratch);

    if (isMaster)
    {
        for (const auto metadata : processMidiCopy)
        {
            if (metadata.numBytes > 3)
                continue; // SysEx: no program change, and copying it into a message would allocate
            const auto message = metadata.getMessage();
            if (message.isProgramChange())
            {
                const int program = message.getProgramChangeNumber();
                if (lastProgram != -1)
                {
                    if (program > lastProgram && program <= lastProgram + 10)
                        ++pendingNextPresets;
                    else if (program < lastProgram && program >= lastProgram - 10)
                        ++pendingPreviousPresets;
                    presetStepper.post();
                }
                lastProgram = program;
            }
            sharedData->addRecentMidi (message);
        }
    }

    if (! processMidiCopy.isEmpty())
        for (auto* param : params)
            param->handleIncomingMidi (processMidiCopy, midiScratch, {}, param->getValue());
}

void InternalPlugin::postPresetSteps()
{
    // Before the first scan there is nothing to step through: the steps stay counted, and the
    // searcher posts again once it has filled the list.
    if (! isPresetListKnown())
        return;
    if (const int index = pendingPresetIndex.exchange (-1); index >= 0)
        loadPresetAtIndex (index);
    for (int steps = pendingNextPresets.exchange (0); steps > 0; --steps)
        loadNextPreset();
    for (int steps = pendingPreviousPresets.exchange (0); steps > 0; --steps)
        loadPreviousPreset();
}

void InternalPlugin::handBackMidi (juce::MidiBuffer& hostMidi, juce::MidiBuffer& hookMidi, int samples)
{
    hostMidi.clear();
    hostMidi.addEvents (hookMidi, 0, samples, 0);
}
