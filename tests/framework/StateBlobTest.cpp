#include "StateTestProcessor.h"
#include "HangGuard.h"

#include "framework/SharedConstants.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

namespace
{
using testsupport::serialise;

float depthOfLinkTo (const AutoMod& modulator, const MidiParam* param)
{
    for (const auto& link : modulator.getLinks())
        if (link.target.get() == param)
            return link.scalar;
    return std::numeric_limits<float>::quiet_NaN();
}

/** The state of a processor with `count` regular LFOs, each linked to the gain. */
juce::MemoryBlock stateWithModulators (int count)
{
    StateTestProcessor source;
    source.setModulatorCount (count);
    for (int i = 0; i < count; ++i)
    {
        source.setModulatorType (i, AutoMod::lfoType);
        source.modulators.mods[i]->addLink (source.gain, 0.25f);
    }
    return stateOf (source);
}

juce::MemoryBlock stateOfEditedSource()
{
    EditedSource source;
    return stateOf (source.p);
}

/** A processor and its inner one, for checks over both. */
std::vector<StateTestProcessor*> withInner (StateTestProcessor& p) { return { &p, p.inner.get() }; }

std::vector<std::pair<ModList*, ModList*>> listsAndCopies (StateTestProcessor& p)
{
    return { { &p.modulators, &p.audioModulators },
             { &p.metaModulators, &p.audioMetaModulators },
             { &p.midiModulators, &p.audioMidiModulators } };
}

/** Remembers every modulator the lists of `p` and its inner processor hold now. */
void rememberModulators (StateTestProcessor& p, std::vector<juce::WeakReference<AutoMod>>& seen)
{
    for (auto* processor : withInner (p))
        for (auto [list, copy] : listsAndCopies (*processor))
            for (int i = 0; i < list->mods.size(); ++i)
                seen.emplace_back (list->mods[i].get());
}

/** Every modulator seen earlier is either in a list now or destroyed; nothing waits retired. */
void expectOnlyListedModulatorsAlive (StateTestProcessor& p, const std::vector<juce::WeakReference<AutoMod>>& seen,
                                      const std::string& where)
{
    std::vector<AutoMod*> listed;
    for (auto* processor : withInner (p))
        for (auto [list, copy] : listsAndCopies (*processor))
        {
            EXPECT_EQ (list->retiredCount(), 0u) << where;
            for (int i = 0; i < list->mods.size(); ++i)
                listed.push_back (list->mods[i].get());
        }
    int alive = 0;
    for (const auto& modulator : seen)
        if (auto* m = modulator.get(); m != nullptr && std::find (listed.begin(), listed.end(), m) == listed.end())
            ++alive;
    EXPECT_EQ (alive, 0) << where << ": dropped modulators still alive";
}

/** The audio copies hold what the lists hold, slot for slot, and nothing past their end. */
void expectCopiesMirrorTheLists (StateTestProcessor& p)
{
    for (auto [list, copy] : listsAndCopies (p))
    {
        ASSERT_GE (copy->mods.size(), list->mods.size());
        for (int i = 0; i < copy->mods.size(); ++i)
        {
            EXPECT_EQ (copy->mods[i], list->mods[i]) << "slot " << i;
            EXPECT_EQ (copy->states[i], list->states[i]) << "slot " << i;
        }
    }
}
} // namespace

