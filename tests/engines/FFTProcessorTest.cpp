/*
 * Exercises the spectrum processor from both ends: blocks go in as the audio side delivers them,
 * and spectra, queue contents or window samples are read back and compared with values worked out
 * here. Input passes through a mono queue, then a sliding window of the newest samples, then a
 * transform whose bins are mapped to mel-spaced points. Most tests share a fixture that pins the
 * shared sample rate, because the mapping depends on it. Order matters throughout: prepare first,
 * then set a size, then feed, then read.
 */
#include "engines/FFTProcessor.h"
#include "framework/MySharedData.h"
#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

/** The spectrum is placed by the shared rate; each test sets it and puts the old one back. */
class FFTProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The exchange stores the test rate and hands back the old one in a single step, for
        // TearDown to restore.
        previousRate = processor.getSharedData().processingSampleRate.exchange ((float) rate);
    }
    void TearDown() override { processor.getSharedData().processingSampleRate = previousRate; }

    /** Feeds `samples` in blocks of 512, the same on both channels, to the audio hook or
        through the whole processing frame. */
    void feed (const std::vector<float>& samples, bool throughFrame = false)
    {
        constexpr int blockSize = 512;
        juce::MidiBuffer midi;
        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
        {
            // The last block is shorter when the length is no multiple of 512: 600 samples go in
            // as 512 and 88.
            const int n = juce::jmin (blockSize, (int) (samples.size() - start));
            juce::AudioBuffer<float> block (2, n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, samples.data() + start, n);
            if (throughFrame)
                processor.processBlock (block, midi);
            else
                processor.process (block, midi);
        }
    }

    // GoogleTest builds a new fixture for each test, so queue, size and window never carry over.
    FFTProcessor processor;
    float previousRate = 0.0f;
};

std::vector<float> sine (double frequency, int length)
{
    // The phase starts at 0 on every call, so equal arguments give identical samples.
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
    return samples;
}

/** Mel position 0..1 -> Hz, from the mel formula with 800 Hz at mid-travel. */
double independentMelFrequency (double position)
{
    const auto mel = [] (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); };
    const double low = mel (20.0), high = mel (20000.0);
    // Solves p^(1/skew) = 0.5 for the mel fraction p of 800 Hz. Here p is about 0.219, giving a
    // skew near 0.456, so position 0.5 maps back to 800 Hz.
    const double skew = std::log (0.5) / std::log ((mel (800.0) - low) / (high - low));
    const double m = low + (high - low) * std::pow (position, 1.0 / skew);
    return 700.0 * (std::pow (10.0, m / 2595.0) - 1.0);
}

// JUCE delivers change messages later, on the message thread, and merges those still pending, so a
// test must pump messages before it reads the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST_F (FFTProcessorTest, DescribesItselfAsTheSpectrumProcessor)
{
    EXPECT_EQ (processor.getName(), "FFT Processor");
    EXPECT_EQ (processor.getProcessorKind(), InternalPlugin::spectrumKind);
    EXPECT_FALSE (processor.loadsDefaultPreset());
    EXPECT_EQ (processor.createUI(), nullptr);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // The size before anything has prepared the processor or set one.
    EXPECT_EQ (processor.fftSize.load(), 2048);
}

TEST_F (FFTProcessorTest, SizesRiseToPowersOfTwoAndOnlyAChangeIsAnnounced)
{
    ChangeCounter listener;
    processor.addChangeListener (&listener);

    // 3000 rises to 4096, and the queue holds two windows, 8192 samples.
    processor.setFFTSize (3000, true);
    testsupport::pumpMessages (50);
    EXPECT_EQ (processor.fftSize.load(), 4096);
    EXPECT_EQ (processor.getInputQueue().getSize(), 8192);
    EXPECT_EQ (listener.count, 1);

    // Already the current size, so the count below must stay at 1.
    processor.setFFTSize (4096, true);
    processor.setFFTLengthMs (100.0f, true); // not prepared: no rate, so no size either
    testsupport::pumpMessages (50);
    EXPECT_EQ (processor.fftSize.load(), 4096);
    EXPECT_EQ (listener.count, 1);

    processor.prepareToPlay (rate, 512); // 100 ms at 48 kHz
    EXPECT_EQ (processor.fftSize.load(), 8192);
    // 250 ms at 48 kHz is 12000 samples, which rises to 16384.
    processor.setFFTLengthMs (250.0f, true);
    EXPECT_EQ (processor.fftSize.load(), 16384);

    // The listener is a local and the processor outlives it, so it must be detached before the
    // test returns.
    processor.removeChangeListener (&listener);
}

