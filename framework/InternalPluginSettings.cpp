// A processor's settings: what belongs to the user rather than to a host's project (favourite
// presets, the Live switch, "armToRec", settings-stored parameters and every MIDI mapping).

#include "framework/Notifications.h"
#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "web/WebLinks.h"

namespace
{
juce::Identifier favouriteKey (int slot)
{
    return ID::numbered (ID::favorite, slot);
}
} // namespace

void InternalPlugin::loadSettings (juce::ValueTree stored)
{
    juce::WeakReference<InternalPlugin> weakThis (this);
    if (juce::Thread::currentThreadShouldExit())
    {
        // Cut short (by the unload, or by a state application that could wait no longer): not
        // done. Unmarked, the settings are loaded again by the next loadSettingsOnce, the one
        // that follows that state application.
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* processor = weakThis.get(); processor != nullptr && ! processor->settingsTree.hasProperty (ID::pluginName))
                processor->settingsTree.removeProperty (ID::loaded, nullptr);
        });
        return;
    }
    if (! stored.isValid())
        return;

    // The worker reads its own copy: the shared tree belongs to the message thread, which
    // adopts it below. Here only the values the audio thread plays are set.
    liveParam.loadState (stored);
    for (auto* param : params)
        param->loadSettingsValues (stored);

    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* processor = weakThis.get())
            processor->adoptSettings();
    });
}

void InternalPlugin::adoptSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto tree = sharedData->getSettingsTree (getName());
    if (! tree.isValid())
        return;

    settingsTree = tree;
    settingsTree.setProperty (ID::pluginName, getName(), nullptr);

    {
        // Like the worker's writes: what the host set since the load was asked for stays.
        const ParameterValueObject::ScopedBackgroundWrites laterWritesWin (settingsWriteStamp);
        setLive (liveParam.getPlainValue() != 0.0f);
    }

    armToRec = settingsTree.getProperty (ID::armToRec, armToRec);

    // The web service's base address is a setting; the environment can still supply one.
    const auto serviceUrl = settingsTree[ID::serviceBaseUrl].toString();
    if (serviceUrl.isNotEmpty() && ! API_Adaptor::setServiceBaseUrl (serviceUrl))
        reportProblem ("Ignored the service address in the settings: it must be https (or loopback)");
    const auto signInUrl = settingsTree[ID::signInUrl].toString();
    if (signInUrl.isNotEmpty() && ! WebLinks::setSignInUrl (signInUrl))
        reportProblem ("Ignored the sign-in address in the settings: it must be https (or loopback)");
    for (int slot = 0; slot < numFavourites; ++slot)
        favourites.set (slot, settingsTree.getProperty (favouriteKey (slot), juce::String()).toString());

    // The triggers live in the shared tree: learning on this thread writes new ones there.
    for (auto* param : params)
        param->loadSettingsMidiMap (settingsTree);

    loadSettingsExtra (settingsTree);
    sharedData->settingsLoaded = true;
    sendChangeMessage();
    // The host read the values before the settings came (the switch the last instance left):
    // it reads the ones this instance starts with again, so what it saves is what plays.
    if (hostRereads != nullptr)
        hostRereads->post();
}

void InternalPlugin::saveSettings()
{
    if (! settingsTree.hasProperty (ID::pluginName))
        return; // never loaded: nothing of the user's to write

    for (int slot = 0; slot < numFavourites; ++slot)
        settingsTree.setProperty (favouriteKey (slot), favourites[slot], nullptr);
    liveParam.saveState (settingsTree);
    settingsTree.setProperty (ID::armToRec, armToRec, nullptr);
    for (auto* param : params)
        param->saveSettings (settingsTree);

    // Under the name they were loaded with: the last save runs from this base class's
    // destructor, where getName() no longer reaches the product's own name. Written through a
    // temporary file beside the target; nothing is deleted.
    const auto name = settingsTree[ID::pluginName].toString();
    if (! sharedData->saveSettingsTree (name, settingsTree))
        reportProblem ("Settings of " + name + " not saved");
}

juce::String InternalPlugin::getFavoriteName (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numFavourites))
        return {};
    return favourites[slot]; // an empty slot stays empty (not the host's program name)
}
