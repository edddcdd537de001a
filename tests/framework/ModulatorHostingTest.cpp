#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "OpenModLists.h"
#include "TargetProcessor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
/** A modulator kind for these tests: outputs a constant. */
struct ConstantMod : AutoMod
{
    explicit ConstantMod (float v, int kind = lfoType) : AutoMod (kind), value (v) {}
    void process (ModState::Ptr state) override
    {
        ++calls;
        state->setOutputSize (state->numSamples);
        for (auto& sample : state->output)
            sample = value;
    }
    float value;
    int calls = 0;
};

/** Holds a lock on a thread of its own, as another thread of the product would, until the
    object goes (or release() is called). */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (const juce::CriticalSection& lock)
        : holder ([this, &lock]
          {
              const juce::ScopedLock sl (lock);
              held.signal();
              released.wait (10000);
          })
    {
        held.wait (5000);
    }
    ~LockHeldElsewhere() { release(); }

    void release()
    {
        released.signal();
        if (holder.joinable())
            holder.join();
    }

private:
    juce::WaitableEvent held, released;
    std::thread holder;
};

class HostProcessor : public OpenModLists<testsupport::TargetProcessor>
{
public:
    HostProcessor() : OpenModLists ("Cutoff", 0.0f, 100.0f, 50.0f) {}

    /** Puts a modulator into a slot the way the editors and the state loader do. */
    AutoMod::Ptr putIntoSlot (int index, AutoMod* modulator)
    {
        {
            const juce::ScopedLock sl (modulators.mods.getLock());
            modulators.mods.set (index, modulator);
        }
        modulatorListChanged (regularListBit);
        return modulator;
    }

    void runBlock (int n = 64)
    {
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        juce::MidiBuffer midi;
        processBlock (block, midi);
    }

};
} // namespace

TEST (ModulatorHosting, TheOnlyEmptySlotMeansNoModulation)
{
    HostProcessor processor;
    ASSERT_EQ (processor.modulators.mods.size(), 1);
    EXPECT_EQ (processor.modulators.mods[0]->getType(), AutoMod::emptyType);
    EXPECT_FALSE (processor.hasModulation());

    processor.prepareToPlay (96000.0, 64);
    processor.runBlock();
    EXPECT_EQ (processor.modsChanged.load() & 1, 1); // no copy refreshed
}

TEST (ModulatorHosting, KindsThatCannotBeMadeAddNothing)
{
    HostProcessor processor;
    for (int type : { (int) AutoMod::metaType, (int) AutoMod::midiType, 42 })
        EXPECT_EQ (processor.addModulator (type), nullptr) << type;
    EXPECT_EQ (processor.modulators.mods.size(), 1);

    EXPECT_NE (processor.addModulator (AutoMod::emptyType), nullptr);
    EXPECT_EQ (processor.modulators.mods.size(), 2);
    EXPECT_EQ (processor.modulators.states.size(), 2);

    processor.setModulatorType (1, AutoMod::midiType); // becomes an empty slot
    EXPECT_EQ (processor.modulators.mods[1]->getType(), AutoMod::emptyType);
}

TEST (ModulatorHosting, RemovingTheLastModulatorLeavesAnEmptySlot)
{
    HostProcessor processor;
    auto only = processor.putIntoSlot (0, new ConstantMod (0.1f));
    only->addLink (processor.target, 1.0f);
    processor.target->getValueObject()->linkCount = 1;

    processor.removeModulator (0);
    ASSERT_EQ (processor.modulators.mods.size(), 1);
    EXPECT_EQ (processor.modulators.mods[0], only); // the same object, emptied
    EXPECT_EQ (only->getType(), AutoMod::emptyType);
    EXPECT_TRUE (only->getLinks().isEmpty());
    EXPECT_EQ (processor.target->getValueObject()->linkCount, 0);

    processor.addModulator (AutoMod::emptyType);
    auto second = processor.modulators.mods[1];
    processor.removeModulator (1);
    EXPECT_EQ (processor.modulators.mods.size(), 1);
    EXPECT_EQ (processor.modulators.states.size(), 1);
    EXPECT_TRUE (second->states.isEmpty());
}

