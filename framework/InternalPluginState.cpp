// Host state: the blob a host keeps, this processor's node inside it, and the load-save worker
// that applies a node behind the load fade.

#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/TreeReader.h"
#include "framework/Utf8Text.h"
#include "modulation/ModulatorFactory.h"

#include <cmath>
#include <memory>
#include <utility>
#include <limits>

namespace
{
/** More slots than any rack shows; a larger stored count is corrupt. */
constexpr int maxModulatorSlots = 128;
/** States from before the count was stored had four slots. */
constexpr int legacyModulatorCount = 4;
/** The product's largest state (every one of the 128 slots filled in turn with each kind, full
    curves and sequences, all linked to every parameter) is 1.6 MB; only 128 full curves of 512
    points (6.6 MB, 70,000 nodes) would not fit. */
constexpr size_t maxBlobSize = 4 * 1024 * 1024;
constexpr int fadeWaitMs = 500, fadePollMs = 25;
/** Our message thread tells the host within a few milliseconds unless it is busy loading. */
constexpr int hostReportWaitMs = 1000;


/** A quarter more nodes and properties than that largest state needs (16,441 nodes, 79,761
    properties, 194,000 property look-ups, six levels, 512 children and 19 properties in a
    node, no arrays), and no more: building the tree costs about a microsecond a node on the
    host's thread (the bytes next to nothing), which must stay well inside 100 ms. */
TreeReader::Limits stateLimits()
{
    TreeReader::Limits limits;
    limits.maxBytes = maxBlobSize;
    limits.maxDepth = 32;
    limits.maxPropertiesPerNode = 1024;
    limits.maxPropertyLookups = 1 << 20;
    limits.maxChildrenPerNode = 4096;
    limits.maxNodes = 20480;
    limits.maxProperties = 98304;
    limits.maxDistinctNames = 8192;
    limits.maxDistinctNameBytes = 256 * 1024;  // sixty times the 4,128 bytes of its 769 names
    limits.maxArrayItems = 65536;
    // Every state is written as its tree alone (a wrapper cuts off what it adds whole): bytes
    // after it are what is left of something damaged, a trailer cut short say.
    limits.bytesAfterTheTree = false;
    return limits;
}

juce::ValueTree readBinaryTree (const void* data, size_t size)
{
    return TreeReader::read (data, size, stateLimits());
}

juce::ValueTree decodeBase64Tree (const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (text.isEmpty() || (size_t) text.length() > maxBlobSize * 2 || ! bytes.fromBase64Encoding (text))
        return {};
    return readBinaryTree (bytes.getData(), bytes.getSize());
}

/** A stored number as an int inside the bounds; the fallback when it is not a finite number. */
int clampedInt (const juce::var& value, int lowest, int highest, int fallback)
{
    const double number = value;
    if (value.isVoid() || ! std::isfinite (number))
        return fallback;
    return (int) juce::jlimit ((double) lowest, (double) highest, number);
}

/** A stored link depth, kept inside -1..1; 0 when it is not a finite number. */
float linkDepth (const juce::var& value)
{
    const double depth = value;
    return std::isfinite (depth) ? (float) juce::jlimit (-1.0, 1.0, depth) : 0.0f;
}

/** The kind of a modulator entry from before "modType" was stored, told by its children. */
int legacyKindOf (const juce::ValueTree& entry)
{
    if (entry.getChildWithName (ID::Phase).isValid())
        return AutoMod::lfoType;
    if (entry.getChildWithName (ID::Attack).isValid())
        return AutoMod::adsrType;
    if (entry.getChildWithName (ID::Steps).isValid())
        return AutoMod::sequencerType;
    if (entry.hasProperty (ID::midiType))
        return AutoMod::midiType;
    return -1;
}

/** Depths of the legacy "mod_scalars": an array of numbers or numbers separated by spaces. */
juce::Array<float> legacyDepths (const juce::var& stored, int limit)
{
    juce::Array<float> depths;
    if (auto* array = stored.getArray())
    {
        for (const auto& element : *array)
            if (depths.size() < limit)
                depths.add (linkDepth (element));
        return depths;
    }
    for (const auto& token : juce::StringArray::fromTokens (Utf8Text::repaired (stored.toString()), " ", ""))
        if (token.isNotEmpty() && depths.size() < limit)
            depths.add (linkDepth (token.getDoubleValue()));
    return depths;
}

/** Drops stored numbers that cannot be values: non-finite ones, and range pairs whose ends
    are not in order. The parameters then keep their own ranges or go to their defaults. */
void refuseBrokenNumbers (juce::ValueTree tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto key = tree.getPropertyName (i);
        const auto& value = tree.getProperty (key);
        if ((value.isDouble() || key == ID::value) && ! std::isfinite ((double) value))
            tree.removeProperty (key, nullptr);
    }

