#pragma once

#include "editors/rack/ModSlider.h"
#include "framework/ModulatorHost.h"
#include "ui/ColorShiftingComponent.h"

class ZV_Slider;

/** A small floating window with the modulation links of one parameter (one column per
    modulator that drives it) or of one modulator (one column per parameter it drives). Each
    column has a depth slider; the add button links another modulator or parameter through a
    menu. The window closes when it loses the keyboard focus or when the mouse has stayed away
    for a little more than 3 seconds. Message thread only. */
class ModLinkViewer : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    ModLinkViewer (ModulatorHost* processor, MidiParam* parameter);
    ModLinkViewer (ModulatorHost* processor, AutoMod::Ptr modulator);
    ~ModLinkViewer() override;

    void buildParamCentric();
    void buildModCentric();
    /** Empties the columns and builds them again (modulator form once the parameter is gone). */
    void rebuild();

    /** One row of an add menu: its text, tick, what choosing it links, and the caption of the
        editor section it belongs to (a header over its run of rows; empty for none). */
    struct MenuRow
    {
        juce::String text;
        bool ticked = false;
        AutoMod::Ptr modulator;
        juce::WeakReference<MidiParam> parameter;
        juce::String section;
    };
    /** The add menu of the parameter form: the modulators that may drive the parameter. */
    juce::Array<MenuRow> addModMenuRows() const;
    /** The add menu of the modulator form: the parameters the modulator may drive. */
    juce::Array<MenuRow> addParamMenuRows() const;
    void showAddModMenu();
    void showAddParamMenu();
    /** Acts on row `id` (1-based; 0 dismissed) of a menu: links it, then rebuilds. Either way
        the away timer, stopped while the menu showed, runs again. */
    void chooseMenuRow (const juce::Array<MenuRow>& rows, int id);

    bool isParamCentric() const { return parameter != nullptr; }
    int getNumDepthSliders() const noexcept { return depthSliders.size(); }
    ModSlider* getDepthSlider (int i) const noexcept { return depthSliders[i]; }
    ZV_Slider* getKnob (int i) const noexcept { return knobs[i]; }
    juce::DrawableButton* getIconButton (int i) const noexcept { return iconButtons[i]; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::Label& getHeader() noexcept { return header; }
    juce::Point<int> minimumSize() const;
    /** Where the depth of slider i is written, under the slider. */
    juce::Rectangle<int> readoutArea (int i) const;
    /** The colour the depth numbers are written in on that fill of the window. */
    juce::Colour readoutColour (juce::Colour fill) const;
    /** One tick of the away timer; true once closing has started. */
    bool tickAway (bool mouseInside);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { startTimer (100); }
    void focusLost (FocusChangeType) override;
    void timerCallback() override;

    static constexpr int awayTicksBeforeClosing = 30;

private:
    void setUp();
    void clearColumns();
    MidiParam* targetParameter() const;
    void addParamColumn (AutoMod::Ptr mod, float depth, const juce::String& name);
    void addModColumn (MidiParam* target, float depth);
    /** Makes the slider's number follow it (after its own change action). */
    void showDepthOf (ModSlider&);
    void paintReadouts (juce::Graphics&, juce::Colour fill);
    void close();

    bool closing = false;
    int awayTicks = 0;
    ModulatorHost* processor = nullptr;
    juce::WeakReference<MidiParam> parameter;
    AutoMod::Ptr modulator;
    juce::OwnedArray<ModSlider> depthSliders;
    juce::OwnedArray<juce::DrawableButton> iconButtons;
    juce::OwnedArray<ZV_Slider> knobs;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::Label header;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModLinkViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};

/** Opens the links of a knob's parameter beside the knob (the knob's "Mods" entry and
    Ctrl-click), for the processor that owns the parameter. */
void openLinkViewerFor (ZV_Slider& knob);
