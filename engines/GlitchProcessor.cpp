#include "GlitchProcessor.h"

#include "framework/MySharedData.h"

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
} // namespace

ChanceSequence::ChanceSequence()
{
    probabilities.insertMultiple (0, 0.0f, numSteps);
    chanceRandom.setSeed (juce::Time::getCurrentTime().getMilliseconds());
}

//==============================================================================
GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      envelope (new ADSRMod())
{
    glitchBuffer.setSize (2, 512);
    glitchBuffer.clear();
    ring = new GlitchRing (1024);

    processorKind = glitchKind;

    filterProcessor.enableParam.setPlainValue (1.0f);
    filterProcessor.setFilterType (FilterMode::bandPass);
    filterProcessor.loadDefaultPreset = false;

    mixParam.setNormalisedValue (1.0f, false, 0.0);

    buildParameters();
    registerParamsWithHost();
}

GlitchProcessor::~GlitchProcessor()
{
    delete ring.exchange (nullptr);
    delete incomingRing.exchange (nullptr);
    freeRetiredRings();
}

void GlitchProcessor::buildParameters()
{
    params.add (new MidiParam (&enableParam));
    params.add (new MidiParam ("Dry", &dryStrip.volume));
    params.add (new MidiParam ("Wet", &wetStrip.volume));

    auto* length = params.add (new MidiParam ("Length", juce::NormalisableRange<float> (0.015625f, 1.0f)));
    length->setBeatQuantisation (3);
    length->setSkewForCentre (0.2);
    length->setRange (0.015625f, 1.0f);
    length->setPlainValue (0.5f);
    length->setUnits ("meas");
    length->setDefaultValue (0.5f, true);

    auto* repeats = addOwn (*this, "Repeats", 1.0f, 16.0f, {}, 8.0f, 0.5f);
    repeats->getValueObject()->wholeNumbers = true;
    repeats->setPlainValue (8.0f);

    addOwn (*this, "Decay", 0.0f, 3.0f, "dB", 0.2f, 0.5f);

    auto* pan = params.add (new MidiParam ("Pan", &wetStrip.pan));
    pan->setRange (pan->getMaxRange().start, pan->getMaxRange().end);

    addOwn (*this, "Reverse Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);
    addOwn (*this, "Pitch Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);

    auto* shift = params.add (new MidiParam ("Pitch Shift", juce::NormalisableRange<float> (-12.0f, 12.0f)));
    shift->setModeRange (pitchRangeMode, juce::NormalisableRange<float> (-12.0f, 12.0f, 0.0f, 1.0f), 0, false);
    shift->setPitchQuantisation (4095);
    shift->setUnits ("semis");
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
}

void GlitchProcessor::applyConstructionRanges()
{
    auto* repeats = params[repeatsIndex];
    repeats->setFullRange (1.0f, 16.0f);
    repeats->getValueObject()->wholeNumbers = true;

    auto* shift = params[pitchShiftIndex];
    shift->setModeRange (pitchRangeMode, juce::NormalisableRange<float> (-12.0f, 12.0f, 0.0f, 1.0f), 0, false);
    shift->setUnits ("semis");
    shift->setPitchQuantisation (4095);

    auto* length = params[lengthIndex];
    length->setBeatQuantisation (3);
    length->setSkewForCentre (0.2);
    length->setRange (0.015625f, 1.0f);
    length->setUnits ("meas");
    length->setDefaultValue (0.5f, true);
}

//==============================================================================
double GlitchProcessor::getTailLengthSeconds() const
{
    const double rate = sharedData->getSampleRate();
    if (rate <= 0.0)
        return 0.0;
    const auto* current = ring.load();
    const int size = current != nullptr ? current->getLength() : 1;
    const int segment = ((segmentEnd.load() - segmentStart.load()) % size + size) % size;
    return params[repeatsIndex]->getPlainValue() * segment / rate;
}

float GlitchProcessor::getPlayProgress() const
{
    const auto position = sharedData->playHead.getPosition();
    if ((position.hasValue() && position->getBpm().hasValue() && *position->getBpm() <= 0.0)
        || sharedData->getSampleRate() <= 0.0f)
        return 0.0f;
    const float measure = (float) juce::jmax (1, sharedData->getSamplesPerMeasure());
    const float progress = std::fmod (readPosition.load(), measure) / measure;
    return progress < 0.0f ? progress + 1.0f : juce::jlimit (0.0f, std::nextafter (1.0f, 0.0f), progress);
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

    // Build the ring for the current measure now, so playback starts recording at once.
    const int wanted = ringLengthFor (measureLength());
    requestedRingLength = wanted;
    retire (ring.exchange (new GlitchRing (wanted)));
    ringBuilder.post();
    writePosition = 0;

    filterProcessor.loadDefaultPreset = false;
    filterProcessor.prepareToPlay (sampleRate, blockSize);
    envelope->setSampleRate ((double) (int) sampleRate);
}

//==============================================================================
void GlitchProcessor::retire (GlitchRing* old) noexcept
{
    if (old == nullptr)
        return;
    for (auto& slot : retiredRings)
    {
        GlitchRing* empty = nullptr;
        if (slot.compare_exchange_strong (empty, old))
            return;
    }
    // All slots busy (the message thread has not run for several changes): keep it rather than
    // free memory here. It is reclaimed with the processor.
    leakedRings.fetch_add (1);
}

void GlitchProcessor::freeRetiredRings()
{
    for (auto& slot : retiredRings)
        delete slot.exchange (nullptr);
}

void GlitchProcessor::buildRequestedRing()
{
    freeRetiredRings();

    const int wanted = requestedRingLength.load();
    const auto* current = ring.load();
    if (wanted <= 0 || (current != nullptr && current->getLength() == wanted) || incomingLength.load() == wanted)
        return;

    // The audio thread only touches a ring once it has taken it out of the slot, so a ring of
    // the wrong length still waiting there can be replaced and freed here.
    auto* fresh = new GlitchRing (wanted);
    incomingLength = 0;
    delete incomingRing.exchange (nullptr);
    incomingRing.store (fresh);
    incomingLength = wanted;
}

bool GlitchProcessor::takeRingOfLength (int wanted) noexcept
{
    if (auto* current = ring.load(); current != nullptr && current->getLength() == wanted)
        return true;

    if (incomingLength.load() == wanted)
    {
        if (auto* incoming = incomingRing.exchange (nullptr))
        {
            if (incoming->getLength() == wanted)
            {
                retire (ring.exchange (incoming)); // freed on the message thread, after the editor
                writePosition = 0;
                ringBuilder.post();
                return true;
            }
            retire (incoming);
        }
    }

    requestedRingLength = wanted;
    ringBuilder.post();
    return false;
}

//==============================================================================
void GlitchProcessor::saveExtraState (juce::ValueTree state)
{
    filterProcessor.writeStateInto (state);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        state.setProperty ("prob" + juce::String (i), (double) chances.probabilities[i], nullptr);
}

void GlitchProcessor::loadExtraState (juce::ValueTree state)
{
    filterProcessor.loadStateTree (state);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
    {
        const auto stored = (float) (double) state.getProperty ("prob" + juce::String (i), 0.0);
        chances.probabilities.set (i, std::isfinite (stored) ? juce::jlimit (0.0f, 1.0f, stored) : 0.0f);
    }
    applyConstructionRanges();
}