    const std::pair<juce::Identifier, juce::Identifier> rangeKeys[] {
        { ID::UnQ_Prop_MaxRange_min, ID::UnQ_Prop_MaxRange_max },
        { ID::UnQ_Prop_CurrentRange_min, ID::UnQ_Prop_CurrentRange_max },
    };
    for (const auto& [low, high] : rangeKeys)
    {
        if ((tree.hasProperty (low) || tree.hasProperty (high)) && ! ((double) tree[low] < (double) tree[high]))
        {
            tree.removeProperty (low, nullptr);
            tree.removeProperty (high, nullptr);
        }
    }

    for (auto child : tree)
        refuseBrokenNumbers (child);
}

/** Replaces the tree's "asset" children by a copy of `asset` (none when it is invalid). */
void replaceAsset (juce::ValueTree tree, const juce::ValueTree& asset)
{
    for (auto old = tree.getChildWithName (ID::asset); old.isValid(); old = tree.getChildWithName (ID::asset))
        tree.removeChild (old, nullptr);
    if (asset.isValid())
        tree.addChild (asset.createCopy(), 0, nullptr);
}
} // namespace

//==============================================================================
juce::String InternalPlugin::getStateNodeType() const
{
    return getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::ValueTree InternalPlugin::findStateNode (const juce::ValueTree& tree) const
{
    if (! tree.isValid())
        return {};

    const auto type = getStateNodeType();
    if (auto node = tree.getChildWithName (type); node.isValid())
        return node;
    if (type == "Siltvane")
        if (auto node = tree.getChildWithName (ID::Quenthar); node.isValid())
            return node;

    if (! tree.hasProperty (ID::state))
        return {};

    // The oldest form: the node as base64 text of a binary tree. Only taken when it is ours.
    auto decoded = decodeBase64Tree (tree[ID::state].toString());
    if (! decoded.isValid())
        return {};
    if (decoded.hasType (type) || decoded.hasProperty (ID::numOfMods) || decoded.getChildWithName (enableParam.getIdentifier()).isValid())
        return decoded;
    for (auto* param : params)
        if (decoded.getChildWithName (param->getIdentifier()).isValid())
            return decoded;
    return {};
}

bool InternalPlugin::isStateApplicationPending() const noexcept
{
    return stateGeneration.load() != appliedGeneration.load();
}

bool InternalPlugin::anyDirectWriteSince (juce::uint32 stamp) const
{
    for (auto* param : params)
        if (param->getValueObject() != nullptr && param->getValueObject()->writtenDirectlySince (stamp))
            return true;
    return false;
}

void InternalPlugin::reportMovedValuesToHost()
{
    const auto deliver = [] (InternalPlugin& processor)
    {
        for (auto* param : processor.params)
            if (auto* object = param->getValueObject())
                object->deliverPendingHostViews();
        if (processor.hostRereads != nullptr)
            processor.hostRereads->deliverNowIfPending();
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        deliver (*this);
        return;
    }

    // A host that has not lent us its run loop asks from its own thread: our message thread
    // tells it, and the host waits a moment for that rather than read a value the state contradicts.
    bool anyPending = false;
    for (auto* param : params)
        if (auto* object = param->getValueObject())
            anyPending = anyPending || object->hasPendingHostViews();
    if (! anyPending || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    auto told = std::make_shared<juce::WaitableEvent>();
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, told, deliver]
    {
        if (auto* processor = weakThis.get())
            deliver (*processor);
        told->signal();
    });
    told->wait (hostReportWaitMs);
}

void InternalPlugin::postValuesMovedSince (const std::vector<float>& before)
{
    for (int i = 0; i < params.size() && i < (int) before.size(); ++i)
    {
        auto* object = params[i]->getValueObject();
        if (object != nullptr && params[i]->getValue() != before[(size_t) i])
            object->postOwnChange (nullptr);
    }
}

