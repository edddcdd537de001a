/*
 * Wraps a filter engine as an internal plugin. The audio path hands the engine the knob values
 * once per block, plus per-sample values where modulation wrote them, and filters the first two
 * channels in place. A change of topology or mode gives four knobs new names and ranges and sends
 * their values back to the engine. Outside the audio path, knob changes are gathered into one
 * asynchronous update that marks the response curve dirty, and the curve is recalculated when it
 * is next asked for. Loading a state goes through the same topology and mode setters, so stored
 * values meet the same checks.
 */
#include "SiltvaneProcessor.h"

#include "engines/FFTProcessor.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "modulation/ModulatorFactory.h"

#include <cmath>

SiltvaneProcessor::SiltvaneProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    // Processors built during construction (the spectrum feed) belong to this one.
    const ScopedCurrentProcessor scope (this);
    setProcessorKind (filterKind);

    getEnableParam().setPlainValue (1.0f);
    params.add (new MidiParam (&getEnableParam()));
    auto* mix = params.add (new MidiParam (&getMixParam()));
    // The flag says how the number is meant: true takes it as normalised, false as a plain value,
    // such as the slope's 24 dB below.
    mix->setDefaultValue (1.0f, true);

    auto* freq = params.add (new MidiParam ("Freq", melFrequencyRange));
    freq->setUnits ("Hz");
    freq->setPlainValue (8000.1f);
    freq->setDefaultValue (0.5f, true);

    auto* res = params.add (new MidiParam ("Res", juce::NormalisableRange<float> (0.01f, 10.0f)));
    res->setSkewForCentre (2.0);
    res->setPlainValue (1.0f);
    res->setDefaultValue (0.707f, false);

    auto* drive = params.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.1f, 10.0f)));
    drive->setFullRange (0.1f, 10.0f);
    drive->setSkewForCentre (2.0);
    drive->setPlainValue (1.0f);
    drive->setDefaultValue (1.0f, false);

    auto* slope = params.add (new MidiParam ("Slope", juce::NormalisableRange<float> (12.0f, 96.0f)));
    slope->setUnits ("dB");
    slope->setPlainValue (24.0f);
    slope->setDefaultValue (24.0f, false);

    auto* mode = params.add (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, (float) (Topology::count - 1))));
    mode->getValueObject()->wholeNumbers = true; // one of the topologies: hosts show it stepped
    mode->setDefaultValue (0.0f, true);

    engine.setCutoff (freq->getPlainValue());
    engine.setResonance (res->getPlainValue());

    // Seven parameters are in the list by now, so the LFO's four take positions 7 to 10.
    // GlitchProcessor relies on that order: its filter wrappers start at 11, its LFO wrappers at
    // 11 + 7 = 18.
    buildBuiltInLfo();

    {
        // The list is changed under its lock, which is released before the change is announced.
        const juce::ScopedLock sl (modulators.mods.getLock());
        modulators.mods.add (createModulatorOfType (AutoMod::emptyType));
    }
    modulatorListChanged (1);

    if (engine.getFilterMode() != FilterMode::lowPass)
        applyFilterMode (FilterMode::lowPass);
    if (engine.getEffectiveTopologyIndex() != Topology::defaultIndex)
    {
        engine.setType (Topology::defaultIndex);
        updateKnobsForTopology (Topology::defaultIndex);
        engine.prepareIncoming (Topology::defaultIndex);
        engine.setCurveDirty (true);
        sendChangeMessage();
    }

    engine.setDrive (1.0f);
    // The four parameters for which process() looks up per-sample values.
    for (int index : { (int) freqIndex, (int) resIndex, (int) driveIndex, (int) slopeIndex })
        params[index]->getValueObject()->enableAudioRate();

    spectrumFeed = std::make_unique<FFTProcessor>();

    registerParamsWithHost();

    // The callback runs later on the message thread, when this processor may already be gone; the
    // weak reference then yields null and nothing is attached.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* processor = weakThis.get())
            for (auto* param : processor->params)
                param->addChangeListener (processor);
    });
}

SiltvaneProcessor::~SiltvaneProcessor()
{
    stopWorkers();
    // The listeners go before the pending update is cancelled: a change arriving in between would
    // trigger a new update, which could then run on a destroyed object.
    for (auto* param : params)
        param->removeChangeListener (this);
    cancelPendingUpdate();
}

