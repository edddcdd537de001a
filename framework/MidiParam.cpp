#include "MidiParam.h"

#include "framework/Notifications.h"
#include "framework/ObjectWithParamArray.h"
#include "framework/PropertyIds.h"

#include <cmath>
#include <limits>

namespace
{
juce::String identifierCharacters (const juce::String& name)
{
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::String nameForSharing (const juce::String& name, const MidiParam* other)
{
    if (name.isNotEmpty())
        return name;
    jassert (other != nullptr);
    const auto otherId = other->getIdentifier().toString();
    return otherId.isNotEmpty() ? otherId : juce::String ("invalid");
}

float roundHalfAwayFromZero (float value) { return std::round (value); }

/** Clamps into the range's ends and snaps to its interval, like snapToLegalValue but safe for
    ranges whose start lies above their end (never asserts). */
float snapInto (const juce::NormalisableRange<float>& range, float value)
{
    if (range.end < range.start)
        return juce::jlimit (range.end, range.start, value);
    return range.snapToLegalValue (value);
}

/** A switch keeps a host's position between its steps only for that host to read back; the
    settings hand the next instance whether it was on, not a position no host wrote to it. */
void settleSwitchOnItsStep (MidiParam& param)
{
    auto* object = param.getValueObject();
    if (! param.isBoolean() || ! object->mayBeWrittenHere())
        return;
    const bool on = object->normalisedValue.load (std::memory_order_relaxed) >= 0.5f; // as plainValueAt rounds
    const float step = on != param.isInverted() ? 1.0f : 0.0f;
    if (param.getValue() != step)
        param.setNormalisedValue (step, false, 0.0);
}
} // namespace

//==============================================================================
MidiParam::MidiParam (const juce::String& name, const juce::NormalisableRange<float>& range)
    : juce::RangedAudioParameter (juce::ParameterID (name.isNotEmpty() ? name : juce::String ("invalid"), 1), name),
      valueObject (new ParameterValueObject())
{
    setIdFromName (name);
    valueObject->setModeRange (plainRangeMode, range, 0, false);
    listenTo (valueObject.get());
}

MidiParam::MidiParam (const juce::String& name, MidiParam* other)
    : juce::RangedAudioParameter (juce::ParameterID (nameForSharing (name, other), 1), nameForSharing (name, other)),
      valueObject (other->getValueObject())
{
    setIdFromName (nameForSharing (name, other));
    storage = other->storage;
    shareValueWith (other, true, true);
    listenTo (valueObject.get());
}

MidiParam::MidiParam (MidiParam* other) : MidiParam (juce::String(), other) {}

MidiParam::~MidiParam()
{
    stopTimer();
    stopListeningTo (valueObject.get());
    if (valueObject != nullptr)
        valueObject->removeHostView (&hostReport);
    masterReference.clear();
    valueObject = nullptr;
}

void MidiParam::listenTo (ParameterValueObject* object)
{
    if (object == nullptr)
        return;
    object->gestureValue.addListener (this);
    object->activeValue.addListener (this);
    object->addListener (this);
    if (hostReport.isAttached())
        object->addHostView (&hostReport);
}

void MidiParam::stopListeningTo (ParameterValueObject* object)
{
    if (object == nullptr)
        return;
    object->gestureValue.removeListener (this);
    object->activeValue.removeListener (this);
    object->removeListener (this);
    object->removeHostView (&hostReport);
}

void MidiParam::attachHostView (std::weak_ptr<HostValueRereads> rereads)
{
    if (getParameterIndex() < 0)
        return;
    hostReport.attach (std::move (rereads));
    if (valueObject != nullptr)
        valueObject->addHostView (&hostReport);
}

void MidiParam::setIdFromName (const juce::String& name)
{
    const auto kept = identifierCharacters (name);
    if (kept.isEmpty())
        return;
    identifier = kept;
    if (displayName.isEmpty())
        MidiLearner::setName (name);
}

//==============================================================================
// Learner operations go to the master, which carries the triggers of a shared value.

bool MidiParam::hasMappings() { return master != nullptr ? master->hasMappings() : MidiLearner::hasMappings(); }
bool MidiParam::isLearningKey() { return master != nullptr ? master->isLearningKey() : MidiLearner::isLearningKey(); }
juce::KeyPress MidiParam::getMappedKey() { return master != nullptr ? master->getMappedKey() : MidiLearner::getMappedKey(); }

void MidiParam::setLearningKey (bool shouldLearn)
{
    if (master != nullptr) master->setLearningKey (shouldLearn);
    else MidiLearner::setLearningKey (shouldLearn);
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (master != nullptr) master->setMappedKey (key);
    else MidiLearner::setMappedKey (key);
}

const MidiLearner::MappingList& MidiParam::getMappings()
{
    return master != nullptr ? master->getMappings() : MidiLearner::getMappings();
}

void MidiParam::addMapping (const MidiMapEntry& entry)
{
    if (master != nullptr) master->addMapping (entry);
    else MidiLearner::addMapping (entry);
}

void MidiParam::clearMappings()
{
    if (master == nullptr)
        return MidiLearner::clearMappings();
    master->clearMappings();
    stopLearning(); // "Add Midi Trigger" started the wait on this parameter itself
}

int MidiParam::getMidiValue()
{
    return (int) (getValue() * 127.0f);
}

void MidiParam::setValueFromMidi (float value, double time)
{
    if (triggerMode != continuousTrigger && value > 0.0f)
        value = 1.0f;
    else if (value == 0.0f && triggerMode == momentaryTrigger && anyMappingHeld())
        return; // another mapped switch still holds the parameter

    if (triggerMode == toggleTrigger)
    {
        if (value == 0.0f)
            return;
        value = getPlainValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // Host gestures go to the host's listeners, which lock and may allocate: the value object
    // has its host views follow the gesture on the message thread only. On the audio thread the
    // change reaches the host later, from the message thread, as a gesture of its own.
    if (! isInGesture())
        valueObject->beginGesture();
    setNormalisedValue (value, true, time);
    endGesture();
}

bool MidiParam::handleKeyPress (const juce::KeyPress& key, bool isKeyDown)
{
    if (isLearningKey() && isKeyDown)
    {
        setMappedKey (key);
        showNotification ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (! mapped.isValid())
        return false;

    if (key != mapped)
    {
        // A key mapped without modifiers fires with any; one mapped with modifiers needs them.
        if (mapped.getModifiers().testFlags (juce::ModifierKeys::allKeyboardModifiers))
            return false;
        if (key.getKeyCode() != mapped.getKeyCode())
            return false;
    }

    float value;
    if (triggerMode == toggleTrigger)
    {
        if (! isKeyDown)
            return true;
        value = getPlainValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else
    {
        value = isKeyDown ? 1.0f : 0.0f;
    }

    beginGesture();
    setNormalisedValue (value, true, 0.0);
    endGesture();
    return true;
}

//==============================================================================
void MidiParam::setNormalisedValue (float normalised, bool notify, double)
{
    if (valueObject == nullptr || ! std::isfinite (normalised))
        return;

    auto& object = *valueObject;
    // Before the value is written: a host's restore that begins or ends from here on (or, on
    // the audio thread, since its block began) makes the change no edit (the host reads the
    // value in use again after the restore).
    const auto restoresBefore = object.marksOfAChangeTakenNow();

    // A state applied in the background never undoes what the host or the user wrote since.
    if (! object.mayBeWrittenHere())
        return;
    if (isInGesture() && ParameterValueObject::ScopedBackgroundWrites::current() == 0)
        object.noteDirectWrite();

    if (getValue() == normalised)
    {
        // The first write of an unchanged value still takes effect (it sets up the plain value).
        if (object.valueSet.exchange (true))
            return;
    }

    lastWriteTime.store (juce::Time::getMillisecondCounter());
    lastWrittenValue.store (normalised);

    const float hostPosition = MidiLearner::inverted ? 1.0f - normalised : normalised;
    const auto maxRange = object.getMaxRange();

    // The host keeps its position, snapped to the grid; the value in use is also kept inside
    // the range the user set (below).
    float plain = object.quantise (maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, hostPosition)));
    if (object.wholeNumbers)
        plain = roundHalfAwayFromZero (plain);
    // A switch keeps the position as written and reads it as on from the middle up, as JUCE's
    // own switches do: hosts cache what they wrote and expect a restored state to give it back.
    const float stored = isBoolean() ? juce::jlimit (0.0f, 1.0f, hostPosition) : convertTo0to1 (plain);
    const bool hostMustHear = getValue() != stored;
    if (! notify)
        object.noteOtherWrite(); // before the write: a change of ours landing after it still counts
    object.normalisedValue.store (stored, std::memory_order_relaxed);

    const float value = plainValueAt (stored + object.modulationOffset.load (std::memory_order_relaxed));
    if (value == object.getValue())
        return;

    object.setValue (value, notify);

    if (onChange)
        onChange();

    if (! notify)
        return;

    // The user's or a controller's write: every host view of the value hears of it, this one
    // at once on the message thread, all of them later from any other thread. (A host's write
    // comes without notification and is not reported back.)
    if (object.postOwnChange (&hostReport, restoresBefore) && hostMustHear)
        hostReport.postOrRunNow();

    sendChangeMessageSafely();
}

void MidiParam::setPlainValue (float plain)
{
    setNormalisedValue (convertTo0to1 (plain), true, 0.0);
}

float MidiParam::getNormalisedValue() const
{
    return valueObject != nullptr ? convertTo0to1 (getPlainValue()) : 0.0f;
}

float MidiParam::plainValueAt (float position) const noexcept
{
    const auto& object = *valueObject;
    const int blockMode = object.mode;
    return object.readRanges ([&] (const ParamRangeBlocks& blocks)
    {
        // One reading of the ranges: a load that changes them meanwhile is seen whole or not at all.
        const auto& block = blocks[blockMode];
        const auto& maxRange = block.maxRange;
        float value = maxRange.snapToLegalValue (maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position)));
        value = snapInto (block.currentRange, value);
        value = object.quantise (value);
        value = snapInto (maxRange, value);
        if (object.wholeNumbers)
            value = roundHalfAwayFromZero (value);
        return value;
    });
}

