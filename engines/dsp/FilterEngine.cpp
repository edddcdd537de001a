/*
 * Filters audio with a pair of filter instances, left and right, while controls glide, modulation
 * buffers move them and the filter type can change through a crossfade. Control calls store
 * targets, or build a new pair under controlLock and leave it in the incoming mailbox. The
 * processing side takes no lock: it picks the pair up, fades it in and queues the old one for a
 * later control call to delete. Each block takes a swap, pulls targets, filters in spans cut where
 * parameters change, then settles the controls in finishBlock. A separate display instance answers
 * curve queries. prepare must run before the first block.
 */
#include "engines/dsp/FilterEngine.h"
#include "engines/dsp/LevelGuard.h"
#include "engines/dsp/SilenceScan.h"


// Both channels' instances travel as one unit, so a swap can never leave the two sides on
// different filters. One owner holds a pair at a time: the mailbox, current, outgoing or the
// retired queue.
struct FilterEngine::TopologyPair
{
    // Differs from kind when the pending type has moved on from the topology that was asked to be
    // built.
    Topology::Index index = Topology::defaultIndex;   // what the engine reports once it runs
    Topology::Index kind = Topology::defaultIndex;    // what the factory built
    std::unique_ptr<FilterTopology> left, right;
    int appliedMode = -1;   // the mode both instances run in
    Controls sent;          // what both instances were last given
};

/** Pairs the audio thread has finished with, on their way to a thread that may free them. */
class FilterEngine::RetiredPairs
{
public:
    // Pairs still queued are held as raw pointers, so nothing else would free them.
    ~RetiredPairs() { deleteAll(); }

    // Returns false when the queue is full, and the pair then still belongs to the caller. The
    // slot is filled while scope is alive, because its destructor is what makes the slot visible
    // to the reader.
    bool push (TopologyPair* pair) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        // A request for one slot lands in either of the two ranges the fifo may return, depending
        // on whether the write position has wrapped.
        slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = pair;
        return true;
    }

    // The fifo allows one reader at a time, so callers must not overlap; the engine calls this
    // through collectRetired under controlLock.
    void deleteAll()
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([this] (int i) { delete slots[(size_t) i]; slots[(size_t) i] = nullptr; });
    }

private:
    // AbstractFifo keeps one slot empty, so at most 15 pairs can wait.
    static constexpr int capacity = 16;   // a swap retires at most two pairs between collections
    juce::AbstractFifo fifo { capacity };
    std::array<TopologyPair*, (size_t) capacity> slots {};
};

namespace
{
    // A control is sent to the filters again only once it lies more than this far from the value
    // last sent. A cutoff gliding 0.4 Hz per sample therefore goes out on every third sample: 0.8
    // Hz is still within the threshold, 1.2 Hz is not.
    constexpr float cutoffThresholdHz = 1.0f;
    constexpr float controlThreshold = 0.01f;
}

//==============================================================================
FilterEngine::FilterEngine (TopologyFactory topologyFactory)
    : factory (std::move (topologyFactory)),
      retired (std::make_unique<RetiredPairs>())
{
    const Controls defaults;
    targets[cutoffIndex].store (defaults.cutoff);
    targets[resonanceIndex].store (defaults.resonance);
    targets[driveIndex].store (defaults.drive);
    targets[slopeIndex].store (defaults.slope);

    // Smoothers start on the same values as the targets, so nothing glides at the start.
    const float values[] { defaults.cutoff, defaults.resonance, defaults.drive, defaults.slope };
    for (int i = 0; i < numControls; ++i)
        smoothers[i].setCurrentAndTargetValue (values[i]);

    // Block size 0 makes these instances constructed only, neither prepared nor given parameters;
    // prepare does both for them.
    current = std::make_unique<TopologyPair>();
    current->left = makeTopology (Topology::defaultIndex, 0.0f, 0);
    current->right = makeTopology (Topology::defaultIndex, 1.0f, 0);
}