//==============================================================================
void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    // The state the host keeps and the values it reads agree: a bypass it has just written
    // moved the enable switch, and the host reads the switch's new value before it has the state.
    setHostViewsReady (true); // a host that asks for the state has built what hears our reports
    reportMovedValuesToHost();

    const juce::ScopedLock hostLock (hostStateLock);
    {
        // While a restored blob is being applied, the host gets it back as it gave it.
        const juce::ScopedLock sl (pendingStateLock);
        if (isStateApplicationPending() && ! pendingBlob.isEmpty() && ! anyDirectWriteSince (pendingWriteStamp))
        {
            destData = pendingBlob;
            return;
        }
    }

    juce::ValueTree root (ID::state);
    root.copyPropertiesFrom (meta, nullptr);
    writeStateInto (root);

    juce::MemoryOutputStream stream (destData, false);
    root.writeToStream (stream);
}

void InternalPlugin::writeStateInto (juce::ValueTree& parent)
{
    juce::ValueTree node;
    getStateTree (node);
    parent.getOrCreateChildWithName (node.getType(), nullptr).copyPropertiesAndChildrenFrom (node, nullptr);

    if (auto asset = meta.getChildWithName (ID::asset); asset.isValid())
        parent.addChild (asset.createCopy(), 0, nullptr);
}

juce::ValueTree InternalPlugin::getStateTree (juce::ValueTree& out)
{
    out = juce::ValueTree (getStateNodeType());

    if (isStateApplicationPending())
    {
        // The state being applied, complete, never a half-applied one.
        const juce::ScopedLock sl (pendingStateLock);
        if (pendingNode.isValid())
        {
            out.copyPropertiesAndChildrenFrom (pendingNode, nullptr);
            // with the values the host or the user wrote since, which the worker keeps
            for (auto* param : params)
                if (param->storage == storedInState && param->getValueObject() != nullptr
                    && param->getValueObject()->writtenDirectlySince (pendingWriteStamp))
                    param->saveState (out);
            // and the enable switch, which the state holds beside them
            if (enableParam.getValueObject() != nullptr && enableParam.getValueObject()->writtenDirectlySince (pendingWriteStamp))
                enableParam.saveState (out);
            saveBuiltInModulatorWritesSince (out, pendingWriteStamp);
            saveDirectWritesOfInnerProcessors (out, pendingWriteStamp);
            return out;
        }
    }

    // A settings load is short and touches the parameters: let it finish rather than cut it.
    if (loadSaveThread->mode.load() == loadSettingsMode && juce::Thread::getCurrentThread() != loadSaveThread.get())
        loadSaveThread->waitForThreadToExit (PlugLoadSave::jobWaitMs);

    enableParam.saveState (out);
    for (auto* param : params)
        if (param->storage == storedInState)
            param->saveState (out);

    inputStrip.saveState (out.getOrCreateChildWithName (ID::inNode, nullptr));
    outputStrip.saveState (out.getOrCreateChildWithName (ID::outNode, nullptr));

    writeModulatorList (modulators, out, ID::numOfMods, ID::mod);
    writeModulatorList (metaModulators, out, ID::numOfMetaMods, ID::metaMod);
    writeModulatorList (midiModulators, out, ID::numOfMidiMods, ID::midiMod);

    saveExtraState (out);

    if (meta.hasProperty (ID::name))
        out.setProperty (ID::loaded_preset, meta[ID::name], nullptr);

    referenceState = loadedState.createCopy();
    return out;
}

void InternalPlugin::saveBuiltInModulatorWritesSince (juce::ValueTree node, juce::uint32 stamp)
{
    AutoMod::ModArray snapshot;
    {
        const juce::ScopedLock sl (modulators.mods.getLock());
        snapshot.addArray (modulators.mods);
    }

    for (int i = 0; i < snapshot.size(); ++i)
    {
        auto* modulator = snapshot.getUnchecked (i).get();
        if (modulator == nullptr || ! modulator->isBuiltIn)
            continue;
        // A built-in slot takes only an entry of its own kind (loadRegularModulators).
        auto entry = node.getChildWithName (ID::numbered (ID::mod, i));
        if (! entry.hasProperty (ID::modType)
            || clampedInt (entry[ID::modType], -1, 1000, AutoMod::emptyType) != modulator->getType())
            continue;
        for (auto* param : modulator->params)
            if (param->getValueObject() != nullptr && param->getValueObject()->writtenDirectlySince (stamp))
                param->saveState (entry);
    }
}