void MidiParam::releaseModulation() noexcept
{
    if (valueObject == nullptr)
        return;
    auto& object = *valueObject;
    object.heldByModulation = false;
    object.modulationOffset.store (0.0f, std::memory_order_relaxed);
    object.modulationSum.store (0.0f, std::memory_order_relaxed);
    object.setValue (plainValueAt (object.normalisedValue.load (std::memory_order_relaxed)), false);
}

float MidiParam::getModulationDisplay() const noexcept
{
    return valueObject != nullptr ? valueObject->publishedOffset.load() : 0.0f;
}

bool MidiParam::isModulated() const noexcept
{
    return valueObject != nullptr
        && (valueObject->modulationOffset.load (std::memory_order_relaxed) != 0.0f
            || valueObject->modulationSum.load (std::memory_order_relaxed) != 0.0f);
}

void MidiParam::setModulationOffset (float offset) noexcept
{
    if (valueObject != nullptr)
        valueObject->modulationOffset.store (offset, std::memory_order_relaxed);
}

float MidiParam::applySkew (float proportion) const
{
    if (std::isnan (proportion))
        return 0.0f;
    proportion = juce::jlimit (0.0f, 1.0f, proportion);
    const float skew = getMaxRange().skew;
    if (skew != 1.0f && proportion != 0.0f)
        proportion = std::pow (proportion, skew);
    return std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, proportion) : 0.0f;
}

