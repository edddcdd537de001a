#pragma once

#include "framework/InternalPlugin.h"
#include "framework/dsp/handoff/LockFreeQueue.h"

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

/** The spectrum feed: an inner processor that only observes its block. The audio thread mixes
    each block to mono and queues it; the spectrum view's thread drains the queue into a sliding
    window, transforms it and reduces the bins to mel-spaced display points.

    Threads: process() runs on the audio thread; the spectrum calls and getNumSamplesReady() on
    the view's thread; setFFTSize()/setFFTLengthMs() on the message thread. A size change holds
    the audio callback lock, which process() only tries (a block that meets a size change is not
    fed), and the spectrum lock, which only the view thread and the size change take. */
class FFTProcessor : public InternalPlugin
{
public:
    /** A circular window over a queue that always holds the newest samples read from it. */
    struct FifoWindow
    {
        LockFreeQueue::Ptr queue;
        std::vector<float> window;
        int writeIndex = 0;

        /** Reads what the queue holds (at most the newest windowSize values) into the window and
            copies the whole window, oldest first, to dst. */
        void readLatest (float* dst, int windowSize);
    };

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    juce::Component* createUI() override { return nullptr; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    //==============================================================================
    // Message thread
    /** Raises size to a power of two; a new size empties the queue and tells the listeners. */
    void setFFTSize (int size, bool flag);
    void setFFTLengthMs (float ms, bool flag);

    //==============================================================================
    // View thread. The returned points stay valid until this thread's next spectrum call.
    int getNumSamplesReady() const;
    /** Mel-spaced magnitudes of the newest window, log10 when logScale is set. Recomputed only
        when more than an eighth of a window of new samples waits; otherwise the last points. */
    const float* getInputSpectrum (int numPoints, bool logScale);
    /** The input spectrum's points in dB. */
    const float* getDifferenceSpectrum (int numPoints);

    /** Windows fftSize samples and transforms them into fftSize complex bins. */
    void computeBins (const float* samples, std::complex<float>* bins);
    /** Triangular mel filter bank over the shared 20..20000 Hz range; a point whose range holds
        no bin repeats the previous point. */
    void mapBinsToMelPoints (const std::complex<float>* bins, float* points, int numPoints,
                             float sampleRate, bool logScale) const;

    const std::vector<float>& getWindowFunction() const noexcept { return windowFunction; }
    LockFreeQueue& getInputQueue() noexcept { return *inputWindow.queue; }

    /** Largest transform; above it a size request is capped. */
    static constexpr int maxFFTSize = 1 << 20;

    std::atomic<int> fftSize { 2048 };
    std::atomic<juce::uint32> lastProcessTimeMs { 0 };

private:
    void resizeTransform (int size);
    /** Brings fresh points into `points` when enough new samples wait; false when it did not. */
    bool refreshPoints (std::vector<float>& points, int numPoints, bool logScale);
    void prepareViewBuffers (int numPoints);

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftWorkBuffer;
    std::vector<std::complex<float>> bins;
    std::vector<float> windowFunction;
    std::vector<float> resultPoints, inputPoints;
    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> windowBuffer;
    FifoWindow inputWindow;

    /** Taken by the view thread's spectrum calls and by a size change, never by the audio thread. */
    juce::CriticalSection spectrumLock;
    /** Set by a size change: the view thread clears its points at its next call, so a pointer
        it still holds is never reallocated under it. */
    bool resultPointsStale = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
