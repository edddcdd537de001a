/*
 * Drives an ADSR envelope whose course lives in a ModState, not in this object. Note and block
 * methods copy the course out with runOf(), let an AdsrEnvelope move it and put it back with
 * keep(). Parameter changes turn into stage times and a sustain level held in atomics, from which
 * envelope() takes its settings. The block methods process(), applyToBuffer() and applyToSilence()
 * first recompute these from the state's transport and leave its meter in meterSeen, where
 * updateTimes() picks it up.
 */
#include "modulation/ADSRMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "modulation/TransportTerms.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float fallbackRate = 44100.0f;

float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

float lastOutput (const AutoMod::ModState& state) noexcept
{
    return state.output.isEmpty() ? 0.0f : state.output.getLast();
}

/** The storage was reserved for a full block, so adding the first value never allocates. */
void setLastOutput (AutoMod::ModState& state, float level) noexcept
{
    if (state.output.isEmpty())
        state.output.add (level);
    else
        state.output.getReference (state.output.size() - 1) = level;
}

/** The envelope's course as a state holds it; its level is the state's last output value. */
AdsrEnvelope::Run runOf (const AutoMod::ModState& state) noexcept
{
    AdsrEnvelope::Run run;
    run.stage = state.stage;
    run.position = state.position;
    run.releaseLevel = state.releaseLevel;
    run.level = lastOutput (state);
    // An empty output reads as level 0, so this flag tells a state without a value from one that
    // is silent.
    run.hasLevel = ! state.output.isEmpty();
    run.gate = state.gate;
    return run;
}

/** Puts a course back into its state, with its level when it has one and `withLevel` is set. */
void keep (const AdsrEnvelope::Run& run, AutoMod::ModState& state, bool withLevel = true) noexcept
{
    state.stage = run.stage;
    state.position = run.position;
    state.releaseLevel = run.releaseLevel;
    state.gate = run.gate;
    if (withLevel && run.hasLevel)
        setLastOutput (state, run.level);
}

MidiParam* addParam (ObjectWithParamArray& holder, const juce::String& name, float start, float end, const juce::String& units)
{
    auto* param = holder.params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    param->setUnits (units);
    return param;
}

MidiParam* addTime (ObjectWithParamArray& holder, const juce::String& name, float start, float end,
                    float defaultProportion)
{
    auto* param = addParam (holder, name, start, end, "ms");
    param->setSkew (0.3);
    param->setDefaultValue (defaultProportion, true);
    return param;
}

MidiParam* addSlope (ObjectWithParamArray& holder, const juce::String& name, float defaultProportion)
{
    auto* param = addParam (holder, name, -100.0f, 100.0f, "%");
    param->setDefaultValue (defaultProportion, true);
    // The starting value is set apart from the default: each slope starts at the middle, whatever
    // default it was given.
    param->setNormalisedValue (0.5f, false, 0.0);
    return param;
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
    : AutoMod (adsrType)
{
    for (auto& units : timeUnits)
        units = Units::milliseconds;

    attackParam = addTime (*this, "Attack", 0.1f, 6000.0f, 0.05f);
    attackParam->setNormalisedValue (0.3f, false, 0.0);
    decayParam = addTime (*this, "Decay", 0.1f, 5000.0f, 0.1f);
    decayParam->setNormalisedValue (0.3f, false, 0.0);

    sustainParam = addParam (*this, "Sustain", 0.0f, 100.0f, "%");
    sustainParam->setDefaultValue (0.5f, true);
    sustainParam->setPlainValue (50.0f);

    releaseParam = addTime (*this, "Release", 1.0f, 5000.0f, 0.3f);
    releaseParam->setPlainValue (500.0f);

    attackSlopeParam = addSlope (*this, "Attack Slope", 0.3f);
    decaySlopeParam = addSlope (*this, "Decay Slope", 0.7f);
    releaseSlopeParam = addSlope (*this, "Release Slope", 0.7f);

    createOwnState();

    // All seven parameters must exist by now, since both calls below go through their pointers.
    listenToParameters();
    updateTimes();
}

ADSRMod::~ADSRMod()
{
    // Weak references turn null first, so a registration still queued by listenToParameters()
    // finds no envelope.
    masterReference.clear();
    for (auto* param : ownParams())
        param->removeChangeListener (this);
}

// The parameters this envelope listens to. The range and sync parameters are not among them,
// though loadState() and saveState() handle those too.
std::array<MidiParam*, 7> ADSRMod::ownParams() const noexcept
{
    return { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam };
}

void ADSRMod::listenToParameters()
{
    // Takes the envelope as an argument instead of capturing this, so the queued call can go
    // through the weak reference.
    const auto registerWith = [] (ADSRMod& envelope)
    {
        for (auto* param : envelope.ownParams())
            param->addChangeListener (&envelope);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        registerWith (*this);
        return;
    }

    // Listeners are registered on the message thread; the envelope may be gone by then.
    juce::WeakReference<ADSRMod> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, registerWith]
    {
        if (auto* envelope = weakThis.get())
            registerWith (*envelope);
    });
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateTimes();
    sendChangeMessage();
}