FilterEngine::~FilterEngine()
{
    // The mailbox holds a raw pointer, so a pair that was never taken has to be freed by hand.
    delete incoming.exchange (nullptr);
}

//==============================================================================
std::unique_ptr<FilterTopology> FilterEngine::makeTopology (Topology::Index index, float side, int blockSize)
{
    // The injected factory may decline an index by returning null; the built-in createTopology
    // then supplies the instance.
    auto topology = factory ? factory (index) : nullptr;
    if (topology == nullptr)
        topology = createTopology (index);

    // The side is 0 for left and 1 for right. It is set before the first setParameters, so
    // coefficients that depend on the side come out right from the start.
    topology->setStereoSide (side);

    // With a block size the instance leaves here ready to run: prepared, cleared, in the current
    // mode and at the current targets. The update request comes before setParameters because some
    // parameters, such as the slope in CleanSVF, are otherwise taken only on some calls.
    if (blockSize > 0)
    {
        topology->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        topology->reset();
        topology->setFilterMode (filterMode.load());
        const auto t = getTargets();
        topology->requestUpdate();
        topology->setParameters (t.cutoff, t.resonance, t.drive, t.slope);
    }

    return topology;
}

// The scratch length serves as the block size, so a pair made before the first prepare is only
// constructed. prepare rebuilds such a pair if it finds it in the mailbox.
std::unique_ptr<FilterEngine::TopologyPair> FilterEngine::makePair (Topology::Index topology, Topology::Index pairIndex)
{
    auto pair = std::make_unique<TopologyPair>();
    pair->index = pairIndex;
    pair->kind = topology;
    pair->left = makeTopology (topology, 0.0f, scratch.getNumSamples());
    pair->right = makeTopology (topology, 1.0f, scratch.getNumSamples());
    // Recording the mode and values already given spares the first block after the swap a needless
    // mode change or resend.
    pair->appliedMode = filterMode.load();
    pair->sent = getTargets();
    return pair;
}

void FilterEngine::rebuildDisplay (Topology::Index index)
{
    // Until audio is prepared (no sound card, a host that has not started us) the display runs
    // at the rate the engine starts with: the graph shows the chosen filter all the same.
    display = makeTopology (index, 0.0f, juce::jmax (scratch.getNumSamples(), unpreparedDisplayBlockSize));
    // These three records describe what the instance was built with: syncDisplay compares against
    // the mode and values, prepare against the rate.
    displaySampleRate = sampleRate;
    displayMode = filterMode.load();
    displayGiven = getTargets();
}

// Brings the display up to the stored mode and targets, and does nothing when neither has changed,
// so it is cheap to call for every point of a curve. The caller holds controlLock.
void FilterEngine::syncDisplay()
{
    if (display == nullptr)
        return;

    const int mode = filterMode.load();
    const auto t = getTargets();

    if (mode == displayMode && t == displayGiven)
        return;

    if (mode != displayMode)
        display->setFilterMode (mode);

    displayMode = mode;
    displayGiven = t;
    display->requestUpdate();
    display->setParameters (t.cutoff, t.resonance, t.drive, t.slope);
}

// Deletes pairs, so it belongs on control calls and not in processing. Callers hold controlLock,
// which keeps the queue to a single reader.
void FilterEngine::collectRetired()
{
    retired->deleteAll();
}

