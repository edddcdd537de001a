#include "GlitchProcessor.h"

#include "engines/dsp/SilenceScan.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"

#include <cmath>

namespace
{

MidiParam* addOwn (InternalPlugin& processor, const juce::String& name, float start, float end,
                   const juce::String& units, float value, float normalisedDefault)
{
    auto* param = processor.params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    param->setUnits (units);
    param->setPlainValue (value);
    param->setDefaultValue (normalisedDefault, true);
    return param;
}

// The ranges of Length, Repeats and Pitch Shift: set when the parameters are built and again
// after every load, so a stored state never leaves them otherwise.
const juce::Range<float> lengthRange { 0.015625f, 1.0f };   // in measures
const juce::Range<float> repeatsRange { 1.0f, 16.0f };
const juce::Range<float> pitchShiftRange { -12.0f, 12.0f };  // in semitones

void applyLengthRange (MidiParam& length)
{
    length.setBeatQuantisation (3);
    length.setSkewForCentre (0.2);
    length.setRange (lengthRange.getStart(), lengthRange.getEnd());
    length.setUnits ("meas");
}

void applyRepeatsRange (MidiParam& repeats)
{
    repeats.setFullRange (repeatsRange.getStart(), repeatsRange.getEnd());
    repeats.getValueObject()->wholeNumbers = true;
}

void applyPitchShiftRange (MidiParam& shift)
{
    shift.setModeRange (pitchRangeMode, juce::NormalisableRange<float> (pitchShiftRange.getStart(), pitchShiftRange.getEnd(), 0.0f, 1.0f), 0, false);
    shift.setPitchQuantisation (4095);
    shift.setUnits ("semis");
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int from, int to) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! isAllZero (buffer.getReadPointer (c) + from, to - from))
            return false;
    return true;
}
} // namespace

//==============================================================================
GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      envelope (new ADSRMod())
{
    glitchBuffer.setSize (2, 512);
    glitchBuffer.clear();
    getChanceSequence().onUserEdit = [this] { updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true)); };

    setProcessorKind (glitchKind);

    filterProcessor.getEnableParam().setPlainValue (1.0f);
    filterProcessor.setFilterType (FilterMode::bandPass);
    filterProcessor.setLoadsDefaultPreset (false);
    filterProcessor.setRunsMixSteps (true); // so "Filter Mix" and "Filter intPlugEnabled" act

    getMixParam().setNormalisedValue (1.0f, false, 0.0);

    buildParameters();

    // Hosts reset a parameter to its default: that is the value a new instance starts with.
    for (auto* param : params)
        hostDefaults.push_back (param->getValue());
    applyHostDefaults();
    registerParamsWithHost();

    // After the 26, so their order (and the indices modulation links store) stays.
    bypassParameter = new HostBypassParameter (getEnableParam());
    juce::AudioProcessor::addParameter (bypassParameter);
    bypassParameter->attachHostView (getHostValueRereads());
}

GlitchProcessor::~GlitchProcessor()
{
    stopWorkers();
}

