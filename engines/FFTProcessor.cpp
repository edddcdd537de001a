/*
 * Turns audio blocks into mel-spaced spectrum points. process mixes the newest samples to mono and
 * writes them to a queue; a spectrum call drains that queue into a circular window, applies the
 * Hann curve, transforms it and maps the bins to points. Both spectrum calls drain the same queue
 * and write the same result buffer. setFFTSize replaces the transform, its buffers and the queue's
 * size together, under both locks, so the parts always agree on one size.
 */
#include "FFTProcessor.h"

#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Position 0..1 on the shared mel range -> Hz. */
float melPointFrequency (float position)
{
    return convertSpectrumFullRange_Mel (melFrequencyRange.start, melFrequencyRange.end, position);
}

// Weight rises from 0 at fPrev to 1 at fc and falls to 0 at fNext: with 100, 200 and 400 Hz, both
// 150 and 300 Hz weigh 0.5. A side without width gives 0 instead of dividing by zero.
float triangleWeight (float f, float fPrev, float fc, float fNext)
{
    if (f <= fc)
        return fc - fPrev > 0.0f ? 1.0f - (fc - f) / (fc - fPrev) : 0.0f;
    return fNext - fc > 0.0f ? 1.0f - (f - fc) / (fNext - fc) : 0.0f;
}
} // namespace

//==============================================================================
void FFTProcessor::FifoWindow::readLatest (float* dst, int windowSize)
{
    if (windowSize <= 0)
        return;

    // After a size change the window restarts as silence and fills up with new samples.
    if ((int) window.size() != windowSize)
    {
        window.assign ((size_t) windowSize, 0.0f);
        writeIndex = 0;
    }

    int available = queue != nullptr ? queue->getNumReady() : 0;
    if (available > windowSize)
    {
        queue->getFifo().finishedRead (available - windowSize); // only the newest can show
        available = windowSize;
    }

    if (available > 0)
    {
        // The write may wrap. With a window of 8, writeIndex 6 and 5 samples, 2 go to the end and
        // 3 to the start, and writeIndex becomes 3. That is now the oldest sample, so the copy
        // below begins there.
        const int firstPart = juce::jmin (available, windowSize - writeIndex);
        queue->read (window.data() + writeIndex, firstPart);
        queue->read (window.data(), available - firstPart);
        writeIndex = (writeIndex + available) % windowSize;
    }

    const auto tail = window.begin() + writeIndex;
    std::copy (tail, window.end(), dst);
    std::copy (window.begin(), tail, dst + (window.end() - tail));
}

//==============================================================================
FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    setProcessorKind (spectrumKind);
    setLoadsDefaultPreset (false);
    // The queue must exist before resizeTransform, which sets its size.
    inputWindow.queue = new LockFreeQueue();
    resizeTransform (fftSize.load());
}

FFTProcessor::~FFTProcessor()
{
    stopWorkers();
}

//==============================================================================
void FFTProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Sized here so that process never allocates; twice the block size leaves room for larger
    // blocks.
    monoBuffer.setSize (1, 2 * juce::jmax (1, blockSize));
    // Asks for a tenth of a second: 4800 samples at 48 kHz, raised to 8192.
    setFFTSize ((int) (0.1 * getSampleRate()), true);
}

void FFTProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (getEnableParam().getPlainValue() == 0.0f)
        return;

    // Stamped before the lock is tried, so a block skipped during a size change still counts as
    // processed.
    lastProcessTimeMs = juce::Time::getMillisecondCounter();

    // A size change holds this lock while it replaces the queue: skip the block, never wait.
    const juce::ScopedTryLock sizeLock (getCallbackLock());
    if (! sizeLock.isLocked() || buffer.getNumChannels() == 0)
        return;

    // At most one sample less than a window, and never more than the mono buffer holds:
    // the newest samples are the ones worth showing.
    const int n = juce::jmin (buffer.getNumSamples(), fftSize.load() - 1, monoBuffer.getNumSamples());
    if (n <= 0)
        return;

    // For a block of 4096 and a transform of 2048, n is 2047 and the copy starts at sample 2049.
    const int start = buffer.getNumSamples() - n;
    auto* mono = monoBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0, start), n);
    if (buffer.getNumChannels() >= 2)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1, start), n);
        juce::FloatVectorOperations::multiply (mono, 0.5f, n);
    }
    inputWindow.queue->write (mono, n);
}

//==============================================================================
void FFTProcessor::setFFTSize (int size, bool)
{
    if (size <= 0)
        return; // no rate yet: keep the current size

    const int raised = juce::nextPowerOfTwo (juce::jlimit (2, maxFFTSize, size));

    // Lock order: callback lock, then spectrum lock (prepareToPlay already holds the first).
    const juce::ScopedLock audioLock (getCallbackLock());
    const juce::ScopedLock viewLock (spectrumLock);
    // An unchanged size keeps the queued samples and sends no message.
    if (raised == fftSize.load())
        return;

    fftSize = raised;
    resizeTransform (raised);
    sendChangeMessage();
}

void FFTProcessor::setFFTLengthMs (float ms, bool flag)
{
    setFFTSize ((int) (ms / 1000.0f * (float) getSampleRate()), flag);
}

void FFTProcessor::resizeTransform (int size)
{
    // The transform takes an order, not a length: 8192 gives 13. The size must therefore be a
    // power of two, which setFFTSize ensures.
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (size)));
    fftWorkBuffer.assign ((size_t) (2 * size), 0.0f);
    bins.assign ((size_t) size, {});
    inputWindow.queue->setSize (2 * size);

    // Periodic Hann window: the transform sees one period of it.
    windowFunction.resize ((size_t) size);
    for (int i = 0; i < size; ++i)
        windowFunction[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));

    resultPointsStale = true;
}

