/*
 * Keeps what the modulator kinds have in common: links to parameters, states, the values for the
 * display, and the pass that adds outputs to the targets. syncModStates pairs each modulator slot
 * with the state at the same index, and applyModulators reads that state's output and adds it,
 * scaled by the link's depth, to the target's modulation sum. Link edits go through links.update
 * and bring the targets' linkCount in line before they finish. The lock guards the list of states:
 * the display path only tries it, while adding and removing states waits for it.
 */
#include "AutoMod.h"

#include "framework/MySharedData.h"
#include "framework/InterfaceHooks.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
/** Counts the modulators built in this process; each new one takes the next hue. */
std::atomic<int> modulatorsConstructed { 0 };

// Each number turns the hue by a tenth of the circle, so modulator 11 has the hue of modulator 1
// again.
juce::Colour colourForModulatorNumber (int number)
{
    const auto accent = interfaceHooks().colourOr (InterfaceHooks::LookColour::accent, juce::Colour (0xff3a7bd5));
    return accent.withSaturation (0.9f)
                 .withAlpha (1.0f)
                 .withBrightness (0.9f)
                 .withRotatedHue ((float) ((double) number * 0.1));
}

juce::Path polylines (std::initializer_list<std::initializer_list<juce::Point<float>>> lines)
{
    juce::Path path;
    for (const auto& line : lines)
    {
        bool first = true;
        for (auto point : line)
        {
            if (first) path.startNewSubPath (point);
            else path.lineTo (point);
            first = false;
        }
    }
    return path;
}

MidiParam* makeSwitch (ObjectWithParamArray& holder, const juce::String& name, float value)
{
    auto* param = holder.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    param->getValueObject()->wholeNumbers = true;
    param->setNormalisedValue (value, false, 0.0);
    return param;
}
} // namespace

//==============================================================================
AutoMod::ModState::ModState()
{
    output.ensureStorageAllocated (maxBlockSize);
    inputSamples.ensureStorageAllocated (maxBlockSize);
}

void AutoMod::advanceSkipped (ModState& state, juce::int64 numSamples) noexcept
{
    // The free-running loops (curve, sequencer) count samples; the other kinds ignore the count.
    state.sampleCount += juce::jmax ((juce::int64) 0, numSamples);
}

void AutoMod::ModState::setOutputSize (int n) noexcept
{
    n = juce::jlimit (0, maxBlockSize, n);
    // The storage was reserved for the largest block, so resizing within it never allocates.
    if (output.size() > n)
        output.removeLast (output.size() - n);
    // New samples start at 0 and existing ones keep their old values. A request beyond
    // maxBlockSize is cut to it, so output can end up shorter than asked.
    while (output.size() < n)
        output.add (0.0f);
}

//==============================================================================
AutoMod::AutoMod (int typeCode)
    : sharedData (MySharedData::getInstance()), type (typeCode)
{
    colour = colourForModulatorNumber (++modulatorsConstructed);
    displayQueue.setSize (100);
    history.insertMultiple (0, 0.0f, 70);

    syncParam = makeSwitch (*this, "Sync", 0.0f);
    syncParam->getValueObject()->setColour (juce::Colour (0xffffd700), false);

    rangeParam = makeSwitch (*this, "Range", 1.0f);
    rangeParam->setDefaultValue (1.0f, true);
    rangeParam->getValueObject()->setColour (juce::Colour (0xffffffff), true);
    rangeParam->getValueObject()->setIcon (polylines ({ { { 0, 0 }, { 0, 20 }, { 16, 20 } },
                                                        { { 6, 8 }, { 14, 8 } },
                                                        { { 10, 4 }, { 10, 12 } } }));
    rangeParam->getValueObject()->setAltIcon (polylines ({ { { 0, 0 }, { 0, 20 } },
                                                           { { 0, 10 }, { 16, 10 } },
                                                           { { 7, 3 }, { 13, 3 } },
                                                           { { 10, 0 }, { 10, 6 } },
                                                           { { 6, 16 }, { 14, 16 } } }));

    loopModeParam = makeSwitch (*this, "Loop Mode", 1.0f);
    loopModeParam->setDefaultValue (1.0f, true);
}

