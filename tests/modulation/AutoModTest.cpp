/*
 * Checks how modulators reach the parameters they are linked to. In the fixture each modulator
 * fills the output of its own state, then applyModulators adds the linked values, scaled by depth,
 * to each parameter's value object and blends the modulators' colours into its tint. Several tests
 * run this on a second thread while the main thread reads the tint or edits links, as an interface
 * would. The rest cover names, colours, the queue and history behind the display, the editor hook
 * and the count of links kept on each parameter.
 */
#include "framework/InterfaceHooks.h"
#include "modulation/AutoMod.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <functional>
#include <thread>

namespace
{
/** A modulator that outputs a constant, for checking how values reach the targets. */
struct ConstantMod : AutoMod
{
    // The LFO type matters: applyModulators passes over modulators of the empty type, so with that
    // one the constant would not reach a target.
    explicit ConstantMod (float v) : AutoMod (lfoType), value (v) {}
    void process (ModState::Ptr state) override
    {
        // The caller sets numSamples first; the output has to be sized from it before the loop,
        // which fills whatever size it finds.
        state->setOutputSize (state->numSamples);
        for (auto& sample : state->output)
            sample = value;
        pushDisplayValue (state);
    }
    float value;
};

struct Fixture
{
    AutoMod::ModArray mods;
    // noFallback stays empty, so applyModulators gets no second set of states to draw on.
    AutoMod::StateArray states, noFallback;

    // The array takes a counted reference first, which keeps the raw pointer alive; the returned
    // Ptr is a second one. Syncing straight away keeps states[i] paired with mods[i], which
    // runBlock relies on when it uses one index for both.
    AutoMod::Ptr add (AutoMod* mod)
    {
        mods.add (mod);
        syncModStates (states, mods);
        return mod;
    }

    void runBlock (int n)
    {
        // Every modulator has to fill its state before applyModulators runs, or the targets would
        // get values left from an earlier block.
        for (int i = 0; i < mods.size(); ++i)
        {
            states[i]->numSamples = n;
            mods[i]->process (states[i]);
        }
        applyModulators (mods, states, noFallback, n, true, true);
    }
};
} // namespace

