#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/InterfaceHooks.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetScanner.h"
#include "framework/PresetSearcher.h"
#include "framework/ProductInfo.h"
#include "framework/PropertyIds.h"
#include "framework/SignalledWorker.h"

#include <cmath>

namespace
{
/** Set before the first user-details request of the process, so it is asked once. */
std::atomic<bool> userInfoRequested { false };

juce::String executableName()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
}

/** Host parameters are owned by juce::AudioProcessor; the array lets go of those and deletes
    only the ones the host never saw. */
void releaseParamsOwnedByHost (InternalPlugin& processor)
{
    const auto& hosted = processor.getParameters();
    for (int i = processor.params.size(); --i >= 0;)
    {
        auto* param = processor.params.getUnchecked (i);
        processor.params.remove (i, ! hosted.contains (param));
    }
}
} // namespace

//==============================================================================
juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>>& InternalPlugin::currentProcessor()
{
    static juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>> value;
    return value;
}

ScopedCurrentProcessor::ScopedCurrentProcessor (InternalPlugin* processor)
    : previous (InternalPlugin::currentProcessor().get())
{
    InternalPlugin::currentProcessor() = juce::WeakReference<InternalPlugin> (processor);
}

ScopedCurrentProcessor::~ScopedCurrentProcessor()
{
    InternalPlugin::currentProcessor() = previous;
}

//==============================================================================
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : HostAnswers (buses),
      sharedData (MySharedData::getInstance())
{
    fade.setCurrentAndTargetValue (-100.0f);

    enableParam.setName ("Enabled");
    enableParam.getValueObject()->wholeNumbers = true;
    enableParam.setNormalisedValue (1.0f, false, 0.0);
    enableParam.setDefaultValue (1.0f, true);
    enableParam.triggerMode = MidiParam::toggleTrigger;
    enableParam.getValueObject()->setColour (juce::Colours::gold, false);
    enableParam.storage = storedInSession;

    mixParam.setNormalisedValue (1.0f, false, 0.0);
    mixParam.setDefaultValue (1.0f, true);
    mixParam.setUnits ("%");

    liveParam.getValueObject()->wholeNumbers = true;
    liveParam.setNormalisedValue (0.0f, false, 0.0);
    liveParam.triggerMode = MidiParam::toggleTrigger;
    liveParam.getValueObject()->setColour (juce::Colours::lightblue, false);
    liveParam.onChange = [this]
    {
        // The enable switch's mode follows Live; its own writes are not worth a message here.
        if (juce::MessageManager::existsAndIsCurrentThread())
            setLive (liveParam.getPlainValue() != 0.0f);
    };

    limiter.setEnabled (true);
    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    if (auto* owner = currentProcessor().get().get())
        ownerProcessor = owner;

    if (! MySharedData::isValidatorHost (executableName()))
        sharedData->installLookAndFeel();

    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);
    presetReader = std::make_unique<SignalledWorker> ("Preset Reader", [this] (SignalledWorker& reader)
                                                      { readRequestedPreset (reader); });
    presetDownloads = std::make_unique<PresetDownloads> ([this] (const PresetDownloads::Arrival& arrival)
                                                         { return takeInDownload (arrival); });

    {
        const juce::ScopedLock sl (modulators.mods.getLock());
        modulators.mods.add (new AutoMod (AutoMod::emptyType));
    }
    syncModStates (modulators.states, modulators.mods);
    modulators.reserveFor (audioModulators);
    metaModulators.reserveFor (audioMetaModulators);
    midiModulators.reserveFor (audioMidiModulators);

    API_Adaptor::setUserData (sharedData->getUserData());
    sharedData->addProcessor (this);

    installAnswerRelay();
}

void InternalPlugin::stopWorkers()
{
    if (presetSearcher != nullptr)
        presetSearcher->stop();
    if (presetScanner != nullptr)
        presetScanner->stop();
    if (presetReader != nullptr)
        presetReader->stop();
    if (presetDownloads != nullptr)
        presetDownloads->stop();
    if (loadSaveThread != nullptr)
        loadSaveThread->stopJob();
}

