#include "PluginListWindow.h"

#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "standalone/ui/PluginListPanel.h"
#include "ui/StyleSheet.h"

namespace
{
    // The product's palette ids for window backgrounds and title text; a look and feel that
    // does not set them leaves JUCE's own window colours.
    constexpr int windowBackgroundColourId = 10000;
    constexpr int windowTitleTextColourId = 10005;

    juce::Colour paletteColour (int id, juce::Colour fallback)
    {
        auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : fallback;
    }
}

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton),
      shared (MySharedData::getInstance())
{
    const auto crashFile = userSettingsFolder.getChildFile ("RecentlyCrashedPluginsList");
    // Folders are searched and files scanned on threads of their own, never on the message thread.
    auto* list = new PluginListPanel (shared->formatManager, shared->knownPluginList, crashFile);
    list->setSize (900, 500); // wide enough for every column of the list
    setContentOwned (list, true);

    setBackgroundColour (paletteColour (windowBackgroundColourId, getBackgroundColour()));
    // The title bar is filled with the window background: the title in the palette's accent,
    // where that reads on it.
    setColour (juce::DocumentWindow::textColourId,
               StyleSheet::readableOn (paletteColour (windowBackgroundColourId, getBackgroundColour()),
                                       paletteColour (windowTitleTextColourId, findColour (juce::DocumentWindow::textColourId))));
    setTitleBarHeight (20);
    setResizable (true, false);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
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