void GlitchProcessor::buildParameters()
{
    params.add (new MidiParam (&getEnableParam()));
    params.add (new MidiParam ("Dry", &dryStrip.volume));
    params.add (new MidiParam ("Wet", &wetStrip.volume));

    auto* length = params.add (new MidiParam ("Length", juce::NormalisableRange<float> (lengthRange.getStart(), lengthRange.getEnd())));
    applyLengthRange (*length);
    length->setPlainValue (0.5f);
    length->setDefaultValue (0.5f, true);

    auto* repeats = addOwn (*this, "Repeats", repeatsRange.getStart(), repeatsRange.getEnd(), {}, 8.0f, 0.5f);
    applyRepeatsRange (*repeats);
    repeats->setPlainValue (8.0f);

    addOwn (*this, "Decay", 0.0f, 3.0f, "dB", 0.2f, 0.5f);

    auto* pan = params.add (new MidiParam ("Pan", &wetStrip.pan));
    pan->setRange (pan->getMaxRange().start, pan->getMaxRange().end);

    addOwn (*this, "Reverse Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);
    addOwn (*this, "Pitch Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);

    auto* shift = params.add (new MidiParam ("Pitch Shift", juce::NormalisableRange<float> (pitchShiftRange.getStart(), pitchShiftRange.getEnd())));
    applyPitchShiftRange (*shift);
    shift->setPlainValue (0.0f);
    shift->setDefaultValue (0.5f, true);

    addOwn (*this, "Pitch Ramp", 0.0f, 100.0f, "%", 50.0f, 0.0f);

    // The filter section, each wrapper over the inner processor's parameter.
    for (int i = 0; i < SiltvaneProcessor::numParams; ++i)
    {
        auto* inner = filterProcessor.params[i];
        const auto name = "Filter " + inner->getName (0);
        auto* wrapper = params.add (new MidiParam (name, inner));
        wrapper->setName (name);
    }
    // The filter's own switch belongs to the project, in the filter's node of the state: it is
    // not handed from one instance to the next through the user's settings, as the product's is.
    params[filterFirstIndex]->storage = storedByInnerProcessor;

    // The built-in LFO sweeps the filter's cutoff; four of the filter wrappers steer it.
    filterLfo = getModulatorFor (AutoMod::lfoType, filterProcessor.params[SiltvaneProcessor::freqIndex]);
    if (filterLfo != nullptr)
    {
        filterLfo->isBuiltIn = true;
        const char* lfoControls[] = { "Freq", "Amp", "Skew", "Phase" };
        for (int i = 0; i < 4; ++i)
            if (auto* control = filterLfo->findParamByHostName (lfoControls[i]))
                params[filterLfoFreqIndex + i]->shareValueWith (control, true, true);
    }

    struct Envelope { const char* name; MidiParam* param; const char* displayName; float normalisedDefault; };
    const Envelope stages[] = { { "ADSR Attack", envelope->attackParam, "Attack", 0.0f },
                                { "ADSR Decay", envelope->decayParam, "Decay", 0.5f },
                                { "ADSR Sustain", envelope->sustainParam, "Sustain", 1.0f },
                                { "ADSR Release", envelope->releaseParam, "Release", 1.0f } };
    for (const auto& stage : stages)
    {
        auto* wrapper = params.add (new MidiParam (stage.name, stage.param));
        wrapper->setName (stage.displayName);
        wrapper->setDefaultValue (stage.normalisedDefault, true);
    }
    nameParametersAsShown();
}

void GlitchProcessor::nameParametersAsShown()
{
    // Hosts keep the names given above (sessions and automation lanes refer to them); menus
    // and windows inside the program show what the editor's controls say, under the editor's
    // own section captions.
    const std::pair<int, const char*> shown[] = { { enabledIndex, "Enabled" }, { dryIndex, "Thru" },
                                                  { wetIndex, "Glitches" }, { lengthIndex, "Length" },
                                                  { repeatsIndex, "Repeats" }, { decayIndex, "Decay" },
                                                  { panIndex, "Pan" }, { reverseChanceIndex, "Reverse" },
                                                  { pitchChanceIndex, "Chance" }, { pitchShiftIndex, "Amount" },
                                                  { pitchRampIndex, "Ramp" } };
    for (const auto& [index, name] : shown)
        params[index]->setName (name, false);
    // The filter's controls as its own editor names them (the four topology knobs follow the
    // chosen topology).
    for (int i = filterFirstIndex; i < filterLfoFreqIndex; ++i)
        params[i]->setName (filterProcessor.params[i - filterFirstIndex]->getName(), false);

    groups.add ({ lengthIndex, panIndex, "Grain" });
    groups.add ({ reverseChanceIndex, pitchRampIndex, "Pitch Shift" });
    groups.add ({ filterFirstIndex, filterLfoFreqIndex - 1, "Filter" });
    groups.add ({ filterLfoFreqIndex, filterLastIndex, "Filter LFO" });
    groups.add ({ attackIndex, releaseIndex, "ADSR" });
}

void GlitchProcessor::applyHostDefaults()
{
    for (int i = 0; i < params.size() && i < (int) hostDefaults.size(); ++i)
        params[i]->setDefaultValue (hostDefaults[(size_t) i], true);
}

void GlitchProcessor::applyConstructionRanges()
{
    applyRepeatsRange (*params[repeatsIndex]);
    applyPitchShiftRange (*params[pitchShiftIndex]);
    applyLengthRange (*params[lengthIndex]);
    applyHostDefaults();
}

void GlitchProcessor::setSkipsInaudibleWork (bool shouldSkip) noexcept
{
    skipsInaudibleWork = shouldSkip;
    glitches.setSkipsInaudibleWork (shouldSkip);
    envelope->setHoldsLevelsInOneGo (shouldSkip);
    getLimiter().setSkipsQuietBlocks (shouldSkip);
    filterProcessor.getLimiter().setSkipsQuietBlocks (shouldSkip);
    filterProcessor.getEngine().setSkipsSilence (shouldSkip);
    filterProcessor.getEngine().setBatchesSends (shouldSkip);
}

//==============================================================================
double GlitchProcessor::getTailLengthSeconds() const
{
    const double rate = getSharedData().getSampleRate();
    if (rate <= 0.0)
        return 0.0;
    const int size = getRing().getCapacity();
    const int segment = ((segmentEnd.load() - segmentStart.load()) % size + size) % size;
    return params[repeatsIndex]->getPlainValue() * segment / rate;
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    InternalPlugin::setPlayHead (head);
    filterProcessor.setPlayHead (head);
}

void GlitchProcessor::prepare (double sampleRate, int blockSize)
{
    glitchBuffer.setSize (2, juce::jmax (1, blockSize), false, true, false);
    glitchBuffer.clear();

    glitches.prepare (sampleRate, currentTransport());

    filterProcessor.setLoadsDefaultPreset (false);
    filterProcessor.prepareToPlay (sampleRate, blockSize);
    envelope->setSampleRate ((double) (int) sampleRate);
}

//==============================================================================
void GlitchProcessor::saveExtraState (juce::ValueTree state)
{
    filterProcessor.writeStateInto (state);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        state.setProperty (ID::numbered (ID::prob, i), (double) getChanceSequence().probabilities[i], nullptr);
}

void GlitchProcessor::loadExtraParameterValues (juce::ValueTree state, bool)
{
    // The filter's switch is a host parameter ("Filter intPlugEnabled") kept in the filter's own
    // node: hosts read it right after a restore, before the worker applies the filter's state.
    if (const auto filterNode = filterProcessor.findStateNode (state); filterNode.isValid())
        filterProcessor.loadParameterEntry (filterProcessor.getEnableParam(), filterNode);
}

void GlitchProcessor::saveDirectWritesOfInnerProcessors (juce::ValueTree state, juce::uint32 stamp)
{
    auto filterNode = filterProcessor.findStateNode (state);
    if (! filterNode.isValid())
        return;
    for (auto* param : filterProcessor.params)
        if (param->storage == storedInState && param->getValueObject() != nullptr
            && param->getValueObject()->writtenDirectlySince (stamp))
            param->saveState (filterNode);
    filterProcessor.saveBuiltInModulatorWritesSince (filterNode, stamp);
}

void GlitchProcessor::loadExtraState (juce::ValueTree state)
{
    filterProcessor.loadStateTree (state);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
    {
        const auto stored = (float) (double) state.getProperty (ID::numbered (ID::prob, i), 0.0);
        getChanceSequence().probabilities.set (i, std::isfinite (stored) ? juce::jlimit (0.0f, 1.0f, stored) : 0.0f);
    }
    applyConstructionRanges();
}

//==============================================================================
// The per-block work: the engine's glitches (GlitchDsp, fed the parameters and the transport
// once per block) through the filter, the envelope and the strips.

void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    renderGlitches (buffer);

    filterProcessor.processBlock (glitchBuffer, midi);
    dryStrip.process (buffer);
    envelope->setTransport (TransportTerms::of (getBlockTransport()));
    applyEnvelope (n);
    wetStrip.process (glitchBuffer);

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        if (buffer.hasBeenCleared())
            buffer.copyFrom (c, 0, glitchBuffer, c, 0, n);
        else
            buffer.addFrom (c, 0, glitchBuffer, c, 0, n);
    }
}

