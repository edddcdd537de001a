#include "engines/dsp/GlitchDsp.h"
#include "AllocationCounter.h"
#include "FourFourHost.h"
#include "GlitchDspHarness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

/*  The glitch engine on its own, fed as the processor feeds it: a settings struct and a
    transport snapshot per block. The host's bar is computed here from the tempo (4/4), as a
    host reports it. */

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int measure = 96000;          // 120 bpm, 4/4 at 48 kHz
constexpr int stepLength = measure / 16;

/** The engine on a transport the test moves, fed with an index-coded signal: each recorded
    sample holds its own ring index, so a played sample tells where it was read. */
struct DspFixture
{
    explicit DspFixture (int block = blockSize, double rateToUse = rate) : sampleRate (rateToUse), glitch (2, block)
    {
        dsp.prepare (sampleRate, transport());
        // One play per glitch, so a glitch ends before its step comes round again.
        settings.repeats = 1.0f;
    }

    void setTransport (double newBpm, bool isPlaying)
    {
        bpm = newBpm;
        playing = isPlaying;
    }

    /** Moves the host's position (in samples from the song start) as a locate or loop does. */
    void locate (double samples) { hostSamples = samples; }

    /** The transport a host in 4/4 reports at the current position. */
    GlitchTransport transport() const
    {
        auto now = testsupport::fourFourHostAt (hostSamples, bpm, playing, sampleRate);
        if (spoil != nullptr)
            spoil (now);
        return now;
    }

    /** One block through the engine, the host position at its start; returns the glitch signal. */
    std::vector<float> feedBlock (int n = blockSize)
    {
        juce::AudioBuffer<float> block (2, n);
        const int size = dsp.getRing().getCapacity();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, encode ((dsp.getRing().getWriteIndex() + i) % size));
        glitch.setSize (2, n, false, false, true);
        dsp.process (block, glitch, settings, transport());
        if (playing)
            hostSamples += n;
        return std::vector<float> (glitch.getReadPointer (0), glitch.getReadPointer (0) + n);
    }

    /** Plays n samples in blocks of `block`; returns the glitch signal and, per sample, the host position. */
    std::vector<float> play (int n, int block, std::vector<double>* positions = nullptr)
    {
        std::vector<float> out;
        while ((int) out.size() < n)
        {
            const int length = std::min (block, n - (int) out.size());
            for (int i = 0; positions != nullptr && i < length; ++i)
                positions->push_back (hostSamples + i);
            const auto part = feedBlock (length);
            out.insert (out.end(), part.begin(), part.end());
        }
        return out;
    }

    /** Plays blocks until a glitch has started and finished; returns every glitch sample. With
        `once`, the chances go to 0 as it starts, so no later step interrupts it. */
    std::vector<float> playOneGlitch (int maxBlocks = 600, bool once = false)
    {
        std::vector<float> played;
        bool started = false;
        for (int b = 0; b < maxBlocks; ++b)
        {
            const auto out = feedBlock();
            const bool active = dsp.getChanceSequence().activeStep.load() >= 0;
            played.insert (played.end(), out.begin(), out.end());
            if (active && once && ! started)
                everyStep (0.0f);
            if (active)
                started = true;
            else if (started)
                break;
        }
        return played;
    }

    void everyStep (float chance)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            dsp.getChanceSequence().probabilities.set (i, chance);
    }
    /** Every step fires a glitch, reversed or pitched by `shift` by even chances. */
    void glitchOnEveryStep (float shift, float repeats)
    {
        everyStep (1.0f);
        settings.reverseChance = 0.5f;
        settings.pitchChance = 0.5f;
        settings.pitchShift = shift;
        settings.repeats = repeats;
    }
    int ringSize() const { return dsp.getRing().getCapacity(); }
    /** Index p is stored as (p + 0.5) / size, so no index reads as silence. */
    float encode (int index) const { return (float) (((double) index + 0.5) / ringSize()); }
    int decode (float value) const { return (int) std::lround ((double) value * ringSize() - 0.5); }

    double sampleRate;
    GlitchDsp dsp;
    GlitchSettings settings;
    juce::AudioBuffer<float> glitch;
    double bpm = 120.0, hostSamples = 0.0;
    bool playing = true;
    std::function<void (GlitchTransport&)> spoil; // what a broken host reports instead
};