//==============================================================================
juce::NormalisableRange<float> MidiParam::getMaxRange() const noexcept { return valueObject->getMaxRange(); }
juce::NormalisableRange<float> MidiParam::getCurrentRange() const noexcept { return valueObject->getCurrentRange(); }

float MidiParam::convertTo0to1 (float plain) const noexcept
{
    const auto range = getMaxRange();
    return range.convertTo0to1 (range.snapToLegalValue (plain));
}

float MidiParam::convertFrom0to1 (float proportion) const noexcept
{
    const auto range = getMaxRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, proportion)));
}

void MidiParam::setRange (float start, float end)
{
    const auto current = getCurrentRange();
    if (current.start == start && current.end == end)
        return;

    const auto maxRange = getMaxRange();
    const bool maxIsUnit = maxRange.start == 0.0f && maxRange.end == 1.0f;
    if (maxIsUnit || start < maxRange.start || end > maxRange.end)
        valueObject->setFullRange (start, end);

    valueObject->setCurrentRange (start, end);

    const float value = getPlainValue();
    const float clamped = value < start ? start : juce::jmin (value, juce::jmax (start, end));
    setNormalisedValue (convertTo0to1 (clamped), true, 0.0);
    sendChangeMessageSafely();
}

void MidiParam::setFullRange (float start, float end) { valueObject->setFullRange (start, end); }

