#pragma once

#include "modulation/dsp/WavetableRendering.h"

#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>

/*  The process-wide background renderer of band-limited wavetable sets ("WavetableRenderThread").

    Readers ask for a set by name (or, for the algorithmic wave types, by index) and always get
    a ready set: the stored one, or a one-frame sine until it has been rendered. Rendering and
    file reading happen on the render thread only.

    Lifetime rule that keeps the audio thread safe: a stored set is never replaced or removed
    while the service lives, so a reader releasing its shared pointer never frees a set.

    Audio-thread entry points (no lock, no allocation): requestTable (int) and getTable (int)
    for the algorithmic wave types 0..numAlgorithmicTypes - 1. Everything taking a name or a
    request record locks and is meant for the other threads. */
class WavetableManager : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    static constexpr int frameSize = WavetableRendering::frameSize;
    static constexpr int numMorphFrames = WavetableRendering::numMorphFrames;
    static constexpr int maxFileFrames = WavetableRendering::maxFileFrames;
    static constexpr int numAlgorithmicTypes = WavetableRendering::numAlgorithmicTypes;

    /** The process-wide service (created on first use, destroyed at process exit). The
        pointer does not own it. Schedules the start of the render thread on the message thread. */
    static std::shared_ptr<WavetableManager> getInstance();

    /** A service whose thread has not been started; getInstance is the normal way in. */
    WavetableManager();
    ~WavetableManager() override;

    /** Asks the render thread to stop and waits until it has: it looks for the request between
        frames and bands, so it ends within milliseconds, and it is never killed. A set it was
        rendering is not stored; its request stays queued. */
    void stop();

    /** Asks for the algorithmic set of a wave type. Lock-free for the types below
        numAlgorithmicTypes; other types go through addRequest. */
    void requestTable (int waveType);

    /** Queues a request unless its set is stored, queued or being rendered (or it has no name). Wakes the thread. */
    void addRequest (const WavetableRequest& request);

    /** The stored set of that name, or the one-frame sine. Never empty, always ready. */
    std::shared_ptr<WavetableGrid> getTable (const juce::String& name) const;

    /** The same for an algorithmic wave type; lock-free for the types below numAlgorithmicTypes. */
    std::shared_ptr<WavetableGrid> getTable (int waveType) const;

    /** True once the algorithmic set of this type is stored (lock-free). */
    bool isStored (int waveType) const noexcept;

    /** Makes the algorithmic set of a wave type ready before it returns: renders it on the
        calling thread, or waits for the render thread when that is rendering it already. For the
        threads that prepare playing or load a state, never the audio thread: the audio thread
        then reads the set from its first block, not the stand-in sine until the background render
        is done (which would make a render depend on how busy the machine is). */
    void renderNow (int waveType);

    /** Renders the oldest pending request on the calling thread; false when none was pending.
        The render thread's loop body. */
    bool renderNextRequest();

    /** How many sets have been rendered and stored so far. */
    int getNumRendered() const noexcept { return numRendered.load(); }

    static juce::String algorithmicName (int waveType) { return "ALG_" + juce::String (waveType); }

    // The renderers live in the headless DSP library; these keep the service's own names.
    static void fillWithSine (WavetableGrid& grid) { WavetableRendering::fillWithSine (grid); }
    static bool renderAlgorithmicTable (WavetableGrid& grid, int waveType,
                                        const std::function<bool()>& shouldStop = {})
    {
        return WavetableRendering::renderAlgorithmicTable (grid, waveType, shouldStop);
    }
    static bool renderTableFromFile (WavetableGrid& grid, const juce::String& path,
                                     const std::function<bool()>& shouldStop = {})
    {
        return WavetableRendering::renderTableFromFile (grid, path, shouldStop);
    }

private:
    enum SlotState { absent, queued, rendering, stored };

    struct AlgorithmicSlot
    {
        std::atomic<int> state { absent };
        std::shared_ptr<WavetableGrid> grid;  // written once, before state becomes `stored`
    };

    void run() override;
    void startWhenSafe();
    bool takeQueuedSlot (int& waveType);
    bool renderSlot (int waveType, const std::function<bool()>& shouldStop);
    bool takeQueuedRequest (WavetableRequest& request);
    void putBack (const WavetableRequest& request);
    /** The set, or null when the render thread was asked to stop before it was done. */
    std::shared_ptr<WavetableGrid> render (const WavetableRequest& request);
    void store (const juce::String& name, std::shared_ptr<WavetableGrid> grid);
    static bool isSlotType (int waveType) noexcept { return waveType >= 0 && waveType < numAlgorithmicTypes; }

    mutable juce::ReadWriteLock tableLock;
    juce::CriticalSection queueLock;
    std::map<juce::String, std::shared_ptr<WavetableGrid>> tables;
    std::vector<WavetableRequest> requests;
    juce::String nameInRender;  // guarded by queueLock
    std::shared_ptr<WavetableGrid> defaultTable;
    std::array<AlgorithmicSlot, numAlgorithmicTypes> slots;
    std::atomic<bool> started { false };
    std::atomic<int> numRendered { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
