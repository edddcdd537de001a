#include "GlitchDspHarness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

/*  The step clock under hosts: where the steps land whatever the host reports, on the headless
    engine fed as the product feeds it (tests/support/GlitchDspHarness.h). */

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

/** The engine as the product runs it under the host, every step's chance 1: each step starts a
    glitch, which replays the same step one measure before it (so the ring index it replays from
    tells the exact sample it started on). */
struct MeteredRun
{
    MeteredRun (MeteredHost& hostToUse, int maxBlock) : host (hostToUse), engine (host.rate, maxBlock)
    {
        engine.everyStep (1.0f);
    }

    /** Plays `length` samples from the host's current position in blocks of `block`; returns
        the glitches started, and adds those a reference clock expects to `expected`. The engine
        runs oversampled below 96 kHz: its grid is counted in its own samples. */
    std::vector<Start> play (juce::int64 length, int block, std::vector<Start>& expected)
    {
        const double factor = engine.factor;
        const double bar = host.samplesPerBar() * factor;
        const int measure = (int) bar;
        const int capacity = engine.dsp.getRing().getCapacity();
        const auto origin = (double) host.samples * factor;
        const auto ringIndexOf = [&] (juce::int64 engineSample)
        {
            return (int) ((((played + engineSample - (juce::int64) origin) % capacity) + capacity) % capacity);
        };

        // The reference: step k of bar b begins on the first sample at or after (16 b + k) / 16
        // bars, put back by the input's delay. After a locate the grid is where the host's
        // position puts it (placedPpq), and the sample count carries on from there.
        const double sixteenth = bar / 16.0;
        const double exactPpq = (double) host.samples / host.samplesPerQuarter();
        const double offset = (host.placedPpq() - exactPpq) * host.samplesPerQuarter() * factor - engine.inputDelay;
        const double end = origin + (double) length * factor;
        for (auto line = (juce::int64) std::ceil ((origin + offset) / sixteenth - 1.0e-9);; ++line)
        {
            const auto first = (juce::int64) std::ceil ((double) line * sixteenth - offset - 1.0e-6);
            if ((double) first >= end)
                break;
            expected.push_back ({ (int) (line % 16), ringIndexOf (first - measure) });
        }

        std::vector<Start> started;
        auto& chances = engine.dsp.getChanceSequence();
        int lastStart = engine.dsp.segmentStart.load(), lastStep = chances.activeStep.load();
        for (juce::int64 done = 0; done < length;)
        {
            const int n = (int) std::min<juce::int64> (block, length - done);
            engine.play (*host.getPosition(), n, 0.1f);
            const int segment = engine.dsp.segmentStart.load(), step = chances.activeStep.load();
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
    testsupport::GlitchDspHarness engine;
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

namespace
{
/** Where the bar starts that a host reports. */
enum class BarStart
{
    exact,      // the start of the bar the position lies in
    oneAhead    // as Ardour 7 reports it: the next bar's start, and 1 x the bar before the song's start
};

/** A host that starts its transport at the song's start the way Ardour 7 does, and loops its
    first two bars. Measured in Ardour 7.3 (a 1024-sample buffer): the transport rolls through a
    pre-roll of one buffer before the start, reported at negative sample positions, in a block
    that stops the session's latency short of the start and one block per 3-sample plug-in
    latency after it ([-1024, 1021 samples], [-3, 3], [0, 1024] ... with one instance of
    Shardloom; [-1024, 1018], [-6, 3], [-3, 3], [0, 1024] ... with two in series). The musical
    position is rounded to 1/1920 of a quarter note (-3 samples reads as 0.0); the sample count
    is exact. An instance before another in series gets every position 3 samples later, its loop
    included. At the loop's end the block is cut and the next starts at the loop's start. */
struct PreRollingHost
{
    double rate, bpm;
    int numerator, denominator;
    BarStart barStart;
    int buffer, latency, offset;

    double quarter() const { return 60.0 / bpm * rate; }
    double quartersPerBar() const { return numerator * 4.0 / denominator; }
    juce::int64 loopLength() const { return (juce::int64) std::llround (2.0 * quartersPerBar() * quarter()); }

    juce::AudioPlayHead::PositionInfo at (juce::int64 sample) const
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        info.setTimeInSamples (sample);
        const double ppq = std::round ((double) sample / quarter() * 1920.0) / 1920.0;
        info.setPpqPosition (ppq);
        const double bar = quartersPerBar();
        const double bars = std::floor (ppq / bar);
        info.setPpqPositionOfLastBarStart (barStart == BarStart::exact ? bars * bar : std::max (1.0, bars + 1.0) * bar);
        return info;
    }

    /** The blocks of a start from the song's start, as (first sample, length), playing on for
        `length` samples after the pre-roll. */
    std::vector<std::pair<juce::int64, int>> blocks (juce::int64 length) const
    {
        std::vector<std::pair<juce::int64, int>> found;
        const int preRoll = std::max (buffer, latency);
        juce::int64 at = offset - preRoll;
        for (juce::int64 left = preRoll - latency; left > 0;)
        {
            const int n = (int) std::min<juce::int64> (buffer, left);
            found.push_back ({ at, n });
            at += n;
            left -= n;
        }
        for (int left = latency; left > 0;)
        {
            const int n = std::min ({ 3, buffer, left });
            found.push_back ({ at, n });
            at += n;
            left -= n;
        }
        const juce::int64 loopStart = offset, loopEnd = offset + loopLength();
        for (juce::int64 done = 0; done < length;)
        {
            const int n = (int) std::min<juce::int64> ({ (juce::int64) buffer, loopEnd - at, length - done });
            found.push_back ({ at, n });
            at += n;
            done += n;
            if (at == loopEnd)
                at = loopStart;
        }
        return found;
    }
};

std::ostream& operator<< (std::ostream& out, const PreRollingHost& host)
{
    return out << host.numerator << "/" << host.denominator << " at " << host.bpm << " bpm, " << host.rate << " Hz, buffer "
               << host.buffer << ", latency " << host.latency << ", positions " << host.offset << " later, bar start "
               << (host.barStart == BarStart::exact ? "exact" : "one ahead");
}
} // namespace

TEST (GlitchTransport, StepsLandOnTheirSampleFromAPreRollBeforeTheSongsStartAndThroughItsLoop)
{
    // Every step's glitch starts on the first engine sample at or after its sixteenth of the
    // bar, counted from the host's position at that sample: in the pre-roll (whose positions lie
    // before the song's start), from the first downbeat on and after every loop jump, at every
    // buffer size, whether one instance or two in series make the session's latency.
    struct Tempo { double rate, bpm; int numerator, denominator; };
    for (const auto tempo : { Tempo { 48000.0, 120.0, 4, 4 }, Tempo { 44100.0, 133.0, 7, 8 } })
        for (const auto barStart : { BarStart::oneAhead, BarStart::exact })
            for (const int buffer : { 1, 2, 7, 64, 333, 1021, 1024, 4095, 4096 })
                for (const auto [latency, offset] : { std::pair { 3, 0 }, std::pair { 6, 0 }, std::pair { 6, 3 } })
                {
                    const PreRollingHost host { tempo.rate, tempo.bpm, tempo.numerator, tempo.denominator,
                                                barStart, buffer, latency, offset };
                    testsupport::GlitchDspHarness engine (host.rate, buffer);
                    engine.everyStep (1.0f);
                    engine.settings.length = 0.015625f;

                    // The steps' first samples in engine samples, counted on from the song's start.
                    const double sixteenth = host.quartersPerBar() * host.quarter() * engine.factor / 16.0;
                    std::vector<juce::int64> expected, fired;
                    juce::int64 played = 0;
                    for (const auto& [first, n] : host.blocks ((juce::int64) (2.3 * (double) host.loopLength())))
                    {
                        const auto from = first * engine.factor, to = (first + n) * engine.factor;
                        for (auto line = (juce::int64) std::floor ((double) (from - 1) / sixteenth);; ++line)
                        {
                            const auto onset = (juce::int64) std::ceil ((double) line * sixteenth - 1.0e-6);
                            if (onset >= to)
                                break;
                            if (onset >= from)
                                expected.push_back (played + onset - from);
                        }

                        engine.play (host.at (first), n);
                        for (int e = 0; e < engine.dsp.getNumEnvelopeEvents(); ++e)
                            if (const auto event = engine.dsp.getEnvelopeEvent (e); event.noteOn)
                                fired.push_back (played + event.sample);
                        played += (juce::int64) n * engine.factor;
                    }

                    ASSERT_EQ (fired, expected) << host;
                    EXPECT_GE (expected.size(), (size_t) (4 * 16)) << host;
                }
}

TEST (GlitchTransport, StepsLandThatMuchLaterWhenTheInputIsDelayed)
{
    // Oversampled, the engine's input lags the host's timeline by the upsampling filters' delay,
    // a fraction of a sample or a few: each step then begins on the first sample at or after
    // its sixteenth plus that delay, from the song's start and after a locate into a step alike.
    for (const double delay : { 0.5, 2.8627, 5.0, 7.3 })
        for (const double rate : { 44100.0, 48000.0 })
        {
            MeteredHost host (4, 4, 120.0, rate, Rounding::exact);
            MeteredRun run (host, 480);
            run.engine.inputDelay = delay;

            std::vector<Start> expected;
            const double bar = host.samplesPerBar();
            auto started = run.play ((juce::int64) (2.3 * bar), 480, expected);
            host.samples = (juce::int64) (6.41 * bar);
            const auto located = run.play ((juce::int64) (1.2 * bar), 480, expected);
            started.insert (started.end(), located.begin(), located.end());

            ASSERT_EQ (started, expected) << "delay " << delay << " at " << rate << " Hz";
            EXPECT_GE (expected.size(), (size_t) (3 * 16)) << "delay " << delay;
        }
}