void MidiParam::setModeRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, bool keySelectable)
{
    valueObject->setModeRange (mode, range, baseKey, keySelectable);
}

void MidiParam::setSkew (double skew)
{
    if ((float) skew == getMaxRange().skew)
        return;
    valueObject->setSkew (skew);
    setNormalisedValue (getValue(), true, 0.0);
}

void MidiParam::setSkewForCentre (double centre)
{
    const auto range = getMaxRange();
    const double proportion = (centre - range.start) / (double) (range.end - range.start);
    if (proportion > 0.0 && proportion < 1.0)
    {
        const int blockMode = valueObject->mode;
        valueObject->editRanges ([&] (ParamRangeBlocks& blocks)
        {
            blocks[blockMode].maxRange.symmetricSkew = false;
            blocks[blockMode].maxRange.skew = (float) (std::log (0.5) / std::log (proportion));
        });
    }
    setNormalisedValue (getValue(), true, 0.0);
}

void MidiParam::setUnits (const juce::String& newUnits)
{
    if (newUnits == getUnits())
        return;
    if (newUnits != "meas" || valueObject->getBlock (beatRangeMode).enabled)
        valueObject->setUnits (newUnits);
}

juce::String MidiParam::getUnits() const { return valueObject != nullptr ? valueObject->units : juce::String(); }
void MidiParam::setDefaultValue (float value, bool isProportion) { valueObject->setDefaultValue (value, isProportion); }
void MidiParam::setBeatQuantisation (int index) { valueObject->setBeatQuantisation (index); }
void MidiParam::setPitchQuantisation (int mask) { valueObject->setPitchQuantisation (mask); }
void MidiParam::setBaseKey (int key) { valueObject->setBaseKey (key); }

//==============================================================================
void MidiParam::beginGesture()
{
    if (isInGesture())
        return;
    valueObject->beginGesture(); // every host view of the value begins it with the host
}

void MidiParam::endGesture()
{
    if (! isInGesture())
        return;
    valueObject->endGesture();
}

bool MidiParam::isInGesture() const noexcept
{
    return valueObject != nullptr && valueObject->isGestureActive();
}

bool MidiParam::isActive() const
{
    return valueObject != nullptr && ((bool) valueObject->activeValue.getValue() || isInGesture());
}

void MidiParam::setActive (bool shouldBeActive)
{
    if (valueObject == nullptr || (bool) valueObject->activeValue.getValue() == shouldBeActive)
        return;
    valueObject->activeValue = shouldBeActive;
    sendChangeMessageSafely();
}

