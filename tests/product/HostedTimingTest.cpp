// Where the built VST3 puts its glitches in time, as a host hears them: each instance on its own
// host's grid (also with another instance on another thread), on the grid's sample at any rate.

#include "engines/GlitchProcessor.h"
#include "HostedPluginFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using testsupport::HostTransport;
using testsupport::loadPlugin;
using testsupport::prepareWithTransport;

constexpr int block = 512;

/** A song's sample as a function of where in the song it is: every instance that plays the
    same stretch of the song hears the same input, wherever its host starts. */
using Song = float (*) (juce::int64 hostSample);

/** Noise, from a hash of the song position, within +-0.25. */
float noiseAt (juce::int64 hostSample)
{
    auto x = (juce::uint64) hostSample * 0x9e3779b97f4a7c15ull;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 32;
    return (float) (x & 0xffffff) / (float) 0xffffff * 0.5f - 0.25f;
}

/** One host track with the plug-in on it: its own transport, rolling from `start` (samples
    since the song's start, 120 bpm, 4/4), the project's state restored as an export does it. */
struct Track
{
    Track (double rateToUse, const juce::MemoryBlock& project, juce::int64 startToUse)
        : rate (rateToUse), start (startToUse)
    {
        if (plugin == nullptr)
            return;
        transport.start (120.0, true);
        transport.advance ((int) start, rate);
        // An export: the render waits for the state load instead of racing it.
        prepareWithTransport (*plugin, transport, rate, block, true);
        plugin->setStateInformation (project.getData(), (int) project.getSize());
    }

    /** Renders `blocks` blocks of the song, both channels, left channel kept; before each block
        `beforeBlock` (block index) is called. */
    template <typename BeforeBlock>
    void render (Song song, int blocks, BeforeBlock&& beforeBlock)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        output.reserve ((size_t) (blocks * block));
        for (int b = 0; b < blocks; ++b)
        {
            const auto at = *transport.info.getTimeInSamples();
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, song (at + i));
            beforeBlock (b);
            plugin->processBlock (buffer, midi);
            transport.advance (block, rate);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        plugin->releaseResources();
    }

    void render (Song song, int blocks) { render (song, blocks, [] (int) {}); }

    /** Prepares the same instance again at another rate, as a host does when the session's
        rate changes, on a transport that starts again from the song's start. */
    void prepareAgain (double newRate)
    {
        rate = newRate;
        output.clear();
        transport.info = {};
        transport.start (120.0, true);
        transport.advance ((int) start, rate);
        prepareWithTransport (*plugin, transport, rate, block, true);
    }

    double rate;
    juce::int64 start;
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadPlugin (rate, block);
    HostTransport transport;
    std::vector<float> output;
};

/** Two tracks rendered at once on two threads of their own, block by block together (neither
    starts block b before the other has reached it), as a host's parallel tracks run. */
void renderSideBySide (Track& first, Track& second, Song song, int blocks)
{
    std::atomic<int> arrived { 0 };
    const auto together = [&arrived] (int b)
    {
        arrived.fetch_add (1);
        while (arrived.load() < 2 * (b + 1))
            std::this_thread::yield();
    };
    std::thread other ([&] { second.render (song, blocks, together); });
    first.render (song, blocks, together);
    other.join();
}

/** Whether two renders are the same to the bit; the first sample that differs otherwise. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return (long) std::min (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return -1;
}

//==============================================================================
// The onset measure: a glitch that replays a constant level, once a bar, on step 8.

/** A project with one glitch a bar, on step 8, a quarter of a bar long and played once, neither
    filtered nor shaped by an envelope that moves while it fades in: what shapes its start is
    the engine's edge fade alone (-100 dB on the segment's edge, rising exponentially to 0 dB
    over 1/50 s), so where its level crosses one half tells where it started. */
juce::MemoryBlock onsetProject()
{
    return testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            local.getChanceSequence().probabilities.set (i, i == 8 ? 1.0f : 0.0f);
        local.params[GlitchProcessor::lengthIndex]->setPlainValue (0.25f);
        local.params[GlitchProcessor::repeatsIndex]->setPlainValue (1.0f);
        local.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::attackIndex]->setValue (0.0f);  // the shortest attack
        local.params[GlitchProcessor::sustainIndex]->setValue (1.0f); // held at full level
        local.getFilterProcessor().getEnableParam().setPlainValue (0.0f);
    });
}

/** The level the song rises to, smoothly (a raised cosine over 4,000 samples from sample 6,000
    of the song on), so the dry path's delay shows as a plain shift of the rise. */
constexpr float onsetLevel = 0.25f;
constexpr double riseStart = 6000.0, riseLength = 4000.0;

float risingLevelAt (juce::int64 hostSample)
{
    const double t = ((double) hostSample - riseStart) / riseLength;
    if (t <= 0.0)
        return 0.0f;
    if (t >= 1.0)
        return onsetLevel;
    return onsetLevel * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t));
}

/** Where (a fractional index of `samples`) the signal first rises through `level` from index
    `from` on, between the two samples it lies between; -1 when it never does before `to`. */