//==============================================================================
void ADSRMod::setSampleRate (double rate)
{
    // The negated comparison also catches NaN, which compares false with everything; isfinite()
    // then catches infinity. The former rate stays in use.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    ownSampleRate = (float) rate;
    updateTimes();
}

// A rate set on this envelope wins over the shared one. With neither usable, 44100 keeps the
// settings from getting a zero rate.
float ADSRMod::getSampleRate() const noexcept
{
    const float own = ownSampleRate.load();
    if (own > 0.0f)
        return own;
    const float shared = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    return shared > 0.0f && std::isfinite (shared) ? shared : fallbackRate;
}

// Translates the unit strings into enums here, so that computeTimesAt(), which runs for every
// block, has no strings to compare.
void ADSRMod::readUnits()
{
    const auto timeUnitsOf = [] (const MidiParam& param)
    {
        const auto units = param.getUnits();
        return units == "ms" ? Units::milliseconds : (units == "meas" ? Units::measures : Units::other);
    };
    timeUnits[0] = timeUnitsOf (*attackParam);
    timeUnits[1] = timeUnitsOf (*decayParam);
    timeUnits[2] = timeUnitsOf (*releaseParam);

    const auto units = sustainParam->getUnits();
    sustainUnits = units == "dB" ? Units::decibels : (units == "%" ? Units::percent : Units::other);
}

// The units are read first because computeTimesAt() chooses its conversions by them.
void ADSRMod::updateTimes()
{
    // Not the audio thread: the transport is the audio thread's; its last reading is ours.
    readUnits();
    computeTimesAt (unpackMeter (meterSeen.load (std::memory_order_acquire)));
}

// Sharing one 64-bit word means updateTimes() cannot pair the tempo of one block with the measure
// length of another.
juce::uint64 ADSRMod::packMeter (const TransportTerms& transport) noexcept
{
    // The tempo and the measure's length in quarter notes, as two floats in one word.
    const float values[2] { (float) transport.tempo, (float) transport.quartersPerMeasure };
    juce::uint64 packed = 0;
    static_assert (sizeof (values) == sizeof (packed));
    std::memcpy (&packed, values, sizeof (packed));
    return packed;
}

// A value that is zero, negative or not finite leaves the default of TransportTerms in place. A
// word of 0, for instance, unpacks to two zeros and gives the default transport.
TransportTerms ADSRMod::unpackMeter (juce::uint64 packed) noexcept
{
    float values[2] {};
    std::memcpy (values, &packed, sizeof (packed));
    TransportTerms transport;
    if (values[0] > 0.0f && std::isfinite (values[0]))
        transport.tempo = values[0];
    if (values[1] > 0.0f && std::isfinite (values[1]))
        transport.quartersPerMeasure = values[1];
    return transport;
}

void ADSRMod::setTransport (const TransportTerms& transport) noexcept
{
    // Without a current state the transport is dropped.
    if (auto* state = currentState.get())
        state->transport = transport;
}

// The state may be null: applyToBuffer() and applyToSilence() call this before their own null
// check. The release store pairs with the acquire load in updateTimes().
void ADSRMod::computeTimes (const ModState* state) noexcept
{
    const auto transport = transportOf (state);
    meterSeen.store (packMeter (transport), std::memory_order_release);
    computeTimesAt (transport);
}