InternalPlugin::~InternalPlugin()
{
    hostRereads.reset(); // waits for an ask in progress on the plug-in's own message thread
    releaseClock();
    sharedData->removeProcessor (this);
    // The web client's callback stays: it only posts, and what it posts finds this processor
    // gone (changing the callback here could race with a client thread calling it).

    stopWorkers();

    masterReference.clear();
    meta.removeListener (this);
    loadedState.removeListener (this);
    cancelPendingUpdate();

    apiAdaptor.stopWorker();

    if (isMaster)
        saveSettings();

    for (auto* param : params)
        param->removeListener (this);
    releaseParamsOwnedByHost (*this);
    presetSearcher.reset();
    loadSaveThread.reset();
    presetScanner.reset();
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool master)
{
    isMaster = master;
    if (master)
        sharedData->addProcessor (this);

    for (auto* param : params)
        param->acceptsAudioRate = true;

    if (master)
    {
        presetSearcher->startWatching();

        // Hosts read the latency before they prepare us: report that of the oversampling that
        // runs below 96 kHz, the usual case (preparing corrects it when it differs).
        const juce::dsp::Oversampling<float> probe (2, (size_t) std::log2 (juce::jmax (2, oversamplingFactor)),
                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        setLatencySamples (juce::roundToInt (probe.getLatencyInSamples()));

        takeTheSwitchTheLastInstanceLeft();

        // The settings come later, on the worker: a value the host writes meanwhile (a bypass
        // set right after creating us) is not undone by the one stored by the last instance.
        settingsWriteStamp = ParameterValueObject::currentWriteStamp();
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* processor = weakThis.get())
                processor->loadSettingsOnce();
        });
    }
}

void InternalPlugin::loadSettingsOnce()
{
    if (! isMaster || settingsTree.getNumProperties() > 0)
        return;
    settingsTree.setProperty (ID::loaded, true, nullptr);
    // The worker gets a copy: the shared tree stays with this thread, which edits it meanwhile.
    loadSaveThread->startJob (loadSettingsMode, loadSaveThread->tree, 0, settingsWriteStamp,
                              sharedData->getSettingsTree (getName()).createCopy());
}

void InternalPlugin::takeTheSwitchTheLastInstanceLeft()
{
    // A host reads the parameters (and may take the state) as soon as it has made the instance,
    // and some keep what they read then for the project whatever they are asked to read again
    // later: the switch is taken now, so the host reads from the start the position the
    // instance plays with. The settings load that follows finds it already in place.
    if (settingsTree.getNumProperties() > 0)
        return; // this instance's settings are taken already
    // The settings hold each parameter's entry as they hold a state: its child of the same name.
    const auto stored = sharedData->getSettingsTree (getName()).getChildWithName (enableParam.getIdentifier());
    if (! stored.getChildWithName (enableParam.getIdentifier()).hasProperty (ID::value))
        return;
    juce::ValueTree carried (ID::settings);
    carried.appendChild (stored.createCopy(), nullptr);
    // Set up, not changed by anyone: nothing is reported to a host.
    const ParameterValueObject::ScopedBackgroundWrites notAnEdit (ParameterValueObject::currentWriteStamp());
    enableParam.loadSettingsValues (carried);
}

void InternalPlugin::rescanPresetFiles()
{
    if (presetSearcher != nullptr)
        presetSearcher->requestScan();
}

void InternalPlugin::startPresetScanner (int mode)
{
    if (! juce::isPositiveAndNotGreaterThan (mode, (int) Preset_Scanner::exportAllPacksMode))
        return;
    // Everything but refreshing the current preset changes presets on disk or on the
    // service: staff only.
    if (mode != Preset_Scanner::refreshCurrentMode && ! sharedData->isStaffUser())
        return;
    if (presetScanner == nullptr)
        presetScanner = std::make_unique<Preset_Scanner> (*this);
    presetScanner->start (mode);
}

void InternalPlugin::registerParamsWithHost()
{
    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* param = params.getUnchecked (i);
        juce::AudioProcessor::addParameter (param);
        param->addListener (this);
        param->attachHostView (hostRereads);
    }

    if (! userInfoRequested.exchange (true))
    {
        const auto email = sharedData->getUserEmail();
        if (email.isNotEmpty() && email != API_Adaptor::getPlaceholderEmail())
            requestUserInfo (false);
    }
}

void InternalPlugin::requestUserInfo (bool merge)
{
    const auto email = sharedData->getUserEmail();
    if (email.isEmpty() || email == API_Adaptor::getPlaceholderEmail())
        return;

    auto user = sharedData->getUserData();
    if (user.hasProperty (ID::userId))
        return;

    const auto answer = apiAdaptor.getUserInfoByEmail (email, merge);
    if (merge && answer.isValid())
    {
        sharedData->mergeUserData (answer);
        // The details are asked for only while "userId" is missing: keep it, so the request
        // goes out once, not at every start.
        if (! user.hasProperty (ID::userId) && answer.hasProperty (ID::id))
            user.setProperty (ID::userId, answer[ID::id], nullptr);
    }
}

