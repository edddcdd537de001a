#pragma once

#include "framework/ModulatorHost.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/GlobalMouseWhileShowing.h"

#include <memory>

class ZV_Slider;

/** What the rack's two side panels share: a title, a collapse button, a link button that starts
    link mode for the panel's selected modulator, and, while the panel shows, a listener on
    every mouse-down of the program (a click anywhere expands a collapsed panel; in link mode a click on a knob links
    it). Message thread only. */
class SideModPanel : public ColorShiftingComponent
{
public:
    SideModPanel (ModulatorHost* processor, const juce::String& title, const juce::String& linkName,
                  const juce::String& linkTooltip, bool collapsesToLeft);
    ~SideModPanel() override;

    bool isCollapsed() const noexcept { return collapsed; }
    void setCollapsed (bool shouldBeCollapsed);
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    /** The colour the collapse button's arrows are drawn in (lit: under the mouse): its text
        colour for its state, made readable on the panel's plate. */
    juce::Colour collapseArrowColour (bool lit = false) const;
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

    /** The modulator the link button links (null: the button stays hidden). */
    virtual AutoMod* getSelectedModulator() const = 0;
    virtual void updateLinkButton() = 0;

    void mouseDown (const juce::MouseEvent&) override;

    /** The plate the open panel paints under its title and knobs: dark under the palette's
        light text, light under a dark one. */
    juce::Colour plateColour() const;

protected:
    /** Panel-specific handling of a click before linking; true when the click is used up. */
    virtual bool handleOwnClick (const juce::MouseEvent&) { return false; }
    /** True when the panel must not link that knob for the modulator being linked. */
    virtual bool refusesKnob (ZV_Slider&, AutoMod&) const { return false; }
    /** What the collapsed panel is filled with. */
    virtual juce::Colour collapsedFill() const;
    void paintCollapsedTitle (juce::Graphics&);
    void paintTitle (juce::Graphics&, juce::Rectangle<int> area, float alpha);
    void relayoutWithRack();

    ModulatorHost* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;
    const juce::String title;
    bool collapsed = false;

    /** "<<" / ">>": bare arrows on the panel's plate (no plate of their own). */
    struct CollapseButton : juce::TextButton
    {
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };
    CollapseButton collapseButton;
    juce::DrawableButton linkButton;

private:
    juce::String collapseText() const;
    void showLinkIconOn (juce::Colour plate);
    juce::Colour linkIconPlate;
    void linkClicked();
    const bool collapsesToLeft;
    GlobalMouseWhileShowing everyMouseDown { *this, *this };
};

/** The macro knobs ("META"): one knob per meta modulator of the processor, two to a row. A click
    on a knob selects its macro; the link button links the selected macro to other controls. */
class MetaModPanel : public SideModPanel
{
public:
    explicit MetaModPanel (ModulatorHost* processor);
    ~MetaModPanel() override;

    /** Rebuilds the knobs when the processor's number of macros changed. */
    void rebuild();
    void updateLinkButton() override;
    AutoMod* getSelectedModulator() const override;

    int getNumKnobs() const noexcept { return knobs.size(); }
    ZV_Slider* getKnob (int index) const noexcept { return knobs[index]; }
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** The knob side for n knobs in a knob area of that size (between 30 and 50 px). */
    static float knobSize (int n, int areaWidth, int areaHeight);

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    bool handleOwnClick (const juce::MouseEvent&) override;
    juce::Colour collapsedFill() const override;

private:
    int selectedIndex = -1;
    juce::OwnedArray<ZV_Slider> knobs;
    juce::Array<AutoMod*> metaMods;
};

/** The panel of the processor's MIDI modulators ("MIDI"). No modulator kind of this program
    makes MIDI modulators yet, so the panel shows its title and collapse button; the rack hides
    it while the processor has none. */
class MidiModPanel : public SideModPanel
{
public:
    explicit MidiModPanel (ModulatorHost* processor);

    void rebuild();
    void updateLinkButton() override;
    AutoMod* getSelectedModulator() const override { return currentMidiMod.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    bool refusesKnob (ZV_Slider&, AutoMod&) const override;

private:
    juce::WeakReference<AutoMod> currentMidiMod;
};