//==============================================================================
void FilterEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const juce::ScopedLock sl (controlLock);
    collectRetired();

    sampleRate = spec.sampleRate;
    // At least one sample long, since crossfade chunks are capped at this length and a chunk of 0
    // would never get through the block.
    scratch.setSize (2, (int) juce::jmax (spec.maximumBlockSize, (juce::uint32) 1));
    scratch.clear();

    // Instances built for another rate (a pair still waiting in the mailbox, a fading one)
    // are rebuilt or dropped: nothing is processing now.
    if (auto* waiting = incoming.exchange (nullptr))
    {
        // Both indices are read out before the pair is deleted. The rebuilt pair keeps its
        // reported index as well as its kind.
        const auto index = waiting->index, kind = waiting->kind;
        delete waiting;
        incoming.store (makePair (kind, index).release());
    }

    // A fade in progress is cut short: the current pair counts as fully faded in.
    outgoing.reset();
    fadePosition = 1.0f;
    previousIndex.store (currentIndex.load());

    for (auto* topology : { current->left.get(), current->right.get() })
        topology->prepare (spec);

    if (display == nullptr || std::abs (displaySampleRate - sampleRate) > 0.5)
        rebuildDisplay (getEffectiveTopologyIndex());

    // The step per sample that covers 0 to 1 in fadeTime seconds. A 10 ms fade at 48 kHz gives
    // 1/480; with no fade time the step is 1, so the fade is over after one sample.
    fadeIncrement = fadeTime > 0.0f && sampleRate > 0.0 ? (float) (1.0 / (fadeTime * sampleRate)) : 1.0f;

    // Cutoff and resonance glide over 5 ms, drive and slope over 50 ms: 240 and 2400 steps at 48
    // kHz.
    const auto fastSteps = (int) std::floor (0.005 * sampleRate);
    const auto slowSteps = (int) std::floor (0.05 * sampleRate);
    smoothers[cutoffIndex].reset (fastSteps);
    smoothers[resonanceIndex].reset (fastSteps);
    smoothers[driveIndex].reset (slowSteps);
    smoothers[slopeIndex].reset (slowSteps);

    // The loop below does the snap itself, so an earlier request is dropped.
    snapRequested.store (false);
    for (int i = 0; i < numControls; ++i)
        smoothers[i].setCurrentAndTargetValue (targets[i].load());

    current->left->setFilterMode (filterMode.load());
    current->right->setFilterMode (filterMode.load());
    current->appliedMode = filterMode.load();
    lastSent = smoothedValues();   // what the pair now has: the first block re-sends nothing
    sendToCurrent (lastSent, true);
    smoothing.store (false);
}

// Clears the filter states and jumps the controls to their targets, but leaves a waiting pair and
// a running crossfade as they are.
void FilterEngine::reset()
{
    snapSmoothers();
    snapRequested.store (false);

    for (int i = 0; i < numControls; ++i)
        smoothers[i].setCurrentAndTargetValue (targets[i].load());

    current->left->reset();
    current->right->reset();
    lastSent = smoothedValues();   // what the pair now has: the first block re-sends nothing
    sendToCurrent (lastSent, true);
    smoothing.store (false);
}

//==============================================================================
void FilterEngine::setCutoff (float hz)
{
    // NaN and infinity are ignored and the old target stays. Finite values are clamped, so 25000
    // becomes 20000.
    if (FilterTopology::isFinite (hz))
        targets[cutoffIndex].store (juce::jlimit (20.0f, 20000.0f, hz));
}

void FilterEngine::setResonance (float value)
{
    if (FilterTopology::isFinite (value))
        targets[resonanceIndex].store (value);
}

void FilterEngine::setDrive (float value)
{
    if (FilterTopology::isFinite (value))
        targets[driveIndex].store (value);
}

void FilterEngine::setOrder (float slopeDb)
{
    if (FilterTopology::isFinite (slopeDb))
        targets[slopeIndex].store (slopeDb);

    // The slope changes the shape of the curve, so a redraw is asked for at once, even if no audio
    // is running.
    curveDirty.store (true);
}

void FilterEngine::setFilterMode (int mode)
{
    // Stored before the lock is taken, so processing can pick the mode up in its next block
    // without waiting for the display.
    filterMode.store (mode);

    const juce::ScopedLock sl (controlLock);
    syncDisplay();
}

// Only notes the wish; the filters change when prepareIncoming builds a pair and a later block
// takes it. Indices at or above Topology::count are ignored.
void FilterEngine::setType (Topology::Index topology)
{
    if (topology != pendingIndex.load() && topology < Topology::count)
        pendingIndex.store (topology);
}

