#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
/** A host transport that counts how often it is asked. */
struct CountingPlayHead : juce::AudioPlayHead
{
    CountingPlayHead()
    {
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
    }
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++reads;
        return info;
    }
    PositionInfo info;
    mutable std::atomic<int> reads { 0 };
};
} // namespace

TEST (GlitchTransport, TheHostsPlayHeadIsReadOncePerBlock)
{
    // Hosts may do real work to answer (some lock): one answer serves the whole block.
    CountingPlayHead host;
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setPlayHead (&host);
    product.prepareToPlay (48000.0, 512);
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 50; ++b)
    {
        block.clear();
        host.info.setPpqPosition (b * 512 / 48000.0 * 2.0);
        host.reads = 0;
        product.processBlock (block, midi);
        EXPECT_EQ (host.reads.load(), 1) << "block " << b;
    }
    product.setPlayHead (nullptr);
    MySharedData::getInstance()->processingSampleRate = 0.0f;
}

namespace
{
/** How a host reports its musical position; its sample count is always exact. */
enum class Rounding
{
    exact,
    ticks,  // to 1/1920 of a quarter note, as Ardour does
    noise   // a few units in the last place below the true value (190199.99999999988 for 190200)
};

/** A host transport in any time signature, moved on by the samples each block played. */
struct MeteredHost : juce::AudioPlayHead
{
    MeteredHost (int numeratorToUse, int denominatorToUse, double bpmToUse, double rateToUse, Rounding roundingToUse)
        : rate (rateToUse), bpm (bpmToUse), numerator (numeratorToUse), denominator (denominatorToUse), rounding (roundingToUse)
    {
    }

    double rate = 48000.0, bpm = 120.0;
    int numerator = 4, denominator = 4;
    Rounding rounding = Rounding::exact;
    juce::int64 samples = 0;
    /** How far the sample count runs ahead of the musical position (as after a tempo change
        earlier in the song, which the count at the current tempo does not see). */
    juce::int64 countAhead = 0;

    double quartersPerBar() const { return numerator * 4.0 / denominator; }
    double samplesPerQuarter() const { return 60.0 / bpm * rate; }
    double samplesPerBar() const { return quartersPerBar() * samplesPerQuarter(); }

    double reported (double ppq) const
    {
        if (rounding == Rounding::ticks)
            return std::round (ppq * 1920.0) / 1920.0;
        if (rounding == Rounding::noise)
            return ppq * (1.0 - 4.0 * std::numeric_limits<double>::epsilon());
        return ppq;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setIsPlaying (true);
        info.setTimeInSamples (samples + countAhead);
        const double ppq = reported ((double) samples / samplesPerQuarter());
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / quartersPerBar() + 1.0e-9) * quartersPerBar());
        return info;
    }

    /** Where a locate puts the grid, in quarter notes: the sample count at the current tempo
        where it lies within 1/960 of a quarter of the reported position (a host's rounding),
        else the reported position. */
    double placedPpq() const
    {
        const double ppq = reported ((double) samples / samplesPerQuarter());
        const double counted = (double) (samples + countAhead) / samplesPerQuarter();
        return std::abs (counted - ppq) <= 1.0 / 960.0 ? counted : ppq;
    }
};

/** A glitch start: its step and the ring index it replays from. */
struct Start
{
    int step, segmentStart;
    bool operator== (const Start& other) const { return step == other.step && segmentStart == other.segmentStart; }
};

std::ostream& operator<< (std::ostream& out, const Start& start)
{
    return out << "step " << start.step << " from " << start.segmentStart;
}

/** The plug-in as a host drives it, every step's chance 1: each step starts a glitch, which
    replays the same step one measure before it (so the ring index it replays from tells the
    exact sample it started on). */
struct MeteredRun
{
    MeteredRun (MeteredHost& hostToUse, int maxBlock) : host (hostToUse)
    {
        product.setAsMasterProcessor (true);
        product.setPlayHead (&host);
        product.prepareToPlay (host.rate, maxBlock);
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            product.getChanceSequence().probabilities.set (i, 1.0f);
    }

    ~MeteredRun()
    {
        product.setPlayHead (nullptr);
        shared->playHead.position = savedPosition;
        shared->processingSampleRate = 0.0f;
    }

    /** Plays `length` samples from the host's current position in blocks of `block`; returns
        the glitches started, and adds those a reference clock expects to `expected`. The engine
        runs oversampled below 96 kHz: its grid is counted in its own samples. */
    std::vector<Start> play (juce::int64 length, int block, std::vector<Start>& expected)
    {
        const double factor = shared->getSampleRate() / host.rate;
        const double bar = host.samplesPerBar() * factor;
        const int measure = (int) bar;
        const int capacity = product.getRing().getCapacity();
        const auto origin = (double) host.samples * factor;
        const auto ringIndexOf = [&] (juce::int64 engineSample)
        {
            return (int) ((((played + engineSample - (juce::int64) origin) % capacity) + capacity) % capacity);
        };

        // The reference: step k of bar b begins on the first sample at or after (16 b + k) / 16
        // bars. After a locate the grid is where the host's position puts it (placedPpq), and
        // the sample count carries on from there.
        const double sixteenth = bar / 16.0;
        const double exactPpq = (double) host.samples / host.samplesPerQuarter();
        const double offset = (host.placedPpq() - exactPpq) * host.samplesPerQuarter() * factor;
        const double end = origin + (double) length * factor;
        for (auto line = (juce::int64) std::ceil ((origin + offset) / sixteenth - 1.0e-9);; ++line)
        {
            const auto first = (juce::int64) std::ceil ((double) line * sixteenth - offset - 1.0e-6);
            if ((double) first >= end)
                break;
            expected.push_back ({ (int) (line % 16), ringIndexOf (first - measure) });
        }

        std::vector<Start> started;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int lastStart = product.segmentStart.load(), lastStep = product.getChanceSequence().activeStep.load();
        for (juce::int64 done = 0; done < length;)
        {
            const int n = (int) std::min<juce::int64> (block, length - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (view.getWritePointer (c), 0.1f, n);
            product.processBlock (view, midi);
            const int segment = product.segmentStart.load(), step = product.getChanceSequence().activeStep.load();
            if (step >= 0 && (segment != lastStart || step != lastStep))
                started.push_back ({ step, segment });
            lastStart = segment;
            lastStep = step;
            host.samples += n;
            done += n;
        }
        played += (juce::int64) std::llround ((double) length * factor);
        return started;
    }

    MeteredHost& host;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::AudioPlayHead::PositionInfo savedPosition = shared->playHead.position;
    GlitchProcessor product;
    juce::int64 played = 0; // engine samples recorded
};
} // namespace