TEST (AutoMod, CommonParametersAndTypeNames)
{
    AutoMod mod;
    ASSERT_EQ (mod.getNumParams(), 3);
    EXPECT_EQ (mod.syncParam->getName (0), "Sync");
    EXPECT_FLOAT_EQ (mod.syncParam->getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (mod.rangeParam->getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (mod.loopModeParam->getPlainValue(), 1.0f);
    EXPECT_TRUE (mod.rangeParam->isBoolean());
    EXPECT_EQ (mod.getType(), AutoMod::emptyType);
    // The history test further down leans on both sizes: it queues 95 values at once, which fit in
    // the queue but are more than the history holds.
    EXPECT_EQ (mod.displayQueue.getSize(), 100);
    EXPECT_EQ (mod.history.size(), 70);

    // The codes are written as numbers, so the test notices if a name moves to another code. A
    // code outside the list, such as 42, gets the same name as 0.
    const std::pair<int, const char*> names[] = { { 0, "MOD" }, { 1, "LFO" }, { 2, "ENV" }, { 3, "ADSR" }, { 4, "SEQ" },
                                                  { 5, "META" }, { 6, "CURVE" }, { 7, "MIDI" }, { 8, "AUDIO" }, { 42, "MOD" } };
    for (auto [code, name] : names)
        EXPECT_EQ (AutoMod::getTypeName (code), name);
}

TEST (AutoMod, EachNewModulatorTurnsTheHueByATenth)
{
    std::vector<AutoMod::Ptr> mods;
    // Eleven modulators go once round the colour circle in steps of a tenth, so the last has the
    // colour of the first. The starting hue depends on how many modulators were made earlier in
    // the run, so hues are compared only with each other.
    for (int i = 0; i < 11; ++i)
        mods.push_back (new AutoMod());
    EXPECT_EQ (mods[0]->colour.getARGB(), mods[10]->colour.getARGB());
    // Adding 1 before the remainder keeps the difference positive across the end of the circle:
    // from 0.95 to 0.05 gives -0.9 + 1 = 0.1.
    EXPECT_NEAR (std::fmod (mods[1]->colour.getHue() - mods[0]->colour.getHue() + 1.0f, 1.0f), 0.1f, 0.01f);
    EXPECT_NEAR (mods[0]->colour.getSaturation(), 0.9f, 0.01f);
    EXPECT_NEAR (mods[0]->colour.getBrightness(), 0.9f, 0.01f);
}

TEST (ModStates, SyncingMatchesTheModulatorCountAndRegistersNewStates)
{
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.mods.add (new AutoMod());
    // Two states too many, so the first sync has to drop some and the second has to add some.
    for (int i = 0; i < 5; ++i)
        f.states.add (new AutoMod::ModState());
    syncModStates (f.states, f.mods);
    EXPECT_EQ (f.states.size(), 3);

    f.mods.add (new AutoMod());
    f.mods.add (new AutoMod());
    syncModStates (f.states, f.mods);
    ASSERT_EQ (f.states.size(), 5);
    // A new state has to be registered with the modulator at its own index. Without that,
    // pushDisplayValue ignores it and the display stays empty.
    EXPECT_TRUE (f.mods[3]->states.contains (f.states[3]));
    EXPECT_TRUE (f.mods[4]->states.contains (f.states[4]));
    EXPECT_FALSE (f.mods[3]->states.contains (f.states[4]));
}

TEST (ApplyModulators, LinkSumsTintsAndPerSampleOffsets)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    param.acceptsAudioRate = true;
    // Taken before the first block, because each block blends more colour into the tint.
    const auto white = param.displayColour.load();

    Fixture f;
    auto up = f.add (new ConstantMod (0.5f));
    auto down = f.add (new ConstantMod (-0.5f));
    up->addLink (&param, 1.0f);
    down->addLink (&param, 1.0f);

    f.runBlock (64);
    auto* object = param.getValueObject();
    EXPECT_FLOAT_EQ (object->modulationSum, 0.0f); // +0.5 and -0.5 cancel
    EXPECT_FLOAT_EQ (object->perSampleOffsets[10], 0.0f);
    // The blends follow the order of the modulators, and swapping them would give another colour:
    // the second keeps its 20 %, while the first is thinned to 0.2 x 0.8 = 16 % and white to 64 %.
    const auto expected = white.interpolatedWith (up->colour, 0.2f).interpolatedWith (down->colour, 0.2f);
    EXPECT_EQ (param.displayColour.load().getARGB(), expected.getARGB());

    // At half depth the second modulator gives -0.5 x 0.5 = -0.25, so the sum becomes 0.5 - 0.25 =
    // 0.25.
    down->setLinkDepthFor (object, &param, 0.5f);
    // The sum starts from 0 so that the check sees this block's contributions alone.
    object->modulationSum = 0.0f;
    f.runBlock (64);
    EXPECT_FLOAT_EQ (object->modulationSum, 0.25f);
    EXPECT_FLOAT_EQ (object->perSampleOffsets[63], 0.25f);
    // Index 64 is the first one past the block and has to stay untouched.
    EXPECT_FLOAT_EQ (object->perSampleOffsets[64], 0.0f);
}

TEST (ApplyModulators, TheTintCanBeDrawnWhileTheAudioThreadBlendsIt)
{
    // The editors read a knob's tint while the audio thread blends the modulators' colours into
    // it: every colour read is one the audio thread wrote whole (all of them opaque).
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    Fixture f;
    f.add (new ConstantMod (0.5f))->addLink (&param, 1.0f);

    std::atomic<bool> done { false };
    // Until the join the fixture belongs to this thread; the main thread touches nothing but the
    // tint and the flag.
    std::thread audio ([&]
    {
        for (int block = 0; block < 2000; ++block)
            f.runBlock (64);
        done = true;
    });
    int reads = 0, torn = 0;
    // The second condition makes sure of at least one read, even if the audio thread is done
    // before this loop starts.
    while (! done.load() || reads == 0)
    {
        if (param.displayColour.load().getAlpha() != 0xff)
            ++torn;
        ++reads;
    }
    audio.join();
    EXPECT_EQ (torn, 0) << "of " << reads;
    EXPECT_NE (param.displayColour.load(), juce::Colours::white);
}

TEST (ApplyModulators, SkipsZeroDepthEmptyAudioDisabledAndDeadTargets)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    const auto white = param.displayColour.load();
    Fixture f;
    // Each of the four modulators has its own reason to be passed over, and each outputs 0.7, so a
    // single one let through would show in the sum.
    auto zeroDepth = f.add (new ConstantMod (0.7f));
    zeroDepth->addLink (&param, 0.0f);
    auto disabled = f.add (new ConstantMod (0.7f));
    disabled->addLink (&param, 1.0f);
    disabled->enabled = false;
    auto audio = f.add (new ConstantMod (0.7f));
    audio->addLink (&param, 1.0f);
    audio->setType (AutoMod::audioType);
    auto empty = f.add (new ConstantMod (0.7f));
    empty->addLink (&param, 1.0f);
    empty->setType (AutoMod::emptyType);
    {
        // The parameter ends with this scope while the link to it stays behind. That link has full
        // depth, so the block can't skip it for being zero and has to notice that the target is
        // gone.
        MidiParam gone ("Gone", { 0.0f, 1.0f });
        zeroDepth->addLink (&gone, 1.0f);
    }

    f.runBlock (32);
    EXPECT_FLOAT_EQ (param.getValueObject()->modulationSum, 0.0f);
    EXPECT_EQ (param.displayColour.load(), white);
    EXPECT_EQ (zeroDepth->getLinks().size(), 2); // a dead link stays in the list
}