void SiltvaneProcessor::buildBuiltInLfo()
{
    builtInLfo = createModulatorOfType (AutoMod::lfoType);
    if (builtInLfo != nullptr)
    {
        builtInLfo->isBuiltIn = true;
        builtInLfo->enabled = true;
        {
            const juce::ScopedLock sl (modulators.mods.getLock());
            // The built-in LFO belongs in slot 0; whatever stood there is replaced, and later
            // entries keep their places.
            if (modulators.mods.isEmpty())
                modulators.mods.add (builtInLfo);
            else
                modulators.mods.set (0, builtInLfo);
        }
        modulatorListChanged (1);
    }

    // A null display name keeps the parameter's own name, and a negative default leaves its
    // default as it is.
    struct Control { const char* ownName; const char* lfoName; const char* displayName; float defaultValue; };
    const Control controls[] = { { "LFO Freq", "Freq", nullptr, -1.0f },
                                 { "LFO Amp", "Amp", "LFO %", -1.0f },
                                 { "LFO Warp", "Skew", "LFO Skew", 0.5f },
                                 { "LFO Phase", "Phase", nullptr, 0.5f } };
    for (const auto& control : controls)
    {
        // Without the LFO, or without a parameter of that name, a plain 0 to 1 parameter fills the
        // place, so the positions of those after it don't shift.
        auto* lfoParam = builtInLfo != nullptr ? builtInLfo->findParamByHostName (control.lfoName) : nullptr;
        auto* param = lfoParam != nullptr ? new MidiParam (control.ownName, lfoParam)
                                          : new MidiParam (control.ownName, juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (param);
        if (control.displayName != nullptr)
            param->setName (control.displayName);
        if (control.defaultValue >= 0.0f)
            param->setDefaultValue (control.defaultValue, true);
    }
}

//==============================================================================
void SiltvaneProcessor::applyFilterMode (int mode)
{
    // The mode is set first because the knob descriptions read next come from the engine in its
    // current mode.
    engine.setFilterMode (mode);
    engine.setCurveDirty (true);
    updateKnobsFromTopology();
    sendChangeMessage();
}

void SiltvaneProcessor::setTopology (Topology::Index topology)
{
    // While a swap is pending, the request is compared with the topology on its way in. Asking for
    // that one again does nothing, but asking for the outgoing one still counts as a change.
    const auto current = engine.isSwapPending() ? engine.getPendingTopologyIndex() : engine.getCurrentTopologyIndex();
    if (topology == current)
        return;

    engine.setType (topology);
    // A mode the new topology does not offer (a morph mode on a plain one, or the reverse)
    // would run it on a row it was never balanced for.
    const int mode = FilterMode::offeredFor (FilterEngine::isMorphingTopology (topology), engine.getFilterMode());
    // Set directly instead of through applyFilterMode(), as the knobs are updated just below, for
    // the incoming topology and with this mode.
    if (mode != engine.getFilterMode())
        engine.setFilterMode (mode);
    updateKnobsForTopology (topology);
    engine.prepareIncoming (topology);
    engine.setCurveDirty (true);
    sendChangeMessage();
}

void SiltvaneProcessor::setFilterType (int mode)
{
    // The mode is replaced by an offered one before the comparison, so a request for one not
    // offered may change nothing.
    mode = FilterMode::offeredFor (FilterEngine::isMorphingTopology (engine.getEffectiveTopologyIndex()), mode);
    if (mode != engine.getFilterMode())
        applyFilterMode (mode);
}

void SiltvaneProcessor::relabelKnob (int knob, const TopologyParamInfo& info)
{
    // An empty name means there is no description for this knob: it keeps its label, range and
    // value.
    if (info.name.isEmpty())
        return;

    // Relies on Freq, Res, Drive and Slope standing next to each other in the list: knob 2 is
    // Drive.
    auto* param = params[freqIndex + knob];
    const auto previousName = param->getName();
    param->setName (info.name, false);
    param->setUnits (info.unit);
    param->setFullRange (info.minValue, info.maxValue);
    param->setRange (info.minValue, info.maxValue);
    // A negative centre stands for a linear range.
    if (info.skewCentre >= 0.0f)
        param->setSkewForCentre (info.skewCentre);
    else
        param->setSkew (1.0);
    param->setDefaultValue (info.defaultValue, false);

    // The value is reset only when the knob's name changes, and not during a load or save, which
    // would otherwise lose the values being restored or stored. The conversion needs the new range
    // set above: in a linear range of 12 to 96, a default of 24 becomes 12 / 84, about 0.143.
    if (previousName != info.name && ! isLoading() && ! isSaving())
        param->setValue (param->convertTo0to1 (info.defaultValue));
}

void SiltvaneProcessor::followKnobs()
{
    engine.setCutoff (params[freqIndex]->getPlainValue());
    engine.setResonance (params[resIndex]->getPlainValue());
    engine.setDrive (params[driveIndex]->getPlainValue());
    engine.setOrder (params[slopeIndex]->getPlainValue());
}

void SiltvaneProcessor::updateKnobsFromTopology()
{
    for (int knob = 0; knob < 4; ++knob)
    {
        TopologyParamInfo info;
        // Asks the engine about its own current state, while updateKnobsForTopology() looks up a
        // given topology, which may still be waiting to be swapped in.
        engine.getParameterInfo (info, knob);
        relabelKnob (knob, info);
    }
    followKnobs();
    engine.snapSmoothers();
}

void SiltvaneProcessor::updateKnobsForTopology (Topology::Index topology)
{
    for (int knob = 0; knob < 4; ++knob)
        relabelKnob (knob, FilterEngine::getParameterInfoFor (knob, topology, engine.getFilterMode()));
    followKnobs();
    // Comes after followKnobs(), so that the smoothers snap to the new values and not to those of
    // the former topology.
    engine.snapSmoothers();
}

//==============================================================================
void SiltvaneProcessor::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    engine.prepare ({ newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
    if (spectrumFeed != nullptr)
        spectrumFeed->prepareToPlay (newSampleRate, blockSize);
    // The limiter's times are given in samples: 1 ms attack and 100 ms release, so 48 and 4800 at
    // 48 kHz.
    getLimiter().setAttack ((float) (newSampleRate / 1000.0));
    getLimiter().setRelease ((float) (newSampleRate * 100.0 / 1000.0));
}

void SiltvaneProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const float freq = params[freqIndex]->getPlainValue();
    const float res = params[resIndex]->getPlainValue();
    const float drive = params[driveIndex]->getPlainValue();
    const float slope = params[slopeIndex]->getPlainValue();

    // The curve is marked only on a change, so steady knobs don't cause it to be recalculated
    // after each block.
    if (freq != lastFreq || res != lastRes)
    {
        lastFreq = freq;
        lastRes = res;
        engine.setCurveDirty (true);
    }
    if (slope != lastSlope)
    {
        engine.setOrder (slope);
        lastSlope = slope;
        engine.setCurveDirty (true);
    }

    engine.setCutoff (freq);
    engine.setResonance (res);
    engine.setDrive (drive);

    const int n = buffer.getNumSamples();
    // Gives null where no per-sample values were written for the parameter; the block values set
    // above are passed on in any case.
    const auto perSample = [this] (int index) -> const float*
    {
        auto* object = params[index]->getValueObject();
        return object->audioRateWritten && object->audioRateValues != nullptr ? object->audioRateValues.get() : nullptr;
    };
    engine.setModulationBuffers (perSample (freqIndex), perSample (resIndex), perSample (driveIndex), perSample (slopeIndex), n);

    // The block refers to the buffer's memory, so the filter works in place. Channels past the
    // second, such as a sidechain's, stay out of it.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) juce::jmin (2, buffer.getNumChannels()), (size_t) n);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));

    if (isMaster)
        getLimiter().process (buffer);

    // Comes last, so the spectrum is fed the filtered signal, limited too when this is the master.
    if (spectrumFeed != nullptr)
        spectrumFeed->processBlock (buffer, midi);
}

void SiltvaneProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    InternalPlugin::setPlayHead (head);
    if (spectrumFeed != nullptr)
        spectrumFeed->setPlayHead (head);
}