void MidiParam::valueObjectChanged (ParameterValueObject* object)
{
    if (object == valueObject.get())
        sendChangeMessageSafely();
}

void MidiParam::valueChanged (juce::Value& value)
{
    if (valueObject == nullptr)
        return;

    if (value.refersToSameSourceAs (valueObject->activeValue))
    {
        sendChangeMessageSafely();
        return;
    }

    if (! value.refersToSameSourceAs (valueObject->gestureValue) || directHostGestures.load() || ! hasHostIndex())
        return;

    // Deferred gestures: begin on the message thread, end 100 ms after the last write.
    juce::WeakReference<MidiParam> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        auto* param = weakThis.get();
        if (param == nullptr || param->valueObject == nullptr)
            return;
        if ((bool) param->valueObject->gestureValue.getValue())
            param->hostReport.beginHostGesture();
        else
            param->startTimer (10);
    });
}

void MidiParam::timerCallback()
{
    if (juce::Time::getMillisecondCounter() - lastWriteTime.load() >= 100)
    {
        hostReport.endHostGesture();
        stopTimer();
    }
}

//==============================================================================
void MidiParam::shareValueWith (MidiParam* other, bool takeName, bool copyRanges)
{
    if (other != nullptr)
    {
        valuePrefix = other->valuePrefix;
        if (takeName)
            MidiLearner::setName (other->getName());
        setValueObject (other->getValueObject(), copyRanges);
        setActive ((bool) valueObject->activeValue.getValue() || valueObject->isGestureActive());
    }
    else
    {
        ParameterValueObject::Ptr fresh (new ParameterValueObject());
        setValueObject (fresh.get(), true);
        setActive (false);
        displayName = {};
    }
    sendChangeMessageSafely();
}

void MidiParam::setValueObject (ParameterValueObject* newObject, bool copyRanges)
{
    if (newObject == valueObject.get())
    {
        updateMaster();
        return;
    }

    ParameterValueObject::Ptr previous = valueObject;
    stopListeningTo (previous.get());

    // A fresh object (nobody listens to it yet) takes over the ranges and value of the one this
    // parameter leaves, so unlinking keeps what the user set; an object shared with other
    // parameters keeps its own.
    if (copyRanges && previous != nullptr && newObject != nullptr && newObject->getReferenceCount() <= 1)
    {
        newObject->copyRangesFrom (*previous);
        newObject->units = previous->units;
        newObject->setValue (previous->getValue(), false);
        newObject->normalisedValue.store (previous->normalisedValue.load());
    }

    valueObject = newObject;
    listenTo (valueObject.get());

    sendChangeMessageSafely();
    updateMaster();
}

bool MidiParam::isInMasterProcessor() const
{
    return MasterParamHolders::holds (this);
}

void MidiParam::updateMaster()
{
    if (isInMasterProcessor())
    {
        if (master != nullptr && master->getValueObject() != valueObject.get())
            master = nullptr;
        return;
    }

    master = nullptr;
    MidiParam* found = nullptr;
    MasterParamHolders::visit ([&] (ObjectWithParamArray& holder)
    {
        for (auto* param : holder.params)
            if (param != this && param->getValueObject() == valueObject.get())
            {
                found = param;
                return true;
            }
        return false;
    });
    master = found;
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;
    const float stored = valueObject->normalisedValue.load (std::memory_order_relaxed);
    return MidiLearner::inverted ? 1.0f - stored : stored;
}

void MidiParam::setValue (float newValue)
{
    // The host's own write: never reported back to it (a host takes a report as the user's
    // edit and would record it over its automation). A stepped parameter keeps the step the
    // write rounds to, which the host reads in the state.
    if (! isInGesture() && newValue != getValue()) // automation must not fight the user
        writeFromHost (newValue, &hostReport);
}