TEST (HostState, TheBlobHoldsMetadataAssetFirstThenTheProcessorNode)
{
    EditedSource source;
    const auto blob = stateOf (source.p);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());

    EXPECT_TRUE (root.hasType ("state"));
    EXPECT_EQ (root["name"].toString(), "Bass One");
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_TRUE (root.getChild (0).hasType ("asset"));
    const auto node = root.getChild (1);
    EXPECT_TRUE (node.hasType ("StateTester"));
    EXPECT_TRUE (node.getChild (0).hasType ("intPlugEnabled"));
    EXPECT_EQ (node["loaded_preset"].toString(), "Bass One");
    EXPECT_EQ ((int) node["numOfMods"], 2);
    EXPECT_EQ ((int) node["numOfMetaMods"], 1);
    EXPECT_EQ ((int) node["numOfMidiMods"], 1);
    EXPECT_FALSE (node.getChildWithName ("Setting").isValid()); // settings-stored: not in the state
    EXPECT_FALSE (node.getChildWithName ("Session").isValid());
    EXPECT_TRUE (node.getChildWithName ("Siltvane").isValid()); // the inner processor's node
    const auto link = node.getChildWithName ("mod0").getChildWithName ("modLinks").getChild (0);
    EXPECT_EQ ((int) link["paramIndex"], 0);
    EXPECT_FLOAT_EQ ((float) link["scalar"], 0.5f);
}

TEST (HostState, ARoundTripRestoresEveryPartExactly)
{
    EditedSource source;
    const auto blob = stateOf (source.p);

    StateTestProcessor target;
    target.installBuiltInModulator();
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    ASSERT_TRUE (target.waitUntilLoaded());

    EXPECT_EQ (target.gain->getPlainValue(), 3.25f);
    EXPECT_EQ (target.cutoff->getPlainValue(), 440.0f);
    EXPECT_EQ (target.sessionParam->getPlainValue(), 5.0f); // storage 1 needs a "session" child
    EXPECT_EQ (target.getEnableParam().getPlainValue(), 0.0f);   // inner processors restore the switch
    EXPECT_EQ (target.getInputStrip().volume.getPlainValue(), -6.0f);
    EXPECT_EQ (target.getOutputStrip().pan.getPlainValue(), -0.25f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (target.chances[(size_t) i], (float) i / 16.0f) << i;
    EXPECT_EQ (target.inner->gain->getPlainValue(), 0.75f);
    EXPECT_EQ (target.getPresetMeta()["name"].toString(), "Bass One");
    EXPECT_EQ ((int) target.getPresetMeta().getChildWithName ("asset")["id"], 17);

    ASSERT_EQ (target.modulators.mods.size(), 2);
    auto* builtIn = dynamic_cast<RateTestMod*> (target.modulators.mods[0].get());
    ASSERT_NE (builtIn, nullptr);
    EXPECT_EQ (builtIn->rate, 4.5f);
    EXPECT_EQ (depthOfLinkTo (*builtIn, target.gain), 0.5f);
    EXPECT_EQ (depthOfLinkTo (*target.modulators.mods[1], target.cutoff), -0.5f);

    ASSERT_EQ (target.metaModulators.mods.size(), 1);
    EXPECT_EQ (target.metaModulators.mods[0]->getType(), (int) AutoMod::metaType);
    EXPECT_EQ (depthOfLinkTo (*target.metaModulators.mods[0], target.cutoff), 0.25f);
    EXPECT_EQ (target.metaModulators.mods[0]->params.getLast()->getPlainValue(), 30.0f);
    ASSERT_EQ (target.midiModulators.mods.size(), 1);
    EXPECT_EQ (target.midiModulators.mods[0]->getType(), (int) AutoMod::midiType);
    EXPECT_EQ (depthOfLinkTo (*target.midiModulators.mods[0], target.gain), 0.75f);

    // Read back after the load, the host gets the bytes it gave.
    EXPECT_EQ (stateOf (target), blob);
}

TEST (HostState, AStateRequestDuringTheLoadReturnsTheStateBeingLoaded)
{
    EditedSource source;
    const auto blob = stateOf (source.p);

    // A master whose fade is open and which gets no audio waits 500 ms for the fade: the load
    // stays running meanwhile.
    StateTestProcessor target;
    target.setAsMasterProcessor (true);
    target.prepareToPlay (96000.0, 480);
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        target.processBlock (block, midi);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    ASSERT_TRUE (target.isLoading());
    // The host reads parameters right after the restore: the values are already there.
    EXPECT_EQ (target.gain->getPlainValue(), 3.25f);
    EXPECT_FLOAT_EQ (target.gain->getValue(), 3.25f / 4.0f);
    EXPECT_EQ (stateOf (target), blob);

    juce::ValueTree node;
    target.getStateTree (node);
    EXPECT_EQ ((int) node["numOfMods"], 2);
    EXPECT_TRUE (target.isLoading()); // asking did not cancel the load

    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.getEnableParam().getPlainValue(), 0.0f); // a host's state restores the master's switch

    // A preset (loaded as a tree, not as the host's blob) leaves the master's switch as the user set it.
    target.getEnableParam().setPlainValue (1.0f);
    target.loadStateTree (juce::ValueTree::readFromData (blob.getData(), blob.getSize()));
    EXPECT_EQ (target.getEnableParam().getPlainValue(), 1.0f);
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.getEnableParam().getPlainValue(), 1.0f);
}