bool SiltvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    // The main input and output must match, both mono or both stereo.
    if (input != output || ! (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo()))
        return false;

    // The sidechain bus may be missing or disabled. If present it may be mono or stereo whatever
    // the main width, so a stereo sidechain beside a mono input is accepted.
    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono()
            && sidechain != juce::AudioChannelSet::stereo() && sidechain != input)
            return false;
    }
    return true;
}

//==============================================================================
void SiltvaneProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    // Several changes before the message thread gets round to it end in a single update.
    triggerAsyncUpdate();
}

void SiltvaneProcessor::parameterValueChanged (int, float)
{
    // Host automation can arrive on the audio thread: only ask for an update on the message
    // thread, through a lock-free flag. Also while no audio runs: the graph follows the knobs.
    knobUpdate.post();
}

void SiltvaneProcessor::handleAsyncUpdate()
{
    const float freq = params[freqIndex]->getPlainValue();
    const float res = params[resIndex]->getPlainValue();
    const float drive = params[driveIndex]->getPlainValue();
    const float slope = params[slopeIndex]->getPlainValue();
    engine.setCutoff (freq);
    engine.setResonance (res);
    engine.setDrive (drive);
    engine.setOrder (slope);
    engine.setDisplayParameters (freq, res, drive, slope);
    // Marked dirty before the message goes out, so a listener that asks for the curve gets a new
    // one.
    engine.setCurveDirty (true);
    sendChangeMessage();
}