AutoMod::~AutoMod()
{
    masterReference.clear();
    currentState = nullptr;
    // Takes this modulator's links off the targets' link counts, which would otherwise stay raised
    // after it is gone.
    clearLinks();
    primaryTarget = nullptr;
    const juce::ScopedLock sl (lock);
    states.clear();
}

void AutoMod::createOwnState()
{
    // ownState holds its own reference, so the state survives when currentState moves on to
    // another. It is not entered in states, and pushDisplayValue shows nothing while that list is
    // empty.
    ownState = new ModState();
    currentState = ownState;
}

void AutoMod::makeStateCurrent (ModState* state) noexcept
{
    // When the lock is busy the old state stays current, so a caller can't count on the switch
    // having happened.
    const juce::ScopedTryLock sl (lock);
    if (sl.isLocked() && currentState != state)
        currentState = state;
}

TransportTerms AutoMod::transportOf (const ModState* state) const noexcept
{
    // A state's own transport comes first; a null state or one without a transport falls back to
    // the shared play head.
    if (state != nullptr && state->transport.has_value())
        return *state->transport;
    return TransportTerms::published (sharedData->playHead);
}

void AutoMod::trigger (ModState::Ptr state, bool restart)
{
    if (state != nullptr && state != currentState)
        currentState = state;
    trigger (restart);
}

void AutoMod::loadState (juce::ValueTree)
{
    clearLinks();
}

void AutoMod::addModState (ModState::Ptr state)
{
    const juce::ScopedLock sl (lock);
    states.addIfNotAlreadyThere (state);
}

void AutoMod::removeModState (ModState::Ptr state)
{
    const juce::ScopedLock sl (lock);
    states.removeObject (state);
    states.minimiseStorageOverheads();
}

void AutoMod::setType (int typeCode)
{
    // The new code is stored before the recount because linkCounts reads it. Setting the same code
    // again changes nothing and sends no message.
    if (type.exchange (typeCode) == typeCode)
        return;
    // An empty slot's links do not count; a kind that fills the slot brings them back.
    links.update ([this] (LinkList& list) { updateLinkCounts (list); });
    sendChangeMessage();
}

juce::String AutoMod::getTypeName (int typeCode)
{
    switch (typeCode)
    {
        case lfoType: return "LFO";
        case envelopeFollowerType: return "ENV";
        case adsrType: return "ADSR";
        case sequencerType: return "SEQ";
        case metaType: return "META";
        case curveType: return "CURVE";
        case midiType: return "MIDI";
        case audioType: return "AUDIO";
        default: return "MOD";
    }
}

juce::Component* AutoMod::createUI()
{
    if (const auto& create = interfaceHooks().createModulatorEditor)
        return create (*this);
    return nullptr;
}

juce::Path AutoMod::getTypeIcon() const
{
    if (const auto& icon = interfaceHooks().modulatorIcon)
        return icon (getType());
    return {};
}

void AutoMod::pushDisplayValue (ModState::Ptr state) noexcept
{
    if (state == nullptr)
        return;

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || states.isEmpty())
        return; // a busy lock costs one display value, never a wait

    // The state stays referenced by the list, so swapping currentState never frees it here.
    if (currentState != state)
        currentState = state;
    const float last = state->output.isEmpty() ? 0.0f : state->output.getLast();
    displayQueue.write (&last, 1);

    // These are separate relaxed stores, so a reader may see fields of two neighbouring blocks
    // together.
    shown.output.store (last, std::memory_order_relaxed);
    shown.phase.store (state->phase, std::memory_order_relaxed);
    shown.target.store (state->lastTarget, std::memory_order_relaxed);
    shown.inputLevel.store (state->inputLevel, std::memory_order_relaxed);
    shown.position.store (state->position, std::memory_order_relaxed);
    shown.stage.store (state->stage, std::memory_order_relaxed);
}

juce::String AutoMod::getDisplayName() const
{
    return name.isNotEmpty() ? name : getTypeName (getType());
}

