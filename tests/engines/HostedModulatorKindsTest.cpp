/*
 * Hosts modulators of several kinds inside two real products, a filter and a glitch processor, and
 * checks that they move parameters, survive a save and load, allocate nothing while playing and
 * keep values finite even from damaged states. Each test starts with a prepared processor from the
 * fixture, adds modulators, plays steady blocks through the processor and then reads parameters,
 * audio-rate values or saved state trees. The transport and sample rate live in shared data that
 * outlasts a processor, so tests that change them put them back.
 */
#include "engines/GlitchProcessor.h"
#include "engines/SiltvaneProcessor.h"
#include "framework/MySharedData.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace
{
/** A product processor as a host runs it, with the parameter the kinds drive: a control-rate
    one, and one that takes audio-rate modulation. */
struct Host
{
    const char* name;
    // A factory rather than an instance, so each test, and each fuzz round, gets a processor with
    // no slots filled by an earlier one.
    std::function<std::unique_ptr<InternalPlugin>()> make;
    int controlParam;
    // In the glitch product this is the filter's cutoff, found by adding the filter's own index to
    // filterFirstIndex.
    int audioRateParam;
};

const Host hosts[] = {
    { "filter", [] { return std::make_unique<SiltvaneProcessor>(); }, SiltvaneProcessor::resIndex, SiltvaneProcessor::freqIndex },
    { "glitch", [] { return std::make_unique<GlitchProcessor>(); }, GlitchProcessor::decayIndex,
      GlitchProcessor::filterFirstIndex + SiltvaneProcessor::freqIndex },
};

// GoogleTest puts this string in the test's name, so each host's name must be unique and hold only
// letters, digits and underscores.
std::string hostName (const testing::TestParamInfo<Host>& info) { return info.param.name; }

/** Test names and messages show the product's name rather than the bytes of the record. */
void PrintTo (const Host& host, std::ostream* out) { *out << host.name; }

/** Runs blocks of a steady signal at half scale. */
/** Plays blocks of 480 samples through the processor, in the host's buffer. */
void run (InternalPlugin& processor, int blocks, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // processBlock writes its output over the input, so the signal is filled in again for each
        // block. The buffer needs two channels of at least 480 samples.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 480);
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
    }
}

// Allocates its own buffer on each call, so code that counts allocations must use the overload
// that is handed one.
void run (InternalPlugin& processor, int blocks)
{
    juce::AudioBuffer<float> block (2, 480);
    run (processor, blocks, block);
}

/** Every kind of this issue in its own slot, each driving the control parameter with a value
    that is not 0, and set away from its defaults so a state round trip shows. */
void addEveryKind (InternalPlugin& processor, MidiParam* control, MidiParam* audioRate)
{
    // What addModulator returns is dropped at the end of the statement; the raw pointer is used
    // after that because the processor keeps the modulator in its slot.
    auto follower = dynamic_cast<EnvFollMod*> (processor.addModulator (AutoMod::envelopeFollowerType).get());
    follower->addLink (control, 0.5f);
    follower->envRangeMin = -30.0f;

    auto seq = dynamic_cast<SeqMod*> (processor.addModulator (AutoMod::sequencerType).get());
    seq->addLink (control, -0.25f);
    seq->fillSteps (0.8f);
    // One step differs from the 0.8 of the others. The round trip test looks for this -0.4 in
    // table entry 64, so the two must change together.
    seq->setValueAt (0.5f, -0.4f);

    auto curve = dynamic_cast<CurveMod*> (processor.addModulator (AutoMod::curveType).get());
    curve->addLink (control, 0.3f);
    curve->lengthParam->setPlainValue (2.0f);

    auto audio = dynamic_cast<AudioMod*> (processor.addModulator (AutoMod::audioType).get());
    audio->addLink (audioRate, 0.6f);
    audio->depthParam->setPlainValue (100.0f);
    audio->sourceIndex = 1;

    // Meta modulators are added by their own call and saved under their own names, metaMod0 rather
    // than mod0, so the round trip test compares this one apart from the numbered slots.
    auto meta = dynamic_cast<MetaMod*> (processor.addMetaMod().get());
    meta->addLink (control, 1.0f);
    meta->metaParam->setPlainValue (20.0f);
}