void GlitchProcessor::processWhileBypassed (juce::AudioBuffer<float>& buffer)
{
    glitches.recordWhileBypassed (buffer, getBlockTransport().getIsPlaying());
}

void GlitchProcessor::processWhileParked (juce::AudioBuffer<float>& buffer)
{
    // The ring is the engine's alone (a load never writes it): written on, its write head stays
    // where the blocks the host sent put it, and what it holds is the input, not the load's timing.
    glitches.recordWhileBypassed (buffer, currentTransport().playing);
}

void GlitchProcessor::resumeAfterBypass()
{
    glitches.resumeAfterBypass();
    envelope->noteOff (false);
    filterProcessor.getEngine().reset();
}

void GlitchProcessor::renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept
{
    glitchBuffer.setSize (2, buffer.getNumSamples(), false, false, true); // within the prepared size: no allocation
    glitches.process (buffer, glitchBuffer, currentSettings(), currentTransport());
}

GlitchSettings GlitchProcessor::currentSettings() const noexcept
{
    GlitchSettings settings;
    settings.length = params[lengthIndex]->getPlainValue();
    settings.repeats = params[repeatsIndex]->getPlainValue();
    settings.decay = params[decayIndex]->getPlainValue();
    settings.reverseChance = params[reverseChanceIndex]->getValue();
    settings.pitchChance = params[pitchChanceIndex]->getValue();
    settings.pitchShift = params[pitchShiftIndex]->getPlainValue();
    settings.pitchRamp = params[pitchRampIndex]->getValue();
    return settings;
}