TEST (ModulatorHosting, BuiltInAndSameTypeSlotsAreNotReplaced)
{
    HostProcessor processor;
    auto builtIn = processor.putIntoSlot (0, new ConstantMod (0.1f));
    builtIn->isBuiltIn = true;
    processor.setModulatorType (0, AutoMod::emptyType);
    EXPECT_EQ (processor.modulators.mods[0], builtIn);

    builtIn->isBuiltIn = false;
    processor.setModulatorType (0, AutoMod::lfoType); // already that type
    EXPECT_EQ (processor.modulators.mods[0], builtIn);
}

TEST (ModulatorHosting, ModulatorForAParameterIsFoundOrMadeAndLinkedOnce)
{
    HostProcessor processor;
    // An existing modulator of the kind without live links is taken over for the parameter.
    auto lfo = processor.putIntoSlot (0, new ConstantMod (0.2f));
    auto found = processor.getModulatorFor (AutoMod::lfoType, processor.target);
    EXPECT_EQ (found, lfo);
    EXPECT_EQ (lfo->primaryTarget.get(), processor.target);
    ASSERT_EQ (lfo->getLinks().size(), 1);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 1.0f);

    EXPECT_EQ (processor.getModulatorFor (AutoMod::lfoType, processor.target), lfo);
    EXPECT_EQ (lfo->getLinks().size(), 1);
    EXPECT_EQ (processor.target->getValueObject()->linkCount, 0); // the processor's own links are not counted

    // A kind that cannot be made gives nothing when no slot fits.
    EXPECT_EQ (processor.getModulatorFor (AutoMod::midiType, processor.target), nullptr);
}

TEST (ModulatorHosting, RegularAndMetaSumsMoveTheValueOnceABlock)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    auto regular = processor.putIntoSlot (0, new ConstantMod (0.1f));
    regular->addLink (processor.target, 1.0f);
    {
        const juce::ScopedLock sl (processor.metaModulators.mods.getLock());
        processor.metaModulators.mods.add (new ConstantMod (0.2f, AutoMod::metaType));
    }
    processor.modulatorListChanged (InternalPlugin::metaListBit);
    processor.metaModulators.mods[0]->addLink (processor.target, 1.0f);

    processor.runBlock();
    auto* object = processor.target->getValueObject();
    // 0.5 + 0.1 + 0.2 of 0..100, applied once; the meta list's call then finds a zero sum.
    EXPECT_NEAR (processor.target->getPlainValue(), 80.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (object->modulationSum, 0.0f);
    EXPECT_FLOAT_EQ (object->modulationOffset, 0.0f);
    EXPECT_FLOAT_EQ (object->publishedOffset.load(), 0.0f);
    EXPECT_FLOAT_EQ (object->perSampleOffsets[10], 0.3f);
}

TEST (ModulatorHosting, EveryModulatorThatReadsTheInputLevelGetsTheBlocksLevel)
{
    // The level is worked out once a block, and only when some modulator reads it: a reader
    // after one that does not, and a second reader, still get it.
    struct LevelProbe : ConstantMod
    {
        explicit LevelProbe (bool readsLevel) : ConstantMod (0.0f), reads (readsLevel) {}
        bool readsInputLevel() const noexcept override { return reads; }
        void process (ModState::Ptr state) override
        {
            seen = state->inputLevel;
            ConstantMod::process (state);
        }
        bool reads;
        float seen = -1.0f;
    };

    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    LevelProbe* probes[] = { new LevelProbe (false), new LevelProbe (true), new LevelProbe (true) };
    for (int i = 0; i < 3; ++i)
        processor.putIntoSlot (i, probes[i])->addLink (processor.target, 0.1f);

    for (float amplitude : { 0.25f, 0.0f, 0.8f })
    {
        juce::AudioBuffer<float> block (2, 64);
        double sum = 0.0;
        for (int i = 0; i < 64; ++i)
        {
            const float left = amplitude * std::sin ((float) i * 0.3f);
            block.setSample (0, i, left);
            block.setSample (1, i, -0.5f * left);
            sum += (double) left * left;
        }
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        const float expected = (float) std::sqrt (sum / 64.0);
        EXPECT_NEAR (probes[1]->seen, expected, 1.0e-6f) << amplitude;
        EXPECT_NEAR (probes[2]->seen, expected, 1.0e-6f) << amplitude;
        EXPECT_EQ (probes[0]->calls, probes[1]->calls);
    }
}

