#pragma once

#include "ui/ColorShiftingComponent.h"

class PresetHost;

/** The content of the "My Account" window: the profile (with the log-in page), the news and
    the update list, one at a time in a scrolling view, chosen with a tab strip at the left. */
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The row under a y position: 0 to 2, or -1 for a strip too small to have rows. */
        int rowAt (int y) const;

        int selectedSection = 0;
        static inline const juce::StringArray rowNames { "MY ACCOUNT", "NEWS", "GET UPDATES" };
    };

    explicit AccountUI (PresetHost* plugin);
    ~AccountUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Component* getSection (int index) const { return sections[index]; }

    juce::Viewport viewport;
    SectionSelector selector;

    static constexpr int naturalWidth = 640, naturalHeight = 422;

private:
    juce::OwnedArray<juce::Component> sections;
    PresetHost* plugin = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