void SiltvaneProcessor::refreshResponseCurve (int numPoints)
{
    // At most 500 points; a request for fewer than 4 leaves the former curve untouched.
    const int n = juce::jmin (numPoints, 500);
    if (n < 4)
        return;

    // Compared before the resize, since a new size calls for new values even when the curve isn't
    // dirty.
    const bool sizeChanged = (int) responseCurve.size() != n;
    responseCurve.resize ((size_t) n, 0.0);
    // During a pending swap the dirty flag is left as it is, so a later call can still do the
    // work.
    if ((! engine.isCurveDirty() && ! sizeChanged) || engine.isSwapPending())
        return;

    for (int i = 0; i < n; ++i)
    {
        // The fraction runs from 1 / n to 1: with 500 points, from 0.002 to 1.0.
        const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / (float) n);
        // The floor of 0.0631 is about -24 dB, which bounds how deep the curve can go.
        const float magnitude = juce::jmax (engine.getMagnitudeForFrequency (hz, (float) sampleRate), 0.0631f);
        const double decibels = magnitude > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) magnitude)) : -100.0;
        // Stored with the sign turned: a gain of 2, about +6 dB, becomes -6.
        responseCurve[(size_t) i] = -decibels;
    }
    // While the engine is still smoothing, the flag stays set, so later calls follow the curve
    // until it settles.
    if (! engine.isSmoothing())
        engine.setCurveDirty (false);
}

//==============================================================================
void SiltvaneProcessor::saveExtraState (juce::ValueTree state)
{
    state.setProperty (ID::topology, (int) engine.getEffectiveTopologyIndex(), nullptr);
    state.setProperty (ID::filterType, engine.getFilterMode(), nullptr);
}

void SiltvaneProcessor::loadExtraState (juce::ValueTree state)
{
    // The topology must come before the filter type, because setFilterType() checks the mode
    // against the topology in effect.
    const int stored = state.getProperty (ID::topology, (int) Topology::defaultIndex);
    // A number no topology has (and 0, the fallback's) is read as the default.
    setTopology (stored == 0 || ! juce::isPositiveAndBelow (stored, (int) Topology::count)
                     ? Topology::defaultIndex
                     : static_cast<Topology::Index> (stored));

    // A mode the engine does not know, or the topology does not offer, becomes an offered one.
    setFilterType (state.getProperty (ID::filterType, (int) FilterMode::lowPass));

    // Read after the topology, whose relabelling may change the slope knob's range. A state
    // without this property leaves the slope alone, and so does an infinite or NaN value.
    if (state.hasProperty (ID::order))
        if (const float order = (float) state[ID::order]; std::isfinite (order))
            params[slopeIndex]->setPlainValue (order);

    // Done once the restored settings are in place, so that filtering doesn't go on from what the
    // engine held before the load.
    engine.reset();
    sendChangeMessage();
}