/** The ring indices of the non-silent samples, leaving out those inside the edge fades. */
std::vector<int> readPositions (const DspFixture& f, const std::vector<float>& played, int fadeLength)
{
    std::vector<int> run, positions;
    for (float v : played)
        if (v != 0.0f)
            run.push_back (f.decode (v));
    for (size_t i = (size_t) fadeLength; i + (size_t) fadeLength < run.size(); ++i)
        positions.push_back (run[i]);
    return positions;
}

/** Where glitches begin: samples that sound after a silent one. */
std::vector<int> onsets (const std::vector<float>& out)
{
    std::vector<int> found;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f))
            found.push_back ((int) i);
    return found;
}

/** The samples whose host position lies on a step of the grid. */
std::vector<int> gridSamples (const std::vector<double>& positions, int step)
{
    std::vector<int> found;
    for (size_t i = 0; i < positions.size(); ++i)
        if (std::fmod (positions[i], (double) step) == 0.0)
            found.push_back ((int) i);
    return found;
}

const int edgeFade = (int) (rate / 50.0) + 2;

/** The glitch envelope as a new instance has it: attack and decay at 30 % of their knobs' travel
    (0.1 to 6000 and 5000 ms, skewed by 0.3), sustain 50 %, release 500 ms, straight slopes. */
AdsrEnvelope::Settings newInstanceEnvelope (double sampleRate)
{
    const auto time = [] (float longest) { return juce::NormalisableRange<float> (0.1f, longest, 0.0f, 0.3f).convertFrom0to1 (0.3f); };
    return { time (6000.0f), time (5000.0f), 500.0f, 0.5f, 0.5f, 0.5f, 0.5f, (float) sampleRate };
}
} // namespace

TEST (GlitchDsp, ARestartCrossfadesInsteadOfJumping)
{
    // Every step restarts a glitch while the previous one still plays; the product's path
    // (engine and envelope; the filter switched off and the strips at unity leave it as it is).
    testsupport::GlitchDspHarness f (rate, blockSize, 1);
    f.settings.length = 1.0f;
    f.settings.repeats = 16.0f;
    f.envelope.setSettings (newInstanceEnvelope (rate));
    f.everyStep (1.0f);

    double phase = 0.0, hostSamples = 0.0;
    const double increment = 2.0 * juce::MathConstants<double>::pi * 437.0 / rate;
    const auto sine = [&] (int)
    {
        const auto value = 0.3f * (float) std::sin (phase);
        phase += increment;
        return value;
    };
    float previous = 0.0f, largestStep = 0.0f;
    for (int b = 0; b < 4 * measure / blockSize; ++b)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (hostSamples / 24000.0);
        position.setPpqPositionOfLastBarStart (std::floor (hostSamples / 96000.0) * 4.0);
        f.play (position, blockSize, sine);
        f.applyEnvelope();
        hostSamples += blockSize;
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = f.glitch.getSample (0, i);
            if (b > measure / blockSize) // once the glitches replay the recorded sine
                largestStep = std::max (largestStep, std::abs (x - previous));
            previous = x;
        }
    }
    // A 437 Hz sine of 0.3 moves at most 0.017 per sample; a hard restart jumps by up to 0.6.
    // (A step holds no whole number of its cycles, so the restarts meet it at every phase: at
    // 440 Hz every step is 55 cycles and each restart would fall where the sine crosses 0.)
    EXPECT_LT (largestStep, 0.04f);
}