void InternalPlugin::writeModulatorList (ModList& list, juce::ValueTree out, const juce::Identifier& countKey,
                                         const juce::Identifier& childPrefix)
{
    AutoMod::ModArray snapshot;
    {
        const juce::ScopedLock sl (list.mods.getLock());
        snapshot.addArray (list.mods);
    }

    out.setProperty (countKey, snapshot.size(), nullptr);
    for (int i = 0; i < snapshot.size(); ++i)
    {
        auto* modulator = snapshot.getUnchecked (i).get();
        if (modulator == nullptr)
            continue;

        auto entry = out.getOrCreateChildWithName (ID::numbered (childPrefix, i), nullptr);
        entry.setProperty (ID::modType, modulator->getType(), nullptr);
        modulator->saveState (entry);

        const AudioReadable<AutoMod::LinkList>::Reader links (modulator->getLinksToRead());
        if (! links || links->isEmpty())
            continue;

        auto linksTree = entry.getOrCreateChildWithName (ID::modLinks, nullptr);
        for (const auto& link : *links.get())
        {
            juce::ValueTree linkTree (ID::link);
            auto* target = link.target.get();
            const auto* object = target != nullptr ? target->getValueObject() : nullptr;
            for (int p = 0; object != nullptr && p < params.size(); ++p)
                if (params.getUnchecked (p)->getValueObject() == object)
                {
                    linkTree.setProperty (ID::paramIndex, p, nullptr);
                    linkTree.setProperty (ID::scalar, link.scalar, nullptr);
                    break;
                }
            linksTree.appendChild (linkTree, nullptr); // a target outside the array: an empty link
        }
    }
}

//==============================================================================
/*  From the moment a host begins to hand over a state until it has been taken or refused, no
    report to the host starts (a host drops what a plug-in reports while it restores it, and a
    change the restore replaces must not reach it as an edit): each change that follows is
    reported after, and one taken before is dropped, however late its report would come. A
    report our message thread was already sending finishes first, before the state is read (the
    host reads the restored values back from the restore itself: they are not reported, so
    nothing of ours reaches the host as an edit that crosses what it writes right after). */
class InternalPlugin::ScopedHostRestore
{
public:
    explicit ScopedHostRestore (InternalPlugin& processor) : instanceMarks (processor.hostRestoreMarks)
    {
        // Marked first: a block the audio thread began before this, whose changes it takes from
        // here on, finds the restore (a value's own marks may come later).
        instanceMarks.fetch_add (1);
        if (auto* value = processor.enableParam.getValueObject())
            values.add (value);
        for (auto* param : processor.params)
            if (auto* value = param->getValueObject())
                values.addIfNotAlreadyThere (value);
        for (auto* value : values)
            value->beginHostRestore();
        // Bounded: a host that waits in its own call for this thread never lets a report end.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hostReportWaitMs;
        for (auto* value : values)
            value->waitForReportsToHost (deadline);
    }

    ~ScopedHostRestore()
    {
        // Before the values' ends: a change that finds a value's restore ended also finds this.
        instanceMarks.fetch_add (1);
        for (auto* value : values)
            value->endHostRestore (taken);
    }

    /** The restore took a state: the values count as the host's. */
    void tookState() noexcept { taken = true; }

private:
    std::atomic<juce::uint32>& instanceMarks;
    juce::ReferenceCountedArray<ParameterValueObject> values;
    bool taken = false;
};

bool InternalPlugin::setStateFromHost (const std::function<bool()>& readState)
{
    ScopedHostRestore restore (*this);
    hostStateTaken = false;
    if (! readState() || ! hostStateTaken)
        return false;
    restore.tookState();
    return true;
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    ScopedHostRestore restore (*this); // within the wrapper's, when the host's call came through it
    setHostViewsReady (true); // as in getStateInformation
    const auto result = restoreStateBlob (data, sizeInBytes);
    hostStateTaken = result.wasOk();
    if (hostStateTaken)
        restore.tookState();
    else
        juce::Logger::writeToLog (getName() + ": state not restored: " + result.getErrorMessage());
}