TEST (ModulatorHosting, ABusyListKeepsThePreviousCopyForTheBlock)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    auto* first = new ConstantMod (0.1f);
    processor.putIntoSlot (0, first);
    processor.runBlock();
    EXPECT_EQ (first->calls, 1);

    // The change arrives while a block holds the audio copy, so the copy is not brought up to
    // date at once; then the editor holds the list while the next block runs.
    AutoMod::Ptr keepFirst (first);
    auto* second = new ConstantMod (0.1f);
    {
        const LockHeldElsewhere block (processor.audioModulators.mods.getLock());
        processor.putIntoSlot (0, second);
    }
    {
        const juce::ScopedLock held (processor.modulators.mods.getLock()); // an editor holds the list
        std::thread audio ([&] { processor.runBlock(); });
        audio.join();
    }
    EXPECT_EQ (first->calls, 2); // the old copy ran
    EXPECT_EQ (second->calls, 0);

    processor.runBlock();
    EXPECT_EQ (second->calls, 1);
}

TEST (ModulatorHosting, ABlockNeverWaitsWhileTheMessageThreadGrowsAnAudioCopy)
{
    // Growing a copy holds its locks (see ModList::reserveFor): a block meanwhile must not wait
    // for them, whichever copy is held, and must leave the parameter where the last block put it.
    struct Case { const char* name; ModList HostProcessor::* copy; bool states; };
    const Case cases[] = { { "regular modulators", &HostProcessor::audioModulators, false },
                           { "regular states", &HostProcessor::audioModulators, true },
                           { "meta modulators", &HostProcessor::audioMetaModulators, false },
                           { "midi states", &HostProcessor::audioMidiModulators, true } };
    for (const auto& c : cases)
    {
        HostProcessor processor;
        processor.prepareToPlay (96000.0, 64);
        auto* lfo = new ConstantMod (0.1f);
        processor.putIntoSlot (0, lfo)->addLink (processor.target, 1.0f);
        processor.runBlock();
        ASSERT_NEAR (processor.target->getPlainValue(), 60.0f, 1.0e-3f) << c.name;

        auto& copy = processor.*(c.copy);
        juce::WaitableEvent finished;
        LockHeldElsewhere messageThread (c.states ? copy.states.getLock() : copy.mods.getLock());
        std::thread audio ([&] { processor.runBlock(); finished.signal(); });
        const bool returned = finished.wait (2000);
        messageThread.release();
        audio.join();

        EXPECT_TRUE (returned) << c.name << ": the block waited for the message thread";
        EXPECT_NEAR (processor.target->getPlainValue(), 60.0f, 1.0e-3f) << c.name;
        processor.runBlock();
        EXPECT_EQ (lfo->calls, 2) << c.name; // the held block skipped the modulators, the next ran them
    }
}

TEST (ModulatorHosting, AModulatorDroppedByTheEditorOutlivesTheAudioCopy)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    processor.putIntoSlot (0, new ConstantMod (0.0f)); // keeps the processor modulating
    processor.addModulator (AutoMod::emptyType);
    juce::WeakReference<AutoMod> dropped (processor.putIntoSlot (1, new ConstantMod (0.1f)).get());
    processor.runBlock(); // the audio copy now holds it

    // While the audio thread holds its copy, the editor's change cannot free what the copy holds.
    {
        const LockHeldElsewhere audio (processor.audioModulators.mods.getLock());
        processor.removeModulator (1);
        EXPECT_NE (dropped.get(), nullptr); // retired, not freed while the copy may hold it
    }

    processor.runBlock(); // the copy lets go; the last reference is the retired list's
    processor.addModulator (AutoMod::emptyType); // the next editor change releases retired ones
    EXPECT_EQ (dropped.get(), nullptr);
}