double crossing (const std::vector<float>& samples, double level, long from, long to)
{
    for (long i = std::max (1L, from); i < to && i < (long) samples.size(); ++i)
        if ((double) samples[(size_t) i - 1] < level && (double) samples[(size_t) i] >= level)
            return (double) (i - 1) + (level - samples[(size_t) i - 1]) / ((double) samples[(size_t) i] - samples[(size_t) i - 1]);
    return -1.0;
}

double meanOf (const std::vector<float>& samples, long from, long to)
{
    double sum = 0.0;
    for (long i = from; i < to; ++i)
        sum += samples[(size_t) i];
    return sum / (double) (to - from);
}

/** The product runs its engine at twice the host's rate below 96 kHz. */
int oversamplingOf (double rate)
{
    return rate < 96000.0 ? 2 : 1;
}

/** Host samples from a glitch's first sample to where its edge fade (-100 dB to 0 dB,
    exponential in decibels, over F = rate / 50 host samples) reaches one half:
    10^(-5 (1 - d / F)) = 1/2. Each sample the glitch plays steps its read on first, so its
    first sample (an engine sample, at the oversampled rate) already stands one step into the
    fade. */
double halfLevelAfterStart (double rate)
{
    return rate / 50.0 * (1.0 - std::log10 (2.0) / 5.0) - 1.0 / oversamplingOf (rate);
}

/** A render of the onset project by a track, and where its glitches start measured against its
    own dry path. */
struct OnsetMeasure
{
    /** The dry path's delay: how much later than the song's rise (half its level at
        riseStart + riseLength / 2) the output's rise crosses its half. */
    double dryDelay = 0.0;
    /** For each bar from the second on, how far the first sample of the glitch of step 8 lies
        from the step's sample delayed like the dry path (negative: early). */
    std::vector<double> glitchOffsets;
};

OnsetMeasure measureOnsets (const Track& track, int bars)
{
    OnsetMeasure measure;
    const auto& out = track.output;
    const double bar = 2.0 * track.rate; // 4/4 at 120 bpm
    const auto local = [&] (double songSample) { return songSample - (double) track.start; };

    // The dry path: the rise, before the first step-8 glitch (which replays the silent ring).
    const double songHalf = riseStart + riseLength / 2.0;
    const double dryHalf = crossing (out, onsetLevel / 2.0, (long) local (riseStart), (long) local (riseStart + 2.0 * riseLength));
    measure.dryDelay = dryHalf - local (songHalf);

    for (int b = 1; b < bars; ++b)
    {
        const double step = b * bar + 8.0 * bar / 16.0;
        const long at = (long) local (step);
        if (at < 0 || at + (long) (bar / 16.0) > (long) out.size())
            break;
        // The dry level before the glitch, and the glitch's own level once faded in (well before
        // step 9, whose empty chance releases the envelope).
        const double before = meanOf (out, at - 3000, at - 100);
        const double after = meanOf (out, at + (long) (0.03 * track.rate), at + (long) (0.06 * track.rate));
        const double half = crossing (out, before + (after - before) / 2.0, at - 100, at + (long) (0.03 * track.rate));
        measure.glitchOffsets.push_back (half - (local (step) + measure.dryDelay + halfLevelAfterStart (track.rate)));
    }
    return measure;
}

/** Checks that each glitch of a measure starts where the dry path puts its step: not before,
    and after it by less than one sample of the oversampled stream (the first of which at or
    after the delayed step is where a glitch can start: half a host sample at twice the rate),
    on it where nothing is oversampled. */
void expectOnTheDryPathsStep (const OnsetMeasure& measure, double rate, const juce::String& what)
{
    for (size_t b = 0; b < measure.glitchOffsets.size(); ++b)
    {
        EXPECT_GE (measure.glitchOffsets[b], -0.05) << what << ", bar " << b + 1;
        EXPECT_LE (measure.glitchOffsets[b], oversamplingOf (rate) > 1 ? 0.5 : 0.05) << what << ", bar " << b + 1;
    }
}

/** JUCE's own figure for the delay of the oversampling the plug-in runs at this rate: the same
    filters (half-band polyphase IIR, highest quality, no integer latency) at twice the rate
    below 96 kHz, none from 96 kHz on. */
double oversamplingLatency (double rate)
{
    if (rate >= 96000.0)
        return 0.0;
    const juce::dsp::Oversampling<float> same (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return (double) same.getLatencyInSamples();
}
} // namespace