juce::Result InternalPlugin::restoreStateBlob (const void* data, int sizeInBytes)
{
    auto tree = sizeInBytes > 0 ? readBinaryTree (data, (size_t) sizeInBytes) : juce::ValueTree();
    const juce::ScopedLock hostLock (hostStateLock);  // read first: the lock is held only to apply it
    if (! tree.isValid())
        return juce::Result::fail ("the state does not parse");
    // Every form this product wrote has this root; another is damage (or another program's).
    if (! tree.hasType (ID::state))
        return juce::Result::fail ("the state's root is \"" + tree.getType().toString() + "\", not \"state\"");
    auto node = findStateNode (tree);
    if (! node.isValid())
        return juce::Result::fail ("the state holds nothing for this processor");
    cancelPresetRead(); // the host's state wins over a preset still being read

    // The tree was read for this call alone: its parts are moved where they go, not copied.
    takeMetaFromState (tree, true);
    tree.removeChild (node, nullptr);
    applyStateNode (node, true);

    const juce::ScopedLock sl (pendingStateLock);
    if (isStateApplicationPending())
        pendingBlob.replaceAll (data, (size_t) sizeInBytes);
    return juce::Result::ok();
}

void InternalPlugin::takeMetaFromState (juce::ValueTree tree)
{
    takeMetaFromState (tree, false);
}

void InternalPlugin::takeMetaFromState (juce::ValueTree tree, bool treeIsOurs)
{
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked() || ! tree.isValid())
        return;

    meta.copyPropertiesFrom (tree, nullptr);
    meta.removeProperty (ID::state, nullptr);
    if (auto asset = tree.getChildWithName (ID::asset); asset.isValid())
    {
        if (treeIsOurs)
        {
            tree.removeChild (asset, nullptr);
            replaceAsset (meta, {});
            meta.addChild (asset, 0, nullptr);
        }
        else
        {
            replaceAsset (meta, asset);
        }
    }
    meta.removeChild (meta.getChildWithName (ID::state), nullptr);
}

void InternalPlugin::loadStateTree (juce::ValueTree tree)
{
    if (! findStateNode (tree).isValid())
        return;

    cancelPresetRead();
    loadSaveThread->stopJob();
    resetPresetInfo();
    takeMetaFromState (tree);
    LoadStateNode (tree);
}

bool InternalPlugin::LoadStateNode (juce::ValueTree tree, bool fromHost)
{
    auto node = findStateNode (tree);
    if (! node.isValid())
        return false;
    // A node decoded from the legacy text is new; a child of the caller's tree is the caller's.
    applyStateNode (node.getParent().isValid() ? node.createCopy() : node, fromHost);
    return true;
}

void InternalPlugin::applyStateNode (juce::ValueTree node, bool fromHost, juce::ValueTree job, bool isStoredPreset)
{
    // A running settings load finishes first; an earlier state application is cut short.
    if (loadSaveThread->mode.load() == loadSettingsMode)
        loadSaveThread->waitForThreadToExit (PlugLoadSave::jobWaitMs);
    loadSaveThread->stopJob();

    const int generation = ++stateGeneration; // from here on the frame treats us as loading

    // The node is ours and nothing changes it from here on: the loaded state, the reference and
    // the pending state all refer to it.
    juce::Array<juce::ValueTree> previous { loadedState, referenceState };
    loadedState = node;
    referenceState = loadedState;
    {
        const juce::ScopedLock sl (pendingStateLock);
        pendingBlob.reset();
        previous.add (std::exchange (pendingNode, loadedState));
    }

    // A state that names a stored preset is compared with that preset, whose metadata it takes:
    // the preset is read in the background (it may be as large as a state can be).
    if (const auto presetName = loadedState[ID::loaded_preset].toString(); presetName.isNotEmpty() && ! isStoredPreset)
    {
        if (const auto file = findPresetFile (getName(), presetName); file.existsAsFile())
        {
            PresetRead read;
            read.purpose = PresetRead::Purpose::reference;
            read.file = file;
            read.name = presetName;
            read.generation = generation;
            startPresetRead (std::move (read));
        }
    }

    // The one copy: the worker's, which loading changes (missing entries are added). The trees
    // this one replaces are freed by the worker too.
    loadSaveThread->retire (std::move (previous));
    if (! job.isValid())
        job = loadedState.createCopy();

    // Hosts read parameters right after a restore: the values are written now, under the
    // load flag (the frame skips the engine and the modulators meanwhile); the rest follows
    // on the worker behind the fade.
    // A state of our own (a preset) moves values the host did not write: it hears each moved
    // one once, as an edit. A host's restore it reads back from the restore itself.
    std::vector<float> hostValuesBefore;
    if (! fromHost)
        for (auto* param : params)
            hostValuesBefore.push_back (param->getValue());
    writeParameterValues (job, fromHost || ! isMaster);
    loadExtraParameterValues (job, fromHost);
    if (! fromHost)
        postValuesMovedSince (hostValuesBefore);
    // The switch a host restores is the host's word, as if it had written it: the one-time
    // settings load that may still follow leaves it alone.
    if (fromHost && enableParam.getValueObject() != nullptr)
        enableParam.getValueObject()->noteDirectWrite();

    // From here on the host's and the user's writes win over what the worker applies. A
    // processor loaded inside another's background application keeps that one's stamp.
    auto stamp = ParameterValueObject::ScopedBackgroundWrites::current();
    if (stamp == 0)
        stamp = ParameterValueObject::currentWriteStamp();
    {
        const juce::ScopedLock sl (pendingStateLock);
        pendingWriteStamp = stamp;
    }
    loadSaveThread->startJob (applyStateMode, std::move (job), generation, stamp);
}

