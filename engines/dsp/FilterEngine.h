#pragma once

#include "engines/dsp/FilterTopologyFactory.h"

#include <atomic>
#include <functional>

/**
    Runs one filter topology in stereo: a left and a right instance (the current pair),
    a display instance for the response curve, and around a change of topology an
    incoming pair (built off the audio thread) and an outgoing pair that keeps sounding
    during a 10 ms crossfade.

    Control values are plain knob values in the current topology's units: cutoff in Hz,
    resonance (or boost in dB in the shelf modes), the third knob (spread or drive in
    percent) and the slope in dB per octave. They are smoothed (cutoff and resonance over
    5 ms, drive and slope over 50 ms) and re-sent to the topologies only when they have
    moved by more than 1 Hz / 0.01.

    Threads: process, processMono and setModulationBuffers belong to the audio thread.
    The setters, setFilterMode, snapSmoothers, setType, prepareIncoming and the queries
    may be called from any other thread; they reach the audio thread through atomics and
    a one-slot mailbox, and the audio thread never frees a topology: retired pairs go
    back through a lock-free queue and are deleted by the next control call. prepare and
    reset must not run while the audio thread processes.
*/
class FilterEngine
{
public:
    using TopologyFactory = std::function<std::unique_ptr<FilterTopology> (Topology::Index topology)>;

    struct Controls
    {
        float cutoff = 1000.0f, resonance = 0.707f, drive = 0.0f, slope = 12.0f;

        bool operator== (const Controls& o) const noexcept
        {
            return cutoff == o.cutoff && resonance == o.resonance && drive == o.drive && slope == o.slope;
        }
        bool operator!= (const Controls& o) const noexcept { return ! operator== (o); }
    };

    explicit FilterEngine (TopologyFactory factory = createTopology);
    ~FilterEngine();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (const juce::dsp::ProcessContextReplacing<float>& context);
    void processMono (float* samples, int numSamples);

    void setCutoff (float hz);          // clamped to 20..20000 Hz
    void setResonance (float value);
    void setDrive (float value);
    void setOrder (float slopeDb);
    void setFilterMode (int mode);
    /** Records the topology as pending when it differs from the pending one and is below Topology::count. */
    void setType (Topology::Index topology);
    /** Builds the incoming pair and the display topology for the topology and posts the
        pair to the audio thread, which crossfades to it at its next block. */
    void prepareIncoming (Topology::Index topology);
    void snapSmoothers();
    void setTargetPitch (float) {}

    /** Per-sample control values for the next block only (any pointer may be null). */
    void setModulationBuffers (const float* cutoff, const float* resonance,
                               const float* drive, const float* slope, int length) noexcept;

    void setDisplayParameters (float cutoff, float resonance, float drive, float slope);
    float getMagnitudeForFrequency (float hz, float sampleRate);

    void getParameterInfo (TopologyParamInfo& out, int knob);
    static TopologyParamInfo getParameterInfoFor (int knob, Topology::Index topology, int mode);
    /** True for the topologies that sweep the morph modes (FilterMode::morphLpBpHp,
        morphLpNotchHp and morphShelfPeakShelf). */
    static bool isMorphingTopology (Topology::Index topology);

    Topology::Index getCurrentTopologyIndex() const noexcept   { return currentIndex.load(); }
    Topology::Index getPreviousTopologyIndex() const noexcept  { return previousIndex.load(); }
    Topology::Index getPendingTopologyIndex() const noexcept   { return pendingIndex.load(); }
    bool isSwapPending() const noexcept                        { return incoming.load() != nullptr; }
    Topology::Index getEffectiveTopologyIndex() const noexcept { return isSwapPending() ? getPendingTopologyIndex() : getCurrentTopologyIndex(); }
    int getFilterMode() const noexcept             { return filterMode.load(); }

    bool isCurveDirty() const noexcept             { return curveDirty.load(); }
    void setCurveDirty (bool dirty) noexcept       { curveDirty.store (dirty); }
    /** True while any smoother was still ramping at the end of the last block. */
    bool isSmoothing() const noexcept              { return smoothing.load(); }