TEST (GlitchTransport, StepsLandOnTheHostsSixteenthsInEveryTimeSignature)
{
    // Each step starts on the first sample of its sixteenth of the host's bar, every step fires
    // and every downbeat lies on the bar line: in 6/8 and 7/8 (a measure is numerator x 4 /
    // denominator quarter notes), in 5/4, on bars that are not whole samples long, whether the
    // host reports its position exactly, rounded to its ticks or a hair below the true value,
    // at odd block sizes, and across a locate into the middle of a step.
    struct Case { int numerator, denominator; double bpm, rate; };
    const Case cases[] = { { 6, 8, 120.0, 48000.0 }, { 7, 8, 120.0, 44100.0 }, { 5, 4, 120.0, 48000.0 },
                           { 7, 8, 97.0, 48000.0 }, { 3, 4, 133.0, 96000.0 } };
    for (const auto& c : cases)
        for (const auto rounding : { Rounding::exact, Rounding::ticks, Rounding::noise })
            for (const int block : { 37, 480, 1001 })
            {
                MeteredHost host (c.numerator, c.denominator, c.bpm, c.rate, rounding);
                MeteredRun run (host, block);

                std::vector<Start> expected;
                const double bar = host.samplesPerBar();
                auto started = run.play ((juce::int64) (2.3 * bar), block, expected);
                host.samples = (juce::int64) (6.41 * bar); // a locate, into the middle of a step
                const auto located = run.play ((juce::int64) (1.2 * bar), block, expected);
                started.insert (started.end(), located.begin(), located.end());

                ASSERT_EQ (started, expected) << c.numerator << "/" << c.denominator << " at " << c.bpm << " bpm, "
                                              << c.rate << " Hz, rounding " << (int) rounding << ", block " << block;
                EXPECT_GE (expected.size(), (size_t) (3 * 16)) << c.numerator << "/" << c.denominator;
            }
}

TEST (GlitchTransport, AfterALocateStepsLandOnTheirSampleWhateverTheHostsRounding)
{
    // A host that rounds its musical position to 1/1920 of a quarter note (12.5 samples at
    // 120 bpm and 48 kHz) but counts samples exactly, located to arbitrary samples: every step
    // fires on its own sample, not up to half a tick off. A host whose sample count disagrees
    // with its position by more than its rounding (a tempo change earlier in the song) is
    // followed by its position instead.
    struct Case { int numerator, denominator; double bpm, rate; juce::int64 countAhead; };
    const Case cases[] = { { 4, 4, 120.0, 48000.0, 0 }, { 4, 4, 120.0, 44100.0, 0 }, { 7, 8, 97.0, 48000.0, 0 },
                           { 3, 4, 133.0, 96000.0, 0 }, { 4, 4, 120.0, 48000.0, 1234 }, { 5, 4, 97.0, 44100.0, -777 } };
    for (const auto& c : cases)
        for (const int block : { 64, 441, 1000 })
        {
            MeteredHost host (c.numerator, c.denominator, c.bpm, c.rate, Rounding::ticks);
            host.countAhead = c.countAhead;
            MeteredRun run (host, block);

            juce::Random random (36 + block);
            std::vector<Start> expected, started;
            int offTheRoundedGrid = 0;
            for (int locate = 0; locate < 8; ++locate)
            {
                host.samples = (juce::int64) (random.nextDouble() * 40.0 * host.samplesPerBar());
                const double exactPpq = (double) host.samples / host.samplesPerQuarter();
                offTheRoundedGrid += std::abs (host.reported (exactPpq) - exactPpq) * host.samplesPerQuarter() > 0.5 ? 1 : 0;
                if (c.countAhead == 0)
                    ASSERT_EQ (host.placedPpq(), exactPpq);   // the reference is the exact grid
                const auto located = run.play ((juce::int64) (0.7 * host.samplesPerBar()), block, expected);
                started.insert (started.end(), located.begin(), located.end());
            }

            ASSERT_EQ (started, expected) << c.numerator << "/" << c.denominator << " at " << c.bpm << " bpm, " << c.rate
                                          << " Hz, count ahead " << c.countAhead << ", block " << block;
            EXPECT_GE (expected.size(), (size_t) (8 * 10));
            EXPECT_GE (offTheRoundedGrid, 4);   // not vacuous: most locates land between ticks
        }
}