void ADSRMod::computeTimesAt (const TransportTerms& transport) noexcept
{
    // Yields the stage's time in milliseconds. With unknown units or a result that is not finite,
    // the previous time stays.
    const auto stageTime = [&] (const MidiParam& param, Units units, const std::atomic<float>& previous)
    {
        // Beat mode is read from the value object's mode, an int, rather than its units string.
        if (param.getValueObject()->mode == beatRangeMode)
            units = Units::measures;

        const double value = param.getPlainValue();
        double ms;
        if (units == Units::milliseconds)
            ms = value;
        else if (units == Units::measures)
            ms = transport.measuresToMs (value);
        else
            return previous.load();

        return std::isfinite (ms) ? juce::jlimit (minStageMs, maxStageMs, (float) ms) : previous.load();
    };

    // Each atomic is both the fallback handed in and the place the result goes.
    attackMs = stageTime (*attackParam, timeUnits[0], attackMs);
    decayMs = stageTime (*decayParam, timeUnits[1], decayMs);
    releaseMs = stageTime (*releaseParam, timeUnits[2], releaseMs);

    const float value = sustainParam->getPlainValue();
    float level = value;
    // In decibels, -6 gives about 0.5, and -100 or less counts as silence. In percent, 50 gives
    // 0.5; with other units the value is used as it stands.
    if (sustainUnits == Units::decibels)
        level = value > -100.0f ? std::pow (10.0f, value * 0.05f) : 0.0f;
    else if (sustainUnits == Units::percent)
        level = value / 100.0f;

    // Levels above full scale are cut, so +6 dB (about 2.0) becomes 1. A value that is not finite
    // keeps the previous level.
    level = juce::jlimit (0.0f, 1.0f, finiteOr (level, sustainLevel.load()));
    if (level != sustainLevel.load())
        sustainLevel = level;
}

AdsrEnvelope::Settings ADSRMod::currentSettings() const noexcept
{
    AdsrEnvelope::Settings settings;
    settings.attackMs = attackMs.load();
    settings.decayMs = decayMs.load();
    settings.releaseMs = releaseMs.load();
    settings.sustain = sustainLevel.load();
    // The slopes go in as normalised values, not as percentages; their starting setting arrives as
    // 0.5.
    settings.attackSlope = attackSlopeParam->getNormalisedValue();
    settings.decaySlope = decaySlopeParam->getNormalisedValue();
    settings.releaseSlope = releaseSlopeParam->getNormalisedValue();
    settings.sampleRate = getSampleRate();
    return settings;
}

// Returns a copy built from the settings of this moment. Callers take it once per block, so a
// parameter moved meanwhile takes effect with the next block, not in the middle of one.
AdsrEnvelope ADSRMod::envelope() const noexcept
{
    AdsrEnvelope shaped (currentSettings());
    shaped.setHoldsLevelsInOneGo (holdsLevelsInOneGo);
    return shaped;
}

//==============================================================================
float ADSRMod::getLevel (const ModState& state) const noexcept
{
    return envelope().levelOf (runOf (state));
}

float ADSRMod::timeForLevel (const ModState& state) const noexcept
{
    return envelope().timeForLevel (runOf (state));
}

//==============================================================================
void ADSRMod::startNote (ModState& state, const AdsrEnvelope& shaped, bool restart) noexcept
{
    if (restart)
        state.sampleCount = 0;
    auto run = runOf (state);
    shaped.noteOn (run, restart);
    keep (run, state);
}

void ADSRMod::noteOn (bool restart, ModState::Ptr state)
{
    // A null state stands for the current one; if there is none either, the note is ignored.
    auto* target = state != nullptr ? state.get() : currentState.get();
    if (target != nullptr)
        startNote (*target, envelope(), restart);
}

// Acts on the current state, so a note started on another state has to be made current before this
// can release it.
void ADSRMod::noteOff (bool withRelease)
{
    auto* state = currentState.get();
    if (state == nullptr)
        return;

    auto run = runOf (*state);
    envelope().noteOff (run, withRelease);
    keep (run, *state);
}

void ADSRMod::trigger (ModState::Ptr state, bool restart)
{
    if (isEnabled() && getType() != emptyType)
    {
        // Made current before the note starts, so that noteOff(), advance() and the buffer methods
        // work on this note.
        if (state != nullptr)
            makeStateCurrent (state.get());
        noteOn (restart, state);
    }
    else if (state != nullptr)
    {
        // A disabled or empty envelope starts nothing, but the given state must not keep the open
        // gate of an earlier note.
        state->gate = false;
        state->position = 0.0f;
    }
}

void ADSRMod::trigger (bool restart)
{
    if (isEnabled() && getType() != emptyType)
        noteOn (restart, nullptr);
}

