// Modulator hosting: the processor's modulator lists, the editor-side operations on them, and
// what the frame does with the modulators on every block.

#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "modulation/AudioMod.h"
#include "modulation/ModulatorFactory.h"
#include "modulation/TransportTerms.h"

#include <set>

namespace
{
constexpr int minimumAudioSlots = 64;

/** Never filled: stands in for "no fallback states" on the audio thread. At namespace scope, so
    it is built when the library loads (a function-local static registers its destructor, which
    allocates, on the first block). */
AutoMod::StateArray noFallback;

/** Appends every slot of `source`, null ones too (JUCE's addArray follows every pointer). */
template <typename Array>
void addSlots (Array& dest, const Array& source)
{
    for (int i = 0; i < source.size(); ++i)
        dest.add (source.getUnchecked (i).get());
}

/** The modulator of the ModList at index, as a counted reference fetched under the list lock. */
AutoMod::Ptr modulatorAt (AutoMod::ModArray& mods, int index)
{
    return mods[index];
}

} // namespace

//==============================================================================
void ModList::retire (AutoMod* mod, AutoMod::ModState* state)
{
    retired.retire ({ mod, state }, changeCount.load() + 1);
}

void ModList::releaseRetired (juce::uint32 copiedCount)
{
    retired.release (copiedCount);
}

size_t ModList::retiredCount() const
{
    return retired.size();
}

void ModList::retireStatesPastTheEnd()
{
    const juce::ScopedLock modsLock (mods.getLock());
    const juce::ScopedLock statesLock (states.getLock());
    while (states.size() > mods.size())
    {
        retire (nullptr, states.getLast().get());
        states.removeLast();
    }
}

void ModList::reserveFor (ModList& audioCopy) const
{
    const int needed = juce::jmax (minimumAudioSlots, mods.size() * 2);
    if (audioCopy.reservedSlots.load() >= needed)
        return;

    // Allocate the larger storage before taking the locks the audio thread copies under, fill and
    // swap it in under them (no allocation there), and free the old storage after letting go.
    AutoMod::ModArray grownMods;
    AutoMod::StateArray grownStates;
    grownMods.ensureStorageAllocated (needed);
    grownStates.ensureStorageAllocated (needed);

    const juce::ScopedLock modsLock (audioCopy.mods.getLock());
    const juce::ScopedLock statesLock (audioCopy.states.getLock());
    if (audioCopy.reservedSlots.load() >= needed)
        return; // another thread grew it meanwhile, perhaps further
    addSlots (grownMods, audioCopy.mods);
    addSlots (grownStates, audioCopy.states);
    audioCopy.mods.swapWith (grownMods);
    audioCopy.states.swapWith (grownStates);
    audioCopy.reservedSlots.store (needed);
}

bool ModList::copyInto (ModList& audioCopy) const noexcept
{
    // Never wait for the message thread: while it holds the copy, keep the last list this block.
    const ModList::TryLocked copyLocked (audioCopy);
    if (! copyLocked.isLocked())
        return false;

    const int count = mods.size();
    if (states.size() < count || count > audioCopy.reservedSlots.load())
        return false; // the message thread makes room first

    for (int i = 0; i < juce::jmax (count, audioCopy.mods.size()); ++i)
        audioCopy.mods.set (i, i < count ? mods.getUnchecked (i) : nullptr);
    for (int i = 0; i < juce::jmax (count, audioCopy.states.size()); ++i)
        audioCopy.states.set (i, i < count ? states.getUnchecked (i) : nullptr);
    return true;
}

void ModList::updateIdleAudioCopy (ModList& audioCopy) const
{
    // A block holds the copy's locks while it runs and only ever tries them: when they are free,
    // no block runs, and copying here lets what the list dropped go even if none ever does (a
    // host browsing presets while stopped). What the copy lets go stays retired until after.
    const juce::ScopedLock modsLock (mods.getLock());
    const juce::ScopedLock statesLock (states.getLock());
    const ModList::TryLocked copyLocked (audioCopy);
    if (! copyLocked.isLocked())
        return; // a block runs: it copies the list itself

    const auto seen = changeCount.load();
    if (copyInto (audioCopy))
        audioCopy.copiedChangeCount.store (seen);
}