TEST (ModulatorHosting, ModulatorsDroppedWhileNoAudioRunsAreFreedAtOnce)
{
    // A host that plays nothing while presets are browsed: nothing piles up in the retired list.
    HostProcessor processor;
    processor.putIntoSlot (0, new ConstantMod (0.0f));
    std::vector<juce::WeakReference<AutoMod>> replaced;
    for (int i = 0; i < 50; ++i)
        replaced.emplace_back (processor.putIntoSlot (0, new ConstantMod ((float) i)).get());
    for (size_t i = 0; i + 1 < replaced.size(); ++i)
        EXPECT_EQ (replaced[i].get(), nullptr) << i;
    ASSERT_NE (replaced.back().get(), nullptr);
    EXPECT_EQ (processor.audioModulators.mods[0].get(), replaced.back().get()); // the copy is current

    processor.prepareToPlay (96000.0, 64);
    processor.runBlock();
    EXPECT_EQ (dynamic_cast<ConstantMod*> (replaced.back().get())->calls, 1);
}

TEST (ModulatorHosting, AnAudioCopyWithEmptiedSlotsGrowsForALongerList)
{
    // A shorter list leaves null slots in the copy; a longer one then outgrows the copy's room,
    // which is regrown around those null slots, whether a block or the editor side made the copy.
    for (const bool playing : { false, true })
    {
        HostProcessor processor;
        processor.prepareToPlay (96000.0, 64);
        processor.putIntoSlot (0, new ConstantMod (0.0f)); // keeps the processor modulating
        for (const int count : { 30, 2, 50 })
        {
            processor.setModulatorCount (count);
            if (playing)
                processor.runBlock();
        }
        processor.runBlock();

        const auto& copy = processor.audioModulators;
        ASSERT_GE (copy.mods.size(), 50) << playing;
        ASSERT_EQ (copy.states.size(), copy.mods.size()) << playing;
        for (int i = 0; i < copy.mods.size(); ++i)
        {
            EXPECT_EQ (copy.mods[i], processor.modulators.mods[i]) << playing << " slot " << i;
            EXPECT_EQ (copy.states[i], processor.modulators.states[i]) << playing << " slot " << i;
        }
        EXPECT_EQ (processor.modulators.retiredCount(), 0u) << playing;
    }
}

TEST (ModulatorHosting, ClearingTargetsStopsTheDisplayAndTheNextBlockRestoresTheValue)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    auto lfo = processor.putIntoSlot (0, new ConstantMod (0.1f));
    lfo->addLink (processor.target, 1.0f);
    processor.runBlock();
    auto* object = processor.target->getValueObject();
    object->publishedOffset = 0.3f;

    // Only the display is cleared on this thread: the sums belong to the audio thread.
    processor.clearModulatorTargets (lfo.get());
    EXPECT_EQ (object->publishedOffset.load(), 0.0f);
    lfo->clearLinks();
    processor.runBlock();
    EXPECT_EQ (object->modulationSum.load(), 0.0f);
    EXPECT_EQ (object->modulationOffset.load(), 0.0f);
    EXPECT_FLOAT_EQ (processor.target->getPlainValue(), 50.0f);
}

namespace
{
struct EndOfModulation
{
    const char* name;
    std::function<void (HostProcessor&, AutoMod&)> end;
};

class EndingAModulation : public ::testing::TestWithParam<EndOfModulation> {};
} // namespace

TEST_P (EndingAModulation, GivesTheTargetItsOwnValueAtTheNextBlock)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    processor.putIntoSlot (0, new ConstantMod (0.0f));   // an idle neighbour keeps the list busy
    processor.addModulator (AutoMod::emptyType);
    auto modulator = processor.putIntoSlot (1, new ConstantMod (0.3f));
    modulator->addLink (processor.target, 1.0f);
    auto* object = processor.target->getValueObject();

    processor.runBlock();
    ASSERT_NEAR (processor.target->getPlainValue(), 80.0f, 1.0e-3f);

    GetParam().end (processor, *modulator);
    processor.runBlock();
    EXPECT_FLOAT_EQ (processor.target->getPlainValue(), 50.0f);
    EXPECT_FLOAT_EQ (object->modulationOffset.load(), 0.0f);

    // A host write afterwards is heard as it stands.
    processor.target->setPlainValue (20.0f);
    processor.runBlock();
    EXPECT_FLOAT_EQ (processor.target->getPlainValue(), 20.0f);
}