//==============================================================================
void ADSRMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    // Has to come before envelope(), which reads the times stored here.
    computeTimes (statePtr.get());
    const auto shaped = envelope();

    const float input = finiteOr (state.inputLevel, 0.0f);
    const float threshold = triggerLevel.load();
    lastInputLevel = input;

    // A note starts when the input rises above the threshold while the envelope is closed, idle or
    // releasing, so an input that stays high does not restart it. Falling below the threshold
    // releases a note in attack, decay or sustain. An input equal to the threshold does neither:
    // at a threshold of 0.1, an input of 0.1 leaves a running note running.
    if (input > threshold && (! state.gate || state.stage == idle || state.stage == release))
    {
        startNote (state, shaped, true);
        makeStateCurrent (statePtr.get());
    }
    else if (state.gate && state.stage >= attack && state.stage <= sustain && input < threshold)
    {
        state.stage = release;
        // The release starts from the last value of the previous block, so it must be read before
        // setOutputSize() touches the output. The gate stays open, because the loop below still
        // has to render the release.
        state.releaseLevel = lastOutput (state);
        state.position = 0.0f;
    }

    if (state.gate)
    {
        // Every output value is written here, the last one included: the course goes back
        // without its level.
        state.setOutputSize (state.numSamples);
        auto run = runOf (state);
        for (auto& sample : state.output)
        {
            // The step comes before the level is read, so the first sample is already one sample
            // into the course. If the gate closes on the way, the rest of the block is filled with
            // 0.
            shaped.step (run, shaped.getMsPerSample());
            sample = run.gate ? shaped.levelOf (run) : 0.0f;
        }
        keep (run, state, false);
    }

    // A closed gate means the course is over, whatever stage it stopped in.
    if (! state.gate)
        state.stage = idle;

    pushDisplayValue (statePtr);
}

// Moves the course on by numSamples in one go and returns the level reached, or 0 without a state.
// The stage times are not recomputed here; those last stored apply.
float ADSRMod::advance (int numSamples)
{
    auto* state = currentState.get();
    float level = 0.0f;
    if (state != nullptr)
    {
        auto run = runOf (*state);
        level = envelope().advance (run, numSamples);
        keep (run, *state);
    }
    pushDisplayValue (currentState);
    return level;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    auto* state = currentState.get();
    computeTimes (state);
    const auto shaped = envelope();

    // Both conditions are needed: an idle state whose last value is not yet 0 still goes through
    // apply(), instead of being cut off.
    if (state == nullptr || (lastOutput (*state) == 0.0f && state->stage == idle))
    {
        // clear() does nothing on a buffer already flagged as clear. Dropping the flag first makes
        // sure that zeros are really written.
        buffer.setNotClear();
        buffer.clear();
        return;
    }

    auto run = runOf (*state);
    shaped.apply (run, buffer);
    keep (run, *state);
    // One display value per buffer: per-sample values would fill the display queue within
    // 100 samples and leave it showing the start of the buffer.
    pushDisplayValue (state);
}

// The counterpart of applyToBuffer() for a stretch without audio: the course still moves on by
// numSamples, so the envelope does not stand still meanwhile.
void ADSRMod::applyToSilence (int numSamples)
{
    auto* state = currentState.get();
    computeTimes (state);
    const auto shaped = envelope();

    if (state == nullptr || (lastOutput (*state) == 0.0f && state->stage == idle))
        return;

    auto run = runOf (*state);
    shaped.applyToSilence (run, numSamples);
    keep (run, *state);
    pushDisplayValue (state);
}

float ADSRMod::getCurrentLevel() const noexcept
{
    // The copied pointer holds a reference, which keeps the state alive while its level is read.
    const auto state = currentState;
    return state != nullptr ? juce::jlimit (0.0f, 1.0f, finiteOr (lastOutput (*state), 0.0f)) : 0.0f;
}

//==============================================================================
void ADSRMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { attackParam, decayParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam,
                         rangeParam, syncParam, sustainParam })
        param->loadState (tree);

    // The sustain always comes back in percent, whatever units were stored.
    sustainParam->setUnits ("%");
    sustainParam->setFullRange (0.0f, 100.0f);
    // Done after the range is back at 0 to 100, so the value fits it; one that is not finite
    // becomes 50.
    sustainParam->setPlainValue (juce::jlimit (0.0f, 100.0f, finiteOr (sustainParam->getPlainValue(), 50.0f)));

    // A tree without this property, or with a value that is not finite, leaves the present trigger
    // level.
    const auto loadedTrigger = (float) (double) tree.getProperty (ID::triggerLevel, (double) triggerLevel.load());
    triggerLevel = finiteOr (loadedTrigger, triggerLevel.load());

    // Change messages arrive later, so the times are brought up to date at once; this also reads
    // the sustain's units again after they were set to percent.
    updateTimes();
}

void ADSRMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam,
                         releaseSlopeParam, rangeParam, syncParam })
        param->saveState (tree);

    // The trigger level is a plain number, not a parameter, so it is stored as a property of its
    // own under the name loadState() reads.
    tree.setProperty (ID::triggerLevel, (double) triggerLevel.load(), nullptr);
}