//==============================================================================
void InternalPlugin::updateModulationPresent()
{
    const juce::ScopedLock sl (modulators.mods.getLock());
    modulationPresent = modulators.mods.size() > 1
        || (modulators.mods.size() == 1 && modulators.mods.getUnchecked (0)->getType() != AutoMod::emptyType)
        || ! metaModulators.mods.isEmpty() || ! midiModulators.mods.isEmpty();
}

void InternalPlugin::modulatorListChanged (int listBit)
{
    if (listBit & regularListBit) afterListChange (modulators, audioModulators, regularListBit);
    if (listBit & metaListBit) afterListChange (metaModulators, audioMetaModulators, metaListBit);
    if (listBit & midiListBit) afterListChange (midiModulators, audioMidiModulators, midiListBit);
}

void InternalPlugin::afterListChange (ModList& list, ModList& audioCopy, int bit)
{
    list.retireStatesPastTheEnd();
    syncModStates (list.states, list.mods);
    list.reserveFor (audioCopy);
    ++list.changeCount;
    list.updateIdleAudioCopy (audioCopy);
    list.releaseRetired (audioCopy.copiedChangeCount.load());
    updateModulationPresent();
    modsChanged.fetch_or (bit);
    modulatorsChanged.sendChangeMessage();
}

AutoMod::Ptr InternalPlugin::createModulatorFor (int type)
{
    auto modulator = type == AutoMod::metaType ? createMetaModulator() : createModulatorOfType (type);
    if (auto* follower = dynamic_cast<AudioMod*> (modulator.get()))
        follower->setSources (getAudioSources());
    return modulator;
}

AutoMod::Ptr InternalPlugin::addModulator (int type)
{
    if (type == AutoMod::metaType)
        return nullptr; // macro knobs have their own list (addMetaMod)
    auto modulator = createModulatorFor (type);
    if (modulator == nullptr)
        return nullptr;

    {
        const juce::ScopedLock modsLock (modulators.mods.getLock());
        const juce::ScopedLock statesLock (modulators.states.getLock());
        modulators.mods.add (modulator);
        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        modulator->addModState (state);
        modulators.states.insert (modulators.mods.indexOf (modulator), state);
    }
    afterListChange (modulators, audioModulators, regularListBit);
    return modulator;
}

AutoMod::Ptr InternalPlugin::addMetaMod()
{
    auto modulator = createMetaModulator();
    {
        const juce::ScopedLock modsLock (metaModulators.mods.getLock());
        metaModulators.mods.add (modulator);
    }
    afterListChange (metaModulators, audioMetaModulators, metaListBit);
    return modulator;
}

void InternalPlugin::removeModulator (int index)
{
    {
        const juce::ScopedLock modsLock (modulators.mods.getLock());
        const juce::ScopedLock statesLock (modulators.states.getLock());

        if (modulators.mods.size() == 1)
        {
            auto* only = modulators.mods.getUnchecked (0).get();
            clearModulatorTargets (only);
            only->setType (AutoMod::emptyType);
            only->clearLinks();
        }
        else if (auto modulator = modulatorAt (modulators.mods, index))
        {
            clearModulatorTargets (modulator.get());
            modulator->stopCountingLinks();
            AutoMod::ModState::Ptr state;
            if (index < modulators.states.size())
            {
                state = modulators.states[index];
                modulator->removeModState (state);
                modulators.states.remove (index);
            }
            modulators.mods.remove (index);
            modulators.retire (modulator.get(), state.get());
        }
    }
    afterListChange (modulators, audioModulators, regularListBit);
}