// Sets a flag and leaves the smoothers alone, because processing may be advancing them;
// pullControlChanges does the jump at the start of the next block.
void FilterEngine::snapSmoothers()
{
    snapRequested.store (true);
}

// Builds the pair completely before the exchange publishes it, so processing never sees a
// half-made one. The snap request makes the new filter start on the targets it was built with
// instead of joining a glide midway.
void FilterEngine::prepareIncoming (Topology::Index topology)
{
    const juce::ScopedLock sl (controlLock);
    collectRetired();
    snapSmoothers();

    auto pair = makePair (topology, pendingIndex.load());
    rebuildDisplay (topology);

    // A pair the audio thread never took is still ours to free.
    delete incoming.exchange (pair.release());
    curveDirty.store (true);
}

// Keeps the pointers without copying, so the buffers must stay valid until the block has been
// processed. They serve one block: finishBlock clears them. A null buffer leaves its control to
// the smoother, as do samples beyond length.
void FilterEngine::setModulationBuffers (const float* cutoff, const float* resonance,
                                         const float* drive, const float* slope, int length) noexcept
{
    modulation[cutoffIndex] = cutoff;
    modulation[resonanceIndex] = resonance;
    modulation[driveIndex] = drive;
    modulation[slopeIndex] = slope;
    modulationLength = juce::jmax (0, length);
}

void FilterEngine::setDisplayParameters (float cutoff, float resonance, float drive, float slope)
{
    const juce::ScopedLock sl (controlLock);

    if (display == nullptr)
        return;

    display->requestUpdate();
    display->setParameters (cutoff, resonance, drive, slope);
    displayGiven = { cutoff, resonance, drive, slope };
}

// Reads the display instance, never the pair that is filtering. It also empties the retired queue,
// so drawing the curve regularly keeps that queue from filling up.
float FilterEngine::getMagnitudeForFrequency (float hz, float rate)
{
    const juce::ScopedLock sl (controlLock);
    collectRetired();

    if (display == nullptr)
        rebuildDisplay (getEffectiveTopologyIndex());
    syncDisplay();
    return display->getMagnitudeForFrequency (hz, rate);
}

void FilterEngine::getParameterInfo (TopologyParamInfo& out, int knob)
{
    const juce::ScopedLock sl (controlLock);

    // The display topology is always of the effective (pending or current) kind.
    if (display != nullptr)
        out = display->getParamInfoForMode (filterMode.load(), knob);
    else
        out = getParameterInfoFor (knob, getEffectiveTopologyIndex(), filterMode.load());
}

// Builds a throwaway instance to ask it, so every call allocates.
TopologyParamInfo FilterEngine::getParameterInfoFor (int knob, Topology::Index topology, int mode)
{
    const auto instance = createTopology (topology);
    return instance != nullptr ? instance->getParamInfoForMode (mode, knob) : TopologyParamInfo();
}

bool FilterEngine::isMorphingTopology (Topology::Index topology)
{
    const auto instance = createTopology (topology);
    return instance != nullptr && instance->isMorphing();
}

FilterEngine::Controls FilterEngine::getTargets() const noexcept
{
    return { targets[cutoffIndex].load(), targets[resonanceIndex].load(),
             targets[driveIndex].load(), targets[slopeIndex].load() };
}

FilterEngine::Controls FilterEngine::getCurrentValues() const noexcept
{
    return smoothedValues();
}

//==============================================================================
void FilterEngine::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const int numSamples = (int) block.getNumSamples();

    if (numChannels == 0)
    {
        // finishBlock is not reached on this path, so the buffers are dropped here; otherwise
        // their pointers would outlive the block.
        setModulationBuffers (nullptr, nullptr, nullptr, nullptr, 0);
        return;
    }

    // Only the first two channels are filtered; further ones pass through untouched.
    processChannels (block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr, numSamples);
}

void FilterEngine::processMono (float* samples, int numSamples)
{
    processChannels (samples, nullptr, numSamples);
}