TEST (ApplyModulators, TheAudioThreadAllocatesNothingWhileLinksChange)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    Fixture f;
    auto mod = f.add (new ConstantMod (0.1f));
    mod->addLink (&param, 1.0f);

    std::atomic<bool> running { true };
    // This needs no atomic: the thread writes it once before it ends, and the main thread reads it
    // after the join.
    std::size_t allocations = 0;
    std::thread audio ([&]
    {
        // The counter is made and read on the audio thread, around nothing but the blocks it runs.
        testsupport::ScopedAllocationCounter counter;
        while (running)
            f.runBlock (512);
        allocations = counter.count();
    });
    // Each round adds a second link and takes it off again. The link at index 0 is never removed,
    // so the audio thread has a target throughout and one link is left at the end.
    for (int i = 0; i < 500; ++i)
    {
        mod->addLink (&param, 0.5f);
        mod->removeLinkAt (1);
    }
    running = false;
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (mod->getLinks().size(), 1);
}

TEST (AutoMod, DisplayValuesNeedARegisteredStateAndAFreeLock)
{
    ConstantMod mod (0.25f);
    // The test holds the state itself, so it lives on whether or not the modulator knows it.
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    state->numSamples = 8;
    mod.process (state);
    EXPECT_EQ (mod.displayQueue.getNumReady(), 0); // no state registered yet

    mod.addModState (state);
    mod.process (state);
    ASSERT_EQ (mod.displayQueue.getNumReady(), 1);
    EXPECT_EQ (mod.currentState, state);

    {
        // The block has to run on another thread than the one holding the lock, because a
        // juce::CriticalSection lets its own thread in again. If process waited for the lock
        // instead of giving up, the inner join would never return and the test would hang.
        std::thread holder ([&]
        {
            const juce::ScopedLock sl (mod.lock);
            std::thread audio ([&] { mod.process (state); });
            audio.join();
        });
        holder.join();
    }
    EXPECT_EQ (mod.displayQueue.getNumReady(), 1); // the busy lock dropped that value

    float value = 0.0f;
    mod.displayQueue.read (&value, 1);
    EXPECT_FLOAT_EQ (value, 0.25f);
}

