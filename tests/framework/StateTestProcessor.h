/*
 * Gives the state tests a processor with known contents, an edited example of it, and helpers that
 * damage its saved blob and check what a load leaves behind. EditedSource owns a
 * StateTestProcessor and changes parameters, chances, the inner processor, modulators and preset
 * details; stateOf turns a processor into the bytes its host would store. fuzzing::mutate damages
 * such bytes and expectSane checks a processor that has loaded them. Call waitUntilLoaded in
 * between, because the outer or the inner processor may still be loading.
 */
#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/ModulatorFactory.h"
#include "OpenModLists.h"
#include "TestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <memory>

/** A modulator kind of our own for the state tests: built in (as the engines' own modulators
    are), with one entry of its own. */
class RateTestMod : public AutoMod
{
public:
    RateTestMod() : AutoMod (AutoMod::lfoType) { isBuiltIn = true; }
    void saveState (juce::ValueTree tree) override { tree.setProperty ("rate", rate, nullptr); }
    void loadState (juce::ValueTree tree) override
    {
        AutoMod::loadState (tree);
        // The current rate is the fallback, so a tree without the property leaves it unchanged; on
        // a fresh object it stays at 1.0.
        rate = tree.getProperty ("rate", rate);
    }
    float rate = 1.0f;
};

/** A processor with parameters of every storage kind, sixteen chances as extra state, an inner
    processor whose node it nests in its own (as the glitch engine does with its filter), and
    an engine that doubles the signal so processed and dry output are told apart. */