void InternalPlugin::takePresetAsReference (const juce::ValueTree& preset, const juce::ValueTree& reference,
                                            int generation, int ticket)
{
    if (pendingPresetRead.load() != ticket)
        return; // another read or state took its place
    if (generation != stateGeneration.load() || ! preset.isValid())
    {
        pendingPresetRead.compare_exchange_strong (ticket, 0);
        return;
    }

    // The metadata waits for a running load or save (which hold the state lock), never blocks.
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked())
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::Timer::callAfterDelay (20, [weakThis, preset, reference, generation, ticket]
        {
            if (auto* processor = weakThis.get())
                processor->takePresetAsReference (preset, reference, generation, ticket);
        });
        return;
    }
    if (! pendingPresetRead.compare_exchange_strong (ticket, 0))
        return;

    if (reference.isValid())
        referenceState = reference;
    meta.copyPropertiesFrom (preset, nullptr);
    meta.removeProperty (ID::state, nullptr);
    const auto asset = preset.getChildWithName (ID::asset);
    replaceAsset (meta, asset.isValid() ? asset : juce::ValueTree (ID::asset));
}

void InternalPlugin::writeParameterValues (juce::ValueTree node, bool withEnableSwitch)
{
    const bool withSession = node.getChildWithName (ID::session).isValid();
    if (withEnableSwitch)
        loadParameterEntry (enableParam, node); // a preset leaves the master's switch as the user set it

    for (auto* param : params)
        if (param->storage == storedInState || (withSession && param->storage == storedInSession))
            loadParameterEntry (*param, node);
}

void InternalPlugin::loadParameterEntry (MidiParam& param, juce::ValueTree node)
{
    // Only this entry is cleaned here; the worker cleans the whole node before it applies it.
    if (const auto entry = node.getChildWithName (param.getIdentifier()); entry.isValid())
        refuseBrokenNumbers (entry);
    param.loadState (node);
}

void InternalPlugin::finishStateApplication (int generation)
{
    const juce::ScopedLock sl (pendingStateLock);
    if (generation == stateGeneration.load())
    {
        pendingBlob.reset();
        pendingNode = {};
    }
    appliedGeneration.store (generation);
}

//==============================================================================
void InternalPlugin::loadModulatorEntry (AutoMod& modulator, juce::ValueTree entry)
{
    modulator.loadState (entry); // clears the links first

    AutoMod::LinkList links;
    for (const auto& link : entry.getChildWithName (ID::modLinks))
    {
        const int index = clampedInt (link[ID::paramIndex], -1, std::numeric_limits<int>::max(), -1);
        if (index >= 0 && index < params.size())
            links.add ({ params.getUnchecked (index), linkDepth (link.getProperty (ID::scalar, 0.0)) });
    }
    if (! links.isEmpty())
        modulator.addLinks (links);
}