    Controls getTargets() const noexcept;
    /** The smoothed values (audio side; read it only while no block is processed). */
    Controls getCurrentValues() const noexcept;
    /** A silent block into a topology at rest leaves it at rest and comes out silent, so the
        engine then runs only the control path (smoothers, modulation, parameter sends), which
        keeps the topology's parameters where they would have been. On by default; turned off
        only to check that the shortcut sounds the same. */
    void setSkipsSilence (bool shouldSkip) noexcept { skipsSilence = shouldSkip; }
    /** A stereo pair takes the sends of a run together and may filter the run in one go
        (the same output as filtering the spans between the sends one by one). On by
        default; turned off only to check that it sounds the same. */
    void setBatchesSends (bool shouldBatch) noexcept { batchesSends = shouldBatch; }
    /** Whether the last block was silence into a topology at rest (audio side). */
    bool wasRestingOnSilence() const noexcept { return restingOnSilence; }

    /** 1 when no crossfade runs (audio side). */
    float getFadePosition() const noexcept         { return fadePosition; }

private:
    struct TopologyPair;
    class RetiredPairs;
    enum { cutoffIndex, resonanceIndex, driveIndex, slopeIndex, numControls };

    // Audio thread
    void processChannels (float* left, float* right, int numSamples);
    void takePendingSwap();
    void pullControlChanges();
    void crossfadeChunk (float* left, float* right, int start, int count);
    void runControlled (float* left, float* right, int start, int count);
    /** Filters samples start .. start + count with the current pair as it is set now. */
    void filterSpan (float* left, float* right, int start, int count);
    /** The control path of runControlled without the filtering. */
    void followControls (int start, int count);
    bool restsOnSilence (const float* left, const float* right, int numSamples) const noexcept;
    void settleOnSilence (bool stereo, int numSamples) noexcept;
    /** The first sample in from .. end whose controls moved beyond the thresholds (end if
        none), with those controls in c; advances the smoothers up to that sample. */
    int nextSend (int from, int end, Controls& c) noexcept;
    /** nextSend with control p the only one moving (its smoother ramping, no buffers), the
        others in `values`. */
    int nextSendOfOneRamp (int p, int from, int end, float sent, float threshold, float* values, Controls& c) noexcept;
    void sendToCurrent (const Controls& c, bool recomputeEverything);
    void finishBlock (int numSamples);
    void retire (std::unique_ptr<TopologyPair> pair);
    bool anySmoothing() const noexcept;
    bool anyModulation() const noexcept;
    Controls smoothedValues() const noexcept;

    // Control side (under controlLock)
    std::unique_ptr<FilterTopology> makeTopology (Topology::Index topology, float side, int blockSize);
    std::unique_ptr<TopologyPair> makePair (Topology::Index topology, Topology::Index pairIndex);
    void rebuildDisplay (Topology::Index topology);
    void syncDisplay();
    void collectRetired();

    TopologyFactory factory;

    std::atomic<bool> curveDirty { true };
    double sampleRate = 44100.0;
    std::atomic<Topology::Index> currentIndex { Topology::defaultIndex };
    std::atomic<Topology::Index> previousIndex { Topology::defaultIndex };
    std::atomic<Topology::Index> pendingIndex { Topology::defaultIndex };
    std::atomic<int> filterMode { FilterMode::peak };

    std::atomic<float> targets[numControls];
    std::atomic<bool> snapRequested { false };
    std::atomic<bool> smoothing { false };
    std::atomic<TopologyPair*> incoming { nullptr };
    std::unique_ptr<RetiredPairs> retired;

    // Audio side
    std::unique_ptr<TopologyPair> current, outgoing;
    float fadePosition = 1.0f, fadeIncrement = 0.0f;
    const float fadeTime = 0.01f;
    juce::AudioBuffer<float> scratch { 2, 512 };
    juce::SmoothedValue<float> smoothers[numControls];
    Controls lastSent, lastApplied;
    const float* modulation[numControls] {};
    int modulationLength = 0;
    bool skipsSilence = true;
    bool batchesSends = true;
    bool restingOnSilence = false; // this block: silent input into a topology pair at rest

    // Control side
    juce::CriticalSection controlLock;
    std::unique_ptr<FilterTopology> display;
    double displaySampleRate = -1.0;
    static constexpr int unpreparedDisplayBlockSize = 512;
    int displayMode = -1;
    Controls displayGiven;

    JUCE_DECLARE_NON_COPYABLE (FilterEngine)
};