void InternalPlugin::setModulatorType (int index, int type)
{
    auto old = modulatorAt (modulators.mods, index);
    if (old != nullptr && (old->isBuiltIn || old->getType() == type))
        return;

    {
        const juce::ScopedLock modsLock (modulators.mods.getLock());
        const juce::ScopedLock statesLock (modulators.states.getLock());

        clearModulatorTargets (old.get());
        if (old != nullptr)
            old->stopCountingLinks(); // the old links are not carried over

        auto fresh = type == AutoMod::metaType ? nullptr : createModulatorFor (type);
        if (fresh == nullptr)
            fresh = createModulatorOfType (AutoMod::emptyType);

        AutoMod::ModState::Ptr state;
        if (index >= 0 && index < modulators.states.size())
        {
            state = modulators.states[index];
            if (old != nullptr)
                old->removeModState (state);
            fresh->addModState (state);
        }

        if (index >= 0 && index < modulators.mods.size())
            modulators.mods.set (index, fresh);
        else
            modulators.mods.add (fresh);

        if (old != nullptr)
            modulators.retire (old.get(), nullptr);
    }
    afterListChange (modulators, audioModulators, regularListBit);
}

void InternalPlugin::setModulatorCount (int count)
{
    count = juce::jmax (0, count);
    {
        const juce::ScopedLock modsLock (modulators.mods.getLock());
        while (modulators.mods.size() > count)
        {
            auto last = modulators.mods.getLast();
            clearModulatorTargets (last.get());
            if (last != nullptr)
                last->stopCountingLinks();
            modulators.mods.removeLast();
            modulators.retire (last.get(), nullptr);
        }
        while (modulators.mods.size() < count)
            modulators.mods.add (new AutoMod (AutoMod::emptyType));

        const juce::ScopedLock statesLock (modulators.states.getLock());
        while (modulators.states.size() > modulators.mods.size())
        {
            modulators.retire (nullptr, modulators.states.getLast().get());
            modulators.states.removeLast();
        }
    }
    afterListChange (modulators, audioModulators, regularListBit);
}

int InternalPlugin::indexOfModulator (AutoMod::Ptr modulator)
{
    return modulators.mods.indexOf (modulator);
}

const ModList& InternalPlugin::listOf (ListKind list) const noexcept
{
    switch (list)
    {
        case ListKind::meta: return metaModulators;
        case ListKind::midi: return midiModulators;
        case ListKind::regular: break;
    }
    return modulators;
}

AutoMod::ModArray InternalPlugin::getModulators (ListKind list) const
{
    const auto& mods = listOf (list).mods;
    AutoMod::ModArray copy;
    const juce::ScopedLock sl (mods.getLock());
    copy.addArray (mods);
    return copy;
}

bool InternalPlugin::tryGetModulators (AutoMod::ModArray& out, ListKind list) const
{
    const auto& mods = listOf (list).mods;
    const juce::ScopedTryLock sl (mods.getLock());
    if (! sl.isLocked())
        return false;
    out.clear();
    out.addArray (mods);
    return true;
}

int InternalPlugin::getNumModulators (ListKind list) const
{
    const auto& mods = listOf (list).mods;
    const juce::ScopedLock sl (mods.getLock());
    return mods.size();
}

AutoMod::Ptr InternalPlugin::getModulator (int index, ListKind list) const
{
    const auto& mods = listOf (list).mods;
    const juce::ScopedLock sl (mods.getLock());
    return mods[index];
}

ObjectWithParamArray& InternalPlugin::getLinkableParameters() noexcept
{
    if (auto* owner = ownerProcessor.get())
        return *owner;
    return *this;
}

void InternalPlugin::clearModulatorTargets (AutoMod* modulator)
{
    if (modulator == nullptr || modulator->getType() == AutoMod::emptyType)
        return;

    const bool audio = modulator->getType() == AutoMod::audioType;
    modulator->forEachLiveTarget ([audio] (MidiParam& param, const ModLink&)
    {
        // The audio thread gives the value its own back at its next block (it alone writes the
        // sums and offsets); the editors stop showing the modulation now.
        auto* object = param.getValueObject();
        object->publishedOffset.exchange (0.0f);
        if (audio)
            object->resetModulation();
    });
}