TEST_F (HostedPlugin, AGlitchStartsOnItsStepsSampleAsTheDryPathHearsItAtEveryRate)
{
    // The dry path is delayed by the oversampling filters (their fractional delay near DC, 3.14
    // samples, which the plug-in reports rounded to 3). A glitch must start where the dry path
    // puts its step: the engine, which runs on the upsampled audio, places its steps later by
    // the upsampling filters' delay. It can start only on a sample of the oversampled stream,
    // the first at or after that point, so below 96 kHz it may lie up to half a host sample
    // late (the delay is fractional); at 96 kHz nothing is oversampled and it lies on the step.
    constexpr int bars = 4;
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        Track track (rate, onsetProject(), 0);
        ASSERT_NE (track.plugin, nullptr);
        const int reported = track.plugin->getLatencySamples();
        track.render (risingLevelAt, (int) std::ceil ((bars * 2.0 * rate) / block));

        const double expectedDelay = oversamplingLatency (rate);
        EXPECT_EQ (reported, juce::roundToInt (expectedDelay)) << rate << " Hz";
        const auto measure = measureOnsets (track, bars);
        EXPECT_NEAR (measure.dryDelay, expectedDelay, 0.05) << rate << " Hz";
        ASSERT_EQ (measure.glitchOffsets.size(), (size_t) (bars - 1)) << rate << " Hz";
        expectOnTheDryPathsStep (measure, rate, juce::String (rate) + " Hz");
    }
}

TEST_F (HostedPlugin, AnInstancePreparedAgainAtAnotherRateTakesThatRatesLatencyAndGrid)
{
    // One instance, prepared by its host at 48 kHz, then 96 kHz, then 44.1 kHz: each time it
    // must process as a new instance at that rate would (oversampled below 96 kHz, not from
    // there on), tell the host its new latency (JUCE's host learns it only from the plug-in's
    // notice, as it reads the latency before the plug-in is prepared), and keep the glitches
    // on the dry path's grid.
    constexpr int bars = 4;
    Track track (48000.0, onsetProject(), 0);
    ASSERT_NE (track.plugin, nullptr);
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        if (rate != track.rate)
            track.prepareAgain (rate);
        const double expectedDelay = oversamplingLatency (rate);
        const int expectedLatency = juce::roundToInt (expectedDelay);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return track.plugin->getLatencySamples() == expectedLatency; }))
            << rate << " Hz: the host reads a latency of " << track.plugin->getLatencySamples();

        track.render (risingLevelAt, (int) std::ceil ((bars * 2.0 * rate) / block));
        const auto measure = measureOnsets (track, bars);
        EXPECT_NEAR (measure.dryDelay, expectedDelay, 0.05) << rate << " Hz";
        ASSERT_EQ (measure.glitchOffsets.size(), (size_t) (bars - 1)) << rate << " Hz";
        expectOnTheDryPathsStep (measure, rate, juce::String (rate) + " Hz, prepared again");
    }
}

TEST_F (HostedPlugin, TwoInstancesOnTwoThreadsEachKeepTheirOwnHostsGrid)
{
    // Two tracks whose hosts stand 4,096 samples apart (a look-ahead upstream of one of them),
    // each with an instance of the plug-in, rendered at once on two threads as a host runs its
    // tracks. Neither may take the other's position: each instance's glitches start on its own
    // host's grid, and its whole render is, to the bit, the one it gives on its own.
    constexpr double rate = 48000.0;
    constexpr juce::int64 apart = 4096;

    {
        // Where the glitches start, measured as on their own: on each host's step 8.
        Track first (rate, onsetProject(), 0), second (rate, onsetProject(), apart);
        ASSERT_NE (first.plugin, nullptr);
        ASSERT_NE (second.plugin, nullptr);
        renderSideBySide (first, second, risingLevelAt, (int) (4 * 2.0 * rate / block));
        for (const auto* track : { &first, &second })
        {
            const auto measure = measureOnsets (*track, 4);
            ASSERT_EQ (measure.glitchOffsets.size(), (size_t) 3) << "track from " << track->start;
            expectOnTheDryPathsStep (measure, rate, "track from " + juce::String (track->start));
        }
    }

    // Every block: a project whose every step glitches, its built-in LFO synced to the host's
    // position (so that each block's position also shows in the filter's sweep).
    const auto project = testsupport::hostStateOf ([] (GlitchProcessor& local)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            local.getChanceSequence().probabilities.set (i, 1.0f);
        local.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (0.0f);
        local.params[GlitchProcessor::repeatsIndex]->setPlainValue (2.0f);
        if (auto lfo = local.getFilterLfo())
            lfo->findParamByHostName ("Sync")->setPlainValue (1.0f);
    });
    constexpr int blocks = (int) (3 * 2.0 * rate / block);
    Track firstAlone (rate, project, 0), secondAlone (rate, project, apart);
    ASSERT_NE (firstAlone.plugin, nullptr);
    firstAlone.render (noiseAt, blocks);
    secondAlone.render (noiseAt, blocks);
    ASSERT_NE (firstDifference (firstAlone.output, secondAlone.output), -1); // the positions tell

    for (int round = 0; round < 8; ++round)
    {
        Track first (rate, project, 0), second (rate, project, apart);
        ASSERT_NE (second.plugin, nullptr);
        renderSideBySide (first, second, noiseAt, blocks);
        EXPECT_EQ (firstDifference (first.output, firstAlone.output), -1) << "round " << round;
        EXPECT_EQ (firstDifference (second.output, secondAlone.output), -1) << "round " << round;
    }
}