void InternalPlugin::loadRegularModulators (juce::ValueTree node, const juce::Thread& worker)
{
    const int count = clampedInt (node[ID::numOfMods], 1, maxModulatorSlots, legacyModulatorCount);
    setModulatorCount (count);

    for (int i = 0; i < count && ! worker.threadShouldExit(); ++i)
    {
        const auto entry = node.getChildWithName (ID::numbered (ID::mod, i));
        const auto current = modulators.mods[i];
        const bool builtIn = current != nullptr && current->isBuiltIn;

        if (entry.hasProperty (ID::modType))
        {
            // Unknown kinds become empty slots (setModulatorType).
            const int type = clampedInt (entry[ID::modType], -1, 1000, AutoMod::emptyType);
            if (builtIn && current->getType() != type)
                continue;
            setModulatorType (i, type);
            if (auto modulator = modulators.mods[i])
                loadModulatorEntry (*modulator, entry);
        }
        else if (entry.getNumChildren() == 0)
        {
            if (! builtIn)
                setModulatorType (i, AutoMod::emptyType);
        }
        else if (const int kind = legacyKindOf (entry); kind >= 0)
        {
            setModulatorType (i, kind);
            if (auto modulator = modulators.mods[i])
                modulator->loadState (entry);
        }
    }
}

void InternalPlugin::loadModulatorList (ModList& list, ModList& audioCopy, int bit, juce::ValueTree node,
                                        const juce::Identifier& countKey, const juce::Identifier& childPrefix, int defaultKind)
{
    if (! node.hasProperty (countKey))
        return; // a state from before these lists were stored: keep what there is

    AutoMod::ModArray restored;
    const int count = clampedInt (node[countKey], 0, maxModulatorSlots, 0);
    for (int i = 0; i < count; ++i)
    {
        const auto entry = node.getChildWithName (ID::numbered (childPrefix, i));
        const int type = clampedInt (entry[ID::modType], -1, 1000, defaultKind);
        auto modulator = createModulatorFor (type);
        if (modulator == nullptr)
            // A kind without its own class yet keeps its kind and links; unknown kinds are empty.
            modulator = new AutoMod (type == defaultKind ? defaultKind : (int) AutoMod::emptyType);
        loadModulatorEntry (*modulator, entry);
        restored.add (modulator);
    }

    {
        const juce::ScopedLock modsLock (list.mods.getLock());
        const juce::ScopedLock statesLock (list.states.getLock());
        for (int i = 0; i < list.mods.size(); ++i)
        {
            auto* old = list.mods.getUnchecked (i).get();
            auto* state = i < list.states.size() ? list.states.getUnchecked (i).get() : nullptr;
            clearModulatorTargets (old);
            if (old != nullptr)
                old->stopCountingLinks();
            if (old != nullptr && state != nullptr)
                old->removeModState (state);
            list.retire (old, state);
        }
        list.mods.clear();
        list.states.clear();
        list.mods.addArray (restored);
    }
    afterListChange (list, audioCopy, bit);
}

void InternalPlugin::loadLegacyLinks (juce::ValueTree node)
{
    AutoMod::ModArray regular;
    {
        const juce::ScopedLock sl (modulators.mods.getLock());
        regular.addArray (modulators.mods);
    }

    for (auto* param : params)
    {
        const auto identifier = param->getIdentifier().toString();
        const auto entry = node.getChildWithName (identifier.isEmpty() ? ID::invalid : juce::Identifier (identifier));
        if (! entry.hasProperty (ID::mod_scalars))
            continue;

        const auto depths = legacyDepths (entry[ID::mod_scalars], regular.size());
        for (int j = 0; j < depths.size(); ++j)
        {
            auto* modulator = regular.getUnchecked (j).get();
            if (depths[j] == 0.0f || modulator == nullptr)
                continue;

            bool linked = false;
            for (const auto& link : modulator->getLinks())
                if (auto* target = link.target.get(); target != nullptr && target->getValueObject() == param->getValueObject())
                    linked = true;
            if (! linked)
                modulator->addLink (param, depths[j]);
        }
    }
}

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : juce::Thread ("Plug Load-Save Thread"), owner (o)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stopJob();
}

void InternalPlugin::PlugLoadSave::stopJob()
{
    signalThreadShouldExit();
    notify(); // out of the wait for the fade
    waitForThreadToExit (-1);
}

void InternalPlugin::PlugLoadSave::startJob (int jobMode, juce::ValueTree jobTree, int generation, juce::uint32 writeStamp,
                                             juce::ValueTree jobSettings)
{
    // The settings load never cuts a state application short; it follows it.
    if (jobMode == loadSettingsMode && mode.load() == applyStateMode)
        waitForThreadToExit (jobWaitMs);
    stopJob();

    retired.add (std::exchange (tree, std::move (jobTree)));
    retired.add (std::exchange (settings, std::move (jobSettings)));
    jobGeneration = generation;
    jobWriteStamp = writeStamp;
    mode = jobMode;
    startThread();
}