void MidiParam::writeFromHost (float normalised, const HostViewReport* writer)
{
    if (valueObject == nullptr || ! std::isfinite (normalised))
        return;
    valueObject->noteDirectWrite(); // before the value: a state applied meanwhile leaves it
    valueObject->noteHostWriteThrough (writer); // and before it: a report it overtakes is not sent
    const float before = getPlainValue(), positionBefore = getValue();
    setNormalisedValue (normalised, false, 0.0);
    valueObject->noteDirectWrite(); // and after it: what read the value before is outdated
    // A switch may move without changing the value in use: its other views still follow it.
    const bool moved = getPlainValue() != before || getValue() != positionBefore;
    valueObject->noteHostWriteLanded (writer, moved);
    if (moved)
        valueObject->postOtherViewsOnceTheHostPauses (writer);
}

float MidiParam::getDefaultValue() const { return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f; }
juce::String MidiParam::getName (int) const { return hostName; }
juce::String MidiParam::getLabel() const { return getUnits(); }

/** The plain value in use after a host writes a normalised value: the range's value snapped
    to the parameter's beat or pitch grid, kept inside the range the user set and, for whole
    numbers, rounded (what setNormalisedValue makes of it without modulation). */
float MidiParam::plainForHostValue (float normalised) const
{
    const auto& object = *valueObject;
    const auto maxRange = object.getMaxRange();
    float plain = object.quantise (maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
    plain = object.quantise (snapInto (object.getCurrentRange(), plain));
    plain = snapInto (maxRange, plain);
    return object.wholeNumbers ? roundHalfAwayFromZero (plain) : plain;
}

/** How many values a beat or pitch grid leaves across the whole range (the host's travel):
    0 when the parameter has no grid, or one too fine to list as steps. */
int MidiParam::countQuantisedSteps() const
{
    if (valueObject == nullptr || (valueObject->beatIndex == 0 && valueObject->pitchMask <= 1))
        return 0;

    // The grid is monotonic along the travel, so each new value shows as a change between
    // neighbouring probes; the probes are far closer than any step of a musical grid.
    constexpr int probes = 8192, mostSteps = 1024;
    int steps = 0;
    float last = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i <= probes; ++i)
    {
        const float plain = plainForHostValue ((float) i / (float) probes);
        if (plain != last && ++steps > mostSteps)
            return 0;
        last = plain;
    }
    return steps > 1 ? steps : 0;
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;
    if (valueObject != nullptr && valueObject->wholeNumbers)
    {
        const auto range = getMaxRange();
        return (int) (range.end - range.start) + 1;
    }
    if (const int steps = countQuantisedSteps(); steps > 0)
        return steps;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool MidiParam::isDiscrete() const
{
    return isBoolean() || (valueObject != nullptr && valueObject->wholeNumbers) || countQuantisedSteps() > 0;
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr || ! valueObject->wholeNumbers)
        return false;
    const auto range = getMaxRange();
    return range.start == 0.0f && range.end == 1.0f;
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    // The value the plug-in would use for this position, not the unsnapped one in between.
    if (valueObject == nullptr || ! std::isfinite (normalisedValue))
        return juce::String (convertFrom0to1 (normalisedValue));
    return juce::String (plainForHostValue (normalisedValue));
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Hosts hand back the text that getText made (a plain value) and expect a normalised one.
    return convertTo0to1 (text.getFloatValue());
}

bool MidiParam::isOrientationInverted() const { return MidiLearner::inverted; }

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getPlainValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    hostRange = getMaxRange();
    return hostRange;
}