TEST (GlitchDsp, AGlitchReplaysItsStepFromTheMeasureBefore)
{
    DspFixture f;
    f.play (measure + 2 * stepLength, blockSize); // a measure and a bit recorded
    f.dsp.getChanceSequence().probabilities.set (3, 1.0f);

    const auto positions = readPositions (f, f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 40000u);
    // Step 3 of the second measure begins at ring index measure + 3 steps; it replays step 3
    // of the first measure.
    EXPECT_EQ (f.dsp.segmentStart.load(), 3 * stepLength);
    EXPECT_EQ (positions.front(), 3 * stepLength + 1 + edgeFade);
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_EQ (positions[i] - positions[i - 1], 1) << i;
}

TEST (GlitchDsp, FullReverseChanceReadsFromTheEndBackwards)
{
    DspFixture f;
    f.settings.reverseChance = 1.0f;
    f.play (measure + 2 * stepLength, blockSize);
    f.dsp.getChanceSequence().probabilities.set (3, 1.0f);

    const auto positions = readPositions (f, f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 40000u);
    const int end = 3 * stepLength + measure / 2; // half a measure long ("Length" 0.5)
    EXPECT_EQ (positions.front(), end - 1 - edgeFade);
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_EQ (positions[i] - positions[i - 1], -1) << i;
}

TEST (GlitchDsp, AnOctaveUpPlaysTwiceAsFastAndForwards)
{
    DspFixture f;
    f.settings.reverseChance = 1.0f;
    f.settings.pitchChance = 1.0f;
    f.settings.pitchShift = 12.0f;
    f.settings.pitchRamp = 0.0f;
    f.play (measure + 2 * stepLength, blockSize);
    f.dsp.getChanceSequence().probabilities.set (3, 1.0f);

    const auto positions = readPositions (f, f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 20000u);
    EXPECT_FLOAT_EQ (f.dsp.currentSpeed, 2.0f);
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_EQ (positions[i] - positions[i - 1], 2) << i;
}

TEST (GlitchDsp, AOneMeasureGlitchLastsOneMeasureAtAnyPitchAndRate)
{
    // "Length" 1 plays one measure of time: at pitch 0 the whole measure before its step; pitched,
    // |speed| measures of the ring (so an octave up reads on into the measure being recorded, and
    // an octave down half a measure), never past the write head, from the step's sample in the
    // measure before.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const float shift : { 0.0f, 12.0f, 7.0f, -5.0f, -12.0f })
        {
            const int bar = (int) (2.0 * sampleRate); // 120 bpm, 4/4
            const int sixteenth = bar / 16;
            const int fade = (int) (sampleRate / 50.0) + 2;
            DspFixture f (blockSize, sampleRate);
            f.settings.length = 1.0f;
            f.settings.pitchChance = shift != 0.0f ? 1.0f : 0.0f;
            f.settings.pitchShift = shift;
            f.settings.pitchRamp = 0.0f;
            f.play (bar + 2 * sixteenth, blockSize);
            f.dsp.getChanceSequence().probabilities.set (3, 1.0f);

            const auto played = f.playOneGlitch (600, true);
            const auto first = std::find_if (played.begin(), played.end(), [] (float v) { return v != 0.0f; });
            const auto last = std::find_if (played.rbegin(), played.rend(), [] (float v) { return v != 0.0f; });
            ASSERT_NE (first, played.end()) << sampleRate << " Hz, " << shift;
            const auto heard = (int) (played.rend() - last) - (int) (first - played.begin());
            EXPECT_NEAR (heard, bar, 2) << sampleRate << " Hz, " << shift;

            // Between the fades (which span `fade` ring samples) each sample reads `speed` further
            // on, all of it already recorded.
            const double speed = std::pow (2.0, shift / 12.0);
            const int fadeTime = (int) (fade / std::min (1.0, speed)) + 1;
            const auto positions = readPositions (f, played, fadeTime);
            ASSERT_GT (positions.size(), (size_t) (bar - 2 * fadeTime - 2)) << sampleRate << " Hz, " << shift;
            const double start = std::ceil (3.0 * bar / 16.0);
            EXPECT_NEAR (positions.front(), start + speed * (fadeTime + 1), 2.0) << sampleRate << " Hz, " << shift;
            EXPECT_NEAR (positions.back(), start + speed * (heard - fadeTime), 2.0 + 2.0 * speed) << sampleRate << " Hz, " << shift;
            EXPECT_LE (positions.back(), bar + 3 * sixteenth + bar) << sampleRate << " Hz, " << shift;
        }
}