//==============================================================================
int FFTProcessor::getNumSamplesReady() const
{
    const juce::ScopedLock viewLock (spectrumLock);
    return inputWindow.queue != nullptr ? inputWindow.queue->getNumReady() : 0;
}

void FFTProcessor::prepareViewBuffers (int numPoints)
{
    const int size = fftSize.load();
    // Callers hold spectrumLock. This buffer and the points only grow, so a smaller request reuses
    // the storage.
    if (windowBuffer.getNumSamples() < size)
        windowBuffer.setSize (2, size);

    if (resultPointsStale)
    {
        std::fill (resultPoints.begin(), resultPoints.end(), 0.0f);
        resultPointsStale = false;
    }
    if ((int) resultPoints.size() < numPoints)
        resultPoints.resize ((size_t) numPoints, 0.0f);
}

bool FFTProcessor::refreshPoints (std::vector<float>& points, int numPoints, bool logScale)
{
    if ((int) points.size() < numPoints)
        points.resize ((size_t) numPoints, 0.0f);

    const int size = fftSize.load();
    // At size 2048 at least 257 samples must wait; with fewer, the queue is left alone and the
    // points stand.
    if (inputWindow.queue->getNumReady() <= size / 8)
        return false;

    auto* samples = windowBuffer.getWritePointer (0);
    inputWindow.readLatest (samples, size);
    computeBins (samples, bins.data());
    mapBinsToMelPoints (bins.data(), points.data(), numPoints, getSharedData().getSampleRate(), logScale);
    return true;
}

const float* FFTProcessor::getInputSpectrum (int numPoints, bool logScale)
{
    const juce::ScopedLock viewLock (spectrumLock);
    prepareViewBuffers (numPoints);
    if (numPoints > 0)
        refreshPoints (resultPoints, numPoints, logScale);
    return resultPoints.data();
}

const float* FFTProcessor::getDifferenceSpectrum (int numPoints)
{
    const juce::ScopedLock viewLock (spectrumLock);
    prepareViewBuffers (numPoints);
    if (numPoints <= 0)
        return resultPoints.data();

    // The log points stay in their own buffer. Scaling them in place would multiply them by 20
    // again on each call that brings no fresh points.
    refreshPoints (inputPoints, numPoints, true);
    for (int i = 0; i < numPoints; ++i)
        resultPoints[(size_t) i] = 20.0f * inputPoints[(size_t) i];
    return resultPoints.data();
}

//==============================================================================
void FFTProcessor::computeBins (const float* samples, std::complex<float>* binsOut)
{
    const int size = fft->getSize();
    if ((int) fftWorkBuffer.size() != 2 * size)
        fftWorkBuffer.assign ((size_t) (2 * size), 0.0f);

    juce::FloatVectorOperations::multiply (fftWorkBuffer.data(), samples, windowFunction.data(), size);
    // Works in place on 2 * size floats: real samples in, interleaved complex bins out. The true
    // asks only for the non-negative frequencies, so just the lower half of the bins is meant to
    // be read.
    fft->performRealOnlyForwardTransform (fftWorkBuffer.data(), true);
    std::copy_n (fftWorkBuffer.data(), 2 * size, reinterpret_cast<float*> (binsOut));
}

void FFTProcessor::mapBinsToMelPoints (const std::complex<float>* binsIn, float* points, int numPoints,
                                       float sampleRate, bool logScale) const
{
    if (! (sampleRate > 0.0f) || numPoints <= 0)
        return; // no rate to place the bins by: keep the last points

    const int halfSize = fftSize.load() / 2;
    const float nyquist = sampleRate / 2.0f;
    // At size 8192 and 44.1 kHz this is about 0.186, or one bin every 5.4 Hz. Points closer
    // together than that can find no bin in their range.
    const float binsPerHz = (float) halfSize / nyquist;
    float previous = 0.0f;

    for (int j = 0; j < numPoints; ++j)
    {
        const float fc = melPointFrequency ((float) j / (float) numPoints);
        float fPrev = melPointFrequency ((float) (j - 1) / (float) numPoints);
        float fNext = melPointFrequency ((float) (j + 1) / (float) numPoints);
        // The first point has no neighbour below the range, so its lower edge mirrors the upper
        // one. That edge may be negative, hence the limit to bin 0 below.
        if (j == 0)
            fPrev = 2.0f * fc - fNext;
        if (j == numPoints - 1)
            fNext = 2.0f * fc - fPrev;

        const int firstBin = juce::jmax (0, (int) std::ceil (fPrev * binsPerHz));
        const int lastBin = juce::jmin (halfSize - 1, (int) std::floor (fNext * binsPerHz));

        float value = previous; // a range that holds no bin repeats the previous point
        if (firstBin <= lastBin)
        {
            value = 0.0f;
            for (int k = firstBin; k <= lastBin; ++k)
            {
                const float weight = triangleWeight ((float) k / binsPerHz, fPrev, fc, fNext);
                if (weight > 0.0f)
                    value += weight * std::abs (binsIn[k]);
            }
        }
        if (! std::isfinite (value))
            value = 0.0f;

        previous = value;
        // The floor keeps log10 finite: silence gives -10, which getDifferenceSpectrum turns into
        // -200 dB.
        points[j] = logScale ? std::log10 (juce::jmax (value, 1e-10f)) : value;
    }
}