TEST (HostState, ForeignOrUnparsableBlobsChangeNothing)
{
    StateTestProcessor other ("Other", false);
    other.gain->setPlainValue (0.5f);
    other.getPresetMeta().setProperty ("name", "Foreign", nullptr);

    StateTestProcessor target;
    target.getPresetMeta().setProperty ("name", "Mine", nullptr);
    target.gain->setPlainValue (2.0f);
    const auto before = target.snapshot();

    const auto foreign = stateOf (other);
    juce::MemoryBlock garbage ("not a value tree at all", 23);
    const auto valid = stateOf (target);
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);

    for (const juce::MemoryBlock* blob : std::initializer_list<const juce::MemoryBlock*> { &foreign, &garbage, &truncated })
    {
        EXPECT_TRUE (target.restoreStateBlob (blob->getData(), (int) blob->getSize()).failed());
        target.setStateInformation (blob->getData(), (int) blob->getSize());
        EXPECT_FALSE (target.isLoading());
        EXPECT_EQ (target.snapshot(), before);
        EXPECT_EQ (target.getPresetMeta()["name"].toString(), "Mine");
    }
    EXPECT_TRUE (target.restoreStateBlob (nullptr, 0).failed());
}

/** Blobs sized to stall JUCE's tree reader (it slows with the square of the property and name
    counts): each is refused before it is read, and quickly. Written byte by byte, since
    building them as trees would itself take minutes. */
TEST (HostState, BlobsBeyondWhatAStateHoldsAreRefusedAtOnce)
{
    struct Writer
    {
        void node (const juce::String& type, int numProperties, const std::function<juce::String (int)>& propertyName,
                   int numChildren, const std::function<void (Writer&, int)>& child)
        {
            out.writeString (type);
            out.writeCompressedInt (numProperties);
            for (int i = 0; i < numProperties; ++i)
            {
                out.writeString (propertyName (i));
                juce::var (1).writeToStream (out);
            }
            out.writeCompressedInt (numChildren);
            for (int i = 0; i < numChildren; ++i)
                child (*this, i);
        }
        juce::MemoryOutputStream out;
    };
    const auto numbered = [] (const char* prefix) { return [prefix] (int i) { return prefix + juce::String (i); }; };
    const auto leaf = [] (Writer& w, int) { w.node ("c", 0, {}, 0, {}); };
    std::function<void (Writer&, int)> nested = [&] (Writer& w, int level) { w.node ("n", 0, {}, level < 40 ? 1 : 0, [&] (Writer& inner, int) { nested (inner, level + 1); }); };

    struct Case { const char* name; std::function<void (Writer&)> write; };
    const Case cases[] {
        { "200,000 properties on one node", [&] (Writer& w) { w.node ("state", 200000, numbered ("p"), 0, {}); } },
        { "200,000 names over many nodes", [&] (Writer& w)
          { w.node ("state", 0, {}, 1000, [&] (Writer& c, int i) { c.node ("c", 200, [i] (int k) { return "p" + juce::String (i * 200 + k); }, 0, {}); }); } },
        { "20,000 node types", [&] (Writer& w)
          { w.node ("state", 0, {}, 10000, [&] (Writer& c, int i) { c.node ("t" + juce::String (i), 0, {}, 1, [i] (Writer& g, int) { g.node ("u" + juce::String (i), 0, {}, 0, {}); }); }); } },
        { "nested 40 deep", [&] (Writer& w) { nested (w, 0); } },
        { "20,000 children on one node", [&] (Writer& w) { w.node ("state", 0, {}, 20000, leaf); } },
        { "300,000 nodes", [&] (Writer& w) { w.node ("state", 0, {}, 300, [&] (Writer& c, int) { c.node ("c", 0, {}, 1000, leaf); }); } },
    };

    StateTestProcessor target;
    target.gain->setPlainValue (2.0f);
    const auto before = target.snapshot();
    for (const auto& c : cases)
    {
        Writer writer;
        c.write (writer);
        const auto& blob = writer.out.getMemoryBlock();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).failed()) << c.name;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, testsupport::hangGuardMs) << c.name;
        EXPECT_FALSE (target.isLoading()) << c.name;
        EXPECT_EQ (target.snapshot(), before) << c.name;
    }
}