// The swap comes before the control pull, so a mode change reaches the pair that will run this
// block. The silence test comes after both, because a fresh swap sets fadePosition to 0 and
// thereby rules resting out.
void FilterEngine::processChannels (float* left, float* right, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;

    takePendingSwap();
    pullControlChanges();
    // Not while a crossfade runs: the fading pairs filter the whole block.
    restingOnSilence = fadePosition >= 1.0f && restsOnSilence (left, right, numSamples);
    if (restingOnSilence)
        settleOnSilence (right != nullptr, numSamples);

    int done = 0;

    while (done < numSamples && fadePosition < 1.0f && outgoing != nullptr)
    {
        // Samples until the fade completes, so the rest of the block runs on the current pair
        // alone. The small offset absorbs rounding: 3.0004 steps left count as 3, not 4. The
        // minimum of 1 keeps the loop moving.
        const int fadeLeft = juce::jmax (1, (int) std::ceil ((1.0f - fadePosition) / fadeIncrement - 1.0e-3f));
        // Capped at the scratch length as well, so a block longer than the prepared size is faded
        // in several chunks.
        const int chunk = juce::jmin (numSamples - done, scratch.getNumSamples(), fadeLeft);
        crossfadeChunk (left, right, done, chunk);
        done += chunk;
    }

    if (done < numSamples)
        runControlled (left, right, done, numSamples - done);

    // Silence into a resting pair came out as it went in; anything else is held below +12 dBFS.
    if (! restingOnSilence)
    {
        levelguard::guardBlock (left, numSamples);
        levelguard::guardBlock (right, numSamples);
    }

    finishBlock (numSamples);
}

void FilterEngine::takePendingSwap()
{
    // The exchange empties the mailbox and takes ownership in one step, so a pair is either taken
    // here or freed by prepareIncoming, never both.
    auto* taken = incoming.exchange (nullptr);
    if (taken == nullptr)
        return;

    std::unique_ptr<TopologyPair> fresh (taken);
    previousIndex.store (currentIndex.load());
    currentIndex.store (fresh->index);

    // If a fade is still running, its old pair is retired at once and the half-faded current pair
    // becomes the one to fade out. Only two pairs ever run together.
    retire (std::move (outgoing));
    outgoing = std::move (current);
    current = std::move (fresh);

    // Later sends are measured against what the new pair was built with, not against what the old
    // one last received.
    lastSent = lastApplied = current->sent;
    fadePosition = 0.0f;
    curveDirty.store (true);
}

void FilterEngine::pullControlChanges()
{
    // The exchange consumes the request, so one snap serves one block. Otherwise the smoothers
    // glide from where they are to the new targets.
    if (snapRequested.exchange (false))
    {
        for (int i = 0; i < numControls; ++i)
            smoothers[i].setCurrentAndTargetValue (targets[i].load());
    }
    else
    {
        for (int i = 0; i < numControls; ++i)
            smoothers[i].setTargetValue (targets[i].load());
    }

    const int mode = filterMode.load();

    if (current->appliedMode != mode)
    {
        current->appliedMode = mode;
        current->left->setFilterMode (mode);
        current->right->setFilterMode (mode);
        // The values are unchanged, but what the filters derive from them can depend on the mode,
        // so everything is recomputed.
        sendToCurrent (lastSent, true);
    }
}