//==============================================================================
void MidiParam::saveState (juce::ValueTree parent) const
{
    if (! parent.isValid() || valueObject == nullptr)
        return;

    auto entry = parent.getOrCreateChildWithName (identifier, nullptr);
    const auto& object = *valueObject;
    const auto blocks = object.getBlocks();
    const auto& plain = blocks.plain;

    entry.setProperty (ID::UnQ_Prop_CurrentRange_min, (double) plain.currentRange.start, nullptr);
    entry.setProperty (ID::UnQ_Prop_CurrentRange_max, (double) plain.currentRange.end, nullptr);
    entry.setProperty (ID::UnQ_Prop_MaxRange_min, (double) plain.maxRange.start, nullptr);
    entry.setProperty (ID::UnQ_Prop_MaxRange_max, (double) plain.maxRange.end, nullptr);

    const auto writeNarrowed = [&entry] (const ParamRangeBlock& block, const juce::Identifier& minKey,
                                         const juce::Identifier& maxKey)
    {
        if (block.currentRange.start != block.maxRange.start)
            entry.setProperty (minKey, (double) block.currentRange.start, nullptr);
        if (block.currentRange.end != block.maxRange.end)
            entry.setProperty (maxKey, (double) block.currentRange.end, nullptr);
    };
    writeNarrowed (blocks.beat, ID::Beat_Prop_CurrentRange_min, ID::Beat_Prop_CurrentRange_max);
    writeNarrowed (blocks.pitch, ID::Pitch_Prop_CurrentRange_min, ID::Pitch_Prop_CurrentRange_max);

    entry.setProperty (ID::units, object.units, nullptr);
    entry.setProperty (ID::QIndex, object.beatIndex.load(), nullptr);
    entry.setProperty (ID::pitch_QIndex, object.pitchMask.load(), nullptr);
    entry.setProperty (ID::value, (double) convertFrom0to1 (getValue()), nullptr);

    entry.getOrCreateChildWithName (ID::Automator, nullptr);
}

void MidiParam::returnToDefault()
{
    const auto range = getMaxRange();
    const float plain = range.start + getDefaultValue() * (range.end - range.start);
    setNormalisedValue (convertTo0to1 (plain), true, 0.0);
}

void MidiParam::loadRangesAndQuantisation (const juce::ValueTree& entry)
{
    auto& object = *valueObject;
    const auto readFloat = [&entry] (const char* key, float fallback)
    {
        const auto value = (float) (double) entry.getProperty (key, (double) fallback);
        if (! std::isfinite (value))
            return fallback;
        // Values this close to 0 are stored as 0, so a bound there is 0 too, or the value at
        // that bound would land a hair outside the range (and no bound is denormal).
        return std::abs (value) <= ParameterValueObject::nearZero ? 0.0f : value;
    };

    // Stored ranges are outside input: keep each within what the block allows and each current
    // range within its maximum, so no value can be placed outside the parameter's range.
    const auto readWithin = [&readFloat] (const char* key, float fallback, juce::Range<float> bounds)
    {
        return bounds.clipValue (readFloat (key, fallback));
    };

    // All the ranges a state holds are published at once: the audio thread, which maps values
    // through them meanwhile, sees them all before the load or all after it.
    const bool wholeNumbers = object.wholeNumbers;
    object.editRanges ([&] (ParamRangeBlocks& blocks)
    {
        auto& plain = blocks.plain;
        auto& maxRange = plain.maxRange;
        maxRange.start = readWithin ("UnQ_Prop_MaxRange_min", maxRange.start, plain.limits);
        maxRange.end = readWithin ("UnQ_Prop_MaxRange_max", maxRange.end, plain.limits);
        if (wholeNumbers) // or a rounded value could land just outside a fractional bound
        {
            maxRange.start = std::ceil (maxRange.start);
            maxRange.end = std::floor (maxRange.end);
        }
        if (! (maxRange.start < maxRange.end))
        {
            maxRange.start = plain.limits.getStart();
            maxRange.end = plain.limits.getEnd();
        }

        const auto readCurrent = [&] (ParamRangeBlock& block, const char* minKey, const char* maxKey)
        {
            const auto bounds = juce::Range<float>::between (block.maxRange.start, block.maxRange.end);
            block.currentRange = block.maxRange;
            block.currentRange.start = readWithin (minKey, block.maxRange.start, bounds);
            block.currentRange.end = readWithin (maxKey, block.maxRange.end, bounds);
        };
        readCurrent (plain, "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max");
        readCurrent (blocks.beat, "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max");
        readCurrent (blocks.pitch, "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max");
    });

    int beatIndex = entry.getProperty (ID::QIndex, 0);
    const int pitchMask = entry.getProperty (ID::pitch_QIndex, 1);

    if (object.units == "%" && hostName.contains ("Mix"))
    {
        valueObject->setFullRange (0.0f, 100.0f);
        setRange (0.0f, 100.0f);
        beatIndex = 0;
    }
    if (hostName.equalsIgnoreCase ("Pan"))
    {
        valueObject->setFullRange (-100.0f, 100.0f);
        setRange (-100.0f, 100.0f);
        beatIndex = 0;
    }

    const auto blocks = object.getBlocks();
    if (blocks.beat.enabled && beatIndex != object.beatIndex)
        object.setBeatQuantisation (beatIndex);
    if (blocks.pitch.enabled && pitchMask != object.pitchMask)
        object.setPitchQuantisation (pitchMask);

    const auto units = entry.getProperty (ID::units, object.units).toString();
    if (units != object.units && (units != "meas" || blocks.beat.enabled))
        object.setUnits (units);

    if (const auto& current = blocks.plain.currentRange; current.start >= current.end)
        object.resetCurrentRange();
}

