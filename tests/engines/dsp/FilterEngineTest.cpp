/*
 * Exercises FilterEngine through its public interface in two ways. Some tests compare its output
 * or response with a bare topology built by makeConfigured from the same settings. Others hand the
 * engine a factory of ProbeTopology wrappers that log into a shared Registry what the engine sent
 * them and where they were destroyed. A topology change follows a fixed order: setType records the
 * request, prepareIncoming makes the swap pending, and the next processed blocks run the fade.
 * Tests that want a settled filter therefore process silence first, long enough to outlast the
 * fade and the knob ramps.
 */
#include "FilterTestSupport.h"
#include "engines/dsp/FilterEngine.h"
#include <gtest/gtest.h>

#include <thread>

using namespace filtertest;

namespace
{
/** Wraps a real topology and records what the engine does with it: every setParameters
    call with the number of samples processed before it and whether requestUpdate came
    first, and on which thread the instance dies. */
class ProbeTopology : public FilterTopology
{
public:
    // The sample field equals the zero-based index of the next sample, the first one these values
    // can affect. The four values are filled by position, so they rely on Controls declaring
    // cutoff, resonance, drive and slope in that order.
    struct Call { int sample; FilterEngine::Controls values; bool full; };

    // Shared through shared_ptr by the test, the factory and the probes, so it still exists when
    // the engine destroys its last topology.
    struct Registry
    {
        // Guards the live list, because probes may be built on one thread and destroyed on
        // another. The atomics below can be read without it.
        std::mutex lock;
        std::vector<ProbeTopology*> live;
        std::atomic<int> count { 0 };
        std::atomic<bool> diedOnAudioThread { false };
        // A default-constructed id stands for no thread. Until a test stores a real one, the
        // comparison in the destructor cannot match.
        std::atomic<std::thread::id> audioThread;

        /** The left working instance: side 0 and it has processed audio. */
        ProbeTopology* left()
        {
            // The lock covers the list but not the plain samples counter, so call this while no
            // other thread is processing. The returned pointer is not owned and ends with the
            // instance.
            std::lock_guard<std::mutex> sl (lock);
            for (auto* p : live)
                if (p->getStereoSide() == 0.0f && p->samples > 0)
                    return p;
            // Nothing qualifies until the engine has processed a block, which is why tests run
            // some silence before asking.
            return nullptr;
        }
    };

    // The body must use the registry member, since the parameter r is empty once it has been moved
    // from.
    ProbeTopology (Topology::Index index, std::shared_ptr<Registry> r)
        : inner (createTopology (index)), registry (std::move (r))
    {
        std::lock_guard<std::mutex> sl (registry->lock);
        registry->live.push_back (this);
        ++registry->count;
    }

    // The body ends, and the lock with it, before the registry member is released. The mutex is
    // therefore unlocked even if this probe held the last reference to the Registry.
    ~ProbeTopology() override
    {
        if (std::this_thread::get_id() == registry->audioThread)
            registry->diedOnAudioThread = true;
        std::lock_guard<std::mutex> sl (registry->lock);
        // The constructor put this pointer in the list, so find succeeds. Erasing the end iterator
        // would be undefined behaviour.
        registry->live.erase (std::find (registry->live.begin(), registry->live.end(), this));
        --registry->count;
    }

    // setStereoSide is not forwarded by the wrapper, so the side is copied to the inner topology
    // here and again in setParameters. Without this, the inner filter of the right channel would
    // not learn its side.
    void prepare (const juce::dsp::ProcessSpec& spec) override { inner->setStereoSide (getStereoSide()); inner->prepare (spec); }
    void reset() override { inner->reset(); }
    float processSample (float x) override { ++samples; return inner->processSample (x); }
    void setParameters (float c, float r, float d, float s) override
    {
        // Logged before forwarding. The flag is consumed at once, so full is true just for the
        // first call after a requestUpdate; later calls log false until the next request.
        calls.push_back ({ samples, { c, r, d, s }, fullRequested });
        fullRequested = false;
        inner->setStereoSide (getStereoSide());
        inner->setParameters (c, r, d, s);
    }
    void updateCoefficients() override { inner->updateCoefficients(); }
    void applyParameters() override { inner->applyParameters(); }
    void requestUpdate() override { fullRequested = true; inner->requestUpdate(); }
    float getMagnitudeForFrequency (float hz, float rate) override { return inner->getMagnitudeForFrequency (hz, rate); }
    // Stores the mode in the wrapper as well as in the inner topology, so both report the same
    // one.
    void setFilterMode (int mode) override { filterMode = mode; inner->setFilterMode (mode); }