juce::Array<float> AutoMod::getDisplayHistory()
{
    if (history.size() != displayHistorySize)
    {
        history.clearQuick();
        history.insertMultiple (0, 0.0f, displayHistorySize);
        historyIndex = 0;
    }

    if (const int waiting = displayQueue.getNumReady(); waiting > 2)
    {
        // The buffer first takes the surplus that is thrown away: with 90 waiting and a size of
        // 70, the oldest 20. Counting at least 1 per pass ends the loop even when a read returns
        // nothing.
        float values[displayHistorySize];
        // Only the newest values fit: older ones are dropped from the queue first.
        for (int surplus = waiting - displayHistorySize; surplus > 0;)
            surplus -= juce::jmax (1, displayQueue.read (values, juce::jmin (surplus, displayHistorySize)));
        const int moved = displayQueue.read (values, displayHistorySize);
        for (int i = 0; i < moved; ++i)
            history.set ((historyIndex + i) % displayHistorySize, values[i]);
        // The index marks both the oldest value and the next slot to overwrite. With a size of 70,
        // an index of 60 and 20 values moved, it wraps to 10, and the copy below runs from slot 10
        // to 69 and then 0 to 9.
        historyIndex = (historyIndex + moved) % displayHistorySize;
    }

    juce::Array<float> ordered;
    ordered.ensureStorageAllocated (displayHistorySize);
    for (int i = 0; i < displayHistorySize; ++i)
        ordered.add (history.getUnchecked ((historyIndex + i) % displayHistorySize));
    return ordered;
}

//==============================================================================
namespace
{
ParameterValueObject* countedObjectOf (const ModLink& link)
{
    auto* param = link.target.get();
    return param != nullptr ? param->getValueObject() : nullptr;
}
} // namespace

// The one rule for what raises a target's linkCount. A link set to depth 0 stays in the list but
// stops counting, as do all links once the slot is empty or counting is stopped.
bool AutoMod::linkCounts (const ModLink& link) const
{
    return countingLinks && ! isBuiltIn && getType() != emptyType && ! link.processorsOwn
        && link.scalar != 0.0f && countedObjectOf (link) != nullptr;
}

// The counted flag makes a second call harmless. It is cleared even when the target is gone, since
// there is then no count left to lower.
void AutoMod::uncount (ModLink& link)
{
    if (! link.counted)
        return;
    link.counted = false;
    if (auto* object = countedObjectOf (link))
    {
        // Never below 0, even for a count that someone set by hand.
        auto& count = object->linkCount;
        // A failed exchange reloads now, so the loop retries until it has taken one off or finds
        // 0.
        for (int now = count.load(); now > 0 && ! count.compare_exchange_weak (now, now - 1);)
        {
        }
    }
}

// Acts only where a link's counted flag differs from what linkCounts says now, so running it again
// on an unchanged list does nothing.
void AutoMod::updateLinkCounts (LinkList& list) const
{
    for (auto& link : list)
    {
        const bool counts = linkCounts (link);
        if (counts == link.counted)
            continue;
        if (counts)
        {
            ++countedObjectOf (link)->linkCount;
            link.counted = true;
        }
        else
        {
            uncount (link);
        }
    }
}

void AutoMod::addLink (MidiParam* target, float depth, LinkOrigin origin)
{
    links.update ([&] (LinkList& list)
    {
        list.add ({ target, depth, origin == LinkOrigin::processor });
        updateLinkCounts (list);
    });
}

void AutoMod::addLinks (const LinkList& more)
{
    links.update ([&] (LinkList& list)
    {
        for (auto link : more)
        {
            link.counted = false; // what the given links counted elsewhere is not ours
            list.add (link);
        }
        updateLinkCounts (list);
    });
}

// Links are matched by value object, not by parameter, and only the first match changes; param is
// used just for a new link. A link already marked processorsOwn keeps that mark when another
// origin changes its depth.
void AutoMod::setLinkDepthFor (ParameterValueObject* target, MidiParam* param, float depth, LinkOrigin origin)
{
    links.update ([&] (LinkList& list)
    {
        bool found = false;
        for (auto& link : list)
            if (countedObjectOf (link) == target)
            {
                link.scalar = depth;
                if (origin == LinkOrigin::processor)
                    link.processorsOwn = true;
                found = true;
                break;
            }
        if (! found)
            list.add ({ param, depth, origin == LinkOrigin::processor });
        updateLinkCounts (list);
    });
}