void MidiParam::loadState (juce::ValueTree parent)
{
    if (! parent.isValid() || metaParameter || juce::Thread::currentThreadShouldExit() || valueObject == nullptr)
        return;

    auto entry = parent.getOrCreateChildWithName (identifier, nullptr);
    paramState = entry.createCopy();

    // The modulation restarts from the loaded value; its buffers belong to the audio thread.
    valueObject->clearModulationBuffer (0);
    valueObject->modulationOffset = 0.0f;
    valueObject->resetModulation();

    if (! entry.hasProperty (ID::value))
    {
        returnToDefault();
        return;
    }

    setActive (true);
    if (juce::Thread::currentThreadShouldExit())
        return;

    if (storage != storedInSettings)
        loadRangesAndQuantisation (entry);

    const auto stored = (float) (double) entry.getProperty (ID::value, (double) getPlainValue());
    // The ranges may have changed under an unchanged host value: write it through in full so the
    // plain value is placed inside the ranges now in force.
    valueObject->valueSet = false;
    setNormalisedValue (convertTo0to1 (std::isfinite (stored) ? stored : getPlainValue()), false, 0.0);
    valueObject->valueSet = true;
    sendChangeMessageSafely();
}

void MidiParam::saveSettings (juce::ValueTree settingsTree) const
{
    if (! settingsTree.isValid())
        return;
    auto entry = settingsTree.getOrCreateChildWithName (identifier, nullptr);
    entry.setProperty (ID::inverted, isInverted(), nullptr);
    if (storage == storedInSession || storage == storedInSettings)
        saveState (entry);
}

void MidiParam::loadSettings (juce::ValueTree settingsTree)
{
    loadSettingsMidiMap (settingsTree);
    loadSettingsValues (settingsTree);
}

void MidiParam::loadSettingsMidiMap (juce::ValueTree settingsTree)
{
    if (settingsTree.isValid())
        loadMidiMap (settingsTree.getOrCreateChildWithName (identifier, nullptr));
}

void MidiParam::loadSettingsValues (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;
    auto entry = settingsTree.getOrCreateChildWithName (identifier, nullptr);
    setInverted (entry.getProperty (ID::inverted, false));
    // A value the host or the user set since the settings load was asked for stays as it is,
    // with the ranges it was set in.
    const bool keptByHost = valueObject != nullptr && ! valueObject->mayBeWrittenHere();
    if ((storage == storedInSession || storage == storedInSettings) && ! keptByHost)
    {
        loadState (entry);
        settleSwitchOnItsStep (*this);
    }
}