    // Grows over the whole life of the probe. Tests note its size first and look at the entries
    // after that; a pointer to an entry holds only until the next setParameters call.
    std::vector<Call> calls;
    int samples = 0;

private:
    std::unique_ptr<FilterTopology> inner;
    std::shared_ptr<Registry> registry;
    bool fullRequested = false;
};

// The lambda holds the registry by value, so the factory keeps it alive for as long as the engine
// keeps the factory.
FilterEngine::TopologyFactory probeFactory (std::shared_ptr<ProbeTopology::Registry> registry)
{
    return [registry] (Topology::Index index) { return std::make_unique<ProbeTopology> (index, registry); };
}

void prepareEngine (FilterEngine& engine, double rate, int blockSize = 512)
{
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
}

// The last block is cut to fit, so exactly numSamples are processed: 239 samples in blocks of 100
// run as 100, 100 and 39. The smoothing test depends on this.
void processSilence (FilterEngine& engine, int numSamples, int blockSize = 256)
{
    std::vector<float> buffer ((size_t) blockSize);
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min (blockSize, numSamples - done);
        // processMono works in place, so the buffer holds the last output. Without the refill, the
        // ring of the filter would be fed back as input.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        engine.processMono (buffer.data(), n);
    }
}

// Processes in place. The block merely points at the vectors and takes its length from left, so
// right must be at least as long.
void processStereo (FilterEngine& engine, std::vector<float>& left, std::vector<float>& right)
{
    float* channels[] { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, left.size());
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Uniform noise from -1 up to 1. Equal seeds give equal samples, so a failure can be repeated.
std::vector<float> noise (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}
} // namespace

TEST (FilterEngine, NewEngineState)
{
    FilterEngine engine;
    EXPECT_EQ (engine.getCurrentTopologyIndex(), Topology::linearSVF);
    EXPECT_EQ (engine.getFilterMode(), 7);
    EXPECT_EQ (engine.getFadePosition(), 1.0f);
    EXPECT_FALSE (engine.isSwapPending());

    // Before prepare (no sound card, a host that has not started it) the response is already
    // that of the engine's own mode and knobs, as once prepared at the rate it starts with.
    FilterEngine prepared;
    prepared.prepare ({ 44100.0, 512, 2 });
    for (float hz : { 50.0f, 1000.0f, 5000.0f })
        EXPECT_NEAR (engine.getMagnitudeForFrequency (hz, 44100.0f), prepared.getMagnitudeForFrequency (hz, 44100.0f), 1e-4f) << hz;

    // Made a low-pass: 1 kHz with resonance 0.707, whose gain at the cutoff is its Q,
    // 10^((2.7 * 0.707 - 3) / 20); a high-pass holds back what the low-pass passes.
    engine.setFilterMode (FilterMode::lowPass);
    // The exponent is (1.9089 - 3) / 20 = -0.0546, so the expected gain is about 0.882.
    EXPECT_NEAR (engine.getMagnitudeForFrequency (1000.0f, 44100.0f), std::pow (10.0, (2.7 * 0.707 - 3.0) / 20.0), 0.005);
    EXPECT_NEAR (engine.getMagnitudeForFrequency (50.0f, 44100.0f), 1.0, 0.01);
    engine.setFilterMode (FilterMode::highPass);
    // A second-order high-pass at 1 kHz passes about (50 / 1000)^2 = 0.0025 at 50 Hz, well under
    // the limit.
    EXPECT_LT (engine.getMagnitudeForFrequency (50.0f, 44100.0f), 0.01f);
}

