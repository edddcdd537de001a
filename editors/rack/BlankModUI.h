#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

/** The editor of an empty rack slot: six buttons, one per modulator kind, that turn the empty
    modulator into a modulator of the chosen kind (through the rack's processor). */
class BlankModUI : public ColorShiftingComponent
{
public:
    /** A kind button: its text over the kind's icon. */
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, const juce::Path& icon, int typeCode);
        void paint (juce::Graphics&) override;
        /** What the kind's name is read on: the tile's colour, over the slot's plate where it
            lets that through. */
        juce::Colour tilePlate() const;
        const int type;
        juce::DrawablePath icon;
    };

    struct Kind
    {
        const char* text;
        int type;
        int iconType;
    };
    /** The six kinds in grid order ("env fol" and "Curve" share the envelope icon). */
    static const std::array<Kind, 6>& kinds();

    explicit BlankModUI (AutoMod::Ptr mod);

    /** The bounds of button k in a component of that size: three columns, two rows, centred. */
    static juce::Rectangle<int> cellBounds (int k, int width, int height);
    /** Turns the empty modulator into one of that kind; false (nothing changes) outside a rack
        or when the processor no longer lists the modulator. */
    bool chooseType (int type);

    ModTypeSelector& getSelector (int k) { return *selectors[k]; }

    void paint (juce::Graphics&) override { updateShiftedColours(); }
    void resized() override;

private:
    AutoMod::Ptr mod;
    juce::OwnedArray<ModTypeSelector> selectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
