#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class MySharedData;

/** "Available Plugins": the shared known-plug-in list with its scan controls. Shows itself
    on construction and deletes itself when closed, so its creator keeps no pointer. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
