#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int measure = 96000;          // 120 bpm, 4/4 at 48 kHz
constexpr int ringSize = 2 * measure;
constexpr int stepLength = measure / 16;

/** A glitch processor on a known transport, fed with an index-coded ramp: each recorded sample
    holds its own ring position / ring size, so a played sample tells where it was read. */
struct GlitchFixture
{
    GlitchFixture()
    {
        setTransport (120.0, true);
        shared->processingSampleRate = (float) rate;
        glitch.prepareToPlay (rate, blockSize);
        // One play per glitch, so a glitch ends before its step comes round again.
        set (GlitchProcessor::repeatsIndex, 1.0f);
    }

    ~GlitchFixture()
    {
        setTransport (120.0, true);
        shared->processingSampleRate = 0.0f;
    }

    void setTransport (double bpm, bool playing)
    {
        auto& position = shared->playHead.position;
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (playing);
    }

    /** One block of the ramp through the engine; returns the glitch signal (channel 0). */
    std::vector<float> feedBlock (int n = blockSize)
    {
        juce::AudioBuffer<float> block (2, n);
        const int size = glitch.getRingForDisplay()->getLength();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, encode ((glitch.writePosition + i) % size, size));
        glitch.renderGlitches (block);
        const auto& out = glitch.getGlitchBuffer();
        return std::vector<float> (out.getReadPointer (0), out.getReadPointer (0) + n);
    }

    /** Records until the ring holds a whole ramp and the write head is just before wrapping. */
    void fillRing()
    {
        while (glitch.writePosition < ringSize - 2 * blockSize)
            feedBlock();
    }

    /** Plays blocks until a glitch has started and finished; returns every glitch sample. */
    std::vector<float> playOneGlitch (int maxBlocks = 600)
    {
        std::vector<float> played;
        bool started = false;
        for (int b = 0; b < maxBlocks; ++b)
        {
            const auto out = feedBlock();
            const bool active = glitch.getChanceSequence().activeStep.load() >= 0;
            played.insert (played.end(), out.begin(), out.end());
            if (active)
                started = true;
            else if (started)
                break;
        }
        return played;
    }

    void set (int index, float plain) { glitch.params[index]->setPlainValue (plain); }
    /** Position p is stored as (p + 0.5) / size, so no position reads as silence. */
    static float encode (int position, int size) { return (float) (((double) position + 0.5) / size); }
    static int decode (float value) { return (int) std::lround ((double) value * ringSize - 0.5); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    GlitchProcessor glitch;
};

/** The ring positions of the non-silent samples, leaving out those inside the edge fades. */
std::vector<int> readPositions (const std::vector<float>& played, int fadeLength)
{
    std::vector<int> run, positions;
    for (float v : played)
        if (v != 0.0f)
            run.push_back (GlitchFixture::decode (v));
    for (size_t i = (size_t) fadeLength; i + (size_t) fadeLength < run.size(); ++i)
        positions.push_back (run[i]);
    return positions;
}

const int edgeFade = (int) (rate / 50.0) + 2;
} // namespace

TEST (GlitchEngine, AGlitchReplaysItsStepFromTheMeasureNotBeingWritten)
{
    GlitchFixture f;
    f.fillRing();
    f.glitch.getChanceSequence().probabilities.set (1, 1.0f);

    const auto positions = readPositions (f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 40000u);
    // Step 1 starts at 6000, but the write head is in that measure: one measure on.
    EXPECT_EQ (f.glitch.segmentStart.load(), stepLength + measure);
    EXPECT_EQ (positions.front(), stepLength + measure + 1 + edgeFade);
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_EQ (positions[i] - positions[i - 1], 1) << i;
}

TEST (GlitchEngine, FullReverseChanceReadsFromTheEndBackwards)
{
    GlitchFixture f;
    f.set (GlitchProcessor::reverseChanceIndex, 100.0f);
    f.fillRing();
    f.glitch.getChanceSequence().probabilities.set (1, 1.0f);

    const auto positions = readPositions (f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 40000u);
    const int end = stepLength + measure + measure / 2; // half a measure long ("Length" 0.5)
    EXPECT_EQ (positions.front(), end - 1 - edgeFade);
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_EQ (positions[i] - positions[i - 1], -1) << i;
}