INSTANTIATE_TEST_SUITE_P (ModulatorHosting, EndingAModulation, ::testing::Values (
    EndOfModulation { "RemoveTheLink", [] (HostProcessor&, AutoMod& m) { m.removeLinkAt (0); } },
    EndOfModulation { "DepthZero", [] (HostProcessor& p, AutoMod& m) { m.setLinkDepthFor (p.target->getValueObject(), p.target, 0.0f); } },
    EndOfModulation { "ClearTheLinks", [] (HostProcessor&, AutoMod& m) { m.clearLinks(); } },
    EndOfModulation { "RemoveTheModulator", [] (HostProcessor& p, AutoMod&) { p.removeModulator (1); } },
    EndOfModulation { "EmptyTheModulator", [] (HostProcessor& p, AutoMod&) { p.setModulatorType (1, AutoMod::emptyType); } },
    EndOfModulation { "SwitchItOff", [] (HostProcessor&, AutoMod& m) { m.enabled = false; } },
    EndOfModulation { "RemoveEveryModulator", [] (HostProcessor& p, AutoMod&) { p.setModulatorCount (0); } }),
    [] (const ::testing::TestParamInfo<EndOfModulation>& info) { return std::string (info.param.name); });

TEST (ModulatorHosting, AMacroStoppingOnAModulatorsOwnParameterGivesItsValueBack)
{
    HostProcessor processor;
    processor.prepareToPlay (96000.0, 64);
    auto lfo = processor.putIntoSlot (0, new ConstantMod (0.0f));
    auto* rate = lfo->params.add (new MidiParam ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f)));
    rate->setPlainValue (5.0f);
    {
        const juce::ScopedLock sl (processor.metaModulators.mods.getLock());
        processor.metaModulators.mods.add (new ConstantMod (0.2f, AutoMod::metaType));
    }
    processor.modulatorListChanged (InternalPlugin::metaListBit);
    auto macro = processor.metaModulators.mods[0];
    macro->addLink (rate, 1.0f);

    processor.runBlock();
    ASSERT_NEAR (rate->getPlainValue(), 7.0f, 1.0e-4f);
    macro->enabled = false;
    processor.runBlock();
    EXPECT_FLOAT_EQ (rate->getPlainValue(), 5.0f);
}

TEST (ModulatorHosting, ModulatedValuesStayInTheParametersRange)
{
    for (const float push : { 5.0f, -5.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN() })
    {
        HostProcessor processor;
        processor.prepareToPlay (96000.0, 64);
        auto modulator = processor.putIntoSlot (0, new ConstantMod (push));
        modulator->addLink (processor.target, 1.0f);
        processor.runBlock();
        const float value = processor.target->getPlainValue();
        EXPECT_GE (value, 0.0f) << push;
        EXPECT_LE (value, 100.0f) << push;
    }
}

TEST (ModulatorHosting, TheAudioCopyNeverWaitsForTheMessageThreadAndGrowingKeepsItsSlots)
{
    ModList list, audioCopy;
    list.reserveFor (audioCopy);
    for (int i = 0; i < 3; ++i)
    {
        list.mods.add (new ConstantMod ((float) i));
        list.states.add (new AutoMod::ModState());
    }
    ASSERT_TRUE (list.copyInto (audioCopy));

    // While another thread holds the copy, the audio side returns at once and keeps the last list.
    {
        const LockHeldElsewhere holder (audioCopy.mods.getLock());
        list.mods.remove (0);
        list.states.remove (0);
        EXPECT_FALSE (list.copyInto (audioCopy));
    }
    EXPECT_FLOAT_EQ (dynamic_cast<ConstantMod*> (audioCopy.mods[0].get())->value, 0.0f);

    // Growing the copy keeps what it holds and makes room for the larger list.
    for (int i = 0; i < 80; ++i)
    {
        list.mods.add (new ConstantMod (1.0f));
        list.states.add (new AutoMod::ModState());
    }
    const auto* first = audioCopy.mods[0].get();
    list.reserveFor (audioCopy);
    EXPECT_GE (audioCopy.reservedSlots.load(), list.mods.size());
    EXPECT_EQ (audioCopy.mods[0].get(), first);
    EXPECT_EQ (audioCopy.mods.size(), 3);
    ASSERT_TRUE (list.copyInto (audioCopy));
    EXPECT_EQ (audioCopy.mods.size(), list.mods.size());
    EXPECT_EQ (audioCopy.mods[0].get(), list.mods[0].get());
}