AutoMod::Ptr InternalPlugin::getModulatorFor (int type, MidiParam* target)
{
    if (target != nullptr && target->getMaster() != nullptr)
        target = target->getMaster();
    auto* targetObject = target != nullptr ? target->getValueObject() : nullptr;

    const auto linkTo = [&] (AutoMod::Ptr modulator)
    {
        if (target != nullptr && modulator != nullptr)
        {
            modulator->addLink (target, 1.0f, AutoMod::LinkOrigin::processor);
            modulator->primaryTarget = target;
        }
        return modulator;
    };

    if (target != nullptr)
        for (int i = 0; i < modulators.mods.size(); ++i)
            if (auto slot = modulators.mods[i]; slot != nullptr && slot->getType() == type && slot->primaryTarget == target)
                return slot;

    for (int i = 0; i < modulators.mods.size(); ++i)
    {
        auto slot = modulators.mods[i];
        if (slot == nullptr)
            continue;

        if (slot->getType() == AutoMod::emptyType)
        {
            setModulatorType (i, type);
            auto fresh = modulators.mods[i];
            if (fresh == nullptr || fresh->getType() != type)
                return nullptr;
            return linkTo (fresh);
        }
        if (slot->getType() != type)
            continue;
        if (slot->primaryTarget != nullptr && slot->primaryTarget != target)
            continue;
        if (target == nullptr)
            return slot;

        const auto& links = slot->getLinks();
        const bool hasLiveDepth = std::any_of (links.begin(), links.end(), [] (const ModLink& l) { return l.scalar != 0.0f; });
        if (! hasLiveDepth)
        {
            if (slot->isBuiltIn)
                continue;
            slot->primaryTarget = target;
            slot->setLinkDepthFor (targetObject, target, 1.0f, AutoMod::LinkOrigin::processor);
            return slot;
        }

        const bool linksTarget = std::any_of (links.begin(), links.end(), [&] (const ModLink& l)
        {
            auto* linked = l.target.get();
            return l.scalar != 0.0f && linked != nullptr && linked->getValueObject() == targetObject;
        });
        if (linksTarget)
        {
            slot->primaryTarget = target;
            return slot;
        }
    }

    return linkTo (addModulator (type));
}

//==============================================================================
bool InternalPlugin::refreshAudioCopy (ModList& list, ModList& audioCopy, int bit) noexcept
{
    if ((modsChanged.load() & bit) == 0)
        return true;

    const ModList::TryLocked listLocked (list);
    if (! listLocked.isLocked())
        return false;

    // Read the count before copying: a change announced meanwhile keeps its bit for next time.
    const auto seen = list.changeCount.load();
    if (! list.copyInto (audioCopy))
        return false;

    audioCopy.copiedChangeCount.store (seen);
    modsChanged.fetch_and (~bit);
    return true;
}

float InternalPlugin::computeInputLevel (const juce::AudioBuffer<float>& work) const noexcept
{
    if (describesItselfAsInstrument())
        return heldNotes.load() > 0 ? 1.0f : 0.0f;
    if (work.getNumChannels() == 0 || work.hasBeenCleared() || work.getNumSamples() == 0)
        return 0.0f;

    double sum = 0.0;
    const auto* samples = work.getReadPointer (0);
    for (int i = 0; i < work.getNumSamples(); ++i)
        sum += (double) samples[i] * samples[i];
    return (float) std::sqrt (sum / work.getNumSamples());
}