TEST (GlitchEngine, AnOctaveUpPlaysTwiceAsFastAndForwards)
{
    GlitchFixture f;
    f.set (GlitchProcessor::reverseChanceIndex, 100.0f);
    f.set (GlitchProcessor::pitchChanceIndex, 100.0f);
    f.set (GlitchProcessor::pitchShiftIndex, 12.0f);
    f.set (GlitchProcessor::pitchRampIndex, 0.0f);
    f.fillRing();
    f.glitch.getChanceSequence().probabilities.set (1, 1.0f);

    const auto positions = readPositions (f.playOneGlitch(), edgeFade);
    ASSERT_GT (positions.size(), 20000u);
    EXPECT_FLOAT_EQ (f.glitch.currentSpeed, 2.0f);
    for (size_t i = 1; i < positions.size(); ++i)
    {
        const int step = (positions[i] - positions[i - 1] + ringSize) % ringSize; // the segment crosses the ring's end
        ASSERT_EQ (step, 2) << i;
    }
}

TEST (GlitchEngine, RepeatsLoseDecayDecibelsEach)
{
    GlitchFixture f;
    f.set (GlitchProcessor::lengthIndex, 0.015625f); // 1/64 measure: 1500 samples
    f.set (GlitchProcessor::repeatsIndex, 4.0f);
    f.set (GlitchProcessor::decayIndex, 3.0f);
    f.fillRing();
    f.glitch.getChanceSequence().probabilities.set (1, 1.0f);

    const auto played = f.playOneGlitch();
    const int start = stepLength + measure;
    const int middle = start + 750;
    int repeat = 0;
    for (float v : played)
    {
        if (v == 0.0f)
            continue;
        // Sample value = position / ring size x 10^(-3k/20): find the middle of each repeat.
        for (int k = repeat; k < 4; ++k)
        {
            const double gain = std::pow (10.0, -3.0 * k / 20.0);
            if (GlitchFixture::decode ((float) (v / gain)) == middle)
            {
                EXPECT_EQ (k, repeat);
                ++repeat;
                break;
            }
        }
    }
    EXPECT_EQ (repeat, 4);
}

TEST (GlitchEngine, TheLastRingSampleIsHeldAndASegmentEndingAtZeroFadesOutAndStops)
{
    GlitchFixture f;
    f.fillRing();
    auto& chances = f.glitch.getChanceSequence();
    f.set (GlitchProcessor::repeatsIndex, 1.0f);

    // A glitch set up by hand: reading half-way between the last index and the first.
    f.glitch.lastStep = (f.glitch.writePosition / stepLength) % 16;
    chances.activeStep = 5;
    f.glitch.segmentStart = ringSize - 1000;
    f.glitch.segmentEnd = 0;
    f.glitch.readPosition = (float) ringSize - 1.5f;
    f.glitch.startSpeed = f.glitch.currentSpeed = 1.0f;
    f.glitch.repeatCount = 0;

    // One sample on, the read position is size - 0.5: the last sample is held, not blended
    // with index 0; then the segment ends at 0 and the glitch stops instead of going round.
    const auto out = f.feedBlock();
    const auto lastPosition = GlitchFixture::encode (ringSize - 1, ringSize);
    EXPECT_LT (std::abs (out[0]), lastPosition * 0.02f); // faded at the segment's end
    EXPECT_EQ (chances.activeStep.load(), -1);

    f.glitch.segmentStart = ringSize - 1000;
    f.glitch.segmentEnd = 1000;
    f.glitch.readPosition = (float) ringSize - 1.5f;
    f.glitch.repeatCount = 0;
    chances.activeStep = 5;
    const auto held = f.feedBlock();
    EXPECT_FLOAT_EQ (held[0], lastPosition);
}

TEST (GlitchEngine, AStoppedTransportFreezesTheRing)
{
    GlitchFixture f;
    f.fillRing();
    f.setTransport (120.0, false);
    const auto before = f.glitch.getRingForDisplay()->buffer;
    for (int b = 0; b < 10; ++b)
        f.feedBlock();
    EXPECT_EQ (f.glitch.writePosition, 0);
    const auto& after = f.glitch.getRingForDisplay()->buffer;
    for (int i = 0; i < ringSize; i += 997)
        ASSERT_EQ (after.getSample (0, i), before.getSample (0, i));
}

TEST (GlitchEngine, StrangeTransportsNeverBreakTheEngine)
{
    struct Case { double bpm; const char* what; };
    for (const auto& c : { Case { 0.0, "tempo 0" }, Case { -30.0, "negative tempo" }, Case { 1.0e7, "a measure of a few samples" },
                           Case { 1.0e-6, "a near-endless measure" } })
    {
        GlitchFixture f;
        f.setTransport (c.bpm, true);
        for (int i = 0; i < 16; ++i)
            f.glitch.getChanceSequence().probabilities.set (i, 1.0f);
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            f.feedBlock();
            return f.glitch.getRingForDisplay()->getLength() != ringSize || c.bpm <= 0.0;
        }, 5000)) << c.what;
        for (int b = 0; b < 20; ++b)
            for (float v : f.feedBlock (4096)) // longer than a tiny ring
                ASSERT_TRUE (std::isfinite (v)) << c.what;
        EXPECT_LE (f.glitch.getRingForDisplay()->getLength(), (int) (2 * 30 * rate)) << c.what;
    }
}