/** The costliest blobs the reader lets through, each at one of its limits, are read and
    applied long before any host would give up, and one step past that limit is refused.
    Measured times are in the log; the bound is a hang guard, not a speed test (the benchmark
    program times them: State/Restore). */
TEST (HostState, BlobsAtTheLimitsAreReadAndOneStepPastThemRefused)
{
    StateTestProcessor target ("LimitTester", false);
    const auto nodeType = target.getStateNodeType();
    const auto stateWith = [&] (const std::function<void (juce::ValueTree&)>& fill)
    {
        juce::ValueTree root ("state"), node (nodeType);
        fill (node);
        root.appendChild (node, nullptr);
        return serialise (root);
    };
    const auto properties = [] (juce::ValueTree tree, int count, const juce::String& prefix)
    {
        for (int i = 0; i < count; ++i)
            tree.setProperty (prefix + juce::String (i), i, nullptr);
    };
    /** `groups` children of `count` leaves of `each` properties, and one of `extra` leaves. */
    const auto leaves = [&] (int groups, int count, int each, int extra)
    {
        return stateWith ([=] (juce::ValueTree& node)
        {
            for (int g = 0; g <= groups; ++g)
            {
                juce::ValueTree group ("g");
                for (int k = 0; k < (g < groups ? count : extra); ++k)
                {
                    juce::ValueTree leaf ("c");
                    properties (leaf, each, "p");
                    group.appendChild (leaf, nullptr);
                }
                node.appendChild (group, nullptr);
            }
        });
    };
    /** Children named n0, n1, ... of up to 126 properties n0_0, n0_1, ...: `count` names. */
    const auto names = [&] (int count)
    {
        return stateWith ([&] (juce::ValueTree& node)
        {
            for (int i = 0, left = count; left > 0; ++i)
            {
                juce::ValueTree child ("n" + juce::String (i));
                const int here = juce::jmin (--left, 126);
                properties (child, here, "n" + juce::String (i) + "_");
                left -= here;
                node.appendChild (child, nullptr);
            }
        });
    };
    const auto text = [&] (size_t bytes)
    {
        return stateWith ([&] (juce::ValueTree& node)
        { node.setProperty ("t", juce::String::repeatedString ("0.5 ", (int) bytes / 4), nullptr); });
    };
    const auto arrayItems = [&] (int count)
    {
        return stateWith ([&] (juce::ValueTree& node)
        {
            juce::Array<juce::var> items;
            items.resize (count);
            node.setProperty ("a", items, nullptr);
        });
    };

    // Each at a limit, and just past it (the names count "state" and the node's type too).
    struct Case { const char* name; juce::MemoryBlock atLimit, pastLimit; };
    const Case cases[] {
        { "20,480 nodes", leaves (5, 4094, 4, 2), leaves (5, 4094, 4, 3) },
        { "98,304 properties", leaves (4, 1638, 15, 1), leaves (4, 1638, 15, 2) },
        { "8,192 names", names (8190), names (8191) },
        { "4 MB", text (4 * 1024 * 1024 - 64), text (4 * 1024 * 1024) },
        { "65,536 array items", arrayItems (65536), arrayItems (65537) },
    };

    for (const auto& c : cases)
    {
        const auto restore = testsupport::timeCall ([&]
        {
            EXPECT_TRUE (target.restoreStateBlob (c.atLimit.getData(), (int) c.atLimit.getSize()).wasOk()) << c.name;
        });
        std::cout << c.name << ": " << (c.atLimit.getSize() >> 10) << " KB in " << restore.wallMs << " ms ("
                  << restore.busyMs << " ms busy)" << std::endl;
        // The work done on this thread (which load does not stretch) stays under a second.
        EXPECT_LT (restore.busyMs, 1000.0) << c.name;
        EXPECT_LT (restore.wallMs, testsupport::hangGuardMs) << c.name;
        EXPECT_TRUE (target.waitUntilLoaded()) << c.name;

        EXPECT_TRUE (target.restoreStateBlob (c.pastLimit.getData(), (int) c.pastLimit.getSize()).failed()) << c.name;
        EXPECT_FALSE (target.isLoading()) << c.name;
    }
}