TEST (GlitchDsp, RepeatsLoseDecayDecibelsEach)
{
    DspFixture f;
    f.settings.length = 0.015625f; // 1/64 measure: 1500 samples
    f.settings.repeats = 4.0f;
    f.settings.decay = 3.0f;
    f.play (measure + 2 * stepLength, blockSize);
    f.dsp.getChanceSequence().probabilities.set (3, 1.0f);

    const auto played = f.playOneGlitch();
    const int middle = 3 * stepLength + 750;
    int repeat = 0;
    for (float v : played)
    {
        if (v == 0.0f)
            continue;
        // Sample value = encoded index x 10^(-3k/20): find the middle of each repeat.
        for (int k = repeat; k < 4; ++k)
        {
            const double gain = std::pow (10.0, -3.0 * k / 20.0);
            if (f.decode ((float) (v / gain)) == middle)
            {
                EXPECT_EQ (k, repeat);
                ++repeat;
                break;
            }
        }
    }
    EXPECT_EQ (repeat, 4);
}

TEST (GlitchDsp, StepsFireOnTheHostGridAtEveryBlockSize)
{
    // A locate into the middle of a bar while playing, then a host loop back by a bar and a
    // half: every step boundary fires once, on its sample, and nothing fires off the grid.
    for (const int block : { 32, 100, 512, 1000, 2048, 4096 })
    {
        DspFixture f (block);
        f.settings.length = 0.015625f; // each glitch ends before the next step
        f.everyStep (1.0f);
        f.play (measure, block); // the measure the glitches replay

        std::vector<double> positions;
        f.locate (5.0 * measure + 0.37 * measure); // mid-step
        auto out = f.play (measure + 12345, block, &positions);
        f.locate (4.0 * measure + 0.25 * measure + 3000.0); // loop back, mid-step again
        const auto looped = f.play (measure + 7 * stepLength, block, &positions);
        out.insert (out.end(), looped.begin(), looped.end());

        const auto expected = gridSamples (positions, stepLength);
        EXPECT_EQ (onsets (out), expected) << "block " << block;
        EXPECT_EQ (expected.size(), 18u + 23u) << "block " << block;
    }
}

TEST (GlitchDsp, PlaybackFromTheBarStartFiresStepZero)
{
    DspFixture f;
    f.settings.length = 0.015625f;
    f.dsp.getChanceSequence().probabilities.set (0, 1.0f);
    f.play (2 * measure - blockSize, blockSize); // recorded; step 0 of the second measure played
    f.setTransport (120.0, false);
    f.play (4 * blockSize, blockSize);

    f.setTransport (120.0, true);
    f.locate (0.0);
    const auto out = f.play (stepLength, blockSize);
    EXPECT_EQ (onsets (out), std::vector<int> { 0 });
}

