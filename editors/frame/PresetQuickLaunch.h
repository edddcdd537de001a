#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The favourites bar: ten preset slots, as many shown as the width allows (4 to 10). A free
    slot takes the current preset on a click; a named slot loads its preset, or is freed by a
    click on its "x". Every change is handed to the processor and its settings written at once. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    static constexpr int numSlots = 10;

    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        PresetButton (PresetQuickLaunch& owner, int slot, const juce::String& name);
        ~PresetButton() override;

        juce::String getPresetName() const { return presetName; }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override { repaint(); }
        void paint (juce::Graphics&) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        /** The width of the "x" zone at the right end of a named slot. */
        static constexpr int clearZone = 25;

    private:
        PresetQuickLaunch& owner;
        const int slot;
        juce::String presetName;
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    /** Slots shown at a width: width / 100, limited to 4..10. */
    static int visibleSlotsFor (int width);
    PresetButton& getSlot (int index) { return *slots[index]; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    friend class PresetButton;
    void slotChanged (int slot, const juce::String& name);

    juce::WeakReference<InternalPlugin> processor;
    juce::OwnedArray<PresetButton> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