void InternalPlugin::startUsageSession()
{
    if (! isMaster || usageSessionStarted)
        return;
    usageSessionStarted = true;
    apiAdaptor.startSession (getName(), juce::String (ProductInfo::processorVersion).getFloatValue());
}

void InternalPlugin::setLive (bool live)
{
    // Leaving Live mode gives the effect back: Live had it off whenever no control was held,
    // and a toggle left off would keep it bypassed with nothing on screen saying why.
    const bool leavingLive = ! live && enableParam.triggerMode == MidiParam::momentaryTrigger;
    if (leavingLive && enableParam.getPlainValue() == 0.0f)
    {
        enableParam.beginGesture();
        enableParam.setPlainValue (1.0f);
        enableParam.endGesture();
    }
    enableParam.getValueObject()->setColour (live ? juce::Colours::lightblue : juce::Colours::gold, false);
    liveParam.setNormalisedValue (live ? 1.0f : 0.0f, false, 0.0);
    enableParam.triggerMode = live ? MidiParam::momentaryTrigger : MidiParam::toggleTrigger;
    enableParam.setFullRange (0.0f, 1.0f);
    enableParam.getValueObject()->wholeNumbers = true;
}

void InternalPlugin::setFavoriteName (int slot, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (slot, numFavourites))
        return;
    while (favourites.size() < numFavourites)
        favourites.add ({});
    favourites.set (slot, name);
}

void InternalPlugin::parameterGestureChanged (int index, bool starting)
{
    // Only the user holding a control counts: not the switch Live mode moves itself, nor the
    // gesture a change outside the user's (a controller, a preset) gets of its own with the host.
    auto* param = params[index];
    if (param == nullptr || param->getValueObject() == enableParam.getValueObject()
        || (starting ? ! param->isInGesture() : ! touchedParams.contains (index)))
        return;

    if (starting)
        touchedParams.addIfNotAlreadyThere (index);
    else
        touchedParams.removeFirstMatchingValue (index);

    if (liveParam.getPlainValue() != 1.0f)
        return;

    // In Live mode the effect is on exactly while the user holds at least one control.
    const bool held = ! touchedParams.isEmpty();
    if ((enableParam.getPlainValue() != 0.0f) != held)
    {
        enableParam.beginGesture();
        enableParam.setPlainValue (held ? 1.0f : 0.0f);
        enableParam.endGesture();
    }
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (! loadedState.isEquivalentTo (referenceState) || isLoading() || isSaving())
        return;

    for (auto* param : params)
        if (param->paramState == tree)
        {
            if (meta.isValid())
                sendChangeMessage();
            return;
        }
}

//==============================================================================
bool InternalPlugin::runsStandalone() const
{
    return wrapperType == wrapperType_Standalone || juce::JUCEApplicationBase::isStandaloneApp();
}

bool InternalPlugin::describesItselfAsInstrument() const
{
    return getTotalNumInputChannels() == 0 || runsStandalone();
}

bool InternalPlugin::isLoading() const
{
    const int mode = loadSaveThread->mode.load();
    return isStateApplicationPending()
        || (loadSaveThread->isThreadRunning() && (mode == loadSettingsMode || mode == applyStateMode));
}

bool InternalPlugin::isSaving() const
{
    const int mode = loadSaveThread->mode.load();
    return loadSaveThread->isThreadRunning() && (mode == idleMode || mode == savePresetMode);
}

juce::Array<AudioSourceInfo> InternalPlugin::getAudioSources()
{
    juce::Array<AudioSourceInfo> sources;
    sources.add ({ "input", "Input", 0, false, nullptr });
    sources.add ({ "sidechain", "Sidechain", 2, false, nullptr });
    return sources;
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    sharedData->startJobs();  // opened by the user: the library and the rest are needed now

    // The views are the interface layer's; without them a generic editor lists the parameters.
    if (const auto& create = interfaceHooks().createEditor)
        if (auto* editor = create (*this))
            return editor;
    return new juce::GenericAudioProcessorEditor (*this);
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input.isDisabled() || output.isDisabled() || input != output)
        return false;
    const int channels = input.size();
    return channels == 1 || channels == 2;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.fileOrIdentifier = getName();
    description.pluginFormatName = "custom";
    description.manufacturerName = ProductInfo::manufacturer;
    description.category = "Native";
    description.version = ProductInfo::processorVersion;
    description.uniqueId = processorKind;
    description.deprecatedUid = processorKind;
    description.lastFileModTime = juce::Time (0);
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
    description.isInstrument = describesItselfAsInstrument();
}