TEST (ModulatorHosting, AFreeRunningLfoRunsOnThroughBlocksThatSkipTheModulators)
{
    // The same audio through two processors; the second cannot take its modulator copies for a
    // few blocks (a busy list), as a load or the machine's timing would leave it.
    const auto render = [] (int skippedFrom, int skippedTo)
    {
        auto processor = std::make_unique<HostProcessor>();
        processor->prepareToPlay (48000.0, 100);
        auto lfo = processor->addModulator (AutoMod::lfoType);
        lfo->syncParam->setPlainValue (0.0f);
        dynamic_cast<WaveGenMod&> (*lfo).freqParam->setPlainValue (3.7f);   // no divisor of the block
        lfo->addLink (processor->target, 1.0f);

        for (int block = 0; block < 40; ++block)
        {
            std::unique_ptr<LockHeldElsewhere> busy;
            if (block >= skippedFrom && block < skippedTo)
                busy = std::make_unique<LockHeldElsewhere> (processor->audioModulators.mods.getLock());
            processor->runBlock (100);
        }
        const int slot = processor->indexOfModulator (lfo);
        return std::make_pair (processor->audioModulators.states[slot]->phase, processor->target->getPlainValue());
    };

    const auto everyBlock = render (0, 0);
    for (const auto& skipped : { std::make_pair (3, 9), std::make_pair (10, 11), std::make_pair (20, 39) })
    {
        const auto withGaps = render (skipped.first, skipped.second);
        EXPECT_EQ (withGaps.first, everyBlock.first) << skipped.first << ".." << skipped.second;
        EXPECT_EQ (withGaps.second, everyBlock.second) << skipped.first << ".." << skipped.second;
    }
    EXPECT_NE (everyBlock.first, 0.0f);
}

TEST (ModulatorHosting, LinkCountsFollowModulatorsOutOfTheList)
{
    struct Case
    {
        const char* name;
        std::function<void (HostProcessor&)> end;
        int count;
    };
    const Case cases[] = {
        { "one of several removed", [] (HostProcessor& p) { p.removeModulator (1); }, 1 },
        { "the only one emptied", [] (HostProcessor& p) { p.removeModulator (1); p.removeModulator (0); }, 0 },
        { "replaced by another kind", [] (HostProcessor& p) { p.setModulatorType (1, AutoMod::curveType); }, 1 },
        { "replaced by an empty slot", [] (HostProcessor& p) { p.setModulatorType (0, AutoMod::emptyType); }, 1 },
        { "trimmed from the list", [] (HostProcessor& p) { p.setModulatorCount (1); }, 1 },
        { "all trimmed but one, then emptied", [] (HostProcessor& p) { p.setModulatorCount (1); p.removeModulator (0); }, 0 },
        { "the list kept as it is", [] (HostProcessor&) {}, 2 },
    };

    for (const auto& c : cases)
    {
        HostProcessor processor;
        processor.setModulatorType (0, AutoMod::lfoType);
        processor.addModulator (AutoMod::lfoType);
        for (int i = 0; i < 2; ++i)
            processor.modulators.mods[i]->addLink (processor.target, 0.5f);
        auto* object = processor.target->getValueObject();
        ASSERT_EQ (object->linkCount, 2) << c.name;

        AutoMod::ModArray gone;
        gone.addArray (processor.modulators.mods);
        c.end (processor);
        EXPECT_EQ (object->linkCount, c.count) << c.name;

        // A modulator that left keeps its links but never counts them again.
        for (auto& mod : gone)
            if (processor.indexOfModulator (mod) < 0)
                mod->addLink (processor.target, 0.5f);
        EXPECT_EQ (object->linkCount, c.count) << c.name;
    }
}