// Saves the processor and returns the first child of the state that is not an asset, or an invalid
// tree if there is none. The child can be returned after root is gone because a ValueTree is a
// reference-counted handle.
juce::ValueTree processorNode (InternalPlugin& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    for (const auto& child : root)
        if (! child.hasType ("asset"))
            return child;
    return {};
}
} // namespace

// Gives each test a loaded processor running as master at 48 kHz in blocks of 480, with the two
// parameters of its host looked up. The parameter pointers belong to that processor and must be
// fetched again whenever it is replaced.
class HostedModulatorKinds : public testing::TestWithParam<Host>
{
protected:
    void SetUp() override
    {
        processor = GetParam().make();
        processor->setLoadsDefaultPreset (false);  // a default preset loading later would replace the slots
        processor->setAsMasterProcessor (true);
        processor->prepareToPlay (48000.0, 480);
        testsupport::pumpMessages (20);
        // The first master of a process loads the settings; the frame skips the modulators meanwhile.
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor->isLoading(); }));
        control = processor->params[GetParam().controlParam];
        audioRate = processor->params[GetParam().audioRateParam];
    }

    void TearDown() override
    {
        // The processor goes first, while the shared rate it ran at still stands; then the rate
        // returns to 0 for the next test.
        processor.reset();
        MySharedData::getInstance()->processingSampleRate = 0.0f;
    }

    std::unique_ptr<InternalPlugin> processor;
    MidiParam* control = nullptr;
    MidiParam* audioRate = nullptr;
};

TEST_P (HostedModulatorKinds, EachKindDrivesARealParameterThroughTheHosting)
{
    // setUp gives a kind a value that is not 0, without which its link would move nothing. The
    // envelope follower needs no help, as the steady input at 0.5 drives it.
    struct Case { int type; std::function<void (AutoMod&)> setUp; };
    const Case cases[] = {
        { AutoMod::envelopeFollowerType, [] (AutoMod&) {} },
        { AutoMod::sequencerType, [] (AutoMod& m) { dynamic_cast<SeqMod&> (m).fillSteps (0.5f); } },
        { AutoMod::curveType, [] (AutoMod& m) { m.syncParam->setPlainValue (1.0f); } },
        { AutoMod::metaType, [] (AutoMod& m) { dynamic_cast<MetaMod&> (m).metaParam->setPlainValue (40.0f); } },
    };

    for (const auto& c : cases)
    {
        // Replaces the processor the fixture already made, so each kind is tried alone and base is
        // read before anything modulates the parameter.
        SetUp();
        const float base = control->getPlainValue();
        // getModulatorFor returns a modulator already linked to the parameter. A meta modulator
        // comes unlinked, hence the addLink below.
        auto modulator = c.type == AutoMod::metaType ? processor->addMetaMod() : processor->getModulatorFor (c.type, control);
        ASSERT_NE (modulator, nullptr) << c.type;
        ASSERT_EQ (modulator->getType(), c.type);
        if (c.type == AutoMod::metaType)
            modulator->addLink (control, 1.0f);
        c.setUp (*modulator);
        if (c.type == AutoMod::curveType)  // synced: a quarter into the measure, the diagonal gives -0.5
        {
            // Position 1.0 is in quarter notes. A quarter of the way along a diagonal from -1 to 1
            // gives -1 + 2 * 0.25 = -0.5, while the middle of the measure would give 0 and move
            // nothing.
            MySharedData::getInstance()->playHead.position.setPpqPosition (1.0);
            MySharedData::getInstance()->playHead.publish();
        }

        run (*processor, 20);
        EXPECT_NE (control->getPlainValue(), base) << GetParam().name << " kind " << c.type;
        EXPECT_TRUE (std::isfinite (control->getPlainValue()));
        // The position is shared by all processors, so it returns to the start before the next
        // case.
        MySharedData::getInstance()->playHead.position.setPpqPosition (0.0);
        MySharedData::getInstance()->playHead.publish();
    }
}