TEST (FilterEngine, SettersClampAndSetTypeRecordsOnlyValidChanges)
{
    FilterEngine engine;
    engine.setCutoff (5.0f);
    EXPECT_EQ (engine.getTargets().cutoff, 20.0f);
    engine.setCutoff (30000.0f);
    EXPECT_EQ (engine.getTargets().cutoff, 20000.0f);
    // NaN fails every ordered comparison, so a plain clamp may let it through. The target must
    // still be the 20000 left by the call before.
    engine.setCutoff (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (engine.getTargets().cutoff, 20000.0f);

    // The cases share one engine, so their order matters: pendingAfter is the running state. The
    // out-of-range values count and 25 leave the previous request standing, while -1 is recorded
    // as it is.
    struct Case { int type; int pendingAfter; };
    using namespace Topology;
    for (auto c : { Case { linearSVF, linearSVF }, Case { count, linearSVF }, Case { saturatedStageSVF, saturatedStageSVF },
                    Case { 25, saturatedStageSVF }, Case { -1, -1 }, Case { morph, morph } })
    {
        engine.setType (static_cast<Topology::Index> (c.type));
        EXPECT_EQ (engine.getPendingTopologyIndex(), c.pendingAfter) << c.type;
    }
    EXPECT_FALSE (engine.isSwapPending());   // setType alone starts nothing
    EXPECT_EQ (engine.getCurrentTopologyIndex(), Topology::linearSVF);
}

// 5 ms for cutoff and resonance, 50 ms for drive and slope: at 48 kHz a target is
// reached after exactly 240 / 2400 samples and not one before.
TEST (FilterEngine, SmoothingTimes)
{
    // The member pointer field selects which of the four controls to compare, so one loop body
    // covers them all.
    struct Case { const char* name; int steps; std::function<void (FilterEngine&)> set; float FilterEngine::Controls::* field; float target; };
    const Case cases[] {
        { "cutoff", 240, [] (FilterEngine& e) { e.setCutoff (3000.0f); }, &FilterEngine::Controls::cutoff, 3000.0f },
        { "resonance", 240, [] (FilterEngine& e) { e.setResonance (4.0f); }, &FilterEngine::Controls::resonance, 4.0f },
        { "drive", 2400, [] (FilterEngine& e) { e.setDrive (60.0f); }, &FilterEngine::Controls::drive, 60.0f },
        { "slope", 2400, [] (FilterEngine& e) { e.setOrder (48.0f); }, &FilterEngine::Controls::slope, 48.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh engine per case, so that no ramp from another knob keeps isSmoothing true.
        FilterEngine engine;
        prepareEngine (engine, 48000.0);
        c.set (engine);
        // Stops one sample short of the target, partway through a block of 100. A smoother that
        // advanced in whole blocks would already have arrived and fail here.
        processSilence (engine, c.steps - 1, 100);
        EXPECT_NE (engine.getCurrentValues().*c.field, c.target) << c.name;
        EXPECT_TRUE (engine.isSmoothing()) << c.name;
        processSilence (engine, 1);
        EXPECT_FLOAT_EQ (engine.getCurrentValues().*c.field, c.target) << c.name;
        EXPECT_FALSE (engine.isSmoothing()) << c.name;
    }
}

// Re-sends only beyond 1 Hz / 0.01: a steady block sends nothing; a cutoff moving
// 0.4 Hz per sample is sent every third sample.
TEST (FilterEngine, ReSendThresholds)
{
    auto registry = std::make_shared<ProbeTopology::Registry>();
    FilterEngine engine (probeFactory (registry));
    prepareEngine (engine, 48000.0);
    engine.setCutoff (1000.0f);
    processSilence (engine, 512);

    auto* left = registry->left();
    ASSERT_NE (left, nullptr);
    // The earlier blocks have already sent the settled values, so any further call during this
    // steady block would be a needless re-send.
    const auto before = left->calls.size();
    processSilence (engine, 512);
    EXPECT_EQ (left->calls.size(), before);

    engine.setCutoff (1096.0f);   // 96 Hz over 240 samples: 0.4 Hz per sample
    processSilence (engine, 240, 240);

    std::vector<int> at;
    // Two blocks of 512 came before the ramp, so subtracting 1024 gives the position within it.
    for (size_t i = before; i < left->calls.size(); ++i)
        at.push_back (left->calls[i].sample - 1024);

    ASSERT_GE (at.size(), 79u);
    // Samples 0 and 1 are 0.4 and 0.8 Hz away from the last value sent, and sample 2 is 1.2 Hz
    // away, so 1001.2 goes out there and 1002.4 at sample 5. The 80th step falls on sample 239,
    // where the ramp ends, and is covered by the check on the last call.
    for (size_t i = 0; i < 79; ++i)
    {
        EXPECT_EQ (at[i], 2 + 3 * (int) i) << i;
        EXPECT_NEAR (left->calls[before + i].values.cutoff, 1000.0f + 1.2f * (float) (i + 1), 0.01f) << i;
    }
    EXPECT_FLOAT_EQ (left->calls.back().values.cutoff, 1096.0f);   // the ramp ends exactly on target
}

// The topologies take slope, drive and boost only on a full update: when a ramp of one
// of them ends, its end value must arrive as one, or the filter stays short of the knob.
TEST (FilterEngine, RampEndValuesArriveAsAFullUpdate)
{
    auto registry = std::make_shared<ProbeTopology::Registry>();
    FilterEngine engine (probeFactory (registry));
    prepareEngine (engine, 48000.0);
    processSilence (engine, 64);
    engine.setOrder (30.0f);
    engine.setDrive (40.0f);
    engine.setResonance (2.0f);
    // Longer than the 2400 samples of the drive and slope ramps. Resonance arrives after 240, so a
    // full update sent at that point does not yet hold the other end values.
    processSilence (engine, 6000, 128);

    const auto* left = registry->left();
    ASSERT_NE (left, nullptr);
    // Points into the calls vector, which is fine because nothing is processed after this and the
    // vector no longer grows.
    const ProbeTopology::Call* lastFull = nullptr;
    for (const auto& call : left->calls)
        if (call.full)
            lastFull = &call;

    ASSERT_NE (lastFull, nullptr);
    // Compared exactly: a value that stopped within the 0.01 re-send threshold would fail.
    EXPECT_EQ (lastFull->values.slope, 30.0f);
    EXPECT_EQ (lastFull->values.drive, 40.0f);
    EXPECT_EQ (lastFull->values.resonance, 2.0f);
}

TEST (FilterEngine, ModulationBuffersDriveTheTopologiesAndAdvanceTheSmoother)
{
    auto registry = std::make_shared<ProbeTopology::Registry>();
    FilterEngine engine (probeFactory (registry));
    prepareEngine (engine, 48000.0);
    processSilence (engine, 16);
    engine.setCutoff (2000.0f);   // 1000 Hz over 240 samples

    std::vector<float> cutoffs (100);
    // Steps of 10 Hz exceed the 1 Hz threshold, so each sample causes a call and calls[before +
    // 50] belongs to sample 50, at 5500 Hz.
    for (size_t i = 0; i < cutoffs.size(); ++i)
        cutoffs[i] = 5000.0f + 10.0f * (float) i;

    auto* left = registry->left();
    const auto before = left->calls.size();
    engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, (int) cutoffs.size());
    processSilence (engine, 100, 100);

    ASSERT_GT (left->calls.size(), before + 90);
    EXPECT_FLOAT_EQ (left->calls[before].values.cutoff, 5000.0f);
    EXPECT_FLOAT_EQ (left->calls[before + 50].values.cutoff, 5500.0f);
    // The smoother runs on beneath the buffer: 100 of 240 steps towards 2000 Hz give about 1416.7
    // Hz. Had it stood still, the cutoff would lag once the modulation ends.
    EXPECT_NEAR (engine.getCurrentValues().cutoff, 1000.0f + 100.0f * 1000.0f / 240.0f, 0.05f);

    // The buffers last one block: the next one follows the smoother again.
    processSilence (engine, 100, 100);
    // After 200 steps the smoother is near 1833 Hz, while a buffer still in use would have given
    // 5000 Hz or more.
    EXPECT_LT (left->calls.back().values.cutoff, 2000.1f);
}

// A topology change crossfades over 10 ms: at 44.1 kHz the first 441 samples blend the
// old and the new pair with weights rising by 1/441 on both channels, then the new pair
// alone. The block is larger than the prepared size, so the fade runs in chunks.
TEST (FilterEngine, TopologyChangeCrossfadesOverTenMilliseconds)
{
    constexpr double rate = 44100.0;
    FilterEngine engine;
    // The knobs are set before prepare, so no ramp is running and references with constant
    // settings can match sample by sample.
    engine.setFilterMode (1);
    engine.setCutoff (800.0f);
    engine.setResonance (3.0f);
    engine.setDrive (30.0f);
    engine.setOrder (24.0f);
    prepareEngine (engine, rate, 128);

    engine.setType (Topology::saturatedStageSVF);
    engine.prepareIncoming (Topology::saturatedStageSVF);
    EXPECT_TRUE (engine.isSwapPending());
    EXPECT_EQ (engine.getEffectiveTopologyIndex(), Topology::saturatedStageSVF);

    // Different noise on the two channels, so a mix-up between left and right would show.
    auto left = noise (512, 1), right = noise (512, 2);
    // The engine overwrites its input, so copies are kept for the reference filters.
    const auto inLeft = left, inRight = right;
    processStereo (engine, left, right);

    // Runs one fresh topology over the dry input. This matches the engine because both of its
    // pairs start this block from silence too.
    const auto render = [] (Topology::Index index, float side, const std::vector<float>& input)
    {
        auto t = makeConfigured (index, 44100.0, 1, 800.0f, 3.0f, 30.0f, 24.0f, side);
        std::vector<float> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            out[i] = t->processSample (input[i]);
        return out;
    };

    const auto oldLeft = render (Topology::linearSVF, 0.0f, inLeft), newLeft = render (Topology::saturatedStageSVF, 0.0f, inLeft);
    const auto oldRight = render (Topology::linearSVF, 1.0f, inRight), newRight = render (Topology::saturatedStageSVF, 1.0f, inRight);

    for (size_t j = 0; j < 512; ++j)
    {
        // Sample 0 is purely the old pair, sample 220 is about 0.499 new, and from 441 on x stays
        // at 1. Since 441 is no multiple of 128, the fade also has to end correctly in mid-chunk.
        const float x = std::min ((float) j / 441.0f, 1.0f);
        ASSERT_NEAR (left[j], (1.0f - x) * oldLeft[j] + x * newLeft[j], 1.0e-5f) << j;
        ASSERT_NEAR (right[j], (1.0f - x) * oldRight[j] + x * newRight[j], 1.0e-5f) << j;
    }

    EXPECT_EQ (engine.getCurrentTopologyIndex(), Topology::saturatedStageSVF);
    EXPECT_EQ (engine.getPreviousTopologyIndex(), 2);
    EXPECT_EQ (engine.getFadePosition(), 1.0f);
    EXPECT_FALSE (engine.isSwapPending());
}

// A mode change reaches the working pair at the next block, also for the topology that
// otherwise takes new mode weights only at its next full update.
TEST (FilterEngine, ModeChangeTakesEffectAtTheNextBlock)
{
    for (auto index : { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF })
    {
        FilterEngine engine;
        engine.setCutoff (1200.0f);
        engine.setResonance (1.0f);
        engine.setDrive (0.0f);
        engine.setOrder (12.0f);
        engine.setFilterMode (1);
        prepareEngine (engine, 48000.0);
        engine.setType (index);
        engine.prepareIncoming (index);
        // Outlasts the 480-sample fade and leaves the filter state silent, so a fresh reference
        // can be compared from the first sample.
        processSilence (engine, 2048);

        engine.setFilterMode (2);
        auto input = noise (256, 3);
        auto reference = makeConfigured (index, 48000.0, 2, 1200.0f, 1.0f, 0.0f, 12.0f);
        std::vector<float> expected (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = reference->processSample (input[i]);

        engine.processMono (input.data(), (int) input.size());
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (input[i], expected[i], 1.0e-5f) << "topology " << index << " sample " << i;
    }
}

// One bad sample is cleared and resets the filter: what follows is filtered as by a
// fresh filter, both channels stay finite, nothing is silenced for good.
TEST (FilterEngine, NonFiniteSamplesAreClearedAndTheFilterRecovers)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        for (auto index : { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF })
        {
            FilterEngine engine;
            engine.setFilterMode (1);
            prepareEngine (engine, 48000.0);
            engine.setType (index);
            engine.prepareIncoming (index);
            processSilence (engine, 1024);

            auto left = noise (512, 4), right = noise (512, 5);
            left[200] = bad;
            // Copied before processing overwrites left; it holds the 311 samples after the bad
            // one.
            const std::vector<float> tail (left.begin() + 201, left.end());
            processStereo (engine, left, right);

            EXPECT_EQ (left[200], 0.0f);
            for (size_t i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;

            // The engine's knobs were not touched, so these are its starting values: 1 kHz, 0.707,
            // no drive, slope 12.
            auto fresh = makeConfigured (index, 48000.0, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
            // Matches only if the reset cleared all state at sample 200. The reference moves on
            // one sample per check, as the macro evaluates its argument once.
            for (size_t i = 0; i < tail.size(); ++i)
                ASSERT_NEAR (left[201 + i], fresh->processSample (tail[i]), 1.0e-5f) << "topology " << index << " sample " << 201 + i;
        }
}

TEST (FilterEngine, NoNonFiniteOutputWhateverTheKnobs)
{
    const float huge = 3.0e38f, inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float cutoffs[] { -1.0f, 20.0f, 19999.0f, 1.0e9f, inf, nan };
    const float others[] { -1.0e9f, -24.0f, 0.0f, 0.01f, 10.0f, 100.0f, 1.0e9f, inf, nan };
    // The fixed seed makes the random sequence of knob values repeatable.
    juce::Random random (7);

    for (auto index : { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF })
    {
        FilterEngine engine;
        prepareEngine (engine, 96000.0, 64);
        engine.setType (index);
        engine.prepareIncoming (index);

        for (int block = 0; block < 300; ++block)
        {
            engine.setFilterMode (1 + random.nextInt (11));
            // The arguments of nextInt here and below are the array lengths and must change with
            // the arrays.
            engine.setCutoff (cutoffs[random.nextInt (6)]);
            engine.setResonance (others[random.nextInt (9)]);
            engine.setDrive (others[random.nextInt (9)]);
            engine.setOrder (others[random.nextInt (9)]);

            // Lives until the end of this iteration, past the one block the engine uses it for.
            std::vector<float> modulation (64, others[random.nextInt (9)]);
            if (block % 3 == 0)
                engine.setModulationBuffers (modulation.data(), modulation.data(), modulation.data(), modulation.data(), 64);

            auto left = noise (64, block), right = noise (64, block + 1);
            // The sign alternates: block 0 is positive, 5 negative, 10 positive. In blocks
            // divisible by 15 the huge input meets modulation as well.
            if (block % 5 == 0)
                std::fill (left.begin(), left.end(), block % 2 == 0 ? huge : -huge);
            processStereo (engine, left, right);

            for (size_t i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "topology " << index << " block " << block;
        }

        // Back to sane knobs, it filters again.
        engine.setFilterMode (1);
        // The engine is neither prepared nor reset here, so it has to leave the extreme settings
        // by itself.
        engine.setCutoff (1000.0f);
        engine.setResonance (0.707f);
        engine.setDrive (0.0f);
        engine.setOrder (12.0f);
        // About 208 ms at 96 kHz, well past the 50 ms ramps.
        processSilence (engine, 20000, 64);
        std::vector<float> sine (4800);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 100.0f * (float) i / 96000.0f);
        engine.processMono (sine.data(), (int) sine.size());
        // One period is 960 samples. Skipping 2400 leaves out the onset, and the remaining two and
        // a half periods include a full peak of the 0.5 sine.
        EXPECT_GT (*std::max_element (sine.begin() + 2400, sine.end()), 0.3f) << index;
    }
}

// In silence the states decay into zeros, never into subnormal numbers, even on a
// thread that has not switched denormals off itself.
TEST (FilterEngine, NoDenormalsBuildUpInSilence)
{
    for (auto index : { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF })
        for (int mode : { 1, 3, 7 })
        {
            FilterEngine engine;
            engine.setFilterMode (mode);
            engine.setResonance (mode == 7 ? 6.0f : 8.0f);
            engine.setOrder (48.0f);
            prepareEngine (engine, 48000.0);
            engine.setType (index);
            engine.prepareIncoming (index);
            processSilence (engine, 1024);

            std::vector<float> buffer (256, 0.0f);
            buffer[0] = 1.0f;
            int subnormals = 0;
            // 3750 blocks, or 20 seconds. The impulse is in the first one, and the refill at the
            // end of the loop body makes the others silent.
            for (int block = 0; block < 48000 * 20 / 256; ++block)
            {
                engine.processMono (buffer.data(), 256);
                for (auto x : buffer)
                    subnormals += isSubnormal (x) ? 1 : 0;
                std::fill (buffer.begin(), buffer.end(), 0.0f);
            }

            EXPECT_EQ (subnormals, 0) << "topology " << index << " mode " << mode;
            engine.processMono (buffer.data(), 256);
            // Shows that the ring really died away. Otherwise a filter still ringing at normal
            // levels would pass the subnormal count.
            EXPECT_LT (std::abs (buffer[255]), 1.0e-30f) << "topology " << index << " mode " << mode;
        }
}

TEST (FilterEngine, ParameterInfoFollowsTheEffectiveTopologyAndMode)
{
    FilterEngine engine;
    engine.setFilterMode (1);
    TopologyParamInfo info;
    engine.getParameterInfo (info, 2);
    EXPECT_EQ (info.name, "Spread");

    prepareEngine (engine, 48000.0);
    engine.setType (Topology::saturatedStageSVF);
    engine.prepareIncoming (Topology::saturatedStageSVF);
    engine.getParameterInfo (info, 2);   // pending: already the new topology's
    EXPECT_EQ (info.name, "Drive");
    EXPECT_EQ (info.defaultValue, 25.0f);

    engine.setFilterMode (7);
    engine.getParameterInfo (info, 1);
    EXPECT_EQ (info.name, "Boost");
    engine.getParameterInfo (info, 2);
    EXPECT_EQ (info.defaultValue, 20.0f);

    // There is no knob 7, so the info must come back with an empty name and a maximum of 1 instead
    // of keeping the values of the previous call.
    engine.getParameterInfo (info, 7);
    EXPECT_TRUE (info.name.isEmpty());
    EXPECT_EQ (info.maxValue, 1.0f);

    // The static form needs no engine and takes knob, topology and mode. The two calls below show
    // that the mode decides whether knob 1 is called Res or Boost.
    EXPECT_EQ (FilterEngine::getParameterInfoFor (2, Topology::linearSVF, 5).name, "Spread");
    EXPECT_EQ (FilterEngine::getParameterInfoFor (1, Topology::linearSVF, 10).name, "Res");
    EXPECT_EQ (FilterEngine::getParameterInfoFor (1, Topology::cleanSVF, 11).name, "Boost");
}

// The display curve against the response measured through the engine itself.
TEST (FilterEngine, MagnitudeForFrequencyMatchesTheEnginesMeasuredResponse)
{
    struct Case { Topology::Index index; int mode; float cutoff, resonance, slope; };
    const Case cases[] {
        { Topology::linearSVF, 1, 2500.0f, 3.0f, 36.0f }, { Topology::linearSVF, 7, 800.0f, 9.0f, 24.0f }, { Topology::cleanSVF, 2, 5000.0f, 1.0f, 60.0f },
        { Topology::linearSVF, 5, 300.0f, -12.0f, 12.0f }, { Topology::cleanSVF, 3, 1000.0f, 5.0f, 24.0f },
    };
    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        FilterEngine engine;
        engine.setFilterMode (c.mode);
        prepareEngine (engine, rate);
        engine.setType (c.index);
        engine.prepareIncoming (c.index);
        engine.setCutoff (c.cutoff);
        engine.setResonance (c.resonance);
        engine.setOrder (c.slope);
        // One second lets the fade and the ramps finish, so the impulse below meets a filter with
        // constant coefficients.
        processSilence (engine, 48000);

        std::vector<float> ir (1 << 15, 0.0f);
        ir[0] = 1.0f;
        engine.processMono (ir.data(), (int) ir.size());
        const std::vector<double> h (ir.begin(), ir.end());

        for (double f : { 100.0, 500.0, 1000.0, 2500.0, 5000.0, 10000.0 })
        {
            const double curve = engine.getMagnitudeForFrequency ((float) f, (float) rate);
            // So far down, rounding in the float output would weigh more than the response, as
            // with the steep 5 kHz high-pass at 100 Hz.
            if (toDb (curve) < -80.0)
                continue;
            EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (curve), 0.05)
                << "topology " << c.index << " mode " << c.mode << " at " << f;
        }
    }
}

// Topology changes from another thread while the audio thread runs: the audio thread
// never frees a topology, nothing leaks, the output stays finite.
TEST (FilterEngine, SwitchingWhileProcessingIsSafe)
{
    // Declared outside the inner scope, so the count can be read after the engine is gone.
    auto registry = std::make_shared<ProbeTopology::Registry>();
    {
        FilterEngine engine (probeFactory (registry));
        prepareEngine (engine, 48000.0, 64);

        std::atomic<bool> stop { false };
        std::atomic<bool> allFinite { true };
        std::atomic<int> blocks { 0 };

        std::thread audio ([&]
        {
            // Published before the first block. The main thread waits for it below, so no swap
            // starts while a release on the audio thread would go unnoticed.
            registry->audioThread = std::this_thread::get_id();
            auto left = noise (64, 9), right = noise (64, 10);
            while (! stop)
            {
                processStereo (engine, left, right);
                for (size_t i = 0; i < 64; ++i)
                    if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                        allFinite = false;
                // Replaces the processed output with new noise, seeded by the block number, so the
                // filters keep getting fresh input.
                left = noise (64, blocks), right = noise (64, blocks + 1);
                ++blocks;
            }
        });

        while (registry->audioThread == std::thread::id())
            std::this_thread::yield();

        const Topology::Index kinds[] { Topology::cleanSVF, Topology::saturatedStageSVF, Topology::linearSVF };
        TopologyParamInfo info;
        for (int i = 0; i < 400; ++i)
        {
            const auto t = kinds[i % 3];
            engine.setType (t);
            engine.prepareIncoming (t);
            engine.setFilterMode (1 + i % 7);
            // Covers 100 Hz to 14863 Hz in steps of 37 Hz; 399 * 37 = 14763 stays below the
            // modulus.
            engine.setCutoff (100.0f + (float) (i * 37 % 15000));
            engine.getParameterInfo (info, i % 4);
            EXPECT_TRUE (std::isfinite (engine.getMagnitudeForFrequency (1000.0f, 48000.0f)));
            // The short pauses give the audio thread time to take up some swaps, while the changes
            // between them follow each other quickly.
            if (i % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        stop = true;
        // Joined before the results are read and before the engine goes, because the audio thread
        // uses the engine and the flags by reference.
        audio.join();
        EXPECT_TRUE (allFinite);
        // Makes sure the audio thread really ran alongside the changes; with hardly any blocks the
        // other checks would prove little.
        EXPECT_GT (blocks.load(), 10);
        EXPECT_FALSE (registry->diedOnAudioThread);
    }
    // Destroying the engine must have released current, previous and pending topologies alike, so
    // no probe remains.
    EXPECT_EQ (registry->count.load(), 0);
}