void InternalPlugin::evaluateModulators (juce::AudioBuffer<float>& work, juce::MidiBuffer&) noexcept
{
    if (! hasModulation())
    {
        modulatorsParkedSince = -1;
        return;
    }

    // Bitwise: each list is brought up to date whatever the others did.
    const bool copiesCurrent = refreshAudioCopy (modulators, audioModulators, regularListBit)
                               & refreshAudioCopy (metaModulators, audioMetaModulators, metaListBit)
                               & refreshAudioCopy (midiModulators, audioMidiModulators, midiListBit);

    const int m = work.getNumSamples();
    // Every state runs on this instance's own transport for the block (TransportTerms::of
    // copies it), never on the shared play head another instance's thread may be moving.
    const auto transport = TransportTerms::of (blockTransport.position);
    // Blocks that skipped the modulators (a load, a busy list) are run over first, so a
    // free-running phase is where it would be had every block evaluated it. A state that has
    // never run starts where a load first held the modulators back, if one did.
    const auto catchUp = [this, m] (AutoMod& modulator, AutoMod::ModState& state)
    {
        const auto from = state.clock >= 0 ? state.clock : modulatorsParkedSince;
        if (from >= 0 && from < modulatorClock)
            modulator.advanceSkipped (state, modulatorClock - from);
        state.clock = modulatorClock + m;
    };

    for (int i = 0; i < audioMetaModulators.mods.size(); ++i)
        if (auto* state = audioMetaModulators.states[i].get())
            if (auto* modulator = audioMetaModulators.mods.getUnchecked (i).get())
            {
                state->numSamples = m;
                state->transport = transport;
                catchUp (*modulator, *state);
                modulator->process (state);
            }

    // The level is a sum over the block, worked out only for a block with a modulator that reads it.
    float inputLevel = 0.0f;
    bool levelKnown = false;
    for (int i = 0; i < audioModulators.mods.size(); ++i)
        if (auto* state = audioModulators.states[i].get())
        {
            auto* modulator = audioModulators.mods.getUnchecked (i).get();
            if (modulator == nullptr)
                continue;
            state->numSamples = m;
            state->transport = transport;
            catchUp (*modulator, *state);
            if (modulator->readsInputLevel())
            {
                if (! levelKnown)
                    inputLevel = computeInputLevel (work);
                levelKnown = true;
                state->inputLevel = inputLevel;
            }
            modulator->process (state);
        }

    applyModulators (audioModulators.mods, audioModulators.states, noFallback, m, true, true);
    applyModulators (audioMetaModulators.mods, audioMetaModulators.states, noFallback, m, true, true);
    if (! audioMidiModulators.mods.isEmpty())
        applyModulators (audioMidiModulators.mods, audioMidiModulators.states, noFallback, m, true, true);

    // Every state the load made has run now, unless a list could not be copied this block.
    if (copiesCurrent)
        modulatorsParkedSince = -1;
}

namespace
{
template <typename Visit>
void forEachAudioRateTarget (AutoMod& modulator, Visit&& visit)
{
    modulator.forEachLiveTarget ([&] (MidiParam& param, const ModLink&)
    {
        if (auto* object = param.getValueObject(); object != nullptr && object->audioRateEnabled)
            visit (*object);
    });
}

/** The audio followers of an audio copy, in slot order, with their slot index. */
template <typename Visit>
void forEachFollower (ModList& audioList, Visit&& visit)
{
    for (int i = 0; i < audioList.mods.size(); ++i)
        if (auto* modulator = audioList.mods.getUnchecked (i).get(); modulator != nullptr && modulator->getType() == AutoMod::audioType)
            if (auto* follower = dynamic_cast<AudioMod*> (modulator))
                visit (*follower, i);
}
} // namespace

void InternalPlugin::runAudioModulators (juce::AudioBuffer<float>& work) noexcept
{
    // The followers run in the master, on the audio copy of the slots that evaluateModulators
    // has just refreshed; the block holds the copies (see processSlice), so no look-up waits.
    if (! isMaster || ! hasModulation())
        return;

    bool any = false;
    forEachFollower (audioModulators, [&] (AudioMod& follower, int)
    {
        any = true;
        forEachAudioRateTarget (follower, [&] (ParameterValueObject& object) { object.audioRateColour = follower.colour; });
    });
    if (! any)
        return;

    const int m = work.getNumSamples();
    forEachFollower (audioModulators, [&] (AudioMod& follower, int)
    {
        follower.displayValid = false;
        const bool external = follower.followsExternalSource();
        forEachAudioRateTarget (follower, [&] (ParameterValueObject& object)
        {
            object.audioRateWritten = false;
            if (! external)
                object.prepareAudioRateBuffer (m);
        });
    });

    const double sampleRate = sharedData->getSampleRate();
    const double tempo = TransportTerms::of (blockTransport.position).tempo;
    forEachFollower (audioModulators, [&] (AudioMod& follower, int index)
    {
        if (! follower.isEnabled())
            return;
        if (auto* state = audioModulators.states[index].get())
            state->numSamples = m;
        if (! follower.followsExternalSource())
            follower.processAudio (work, sampleRate, tempo);
    });

    forEachFollower (audioModulators, [&] (AudioMod& follower, int)
    {
        if (! follower.followsExternalSource())
            forEachAudioRateTarget (follower, [&] (ParameterValueObject& object) { object.renderAudioRateValues (m); });
    });
}