TEST (GlitchDsp, TempoAutomationKeepsGlitchingWithoutTheMessageThread)
{
    DspFixture f;
    f.settings.length = 0.015625f;
    f.everyStep (1.0f);
    f.play (measure, blockSize);
    const int capacity = f.ringSize();

    // A tempo ramp from 120 to 90 bpm with a sample of jitter, no message loop anywhere.
    int fired = 0;
    for (int b = 0; b < 1000; ++b)
    {
        const double bpm = 120.0 - 30.0 * b / 1000.0 + (b % 2 == 0 ? 0.001 : -0.001);
        const double quarters = f.hostSamples / (60.0 / f.bpm * rate);
        f.setTransport (bpm, true);
        f.hostSamples = quarters * (60.0 / bpm * rate); // the musical position stays
        fired += (int) onsets (f.feedBlock()).size();
    }
    // About 0.69 measures at the mean tempo per 48000 samples: some 85 steps.
    EXPECT_GT (fired, 75);
    EXPECT_EQ (f.ringSize(), capacity); // the recording was kept
}

TEST (GlitchDsp, AStoppedTransportFreezesTheRing)
{
    DspFixture f;
    f.play (measure + 1000, blockSize);
    f.setTransport (120.0, false);
    const auto before = f.dsp.getRing().getBuffer();
    const int writeIndex = f.dsp.getRing().getWriteIndex();
    for (int b = 0; b < 10; ++b)
        f.feedBlock();
    EXPECT_EQ (f.dsp.getRing().getWriteIndex(), writeIndex);
    const auto& after = f.dsp.getRing().getBuffer();
    for (int i = 0; i < f.ringSize(); i += 997)
        ASSERT_EQ (after.getSample (0, i), before.getSample (0, i));
}

TEST (GlitchDsp, StrangeTransportsNeverBreakTheEngine)
{
    struct Case { double bpm; const char* what; };
    for (const auto& c : { Case { 0.0, "tempo 0" }, Case { -30.0, "negative tempo" }, Case { 1.0e7, "a measure of a few samples" },
                           Case { 1.0e-6, "a near-endless measure" } })
    {
        DspFixture f;
        f.setTransport (c.bpm, true);
        f.everyStep (1.0f);
        for (int b = 0; b < 20; ++b)
        {
            f.hostSamples = b * 4096.0; // positions stay finite even where the tempo is not
            for (float v : f.feedBlock (4096))
                ASSERT_TRUE (std::isfinite (v)) << c.what;
        }
        EXPECT_LE (f.ringSize(), (int) (2 * 30 * rate)) << c.what;
    }
}