GlitchTransport GlitchProcessor::currentTransport() const noexcept
{
    GlitchTransport transport;
    transport.sampleRate = getSharedData().getSampleRate();
    transport.hostSampleRate = hostSampleRate;
    transport.inputDelay = getInputDelay();
    const auto& position = getBlockTransport();
    transport.measureLength = getSharedData().measureLengthOf (position);
    transport.playing = position.getIsPlaying();
    transport.bpm = position.getBpm().orFallback (120.0);
    if (const auto ppq = position.getPpqPosition())
        transport.ppqPosition = *ppq;
    transport.ppqOfLastBarStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    if (const auto samples = position.getTimeInSamples())
        transport.timeInSamples = *samples;
    return transport;
}

void GlitchProcessor::applyEnvelope (int n)
{
    const auto applyTo = [this] (int from, int to)
    {
        // Silence stays silent under any level: only the envelope's course matters then.
        if (skipsInaudibleWork && isSilent (glitchBuffer, from, to))
        {
            envelope->applyToSilence (to - from);
            return;
        }
        juce::AudioBuffer<float> part (glitchBuffer.getArrayOfWritePointers(), 2, from, to - from);
        envelope->applyToBuffer (part);
    };

    glitches.forEachEnvelopeStretch (n, applyTo, [this] (GlitchDsp::EnvelopeEvent event)
    {
        if (event.noteOn)
            envelope->noteOn (envelope->getCurrentLevel() <= 0.0f); // a sounding envelope goes on from its level
        else
            envelope->noteOff (true);
    });
}