TEST_P (HostedModulatorKinds, TheAudioFollowerWritesTheAudioRateValues)
{
    auto modulator = processor->getModulatorFor (AutoMod::audioType, audioRate);
    auto* follower = dynamic_cast<AudioMod*> (modulator.get());
    ASSERT_NE (follower, nullptr);
    follower->depthParam->setPlainValue (100.0f);
    auto* object = audioRate->getValueObject();
    // A precondition: a parameter without audio-rate values would make the checks below
    // meaningless.
    ASSERT_TRUE (object->audioRateEnabled);

    run (*processor, 4);
    EXPECT_TRUE (object->audioRateWritten);
    EXPECT_TRUE (follower->displayValid.load());
    EXPECT_NEAR (follower->peakInput.load(), 0.5f, 1.0e-3f);
    // The block's input (0.5, full depth, link depth 1) moves the value half the range up.
    const float expected = audioRate->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, audioRate->getValue() + 0.5f));
    // The tolerance is a thousandth of the value plus 0.001, since the value is in plain units: at
    // 10000 it allows about 10, near 0 it still allows 0.001.
    EXPECT_NEAR (object->audioRateValues[10], expected, std::abs (expected) * 1.0e-3f + 1.0e-3f);
    // This is the size of the push in normalised terms, 0.5 here, and not the parameter's value:
    // it reads 0 once the follower is off.
    EXPECT_GT (object->audioRateMax.load(), 0.49f);

    // Switched off, the follower leaves its target unmodulated from the next block.
    follower->enabled = false;
    run (*processor, 2);
    EXPECT_FALSE (object->audioRateWritten);
    EXPECT_EQ (object->audioRateMax.load(), 0.0f);
    EXPECT_EQ (follower->peakInput.load(), 0.0f);
}

TEST_P (HostedModulatorKinds, HostBlocksLongerThanTheModulationBuffersAreSliced)
{
    addEveryKind (*processor, control, audioRate);
    // Far longer than the 480 samples prepared for, and no multiple of it: slices of 480 would
    // leave a last one of 20000 - 41 * 480 = 320 samples.
    juce::AudioBuffer<float> block (2, 20000);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            block.setSample (c, i, 0.5f * (float) std::sin (i * 0.01));
    processor->processBlock (block, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << i;
    EXPECT_TRUE (std::isfinite (control->getPlainValue()));
    for (auto* modulator : processor->getModulators())
        if (auto* follower = dynamic_cast<AudioMod*> (modulator))
            EXPECT_TRUE (follower->displayValid.load());
}

TEST_P (HostedModulatorKinds, TheHostedKindsAllocateNothingOnTheAudioThread)
{
    addEveryKind (*processor, control, audioRate);
    MidiParam recorded ("Recorded", juce::NormalisableRange<float> (0.0f, 1.0f));
    for (auto* modulator : processor->getModulators())
        if (auto* seq = dynamic_cast<SeqMod*> (modulator))
            seq->setRecordTarget (&recorded);
    recorded.beginGesture();

    // Starts at 1 so that the test can pass only if the thread has stored a real count.
    std::size_t allocations = 1;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> hostBlock (2, 480); // the host's buffer exists before the audio runs
        // Two blocks run before counting starts, so what is set up on first use is left out and
        // only steady playing is measured.
        run (*processor, 2, hostBlock);
        testsupport::ScopedAllocationCounter counter;
        run (*processor, 40, hostBlock);
        allocations = counter.count();
    });
    // The count may be read only after the join, which also ends the playing before the gesture is
    // closed.
    audio.join();
    recorded.endGesture();
    EXPECT_EQ (allocations, 0u);
}

TEST_P (HostedModulatorKinds, EveryKindRoundTripsThroughTheHostState)
{
    addEveryKind (*processor, control, audioRate);
    run (*processor, 2);
    const auto saved = processorNode (*processor);
    ASSERT_TRUE (saved.isValid());

    auto restored = GetParam().make();
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    // Loading finishes through the message loop, so the state may be compared only after messages
    // have been pumped until the flag clears.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! restored->isLoading(); }));
    testsupport::pumpMessages (20);

    const auto again = processorNode (*restored);
    const int count = (int) saved["numOfMods"];
    ASSERT_EQ ((int) again["numOfMods"], count);
    for (int i = 0; i < count; ++i)
    {
        const auto name = "mod" + juce::String (i);
        // Compares type, properties and children all the way down, so a lost link or curve point
        // shows as well as a changed parameter.
        EXPECT_TRUE (again.getChildWithName (name).isEquivalentTo (saved.getChildWithName (name)))
            << GetParam().name << " " << name << "\n" << saved.getChildWithName (name).toXmlString() << "\n"
            << again.getChildWithName (name).toXmlString();
    }
    EXPECT_TRUE (again.getChildWithName ("metaMod0").isEquivalentTo (saved.getChildWithName ("metaMod0")));

    bool hasSequencer = false;
    for (auto* modulator : restored->getModulators())
        if (auto* seq = dynamic_cast<SeqMod*> (modulator))
        {
            hasSequencer = true;
            // Reads the live table, as two saved trees would also agree if the steps were missing
            // from both.
            EXPECT_NEAR (seq->getTableEntry (64), -0.4f, 1.0e-4f);
        }
    EXPECT_TRUE (hasSequencer);
}