TEST (GlitchDsp, NoTransportAHostCanReportBreaksTheEngine)
{
    // Every field of the snapshot at values no sane host sends: the glitches stay finite, the
    // ring keeps its size (no allocation on the audio thread) and the segment stays on it.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* what; std::function<void (GlitchTransport&)> spoil; };
    const Case cases[] = {
        { "bar NaN", [=] (GlitchTransport& t) { t.measureLength = nan; } },
        { "bar infinite", [=] (GlitchTransport& t) { t.measureLength = infinity; } },
        { "bar 0", [] (GlitchTransport& t) { t.measureLength = 0.0; } },
        { "bar negative", [] (GlitchTransport& t) { t.measureLength = -96000.0; } },
        { "bar of 3 samples", [] (GlitchTransport& t) { t.measureLength = 3.0; } },
        { "rate NaN", [=] (GlitchTransport& t) { t.sampleRate = nanf; } },
        { "rate infinite", [=] (GlitchTransport& t) { t.sampleRate = (float) infinity; } },
        { "rate 0", [] (GlitchTransport& t) { t.sampleRate = 0.0f; } },
        { "rate negative", [] (GlitchTransport& t) { t.sampleRate = -48000.0f; } },
        { "rate 1e30", [] (GlitchTransport& t) { t.sampleRate = 1.0e30f; } },
        { "host rate 0", [] (GlitchTransport& t) { t.hostSampleRate = 0.0f; } },
        { "host rate NaN", [=] (GlitchTransport& t) { t.hostSampleRate = nanf; } },
        { "tempo NaN", [=] (GlitchTransport& t) { t.bpm = nan; } },
        { "tempo infinite", [=] (GlitchTransport& t) { t.bpm = infinity; } },
        { "position NaN", [=] (GlitchTransport& t) { t.ppqPosition = nan; } },
        { "position infinite", [=] (GlitchTransport& t) { t.ppqPosition = infinity; } },
        { "position far before the start", [] (GlitchTransport& t) { t.ppqPosition = -1.0e300; } },
        { "bar start NaN", [=] (GlitchTransport& t) { t.ppqOfLastBarStart = nan; } },
        { "only a sample count, the lowest", [] (GlitchTransport& t) { t.ppqPosition.reset(); t.timeInSamples = std::numeric_limits<juce::int64>::min(); } },
        { "only a sample count, the highest", [] (GlitchTransport& t) { t.ppqPosition.reset(); t.timeInSamples = std::numeric_limits<juce::int64>::max(); } },
        { "no position at all", [] (GlitchTransport& t) { t.ppqPosition.reset(); t.timeInSamples.reset(); } },
    };
    for (const auto& c : cases)
    {
        DspFixture f;
        f.glitchOnEveryStep (12.0f, 16.0f);
        f.play (measure + 3 * stepLength, 4096); // a sane start, so a glitch is running
        const int capacity = f.ringSize();

        f.spoil = c.spoil;
        for (int b = 0; b < 40; ++b)
        {
            for (float v : f.feedBlock (1000))
                ASSERT_TRUE (std::isfinite (v)) << c.what;
            ASSERT_TRUE (juce::isPositiveAndBelow (f.dsp.segmentStart.load(), capacity)) << c.what;
            ASSERT_TRUE (juce::isPositiveAndBelow (f.dsp.segmentEnd.load(), capacity)) << c.what;
            ASSERT_TRUE (std::isfinite (f.dsp.readPosition.load())) << c.what;
        }
        EXPECT_EQ (f.ringSize(), capacity) << c.what;

        f.spoil = nullptr; // and a sane host afterwards glitches again
        f.locate (10.0 * measure);
        EXPECT_FALSE (onsets (f.play (measure, blockSize)).empty()) << c.what;
    }
}

TEST (GlitchDsp, AGlitchBufferTooSmallForTheBlockIsOnlyCleared)
{
    DspFixture f;
    f.everyStep (1.0f);
    f.play (measure + 2 * stepLength, blockSize);
    juce::AudioBuffer<float> input (2, blockSize);
    input.clear();
    for (auto [channels, samples] : { std::pair { 1, blockSize }, std::pair { 2, blockSize - 1 } })
    {
        juce::AudioBuffer<float> small (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (small.getWritePointer (c), 1.0f, samples);
        f.dsp.process (input, small, f.settings, f.transport());
        EXPECT_EQ (small.getMagnitude (0, samples), 0.0f) << channels << " x " << samples;
    }
}

TEST (GlitchDsp, PlayingAllocatesNothing)
{
    // Changing block sizes, glitches on every step (reversed and pitched by chance), a tempo
    // change and a stop, all within the block size the glitch buffer was made for.
    DspFixture f;
    f.glitchOnEveryStep (7.0f, 4.0f);
    juce::AudioBuffer<float> input (2, blockSize), glitch (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.25f, blockSize);
    const int sizes[] = { 512, 1, 37, 480, 64, 511 };

    std::size_t allocations = 1;
    float peak = 0.0f;
    {
        testsupport::ScopedAllocationCounter counter;
        for (int b = 0; b < 2000; ++b)
        {
            const int n = sizes[b % 6];
            f.setTransport (b < 1000 ? 120.0 : 93.0, b < 1800 || b > 1900);
            const juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, n);
            juce::AudioBuffer<float> out (glitch.getArrayOfWritePointers(), 2, n);
            f.dsp.process (in, out, f.settings, f.transport());
            f.hostSamples += f.playing ? n : 0;
            peak = juce::jmax (peak, out.getMagnitude (0, n));
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (peak, 0.2f); // glitches played
}