TEST (AutoMod, DisplayNameIsTheOwnNameOrTheKind)
{
    struct Case { int type; const char* ownName; const char* shown; };
    // An empty own name falls back to the name of the type; the last case shows that a name of its
    // own wins over it.
    for (const auto& c : { Case { AutoMod::lfoType, "", "LFO" }, Case { AutoMod::envelopeFollowerType, "", "ENV" },
                           Case { AutoMod::adsrType, "", "ADSR" }, Case { AutoMod::sequencerType, "", "SEQ" },
                           Case { AutoMod::metaType, "", "META" }, Case { AutoMod::curveType, "", "CURVE" },
                           Case { AutoMod::midiType, "", "MIDI" }, Case { AutoMod::audioType, "", "AUDIO" },
                           Case { AutoMod::emptyType, "", "MOD" }, Case { 42, "", "MOD" },
                           Case { AutoMod::lfoType, "Wobble", "Wobble" } })
    {
        AutoMod mod (c.type);
        mod.name = c.ownName;
        EXPECT_EQ (mod.getDisplayName(), c.shown) << c.type;
    }
}

TEST (AutoMod, DisplayHistoryIsTheLastSeventyValuesOldestFirst)
{
    AutoMod mod (AutoMod::lfoType);
    // Values go in one at a time, as a modulator pushes one for each block.
    const auto push = [&] (int from, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const float v = (float) (from + i);
            mod.displayQueue.write (&v, 1);
        }
    };

    // Two waiting values stay queued; a third moves all three, after the 67 older zeros.
    push (1, 2);
    auto history = mod.getDisplayHistory();
    ASSERT_EQ (history.size(), AutoMod::displayHistorySize);
    EXPECT_EQ (history.getLast(), 0.0f);
    // With three values waiting, the queue is emptied into the end of the history, at indices 67
    // to 69.
    push (3, 1);
    history = mod.getDisplayHistory();
    EXPECT_EQ (history[66], 0.0f);
    EXPECT_EQ (history[67], 1.0f);
    EXPECT_EQ (history[69], 3.0f);

    // More than fit: only the newest 70 remain, in order, across the ring's wrap.
    push (100, 95);
    history = mod.getDisplayHistory();
    for (int i = 0; i < AutoMod::displayHistorySize; ++i)
        ASSERT_EQ (history[i], (float) (100 + 95 - 70 + i)) << i;
    EXPECT_EQ (mod.displayQueue.getNumReady(), 0);
}

// The model has no views of its own: a modulator's editor comes from the interface hook, and
// without one there is none.
TEST (AutoMod, AsksTheInterfaceHookForItsEditor)
{
    AutoMod lfo (AutoMod::lfoType);
    auto& hook = interfaceHooks().createModulatorEditor;
    // The hook is shared by the whole program, so its old value is kept and put back at the end.
    // The one set below refers to a local variable and must not outlive this test.
    const auto saved = hook;
    hook = nullptr;
    EXPECT_EQ (lfo.createUI(), nullptr);

    AutoMod* asked = nullptr;
    hook = [&asked] (AutoMod& mod) -> juce::Component* { asked = &mod; return new juce::Component(); };
    // The caller owns the component that createUI returns, hence the unique_ptr.
    std::unique_ptr<juce::Component> editor (lfo.createUI());
    EXPECT_NE (editor, nullptr);
    EXPECT_EQ (asked, &lfo);
    hook = saved;
}