// Filters one stretch through both pairs and mixes them linearly. The outgoing pair works on a
// copy and stays at the parameters and mode it last had; only the current pair follows the
// controls.
void FilterEngine::crossfadeChunk (float* left, float* right, int start, int count)
{
    float* channels[] { left, right };
    auto* outgoingPair = outgoing.get();
    FilterTopology* outgoingTopologies[] { outgoingPair->left.get(), outgoingPair->right.get() };

    for (int ch = 0; ch < 2; ++ch)
    {
        if (channels[ch] == nullptr)
            continue;

        auto* copy = scratch.getWritePointer (ch);
        // Copied before runControlled overwrites the channel in place, so both pairs hear the same
        // input.
        std::copy (channels[ch] + start, channels[ch] + start + count, copy);
        outgoingTopologies[ch]->processBlock (copy, count);
    }

    runControlled (left, right, start, count);

    for (int ch = 0; ch < 2; ++ch)
    {
        if (channels[ch] == nullptr)
            continue;

        const auto* old = scratch.getReadPointer (ch);
        auto* out = channels[ch] + start;

        for (int j = 0; j < count; ++j)
        {
            // Each channel computes the position from the same start, so left and right fade
            // alike. The first sample of a new fade is entirely the old filter.
            const float x = juce::jmin (fadePosition + (float) j * fadeIncrement, 1.0f);
            const float mixed = (1.0f - x) * old[j] + x * out[j];
            out[j] = FilterTopology::isFinite (mixed) ? mixed : 0.0f;
        }
    }

    fadePosition += (float) count * fadeIncrement;

    // Adding up steps can stop just short of 1, so the end is accepted within a tolerance and then
    // set to exactly 1, the value that processChannels tests for.
    if (fadePosition >= 1.0f - 1.0e-6f)
    {
        fadePosition = 1.0f;
        previousIndex.store (currentIndex.load());
        retire (std::move (outgoing));
    }
}

// True only when the states of the instances in use have died away and each channel present is all
// zeros. A mono block does not consult the right instance.
bool FilterEngine::restsOnSilence (const float* left, const float* right, int numSamples) const noexcept
{
    if (! skipsSilence || ! current->left->isAtRest() || (right != nullptr && ! current->right->isAtRest()))
        return false;

    for (const auto* channel : { left, right })
        if (channel != nullptr && ! isAllZero (channel, numSamples))
            return false;
    return true;
}

void FilterEngine::settleOnSilence (bool stereo, int numSamples) noexcept
{
    // What is left of the states lies below -300 dB: clearing it is what filtering the
    // silence would come to, and lets the next silent blocks skip the filtering.
    current->left->skipSilence (numSamples);
    // In mono the right instance was not tested and may still hold a tail, so it is cleared
    // outright instead of being treated as at rest.
    if (stereo)
        current->right->skipSilence (numSamples);
    else
        current->right->reset();
}

// Advances the smoothers and sends parameters as runControlled would, without filtering, so glides
// keep their timing through silence and the filters are up to date when sound returns.
void FilterEngine::followControls (int start, int count)
{
    if (! anySmoothing() && ! anyModulation())
        return;

    const int end = start + count;
    Controls c;

    for (int i = nextSend (start, end, c); i < end; i = nextSend (i + 1, end, c))
    {
        lastSent = c;
        sendToCurrent (c, false);
    }
}

// Parameters sent at sample i apply from i onwards. With sends at 10 and 30 in a run of 64, the
// spans are 0 to 9, 10 to 29 and 30 to 63. Input is filtered in place.
void FilterEngine::runControlled (float* left, float* right, int start, int count)
{
    if (restingOnSilence)
    {
        followControls (start, count);
        return;
    }

    // Steady controls: nothing to compare per sample, the topologies run whole blocks.
    if (! anySmoothing() && ! anyModulation())
    {
        filterSpan (left, right, start, count);
        return;
    }

    // Moving controls: the parameters hold between two sends, so the samples between
    // them run as one block (stereo in one pass, no virtual call per sample).
    const int end = start + count;
    Controls c;

    if (right == nullptr || ! batchesSends)
    {
        int spanStart = start;
        // The search resumes at i + 1 because the smoothers have already stepped for sample i;
        // starting at i again would step them twice.
        for (int i = nextSend (start, end, c); i < end; i = nextSend (i + 1, end, c))
        {
            filterSpan (left, right, spanStart, i - spanStart);
            spanStart = i;
            lastSent = c;
            sendToCurrent (c, false);
        }

        // The stretch after the last send, or the whole run if nothing was sent.
        filterSpan (left, right, spanStart, end - spanStart);
        return;
    }

    // A stereo pair takes a run's sends together, so it can filter the run in one go.
    constexpr int maxSends = 32;
    FilterTopology::ParameterSend sends[maxSends];
    int numSends = 0, runStart = start;
    // Filters up to runEnd with the sends gathered so far and starts a new run there, which makes
    // the list empty again.
    const auto filterRun = [&] (int runEnd)
    {
        current->left->processPairWithSends (*current->right, left + runStart, right + runStart,
                                             runEnd - runStart, sends, numSends);
        runStart = runEnd;
        numSends = 0;
    };

    for (int i = nextSend (start, end, c); i < end; i = nextSend (i + 1, end, c))
    {
        // A full list is worked off up to this sample, and the new send then opens the next run at
        // offset 0.
        if (numSends == maxSends)
            filterRun (i);
        // Positions count from the start of the run, not of the block: with a run starting at 100,
        // a send at sample 108 gets position 8.
        sends[numSends++] = { i - runStart, c.cutoff, c.resonance, c.drive, c.slope };
        lastSent = c;
        // processPairWithSends delivers the values to the instances, so sendToCurrent is not
        // called and its record is kept here.
        current->sent = c;
    }

    filterRun (end);
}

