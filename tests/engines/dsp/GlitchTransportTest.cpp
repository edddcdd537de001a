#include "GlitchDspHarness.h"

#include <gtest/gtest.h>
#include <cmath>
#include <ostream>
#include <vector>

/*  The step clock under hosts: where the steps land whatever the host reports, on the headless
    engine fed as the product feeds it (tests/support/GlitchDspHarness.h). */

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