TEST_F (FFTProcessorTest, WindowIsAPeriodicHann)
{
    processor.setFFTSize (4, true);
    const auto& window = processor.getWindowFunction();
    ASSERT_EQ (window.size(), 4u);
    // 0.5 - 0.5 cos(2 pi i / 4) gives these values. A symmetric window would divide by 3 and give
    // 0, 0.75, 0.75, 0.
    const float expected[] = { 0.0f, 0.5f, 1.0f, 0.5f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (window[i], expected[i], 1e-6f) << i;
}

TEST_F (FFTProcessorTest, BlocksFeedTheirNewestSamplesThatFit)
{
    struct Case { int preparedBlock, fftSize, blockLength, fed; };
    const Case cases[] = {
        { 1024, 512, 600, 511 },  // at most one less than a window
        { 256, 8192, 1000, 512 }, // at most what the mono buffer holds
        { 256, 8192, 300, 300 },
    };

    for (const auto& c : cases)
    {
        FFTProcessor fft;
        fft.prepareToPlay (rate, c.preparedBlock);
        // Set after prepareToPlay, which can choose a size of its own from a length in
        // milliseconds.
        fft.setFFTSize (c.fftSize, true);

        juce::AudioBuffer<float> block (2, c.blockLength);
        for (int i = 0; i < c.blockLength; ++i)
        {
            block.setSample (0, i, (float) i);
            block.setSample (1, i, (float) i + 2.0f); // mono is the mean: i + 1
        }
        juce::MidiBuffer midi;
        fft.process (block, midi);

        auto& queue = fft.getInputQueue();
        ASSERT_EQ (queue.getNumReady(), c.fed) << c.blockLength;
        std::vector<float> fed ((size_t) c.fed);
        queue.read (fed.data(), c.fed);
        // For the 600 block 511 samples are fed, so 89 are skipped: the first one read is 90 and
        // the last 600.
        const int first = c.blockLength - c.fed;
        EXPECT_EQ (fed.front(), (float) first + 1.0f);
        EXPECT_EQ (fed.back(), (float) c.blockLength);
    }
}

TEST_F (FFTProcessorTest, WindowKeepsTheNewestSamplesOldestFirst)
{
    FFTProcessor::FifoWindow window;
    window.queue = new LockFreeQueue();
    window.queue->setSize (4000);

    std::vector<float> ramp (3100);
    // Each sample's value is its index, so a value read back tells which sample it was.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    std::vector<float> out (2048);
    window.queue->write (ramp.data(), 3000);
    window.readLatest (out.data(), 2048);
    EXPECT_EQ (out.front(), 952.0f); // the oldest 952 were discarded
    EXPECT_EQ (out.back(), 2999.0f);
    EXPECT_EQ (window.queue->getNumReady(), 0);

    // The queue holds only 100 samples now, so the other 1948 must come from what the window kept:
    // 1052 to 2999, followed by 3000 to 3099.
    window.queue->write (ramp.data() + 3000, 100);
    window.readLatest (out.data(), 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out[(size_t) i], (float) (1052 + i)) << i;
}

TEST_F (FFTProcessorTest, SwitchedOffItFeedsNothing)
{
    processor.prepareToPlay (rate, 512);
    processor.getEnableParam().setPlainValue (0.0f);
    feed (sine (1000.0, 2048));
    EXPECT_EQ (processor.getNumSamplesReady(), 0);
    EXPECT_EQ (processor.lastProcessTimeMs.load(), 0u);
}

TEST_F (FFTProcessorTest, ASinePeaksAtItsMelPoint)
{
    processor.prepareToPlay (rate, 512);
    const int points = 128, expectedPoint = 80;
    // Point 80 of 128 is position 0.625, about 1685 Hz.
    const double frequency = independentMelFrequency ((double) expectedPoint / points);

    feed (sine (frequency, processor.fftSize.load()), true); // as the filter processor runs it
    EXPECT_GT (processor.lastProcessTimeMs.load(), 0u);

    const float* spectrum = processor.getInputSpectrum (points, false);
    EXPECT_EQ (std::max_element (spectrum, spectrum + points) - spectrum, expectedPoint);
}

TEST_F (FFTProcessorTest, DifferenceSpectrumIsTheInputInDecibels)
{
    processor.prepareToPlay (rate, 512);
    processor.setFFTSize (1024, true);
    const int points = 64;

    auto signal = sine (440.0, 1024);
    // Adds a second tone at 0.9 radians per sample, about 6875 Hz, so the comparison covers two
    // separate peaks.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] += 0.3f * std::sin (0.9f * (float) i);

    feed (signal);
    const float* linear = processor.getInputSpectrum (points, false);
    // Copied at once, so the comparison doesn't depend on what the pointer shows after the next
    // spectrum call.
    const std::vector<float> magnitudes (linear, linear + points);

    feed (signal); // the same window again
    const float* decibels = processor.getDifferenceSpectrum (points);
    for (int i = 0; i < points; ++i)
        EXPECT_NEAR (decibels[i], 20.0f * std::log10 (juce::jmax (magnitudes[(size_t) i], 1e-10f)), 1e-3f) << i;

    // Silence lands on the floor of 1e-10, and 20 log10(1e-10) is -200 dB.
    feed (std::vector<float> (1024, 0.0f));
    decibels = processor.getDifferenceSpectrum (points);
    for (int i = 0; i < points; ++i)
        EXPECT_FLOAT_EQ (decibels[i], -200.0f) << i;

    // Too few new samples: the last points stay.
    feed (std::vector<float> (64, 1.0f));
    EXPECT_FLOAT_EQ (processor.getDifferenceSpectrum (points)[points / 2], -200.0f);
}

TEST_F (FFTProcessorTest, PointsWithoutABinRepeatThePreviousPoint)
{
    processor.setFFTSize (64, true); // bins 750 Hz apart at 48 kHz
    std::vector<std::complex<float>> bins (64);
    bins[1] = 1.0f; // only 750 Hz

    const int points = 100;
    std::vector<float> linear (points), logs (points);
    processor.mapBinsToMelPoints (bins.data(), linear.data(), points, (float) rate, false);
    processor.mapBinsToMelPoints (bins.data(), logs.data(), points, (float) rate, true);

    // Between 750 and 1500 Hz the points hold no bin: they carry on the last value seen.
    int longestRun = 0, run = 0;
    for (int j = 1; j < points; ++j)
    {
        // Only repeats of a value above zero count. Otherwise the long stretches of empty bins
        // would make a run by themselves.
        run = (linear[(size_t) j] > 0.0f && linear[(size_t) j] == linear[(size_t) j - 1]) ? run + 1 : 0;
        longestRun = juce::jmax (longestRun, run);
    }
    EXPECT_GE (longestRun, 3);
    EXPECT_EQ (linear[0], 0.0f);

    // The logarithmic form is a plain log10 without the factor 20, so an empty point reads -10
    // here, not -200.
    for (int j = 0; j < points; ++j)
        EXPECT_FLOAT_EQ (logs[(size_t) j], std::log10 (juce::jmax (linear[(size_t) j], 1e-10f))) << j;
}

TEST_F (FFTProcessorTest, ABlockMeetingASizeChangeIsSkippedNotWaitedFor)
{
    processor.prepareToPlay (rate, 512);
    juce::WaitableEvent locked, release;
    // The lock must be held by another thread: a JUCE CriticalSection is re-entrant, so the test's
    // own thread would simply get it again.
    std::thread sizeChange ([&]
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        locked.signal();
        // The time limit keeps a failure from hanging the test. Had the block waited for the lock,
        // it would be fed after 5 s and the zero check below would fail.
        release.wait (5000);
    });
    locked.wait (5000);
    feed (sine (1000.0, 512));
    EXPECT_EQ (processor.getNumSamplesReady(), 0);
    release.signal();
    sizeChange.join();

    feed (sine (1000.0, 512));
    EXPECT_EQ (processor.getNumSamplesReady(), 512);
}

TEST_F (FFTProcessorTest, TheAudioThreadNeverAllocates)
{
    processor.prepareToPlay (rate, 512);
    // The long block is far over the prepared 512, so an oversized block must not make a buffer
    // grow either.
    juce::AudioBuffer<float> block (2, 512), longBlock (2, 3000);
    block.clear();
    longBlock.clear();
    juce::MidiBuffer midi;
    // One block runs before counting starts, so any one-time set-up on first use stays out of the
    // count.
    processor.processBlock (block, midi);

    testsupport::ScopedAllocationCounter counter;
    // Nothing reads the queue during the loop, so this also covers feeding one that is never
    // drained.
    for (int i = 0; i < 20; ++i)
    {
        processor.processBlock (block, midi);
        processor.processBlock (longBlock, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}