// Steps the controls from sample from until one has moved beyond its threshold since lastSent.
// Returns that sample with all four values in c, or end, with c untouched, if none does. Ramping
// smoothers advance once per sample visited, so successive calls must cover the samples in order
// without gaps. The caller updates lastSent before the next call.
int FilterEngine::nextSend (int from, int end, Controls& c) noexcept
{
    // Per sample, a control takes its modulation buffer's value if it has one (its
    // smoother jumps ahead at the block's end), else its smoother's next value. Only the
    // buffers and the ramping smoothers can move within the block; the others hold.
    float values[numControls];
    const float sent[numControls] { lastSent.cutoff, lastSent.resonance, lastSent.drive, lastSent.slope };
    const float thresholds[numControls] { cutoffThresholdHz, controlThreshold, controlThreshold, controlThreshold };
    int ramping[numControls], modulated[numControls], numRamping = 0, numModulated = 0;
    // Set when a control that is standing still already differs too much from what was sent, for
    // instance after a snap; the very first sample then triggers a send.
    bool heldMoved = false;

    for (int p = 0; p < numControls; ++p)
    {
        values[p] = smoothers[p].getCurrentValue();

        if (modulation[p] != nullptr)
            modulated[numModulated++] = p;
        else if (smoothers[p].isSmoothing())
            ramping[numRamping++] = p;
        else
            heldMoved |= std::abs (values[p] - sent[p]) > thresholds[p];
    }

    // The shortcut needs the held controls within their thresholds, since it watches the ramp
    // alone.
    if (numRamping == 1 && numModulated == 0 && ! heldMoved)
        return nextSendOfOneRamp (ramping[0], from, end, sent[ramping[0]], thresholds[ramping[0]], values, c);

    for (int i = from; i < end; ++i)
    {
        bool moved = heldMoved;

        for (int r = 0; r < numRamping; ++r)
        {
            const int p = ramping[r];
            values[p] = smoothers[p].getNextValue();
            moved |= std::abs (values[p] - sent[p]) > thresholds[p];
        }

        for (int m = 0; m < numModulated; ++m)
        {
            const int p = modulated[m];
            // Buffers are indexed from the start of the block, so i must be a block position even
            // inside a crossfade chunk. Past the buffer's length, or where its value is not
            // finite, the smoother's current value stands in.
            const float v = i < modulationLength ? modulation[p][i] : smoothers[p].getCurrentValue();
            values[p] = FilterTopology::isFinite (v) ? v : smoothers[p].getCurrentValue();
            moved |= std::abs (values[p] - sent[p]) > thresholds[p];
        }

        if (moved)
        {
            // All four values go out together, including those that have moved less than their
            // threshold.
            c = { values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex] };
            return i;
        }
    }

    return end;
}