void InternalPlugin::resetIdleAudioModulators (int numSamples) noexcept
{
    if (! isMaster || ! hasModulation())
        return;

    // A follower that did not run this block (disabled, or its block was skipped) shows nothing
    // and leaves its targets unmodulated.
    forEachFollower (audioModulators, [&] (AudioMod& follower, int)
    {
        if (follower.displayValid.load())
            return;
        follower.peakInput = 0.0f;
        follower.displayMin = 0.0f;
        follower.displayMax = 0.0f;
        forEachAudioRateTarget (follower, [&] (ParameterValueObject& object)
        {
            object.audioRateMax.exchange (0.0f);
            object.audioRateMin.exchange (0.0f);
            if (object.audioRateHistoryIndex > 0)
                object.audioRateHistoryIndex = 0;
            object.prepareAudioRateBuffer (numSamples);
        });
    });
}

void InternalPlugin::applyModulationSums (ModList& audioList, bool restoreIdleTargets) noexcept
{
    // Value objects already handled in this call; a short fixed list, as a block touches few.
    ParameterValueObject* handled[256];
    int handledCount = 0;
    const auto alreadyHandled = [&] (ParameterValueObject* object)
    {
        for (int i = 0; i < handledCount; ++i)
            if (handled[i] == object)
                return true;
        if (handledCount < (int) std::size (handled))
            handled[handledCount++] = object;
        return false;
    };

    for (int i = 0; i < audioList.mods.size(); ++i)
    {
        auto* modulator = audioList.mods[i].get();
        if (modulator == nullptr || ! modulator->isEnabled() || modulator->getType() == AutoMod::emptyType
            || modulator->getType() == AutoMod::audioType)
            continue;

        modulator->forEachLiveTarget ([&] (MidiParam& param, const ModLink&)
        {
            auto* object = param.getValueObject();
            if (object == nullptr || alreadyHandled (object))
                return;

            // Linked at any depth, even 0, the value is held by modulation this block.
            object->heldByModulation = true;
            object->modulatedInBlock = modulationBlock;
            modulationHoldsTargets = true;

            float sum = object->modulationSum.exchange (0.0f, std::memory_order_relaxed);
            if (! std::isfinite (sum))
                sum = 0.0f; // a runaway modulator leaves the value alone rather than poison it
            if (param.acceptsAudioRate)
                object->modulationOffset.store (sum, std::memory_order_relaxed);
            // The first list's call sees every list's sum: there a sum of 0 (an LFO at no
            // amplitude, a link at depth 0) gives the parameter back its own value.
            if (sum == 0.0f && ! restoreIdleTargets)
                return;
            // From the stored value (not the host's view of an inverted one), kept in range;
            // with nothing to add, exactly the value a write of it gives.
            const float stored = object->normalisedValue.load (std::memory_order_relaxed);
            const float value = sum == 0.0f ? param.plainValueAt (stored)
                                            : param.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, stored + sum));
            if (value != object->getValue())
                object->setValue (value, false);
        });
    }
}

void InternalPlugin::releaseUnmodulatedTargets() noexcept
{
    if (! modulationHoldsTargets)
        return;

    // Values outside the processor's parameters belong to modulators (a macro moving an LFO's
    // rate); those of a modulator that is gone no longer matter to anyone.
    bool stillHeld = false;
    const auto release = [&] (MidiParam& param)
    {
        auto* object = param.getValueObject();
        if (object == nullptr || ! object->heldByModulation)
            return;
        if (object->modulatedInBlock == modulationBlock)
            stillHeld = true;
        else
            param.releaseModulation();
    };

    for (auto* param : params)
        release (*param);
    for (auto* list : { &audioModulators, &audioMetaModulators, &audioMidiModulators })
        for (int i = 0; i < list->mods.size(); ++i)
            if (auto* modulator = list->mods.getUnchecked (i).get())
                for (auto* param : modulator->params)
                    release (*param);

    modulationHoldsTargets = stillHeld;
}
