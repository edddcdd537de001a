#include "PluginListWindow.h"

#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins", juce::Colours::darkgrey, juce::DocumentWindow::closeButton),
      shared (MySharedData::getInstance())
{
    const auto crashFile = userSettingsFolder.getChildFile ("RecentlyCrashedPluginsList");
    setContentOwned (new juce::PluginListComponent (shared->formatManager, shared->knownPluginList, crashFile, nullptr),
                     false);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    centreWithSize (600, 500);
    setVisible (true);
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // Deleted from the message loop, not from inside the button's own callback.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PluginListWindow> (this)]
                                     { delete safeThis.getComponent(); });
}