void InternalPlugin::PlugLoadSave::retire (juce::Array<juce::ValueTree> trees)
{
    jassert (! isThreadRunning());
    retired.addArray (trees);
}

void InternalPlugin::PlugLoadSave::run()
{
    retired.clear(); // the trees a new load replaced, freed here rather than on the caller's thread

    const juce::ScopedLock sl (owner.stateLock);
    switch (mode.load())
    {
        case loadSettingsMode:
        {
            const ParameterValueObject::ScopedBackgroundWrites laterWritesWin (jobWriteStamp);
            loadSettingsJob();
        }
            break;
        case applyStateMode:
        {
            const ParameterValueObject::ScopedBackgroundWrites laterWritesWin (jobWriteStamp);
            applyState();
        }
            owner.finishStateApplication (jobGeneration);
            break;
        case savePresetMode:
            if (const auto saved = owner.savePreset(); saved.failed())
                reportProblem ("Preset not saved: " + saved.getErrorMessage());
            break;
        default:
            break;
    }
}

bool InternalPlugin::PlugLoadSave::waitForFadeOut()
{
    // The frame fades to the dry signal while we load and then stops running the engine; the
    // master waits for that, unless the host stopped calling it (suspended, preparing it, or no audio
    // for 500 ms).
    const auto start = juce::Time::getMillisecondCounter();
    while (owner.isMaster && ! owner.engineParked.load() && ! owner.isSuspended() && ! owner.hostPreparing.load()
           && juce::Time::getMillisecondCounter() - start < (juce::uint32) fadeWaitMs)
    {
        if (threadShouldExit())
            return false;
        wait (fadePollMs);
    }
    return ! threadShouldExit();
}

void InternalPlugin::PlugLoadSave::applyState()
{
    if (! waitForFadeOut() || tree.getNumChildren() == 0)
        return;

    // The engine is the audio thread's until it lets go of it: once the fade is down it does at
    // once; a block still running it (the fade slower than the wait above, or an inner
    // processor's engine, which is not faded) is waited for, and the blocks after it leave the
    // engine alone until this application is done.
    const EngineHandOver::Taken engine (owner.engineHandOver);

    refuseBrokenNumbers (tree);

    // The parameter values were written when the load began (LoadStateNode).
    owner.loadRegularModulators (tree, *this);
    if (threadShouldExit())
        return;
    owner.loadModulatorList (owner.metaModulators, owner.audioMetaModulators, metaListBit, tree,
                             ID::numOfMetaMods, ID::metaMod, AutoMod::metaType);
    owner.loadModulatorList (owner.midiModulators, owner.audioMidiModulators, midiListBit, tree,
                             ID::numOfMidiMods, ID::midiMod, AutoMod::midiType);
    owner.loadLegacyLinks (tree);
    if (threadShouldExit())
        return;

    owner.inputStrip.loadState (tree.getOrCreateChildWithName (ID::inNode, nullptr));
    owner.outputStrip.loadState (tree.getOrCreateChildWithName (ID::outNode, nullptr));
    if (const auto session = tree.getChildWithName (ID::session); session.isValid())
        owner.loadSession (session);
    owner.loadExtraState (tree);
    if (threadShouldExit())
        return;

    owner.sendChangeMessage();

    juce::WeakReference<InternalPlugin> weakOwner (&owner);
    juce::MessageManager::callAsync ([weakOwner]
    {
        auto* processor = weakOwner.get();
        if (processor == nullptr)
            return;
        if (processor->isMaster)
            processor->loadSettingsOnce(); // after this run: the worker cannot restart itself
        processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                          .withLatencyChanged (true)
                                          .withParameterInfoChanged (true)
                                          .withProgramChanged (true));
    });
}

void InternalPlugin::PlugLoadSave::loadSettingsJob()
{
    for (auto* param : owner.params)
        if (param->storage == storedInSettings && ! threadShouldExit())
            param->loadSettingsValues (tree);
    // The message thread announces the change once it adopts them; stopped, it is told the
    // load was not done.
    owner.loadSettings (settings);
}