int FilterEngine::nextSendOfOneRamp (int p, int from, int end, float sent, float threshold, float* values, Controls& c) noexcept
{
    // nextSend's loop for the usual case, one control ramping and the others held where they
    // were sent: on a copy of its smoother, which stays in registers.
    auto ramp = smoothers[p];
    int i = from;
    for (; i < end; ++i)
    {
        values[p] = ramp.getNextValue();
        // Tested before the check for arrival, so a ramp whose last step crosses the threshold is
        // still sent.
        if (std::abs (values[p] - sent) > threshold)
            break;
        // Arrived within the threshold: it holds there, so no later sample of the span moves.
        if (! ramp.isSmoothing())
            i = end - 1;
    }
    // Written back on both ways out of the loop; otherwise the next call would repeat the same
    // part of the ramp.
    smoothers[p] = ramp;

    if (i < end)
        c = { values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex] };
    return i;
}

void FilterEngine::filterSpan (float* left, float* right, int start, int count)
{
    // A send on the first sample of a span leaves nothing to filter before it.
    if (count <= 0)
        return;

    if (right != nullptr)
        current->left->processBlockPair (*current->right, left + start, right + start, count);
    else
        current->left->processBlock (left + start, count);
}

// A full update asks each instance to recompute everything before it gets the values. lastApplied
// remembers the last such update, which finishBlock compares with. lastSent is left to the caller.
void FilterEngine::sendToCurrent (const Controls& c, bool recomputeEverything)
{
    for (auto* topology : { current->left.get(), current->right.get() })
    {
        if (recomputeEverything)
            topology->requestUpdate();

        topology->setParameters (c.cutoff, c.resonance, c.drive, c.slope);
    }

    current->sent = c;

    if (recomputeEverything)
        lastApplied = c;
}

// Closes the block: settles what the per-sample sends left open, publishes whether controls still
// glide and drops the modulation buffers.
void FilterEngine::finishBlock (int numSamples)
{
    const bool modulated = anyModulation();

    for (int p = 0; p < numControls; ++p)
        if (modulation[p] != nullptr)
            smoothers[p].skip (numSamples);

    const auto now = smoothedValues();

    // Topologies take the slope, drive and boost only on a full update, so a ramp's
    // end value must arrive as one: otherwise they could stay short of the knob.
    if (modulated || (! anySmoothing() && now != lastSent))
    {
        lastSent = now;
        sendToCurrent (now, true);
    }
    else if (lastSent.resonance != lastApplied.resonance || lastSent.drive != lastApplied.drive
             || lastSent.slope != lastApplied.slope)
    {
        // While a ramp is still running, this gives resonance, drive and slope one full update per
        // block. A moving cutoff alone does not cause one.
        sendToCurrent (lastSent, true);
    }

    smoothing.store (anySmoothing());
    curveDirty.store (true);
    setModulationBuffers (nullptr, nullptr, nullptr, nullptr, 0);
}

// Ownership is released only once the queue has accepted the pair.
void FilterEngine::retire (std::unique_ptr<TopologyPair> pair)
{
    if (pair == nullptr)
        return;

    if (retired->push (pair.get()))
        pair.release();
    // else: the queue is full (no control call for many swaps); freeing here is the
    // lesser evil compared with leaking.
}

bool FilterEngine::anySmoothing() const noexcept
{
    for (auto& s : smoothers)
        if (s.isSmoothing())
            return true;
    return false;
}

bool FilterEngine::anyModulation() const noexcept
{
    for (auto* m : modulation)
        if (m != nullptr)
            return true;
    return false;
}

FilterEngine::Controls FilterEngine::smoothedValues() const noexcept
{
    // Reads the smoothers without advancing them.
    return { smoothers[cutoffIndex].getCurrentValue(), smoothers[resonanceIndex].getCurrentValue(),
             smoothers[driveIndex].getCurrentValue(), smoothers[slopeIndex].getCurrentValue() };
}