/** A short blob may name a preset file; the file is read with the XML reader's limits, so a
    hostile one is refused and the state still loads. */
TEST (HostState, AHostilePresetNamedByABlobIsRefusedAndTheStateLoads)
{
    StateTestProcessor source ("PresetNamer", false), target ("PresetNamer", false);
    const auto folder = userPresetsFolder.getChildFile ("PresetNamer");
    folder.deleteRecursively();
    // JUCE's reader nests one level per "<a>" here: refs it leaves unfinished hide each "</a>".
    const auto hostile = "<Preset>" + juce::String::repeatedString ("<a>&#x</a>", 30000) + "</Preset>";
    folder.getChildFile ("Pack").getChildFile ("Hostile.fx").create();
    folder.getChildFile ("Pack").getChildFile ("Hostile.fx").replaceWithText (hostile);

    source.gain->setPlainValue (3.0f);
    juce::MemoryBlock blob;
    {
        juce::ValueTree root ("state");
        source.writeStateInto (root);
        root.getChild (0).setProperty ("loaded_preset", "Hostile", nullptr);
        blob = serialise (root);
    }
    EXPECT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    target.waitUntilLoaded();
    EXPECT_FLOAT_EQ (target.gain->getPlainValue(), 3.0f);
    folder.deleteRecursively();
}

