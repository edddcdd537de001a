#pragma once

#include "library/ui/SearchLayout.h"

/** The one-line details bar under the results: what the focused item is, and "Load". */
class PropertiesBox : public ColorShiftingComponent
{
public:
    explicit PropertiesBox (PresetHost* processor);
    void setItem (const juce::ValueTree& item);
    /** The line of text the bar shows for an item. */
    static juce::String describe (const juce::ValueTree& item);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ValueTree item;
    juce::TextButton loadButton { "Load" };
    /** Runs the load; the browser supplies it. */
    std::function<void()> onLoad;

private:
    PresetHost* processor;
};

/*  The preset browser page: the search page and, below it, the details bar of the focused
    preset, clip or pack with its "Load" button. It hides itself after a successful load. */
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    PresetBrowserLayout (PresetHost* processor, LibraryManager& library);

    void showProperties (const juce::ValueTree& item);
    void load();
    void paint (juce::Graphics& g) override;
    void resized() override;

    SearchLayout searchPage;
    PropertiesBox details;

private:
    PresetHost* processor;
};