TEST (GlitchEngine, ATempoChangeBuildsTheNewRingOffTheAudioThread)
{
    GlitchFixture f;
    f.fillRing();
    f.setTransport (100.0, true);

    std::size_t allocations = 1;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        testsupport::ScopedAllocationCounter counter;
        f.glitch.renderGlitches (block);
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (f.glitch.getRingForDisplay()->getLength(), ringSize); // still the old ring

    ASSERT_TRUE (testsupport::pumpUntil ([&] { f.feedBlock(); return f.glitch.getRingForDisplay()->getLength() != ringSize; }));
    EXPECT_EQ (f.glitch.getRingForDisplay()->getLength(), 2 * (int) (60.0 / 100.0 * 4 * rate));
}

TEST (GlitchProcessor, TwentySixParametersInOrderWithTheBuiltInLfo)
{
    GlitchProcessor glitch;
    const juce::StringArray expected { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "Pan",
        "Reverse Chance", "Pitch Chance", "Pitch Shift", "Pitch Ramp", "Filter intPlugEnabled", "Filter Mix",
        "Filter Freq", "Filter Res", "Filter Drive", "Filter Slope", "Filter Mode", "Filter LFO Freq",
        "Filter LFO Amp", "Filter LFO Warp", "Filter LFO Phase", "ADSR Attack", "ADSR Decay", "ADSR Sustain",
        "ADSR Release" };
    ASSERT_EQ (glitch.getParameters().size(), 26);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (glitch.getParameters()[i]->getName (100), expected[i]) << i;

    auto lfo = glitch.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_EQ (lfo->getType(), AutoMod::lfoType);
    ASSERT_EQ (lfo->getLinks().size(), 1);
    EXPECT_EQ (lfo->getLinks()[0].target.get(), glitch.getFilterProcessor().params[SiltvaneProcessor::freqIndex]);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 1.0f);

    // 18 to 21 move with the built-in LFO, not with the filter's own LFO.
    const char* controls[] = { "Freq", "Amp", "Skew", "Phase" };
    for (int i = 0; i < 4; ++i)
    {
        auto* wrapper = glitch.params[GlitchProcessor::filterLfoFreqIndex + i];
        MidiParam* control = nullptr;
        for (auto* p : lfo->params)
            if (p->getName (0) == controls[i])
                control = p;
        ASSERT_NE (control, nullptr) << controls[i];
        EXPECT_EQ (wrapper->getValueObject(), control->getValueObject()) << controls[i];
        EXPECT_NE (wrapper->getValueObject(),
                   glitch.getFilterProcessor().params[SiltvaneProcessor::lfoFreqIndex + i]->getValueObject());
    }

    EXPECT_EQ (glitch.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (glitch.getName(), "Shardloom");
    EXPECT_EQ (glitch.processorKind, InternalPlugin::glitchKind);
    for (float chance : glitch.getChanceSequence().probabilities)
        EXPECT_EQ (chance, 0.0f);
}

TEST (GlitchProcessor, ChancesAndTheFilterNodeRoundTripThroughTheState)
{
    GlitchProcessor source;
    for (int i = 0; i < 16; ++i)
        source.getChanceSequence().probabilities.set (i, (float) i / 15.0f * 0.9f + 0.01f);
    source.getFilterProcessor().setTopology (4);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    GlitchProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! target.isLoading() && ! target.getFilterProcessor().isLoading(); }));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (target.getChanceSequence().probabilities[i], source.getChanceSequence().probabilities[i]) << i;
    EXPECT_EQ (target.getFilterProcessor().getEngine().getEffectiveTopologyIndex(), 4);
    EXPECT_EQ (target.getFilterProcessor().getEngine().getFilterMode(), FilterMode::bandPass);
}

TEST (GlitchProcessor, TheWholeProductAllocatesNothingOnTheAudioThread)
{
    GlitchFixture f; // the transport runs at 120 bpm
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (rate, blockSize); // 2x oversampled
    for (int i = 0; i < 16; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);
    product.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (50.0f);
    product.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (50.0f);
    testsupport::pumpMessages (50);

    std::size_t allocations = 1;
    float peak = 0.0f;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        double phase = 0.0;
        testsupport::ScopedAllocationCounter counter;
        for (int b = 0; b < 800; ++b) // about eight seconds: every step, reversed and pitched glitches
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.13)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.3f * (float) std::sin (phase));
            product.processBlock (block, midi);
            peak = juce::jmax (peak, block.getMagnitude (0, blockSize));
        }
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.3f); // glitches were added to the dry signal
}