void AutoMod::removeLinkAt (int index)
{
    links.update ([&] (LinkList& list)
    {
        if (juce::isPositiveAndBelow (index, list.size()))
        {
            // Must come before the removal: the counted flag goes with the link, and the target
            // would keep the count.
            uncount (list.getReference (index));
            list.remove (index);
        }
    });
}

void AutoMod::clearLinks()
{
    links.update ([&] (LinkList& list)
    {
        for (auto& link : list)
            uncount (link);
        list.clear();
    });
}

void AutoMod::stopCountingLinks()
{
    links.update ([&] (LinkList& list)
    {
        // Set inside the update so that the recount straight after takes the counts off. The links
        // stay in the list, and nothing here turns counting on again.
        countingLinks = false;
        updateLinkCounts (list);
    });
}

//==============================================================================
void syncModStates (AutoMod::StateArray& states, AutoMod::ModArray& mods)
{
    // Both lists are locked for the whole pass, modulators first; code that takes both locks has
    // to use the same order, or the two could deadlock.
    const juce::ScopedLock modsLock (mods.getLock());
    const juce::ScopedLock statesLock (states.getLock());

    // With three modulators and one state, states 1 and 2 are added and registered with modulators
    // 1 and 2. An empty slot still gets a state, which keeps the indices paired.
    while (states.size() < mods.size())
    {
        auto* state = states.add (new AutoMod::ModState());
        if (auto* mod = mods[states.size() - 1].get())
            mod->addModState (state);
    }
    while (states.size() > mods.size())
        states.removeLast();
}

// Adds one block's outputs to the targets; audio followers are left out because they write their
// targets' audio-rate buffers themselves. Sums and offsets are only added to here, so they have to
// be cleared before a new pass. A non-null onlyTarget limits the pass to that value object.
void applyModulators (AutoMod::ModArray& mods, AutoMod::StateArray& states, AutoMod::StateArray& fallback,
                      int numSamples, bool resizeOutputs, bool writePerSample,
                      ParameterValueObject* onlyTarget) noexcept
{
    for (int i = 0; i < mods.size(); ++i)
    {
        // The references taken here are also held by the lists, so none is released on this thread.
        auto* mod = mods[i].get();
        if (mod == nullptr || ! mod->isEnabled() || mod->getType() == AutoMod::emptyType || mod->getType() == AutoMod::audioType)
            continue;

        // An index past the end of states gives null too, so a shorter list falls through to
        // fallback.
        AutoMod::ModState* state = states[i].get();
        if (state == nullptr)
            state = fallback[i].get();
        if (state == nullptr)
            continue;

        if (resizeOutputs && state->output.size() < numSamples)
            state->setOutputSize (numSamples);

        const auto& output = state->output;
        const float last = output.isEmpty() ? 0.0f : output.getLast();
        const int perSampleCount = juce::jmin (numSamples, ParamModulation::maxBlockSize);

        mod->forEachLiveTarget ([&] (MidiParam& target, const ModLink& link)
        {
            auto* object = target.getValueObject();
            if (link.scalar == 0.0f || object == nullptr || (onlyTarget != nullptr && object != onlyTarget))
                return;

            // perSampleCount keeps the write within the fixed-size offsets, and the size check
            // keeps the read within the output.
            if (writePerSample && target.acceptsAudioRate && output.size() >= numSamples)
                juce::FloatVectorOperations::addWithMultiply (object->perSampleOffsets, output.begin(), link.scalar, perSampleCount);

            const float value = last * link.scalar;
            // An output of 0.5 over a link of -0.4 gives -0.2 and pulls the colour 0.08 of the way
            // to the modulator's.
            target.displayColour = target.displayColour.load().interpolatedWith (mod->colour, std::abs (value) * 0.4f);
            // The audio thread is the only writer of the sum; other threads only read it.
            object->modulationSum.store (object->modulationSum.load (std::memory_order_relaxed) + value,
                                         std::memory_order_relaxed);
        });
    }
}