class StateTestProcessor : public OpenModLists<InternalPlugin>
{
public:
    explicit StateTestProcessor (const juce::String& processorName = "StateTester", bool withInner = true)
        : OpenModLists (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (processorName)
    {
        gain = addParam ("Gain", { 0.0f, 4.0f }, 1.0f, storedInState);
        cutoff = addParam ("Cutoff", { 20.0f, 20000.0f }, 1000.0f, storedInState);
        sessionParam = addParam ("Session", { 0.0f, 10.0f }, 5.0f, storedInSession);
        settingParam = addParam ("Setting", { 0.0f, 10.0f }, 3.0f, storedInSettings);
        chances.fill (0.5f);
        setLoadsDefaultPreset (false);
        // The inner processor is built with withInner false, which ends the nesting after one
        // level; otherwise each constructor would create another processor.
        if (withInner)
            inner = std::make_unique<StateTestProcessor> ("Siltvane", false);
        registerParamsWithHost();
    }
    // Runs before this class's members are destroyed, so the workers are told to stop while inner,
    // name and chances still exist.
    ~StateTestProcessor() override { stopWorkers(); }

    /** Puts a built-in modulator into regular slot 0, as an engine's constructor would. */
    RateTestMod* installBuiltInModulator()
    {
        auto* mod = new RateTestMod();
        // Both locks are held until the return, so a thread that takes them finds the swap either
        // not begun or complete. Code that needs both should take them in this order, mods before
        // states, or two threads could block each other.
        const juce::ScopedLock modsLock (modulators.mods.getLock());
        const juce::ScopedLock statesLock (modulators.states.getLock());
        // The state in slot 0 outlives the swap: it is detached from the old modulator here and
        // attached to the new one below. JUCE arrays give null for an index out of range, so empty
        // lists get through both checks.
        if (auto old = modulators.mods[0]; old != nullptr && modulators.states[0] != nullptr)
            old->removeModState (modulators.states[0]);
        if (auto state = modulators.states[0])
            mod->addModState (state);
        modulators.mods.set (0, mod);
        modsChanged |= 1;
        return mod;
    }

    const juce::String getName() const override { return name; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (2.0f); }
    juce::Component* createUI() override { return nullptr; }

    void saveExtraState (juce::ValueTree tree) override
    {
        for (int i = 0; i < (int) chances.size(); ++i)
            tree.setProperty ("prob" + juce::String (i), chances[(size_t) i], nullptr);
        if (inner != nullptr)
            inner->writeStateInto (tree);
    }

    void loadExtraState (juce::ValueTree tree) override
    {
        for (int i = 0; i < (int) chances.size(); ++i)
        {
            // A missing property falls back to the present value. The finite test is needed
            // because jlimit would let NaN through: 1.7 becomes 1.0, -0.2 becomes 0.0, and NaN or
            // infinity leaves the chance as it was.
            const double stored = tree.getProperty ("prob" + juce::String (i), chances[(size_t) i]);
            chances[(size_t) i] = std::isfinite (stored) ? (float) juce::jlimit (0.0, 1.0, stored) : chances[(size_t) i];
        }
        if (inner != nullptr)
            inner->LoadStateNode (tree);
    }

    void loadSession (juce::ValueTree) override { ++sessionLoads; }

    /** Every parameter this processor and its parts keep, for before-and-after checks. */
    juce::Array<MidiParam*> allParams()
    {
        // The order is fixed: own parameters, input strip, output strip, then the enable
        // parameter, so two snapshots of one processor compare index by index. The inner
        // processor's parameters are not included; checking them takes a separate call on inner.
        juce::Array<MidiParam*> all;
        for (auto* p : params)
            all.add (p);
        for (auto* p : getInputStrip().params)
            all.add (p);
        for (auto* p : getOutputStrip().params)
            all.add (p);
        all.add (&getEnableParam());
        return all;
    }

    juce::Array<float> snapshot()
    {
        juce::Array<float> values;
        for (auto* p : allParams())
            values.add (p->getPlainValue());
        return values;
    }

    bool waitUntilLoaded (int timeoutMs = (int) testsupport::hangGuardMs)
    {
        // A null inner processor counts as idle, so the wait also works when none was built.
        const auto busy = [] (StateTestProcessor* p) { return p != nullptr && (p->isLoading() || p->isReadingPreset()); };
        const bool done = testsupport::pumpUntil ([&] { return ! busy (this) && ! busy (inner.get()); }, timeoutMs);
        testsupport::pumpMessages (5);
        return done;
    }

    MidiParam *gain = nullptr, *cutoff = nullptr, *sessionParam = nullptr, *settingParam = nullptr;
    std::array<float, 16> chances {};
    std::unique_ptr<StateTestProcessor> inner;
    int sessionLoads = 0;

private:
    MidiParam* addParam (const juce::String& id, juce::NormalisableRange<float> range, float value, int storageKind)
    {
        auto* param = params.add (new MidiParam (id, range));
        param->setPlainValue (value);
        param->storage = storageKind;
        return param;
    }

    juce::String name;
};

/** A source processor with something non-default in every part of its state. */
struct EditedSource
{
    EditedSource()
    {
        p.gain->setPlainValue (3.25f);
        p.cutoff->setPlainValue (440.0f);
        p.sessionParam->setPlainValue (7.0f);
        p.getEnableParam().setPlainValue (0.0f);
        p.getInputStrip().volume.setPlainValue (-6.0f);
        p.getOutputStrip().pan.setPlainValue (-0.25f);
        // Sixteenths from 0 to 0.9375 are exact in a float and lie inside 0..1, so the clamping in
        // loadExtraState does not alter them.
        for (int i = 0; i < 16; ++i)
            p.chances[(size_t) i] = (float) i / 16.0f;
        p.inner->gain->setPlainValue (0.75f);

        auto* builtIn = p.installBuiltInModulator();
        builtIn->rate = 4.5f;
        builtIn->addLink (p.gain, 0.5f);
        // Slot 1 has to exist before the next line adds a link to it.
        p.setModulatorCount (2);
        p.modulators.mods[1]->addLink (p.cutoff, -0.5f);

        p.metaModulators.mods.add (createMetaModulator());
        p.metaModulators.mods[0]->addLink (p.cutoff, 0.25f);
        p.metaModulators.mods[0]->params.getLast()->setPlainValue (30.0f);  // the macro knob
        p.midiModulators.mods.add (new AutoMod (AutoMod::midiType));
        p.midiModulators.mods[0]->addLink (p.gain, 0.75f);

        p.getPresetMeta().setProperty ("name", "Bass One", nullptr);
        p.getPresetMeta().setProperty ("pack", "User", nullptr);
        p.getPresetMeta().addChild (juce::ValueTree ("asset", { { "id", 17 } }), 0, nullptr);
    }