TEST (HostState, LegacyFormsLoad)
{
    // The node as base64 text in the root's "state", from before the node was a child; no
    // "numOfMods" (four slots), kinds told by their children, and depths in "mod_scalars".
    juce::ValueTree node ("StateTester");
    node.appendChild (juce::ValueTree ("Gain", { { "value", 1.5 }, { "mod_scalars", "0 0.5 0" } }), nullptr);
    node.appendChild (juce::ValueTree ("Cutoff", { { "value", 300.0 }, { "mod_scalars", juce::Array<juce::var> { 0.25, 0.0 } } }), nullptr);
    juce::ValueTree adsr ("mod1");
    adsr.appendChild (juce::ValueTree ("Attack"), nullptr);
    node.appendChild (adsr, nullptr);
    node.appendChild (juce::ValueTree ("mod2", { { "midiType", 1 } }), nullptr);
    node.appendChild (juce::ValueTree ("session"), nullptr);
    node.appendChild (juce::ValueTree ("Session", { { "value", 9.0 } }), nullptr);

    const auto nodeBytes = serialise (node);
    juce::ValueTree root ("state", { { "state", nodeBytes.toBase64Encoding() }, { "name", "Old" } });
    const auto blob = serialise (root);

    StateTestProcessor target;
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    ASSERT_TRUE (target.waitUntilLoaded());

    EXPECT_EQ (target.gain->getPlainValue(), 1.5f);
    EXPECT_EQ (target.sessionParam->getPlainValue(), 9.0f); // read because of the "session" child
    EXPECT_EQ (target.sessionLoads, 1);
    ASSERT_EQ (target.modulators.mods.size(), 4);
    // Slot 1 is told to be an envelope by its "Attack" child; "midiType" names a kind without a class.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (target.modulators.mods[i]->getType(), i == 1 ? (int) AutoMod::adsrType : (int) AutoMod::emptyType) << i;
    EXPECT_EQ (depthOfLinkTo (*target.modulators.mods[1], target.gain), 0.5f);
    EXPECT_EQ (depthOfLinkTo (*target.modulators.mods[0], target.cutoff), 0.25f);
    int links = 0;
    for (int i = 0; i < 4; ++i)
        links += target.modulators.mods[i]->getLinks().size();
    EXPECT_EQ (links, 2);
    EXPECT_FALSE (target.getPresetMeta().hasProperty ("state"));

    // The filter processor reads its older node name.
    StateTestProcessor filterSource ("Siltvane", false);
    filterSource.gain->setPlainValue (2.5f);
    juce::ValueTree filterNode;
    filterSource.getStateTree (filterNode);
    juce::ValueTree legacyRoot ("state");
    auto renamed = juce::ValueTree ("Quenthar");
    renamed.copyPropertiesAndChildrenFrom (filterNode, nullptr);
    legacyRoot.appendChild (renamed, nullptr);

    StateTestProcessor filter ("Siltvane", false);
    const auto filterBlob = serialise (legacyRoot);
    ASSERT_TRUE (filter.restoreStateBlob (filterBlob.getData(), (int) filterBlob.getSize()).wasOk());
    ASSERT_TRUE (filter.waitUntilLoaded());
    EXPECT_EQ (filter.gain->getPlainValue(), 2.5f);
}

TEST (HostState, OutOfRangeStoredValuesAreClampedOrRefused)
{
    juce::ValueTree node ("StateTester");
    node.setProperty ("numOfMods", 100000, nullptr);
    node.appendChild (juce::ValueTree ("Gain", { { "value", 1.0e9 } }), nullptr);
    node.appendChild (juce::ValueTree ("Cutoff", { { "value", std::numeric_limits<double>::quiet_NaN() },
                                                   { "UnQ_Prop_MaxRange_min", 50.0 }, { "UnQ_Prop_MaxRange_max", 10.0 } }), nullptr);
    juce::ValueTree mod ("mod0", { { "modType", 1.0e12 } });
    juce::ValueTree links ("modLinks");
    links.appendChild (juce::ValueTree ("link", { { "paramIndex", 0 }, { "scalar", 7.0 } }), nullptr);
    links.appendChild (juce::ValueTree ("link", { { "paramIndex", 99 }, { "scalar", 0.5 } }), nullptr);
    links.appendChild (juce::ValueTree ("link", { { "paramIndex", -3 }, { "scalar", 0.5 } }), nullptr);
    links.appendChild (juce::ValueTree ("link"), nullptr);
    mod.appendChild (links, nullptr);
    node.appendChild (mod, nullptr);
    juce::ValueTree root ("state");
    root.appendChild (node, nullptr);
    const auto blob = serialise (root);

    StateTestProcessor target;
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    ASSERT_TRUE (target.waitUntilLoaded());

    EXPECT_EQ (target.gain->getPlainValue(), 4.0f);
    EXPECT_EQ (target.cutoff->getCurrentRange().start, 20.0f);
    EXPECT_TRUE (std::isfinite (target.cutoff->getPlainValue()));
    EXPECT_LE (target.modulators.mods.size(), 128);
    auto slot = target.modulators.mods[0];
    EXPECT_EQ (slot->getType(), (int) AutoMod::emptyType);
    ASSERT_EQ (slot->getLinks().size(), 1);
    EXPECT_EQ (slot->getLinks()[0].scalar, 1.0f);
}