TEST_P (HostedModulatorKinds, FuzzedModulatorStatesLoadAndPlayFinitely)
{
    addEveryKind (*processor, control, audioRate);
    const auto saved = processorNode (*processor);

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());

    // Not-a-number, infinities, huge numbers, wrong types and text that does not parse as one
    // number: what a loader must turn into something playable.
    const juce::var oddValues[] = { std::nan (""), INFINITY, -INFINITY, -1.0e12, 1.0e12, 0, -1, "", "junk",
                                    juce::var (juce::Array<juce::var>()), "1e400 nan -0" };
    // A short run by default; SHARDLOOM_FUZZ_ITERATIONS and SHARDLOOM_FUZZ_SEED run it longer by hand.
    const int iterations = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_FUZZ_ITERATIONS", "12").getIntValue());
    // The seed is fixed unless set by hand, so a failing round comes up again at the same
    // iteration.
    juce::Random random (juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_FUZZ_SEED", "20261214").getLargeIntValue());
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        // A deep copy: handles share their nodes, so without it the damage of one round would pile
        // up in root for the next.
        auto mangled = root.createCopy();
        // Every property of every modulator entry, its parameters, curve points and links alike.
        std::function<void (juce::ValueTree)> mangle = [&] (juce::ValueTree tree)
        {
            for (int p = 0; p < tree.getNumProperties(); ++p)
                if (random.nextInt (3) == 0)
                    tree.setProperty (tree.getPropertyName (p), oddValues[random.nextInt ((int) std::size (oddValues))], nullptr);
            for (auto child : tree)
                mangle (child);
        };
        // Matching "od" takes in both mod0 and metaMod0. Properties of the processor's own node,
        // such as numOfMods, stay as saved.
        for (auto node : mangled)
            for (auto entry : node)
                if (entry.getType().toString().contains ("od"))
                    mangle (entry);

        const auto mangledBlob = testsupport::serialise (mangled);

        auto target = GetParam().make();
        target->setLoadsDefaultPreset (false);
        target->setAsMasterProcessor (true);
        target->prepareToPlay (48000.0, 480);
        target->setStateInformation (mangledBlob.getData(), (int) mangledBlob.getSize());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! target->isLoading(); })) << iteration;
        run (*target, 6);

        for (auto* param : target->params)
            ASSERT_TRUE (std::isfinite (param->getPlainValue())) << param->getHostName() << " at " << iteration;
        const auto modulators = target->getModulators();
        EXPECT_LE (modulators.size(), 128);
        for (auto* modulator : modulators)
        {
            if (auto* curve = dynamic_cast<CurveMod*> (modulator))
                EXPECT_GE (curve->curve.points.size(), 1) << iteration;
            // Holds whatever size the damaged state asked for: an empty table could not be read,
            // and one above the maximum would pass the limit.
            if (auto* seq = dynamic_cast<SeqMod*> (modulator))
                EXPECT_TRUE (seq->getTableSize() >= 1 && seq->getTableSize() <= SeqMod::maxTableSize) << iteration;
            // A modulator may have no current state yet, so null is skipped.
            auto state = modulator->currentState;
            if (state != nullptr)
                for (float value : state->output)
                    ASSERT_TRUE (std::isfinite (value)) << "kind " << modulator->getType() << " at " << iteration;
        }
    }
}

// Runs each of the six tests once per host, twelve in all.
INSTANTIATE_TEST_SUITE_P (Products, HostedModulatorKinds, testing::ValuesIn (hosts), hostName);