TEST (LinkCount, EveryWayALinkStartsOrEndsKeepsTheCount)
{
    struct Case
    {
        const char* name;
        std::function<void (AutoMod& mod, MidiParam& param)> act;
        // The expected count once act has run on a fresh parameter and a fresh modulator.
        int count;
    };
    // The origin decides whether a link counts: those of the processor do not. Calls in the table
    // that name no origin are counted like the user's.
    const auto user = AutoMod::LinkOrigin::user;
    const auto own = AutoMod::LinkOrigin::processor;
    const Case cases[] = {
        { "a link with a depth counts", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); }, 1 },
        { "a zero-depth link does not", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.0f); }, 0 },
        { "two links count twice", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.addLink (&p, -1.0f); }, 2 },
        { "a depth set to 0 leaves the count",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.setLinkDepthFor (p.getValueObject(), &p, 0.0f); }, 0 },
        { "a depth set from 0 joins it",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.0f); m.setLinkDepthFor (p.getValueObject(), &p, -0.3f); }, 1 },
        { "a depth edit of a counted link keeps one",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.setLinkDepthFor (p.getValueObject(), &p, 0.9f); }, 1 },
        { "a depth set where there was no link adds one",
          [] (AutoMod& m, MidiParam& p) { m.setLinkDepthFor (p.getValueObject(), &p, 0.5f); }, 1 },
        { "a removed link leaves", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.removeLinkAt (0); }, 0 },
        { "removing a zero link takes nothing",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.0f); m.addLink (&p, 0.5f); m.removeLinkAt (0); }, 1 },
        { "an index past the end removes nothing", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.removeLinkAt (3); }, 1 },
        { "cleared links leave", [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.4f); m.addLink (&p, 0.2f); m.clearLinks(); }, 0 },
        { "a stored state's links count as they come",
          [] (AutoMod& m, MidiParam& p)
          {
              AutoMod::LinkList stored;
              // Of these three links the ones at 0.5 and 0.25 count and the one at 0 does not,
              // which makes 2.
              stored.add ({ &p, 0.5f });
              stored.add ({ &p, 0.0f });
              stored.add ({ &p, 0.25f, false, true }); // what it counted elsewhere is not carried over
              m.addLinks (stored);
          }, 2 },
        { "a processor's own link does not count", [=] (AutoMod& m, MidiParam& p) { m.addLink (&p, 1.0f, own); }, 0 },
        { "nor after a user's depth edit",
          [=] (AutoMod& m, MidiParam& p) { m.addLink (&p, 1.0f, own); m.setLinkDepthFor (p.getValueObject(), &p, 0.5f, user); }, 0 },
        { "a link the processor takes over stops counting",
          [=] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.5f); m.setLinkDepthFor (p.getValueObject(), &p, 1.0f, own); }, 0 },
        { "a built-in modulator's links do not count",
          [] (AutoMod& m, MidiParam& p) { m.isBuiltIn = true; m.addLink (&p, 0.5f); }, 0 },
        { "an empty slot's links do not count",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.5f); m.setType (AutoMod::emptyType); }, 0 },
        { "and count again once it has a kind",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.5f); m.setType (AutoMod::emptyType); m.setType (AutoMod::curveType); }, 1 },
        { "a modulator its processor let go of counts nothing, now or later",
          [] (AutoMod& m, MidiParam& p) { m.addLink (&p, 0.5f); m.stopCountingLinks(); m.addLink (&p, 0.5f); }, 0 },
    };

    for (const auto& c : cases)
    {
        MidiParam param ("Cutoff", { 0.0f, 1.0f });
        // A modulator of a real type, because links of the empty type would not count and the
        // first cases would fail.
        AutoMod::Ptr mod = new ConstantMod (0.5f);
        c.act (*mod, param);
        EXPECT_EQ (param.getValueObject()->linkCount, c.count) << c.name;

        // This drops the last reference, so the modulator is destroyed here. The parameter has to
        // outlive it, as its count is changed on the way out.
        mod = nullptr;
        EXPECT_EQ (param.getValueObject()->linkCount, 0) << c.name << ": a modulator that goes takes its links along";
    }
}

TEST (LinkCount, ModulatorsOfOneParameterAddUpAndNeverGoBelowZero)
{
    MidiParam param ("Cutoff", { 0.0f, 1.0f });
    AutoMod::Ptr first = new ConstantMod (0.5f), second = new ConstantMod (0.5f);
    first->addLink (&param, 0.5f);
    // The sign of the depth plays no part: a negative link counts like a positive one.
    second->addLink (&param, -0.5f);
    EXPECT_EQ (param.getValueObject()->linkCount, 2);
    first->clearLinks();
    EXPECT_EQ (param.getValueObject()->linkCount, 1);

    param.getValueObject()->linkCount = 0; // out of step (a count written by hand)
    // The modulator still holds a counted link, so plain subtraction would give -1; the count has
    // to stop at 0.
    second->removeLinkAt (0);
    EXPECT_EQ (param.getValueObject()->linkCount, 0);
}