TEST (HostState, TheLoadFadesToDryAndBackWithoutAJump)
{
    StateTestProcessor source;
    source.gain->setPlainValue (1.0f);
    const auto blob = stateOf (source);

    StateTestProcessor target;
    target.setAsMasterProcessor (true);
    testsupport::pumpUntil ([&] { return target.getSettingsTree().hasProperty ("pluginName") && ! target.isLoading(); });
    target.prepareToPlay (96000.0, 480); // no oversampling, a 50 ms fade of 4800 samples
    constexpr int blockSize = 480, maxBlocks = 2000;
    std::vector<float> output ((size_t) (blockSize * maxBlocks));
    std::vector<char> loading ((size_t) maxBlocks);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < maxBlocks && ! stop; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.1f, blockSize);
            // A load that starts while the block runs counts for that block too.
            const bool loadingBefore = target.isLoading();
            target.processBlock (block, midi);
            loading[(size_t) b] = loadingBefore || target.isLoading();
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockSize, output.begin() + b * blockSize);
            blocks = b + 1;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    testsupport::pumpUntil ([&] { return blocks.load() > 40; });
    const int restoredAt = blocks.load();
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (target.waitUntilLoaded());
    const int loadEnded = blocks.load();
    testsupport::pumpUntil ([&] { return blocks.load() > loadEnded + 40; });
    stop = true;
    audio.join();

    int firstLoading = -1, lastLoading = -1;
    for (int b = restoredAt; b < blocks.load(); ++b)
        if (loading[(size_t) b])
            lastLoading = b, firstLoading = firstLoading < 0 ? b : firstLoading;
    ASSERT_GE (firstLoading, 0);

    EXPECT_NEAR (output[(size_t) (firstLoading * blockSize - 1)], 0.2f, 1.0e-5f); // processed before
    EXPECT_NEAR (output[(size_t) (lastLoading * blockSize)], 0.1f, 1.0e-5f); // dry once the fade is down

    // The processed signal leaves and comes back over 50 ms, ramps in decibels (0 to -100 dB
    // and back): the steepest step, at 0 dB, is 0.1 x ln(10) / 20 x 100 dB / 4800 samples (a
    // click would be 0.1).
    float largestStep = 0.0f;
    for (int i = firstLoading * blockSize; i < blocks.load() * blockSize; ++i)
        largestStep = juce::jmax (largestStep, std::abs (output[(size_t) i] - output[(size_t) i - 1]));
    EXPECT_LT (largestStep, 0.1f * std::log (10.0f) / 20.0f * 100.0f / 4800.0f * 1.1f);
    EXPECT_NEAR (output[(size_t) (blocks.load() * blockSize - 1)], 0.2f, 1.0e-5f);
}

TEST (HostState, LoadsIntoAProcessorThatNeverPlaysKeepNoDroppedModulators)
{
    // A host browsing presets while stopped: no block ever refreshes the audio copies, yet what
    // each load drops is freed, rather than kept until playback (which may never come).
    const juce::MemoryBlock blobs[] = { stateWithModulators (12), stateWithModulators (3), stateOfEditedSource() };
    StateTestProcessor target;
    std::vector<juce::WeakReference<AutoMod>> seen;
    for (int i = 0; i < 300; ++i)
    {
        const auto& blob = blobs[i % 3];
        ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk()) << i;
        ASSERT_TRUE (target.waitUntilLoaded()) << i;
        rememberModulators (target, seen);
        expectOnlyListedModulatorsAlive (target, seen, "load " + std::to_string (i));
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ (target.modulators.mods.size(), 2); // the last blob's: the edited source's
    EXPECT_EQ (target.metaModulators.mods.size(), 1);
}