    StateTestProcessor p;
};

/** The blob a processor gives its host. */
inline juce::MemoryBlock stateOf (InternalPlugin& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

namespace fuzzing
{
/** How many mutated inputs a fuzz test tries: a short run by default; set
    SHARDLOOM_FUZZ_ITERATIONS (and SHARDLOOM_FUZZ_SEED) to run longer by hand. */
inline int iterations()
{
    // Text that is not a number reads as 0, and jmax raises that and negative numbers to 1, so a
    // run tries at least one input.
    const auto text = juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_FUZZ_ITERATIONS", "120");
    return juce::jmax (1, text.getIntValue());
}

inline juce::int64 seed()
{
    return juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_FUZZ_SEED", "20261214").getLargeIntValue();
}

/** Long runs by hand show their progress every 10,000 iterations. */
inline void reportProgress (int iteration)
{
    if (iteration > 0 && iteration % 10000 == 0)
        std::cout << "[ fuzz ] " << iteration << " iterations" << std::endl;
}

/** A truncated, bit-flipped, overwritten or oversized copy of the input. */
inline juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    // The input must hold at least one byte, since nextInt needs a limit above zero. The result
    // may equal the input, for instance when the same bit is flipped twice.
    juce::MemoryBlock data (original);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const int size = (int) data.getSize();
    switch (random.nextInt (4))
    {
        case 0:
            data.setSize ((size_t) random.nextInt (size));
            break;
        case 1:
            for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                bytes[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
            break;
        case 2:
            // Overwrites 1 to 16 bytes but stops at the end of the data: with size 100, start 95
            // and a draw of 9, end is min (100, 105) = 100 and five bytes are written.
            for (int i = random.nextInt (size), end = juce::jmin (size, i + 1 + random.nextInt (16)); i < end; ++i)
                bytes[i] = (juce::uint8) random.nextInt (256);
            break;
        default:
        {
            const int extra = 1 + random.nextInt (256 * 1024);
            // Growing may move the block, so the pointer is fetched again and bytes must not be
            // used after this. The added bytes are not cleared, which is why the loop fills them
            // all.
            data.ensureSize ((size_t) (size + extra), false);
            auto* grown = static_cast<juce::uint8*> (data.getData());
            for (int i = size; i < size + extra; ++i)
                grown[i] = (juce::uint8) random.nextInt (256);
            break;
        }
    }
    return data;
}

/** No parameter is left non-finite or outside its range, and every link depth is in -1..1. */
inline void expectSane (StateTestProcessor& processor, int iteration)
{
    for (auto* param : processor.allParams())
    {
        const float value = param->getPlainValue();
        const auto& range = param->getMaxRange();
        EXPECT_TRUE (std::isfinite (value)) << param->getHostName() << " at " << iteration;
        EXPECT_GE (value, juce::jmin (range.start, range.end)) << param->getHostName() << " at " << iteration;
        EXPECT_LE (value, juce::jmax (range.start, range.end)) << param->getHostName() << " at " << iteration;
    }
    for (auto* list : { &processor.modulators, &processor.metaModulators, &processor.midiModulators })
    {
        EXPECT_LE (list->mods.size(), 128);
        for (int i = 0; i < list->mods.size(); ++i)
            for (const auto& link : list->mods[i]->getLinks())
                EXPECT_TRUE (std::isfinite (link.scalar) && std::abs (link.scalar) <= 1.0f) << iteration;
    }
    // NaN fails both comparisons, so this needs no separate finite check.
    for (int i = 0; i < (int) processor.chances.size(); ++i)
        EXPECT_TRUE (processor.chances[(size_t) i] >= 0.0f && processor.chances[(size_t) i] <= 1.0f) << iteration;
}
} // namespace fuzzing