TEST (HostState, LoadsWhileBlocksRunKeepEveryModulatorAndFreeTheDroppedOnes)
{
    // Blocks run on their own thread while states of 30, 2 and 50 modulators load: the audio
    // copies shrink, grow and are refreshed by both sides, with no crash and nothing lost.
    const juce::MemoryBlock blobs[] = { stateWithModulators (30), stateOfEditedSource(), stateWithModulators (50) };
    StateTestProcessor target;
    target.setAsMasterProcessor (true);
    testsupport::pumpUntil ([&] { return target.getSettingsTree().hasProperty ("pluginName") && ! target.isLoading(); });
    target.prepareToPlay (96000.0, 480);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            target.processBlock (block, midi);
            ++blocks;
            std::this_thread::yield();
        }
    });

    std::vector<juce::WeakReference<AutoMod>> seen;
    constexpr int loads = 60;
    for (int i = 0; i < loads; ++i)
    {
        const auto& blob = blobs[i % 3];
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_TRUE (target.waitUntilLoaded()) << i;
        rememberModulators (target, seen);
    }
    const int afterLoads = blocks.load();
    testsupport::pumpUntil ([&] { return blocks.load() > afterLoads + 20; });
    stop = true;
    audio.join();

    // The last load was the 50-modulator state: each of them is in the list and in the copy.
    ASSERT_EQ (target.modulators.mods.size(), 50);
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_NE (target.modulators.mods[i], nullptr) << i;
        EXPECT_EQ (target.modulators.mods[i]->getType(), (int) AutoMod::lfoType) << i;
        EXPECT_EQ (target.modulators.mods[i]->getLinks().size(), 1) << i;
    }
    for (auto* processor : withInner (target))
        expectCopiesMirrorTheLists (*processor);

    // Once the blocks stop, the next load frees whatever the last blocks still held.
    const auto& again = blobs[(loads - 1) % 3];
    target.setStateInformation (again.getData(), (int) again.getSize());
    ASSERT_TRUE (target.waitUntilLoaded());
    expectOnlyListedModulatorsAlive (target, seen, "after the blocks stopped");
}

TEST (StateFuzz, MutatedBlobsFailCleanlyOrLoadSaneValues)
{
    EditedSource source;
    const auto original = stateOf (source.p);
    StateTestProcessor target;
    juce::Random random (fuzzing::seed());

    int failures = 0;
    for (int i = 0; i < fuzzing::iterations(); ++i)
    {
        fuzzing::reportProgress (i);
        const auto blob = fuzzing::mutate (original, random);
        const auto before = target.snapshot();
        const auto metaBefore = target.getPresetMeta().createCopy();

        if (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).failed())
        {
            ++failures;
            EXPECT_FALSE (target.isLoading()) << i;
            EXPECT_EQ (target.snapshot(), before) << i;
            EXPECT_TRUE (target.getPresetMeta().isEquivalentTo (metaBefore)) << i;
            continue;
        }
        // Long runs share the machine: a generous limit tells a stuck load from a slow one.
        ASSERT_TRUE (target.waitUntilLoaded (30000)) << "hung at " << i;
        fuzzing::expectSane (target, i);
    }
    EXPECT_GT (failures, 0);

    juce::MemoryBlock oversized (original);
    oversized.setSize (5 * 1024 * 1024, true);
    EXPECT_TRUE (target.restoreStateBlob (oversized.getData(), (int) oversized.getSize()).failed());
}

TEST (HostState, ALoadCountsTheLinksItBringsAndDropsTheOnesItReplaces)
{
    // The edited source links the gain from its built-in modulator (not counted) and its MIDI
    // modulator, and the cutoff from an empty slot (not counted) and its macro.
    const auto blob = stateOfEditedSource();

    StateTestProcessor target;
    target.installBuiltInModulator();
    target.setModulatorCount (3);
    target.setModulatorType (2, AutoMod::lfoType);
    target.modulators.mods[2]->addLink (target.gain, 0.5f); // a link the load replaces
    ASSERT_EQ (target.gain->getValueObject()->linkCount, 1);

    for (int load = 0; load < 2; ++load)
    {
        ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
        ASSERT_TRUE (target.waitUntilLoaded());
        EXPECT_EQ (target.gain->getValueObject()->linkCount, 1) << "load " << load;
        EXPECT_EQ (target.cutoff->getValueObject()->linkCount, 1) << "load " << load;
    }
}
