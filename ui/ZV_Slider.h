#pragma once

#include "ui/CachedLayer.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"
#include "ui/KnobImages.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParamLinkableComponent.h"

#include <array>
#include <functional>
#include <memory>

class MidiParam;
class SharedKnobCache;

/** The knob or slider of one parameter, used by every editor.

    Looks: a rotary knob (pre-rendered frames, value ring, modulation trail), a bar for wide or
    tall shapes, a linear fader (style LinearVertical or any non-rotary style) and an on/off
    switch. Mouse: a knob drags relatively (300 px of travel right or up covers the range), bars
    and faders map the pointer absolutely; Shift, Ctrl or Alt while dragging moves a tenth as
    far; Alt-click resets to the default; Ctrl-click opens the modulation links; a right click
    opens the parameter menu; a click on a parameter with value labels opens the label list;
    a double click types a value. After a drag the pointer returns to where it was pressed.

    The slider never owns its parameter (a weak reference); without one it draws an empty
    plate and ignores the mouse. Message thread only. */
class ZV_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    explicit ZV_Slider (MidiParam* param = nullptr);
    ~ZV_Slider() override;

    void setParam (MidiParam* param, bool rename);
    MidiParam* getParam() const { return param.get(); }
    void setNameIfChanged (const juce::String& name);
    void updateNameLabel();
    void refreshFromParam();
    bool isSwitch() const;

    NameAndValueLabel& getLabel() { return label; }

    //==============================================================================
    // The pieces of the mouse mapping, for the slider and its tests.
    enum class DragMapping { knob, horizontalBar, verticalBar };

    /** Which mapping a component of that size and style uses. */
    static DragMapping mappingFor (int width, int height, int sliderStyle, bool forceKnobDrag);

    /** The normalised value a drag reaches: `position` is the pointer in the component, `offset`
        its distance from the press point; fine divides the travel by ten. */
    static float dragValue (DragMapping, juce::Point<float> position, juce::Point<int> offset,
                            int width, int height, float startValue, bool fine);

    //==============================================================================
    // The parameter menu (right click)
    /** Result identifiers of the parameter menu. Mapping rows of the learn submenu take ids from
        learnMappingBase on, clear of every id that acts. */
    enum MenuIds
    {
        modsItem = 11,
        invertItem = 12,
        editorItem = 13,
        learnMidiItem = 221,
        clearTriggersItem = 222,
        learnKeyItem = 223,
        debugItem = 1120,
        pitchBase = 40000,
        beatBase = 50000,
        baseKeyBase = 60000,
        learnMappingBase = 70000
    };

    static juce::PopupMenu createParameterMenu (MidiParam* param, bool staff);
    static juce::PopupMenu createQuantisationMenu (int current, bool pitch);
    static void handleParameterMenuResult (int result, ZV_Slider* slider);

    /** Opens the modulation links of the slider's parameter (Ctrl-click and "Mods"); installed
        by the editors once the link viewer exists. Without it those gestures do nothing. */
    static std::function<void (ZV_Slider&)> linkViewerOpener;

    /** Opens the parameter editor (menu item 13); without an opener a plain window titled
        "Parameter" is shown. */
    static std::function<void (ZV_Slider&)> parameterEditorOpener;

    //==============================================================================
    juce::String defaultName { "noname" };
    int style = juce::Slider::RotaryHorizontalVerticalDrag;
    bool forceKnobDrag = false;
    bool labelOnly = false;
    bool showLabel = true;
    bool renameFromParam = false;

    /** The modulation trail: the span of the modulation per timer tick while the parameter is
        modulated, and the copy that fades out when the modulation stops. */
    struct Trail
    {
        static constexpr int length = 48;
        std::array<float, length> maxOffsets {}, minOffsets {};
        int count = 0;
        float fade = 0.0f;
    };
    const Trail& getLiveTrail() const noexcept { return liveTrail; }
    const Trail& getFrozenTrail() const noexcept { return frozenTrail; }

    /** One tick of the trail: records the span when the parameter moves, else freezes and
        fades what was recorded. True when the slider must repaint. */
    bool advanceTrail (float maxOffset, float minOffset);

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;
    /** Watches the modulation and the screen position, about 30 times a second. */
    void tick();
    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    /** Sets the value a typed text stands for; false (nothing changes) for text that is not a
        number or cannot be a value of the parameter. */
    bool applyTypedText (const juce::String& text);

    /** Chooses item `result` of the value-label list (0 = dismissed). */
    void applyLabelChoice (int result);

    /** The face colours of the last paint. */
    juce::Colour darkColour, midColour, mainColour;

    /** Whether a vertical fader is drawn through its kept image (tests compare it with the
        direct drawing). */
    bool cacheFader = true;

private:
    juce::Colour faceKey { 0 }; // the face colour the layers were last loaded for
    friend class KnobPainter;
    bool canTakeMouse() const;
    bool hasValueObject() const;
    void bind (MidiParam*);
    void applyDrag (const juce::MouseEvent&);
    void showLabelList();
    void openLinkViewer();
    void copyColoursToLabel();

    // Drawing (ZV_SliderDrawing.cpp)
    void drawKnob (juce::Graphics&);
    void drawBar (juce::Graphics&, int length, int depth);
    void drawLinear (juce::Graphics&);
    /** What a vertical fader shows, and its drawing. */
    struct VerticalFader
    {
        float top, value, modulation;
        juce::Colour background, shade, accent, dark, display;
        void paint (juce::Graphics&, float w, float h) const;
    };
    void drawSwitch (juce::Graphics&);
    /** What link mode lays over the slider: nothing while it is off, a dark veil when the
        linking modulator cannot drive the parameter, else a tint (another while hovered). */
    struct LinkOverlay
    {
        bool shown = false, blocked = false;
        juce::Colour hovered, resting;
        bool operator== (const LinkOverlay& o) const noexcept
        {
            return shown == o.shown && blocked == o.blocked && hovered == o.hovered && resting == o.resting;
        }
        bool operator!= (const LinkOverlay& o) const noexcept { return ! operator== (o); }
    };
    LinkOverlay currentLinkOverlay() const;
    /** Takes the modulation and the link overlay the slider shows; true when either changed. */
    bool takeShownState();
    void drawLinkOverlay (juce::Graphics&, bool hovered);
    void updateFaceColours (bool hovered);
    /** Renders a layer at `scale` pixels per point (the screen's, so a scaled-up knob stays
        smooth), to be drawn back with drawKnobLayer. */
    void renderKnobLayer (int index, juce::Rectangle<float> box, float angle, float scale);
    void loadKnobImages (bool force);
    /** The body's frame for a proportion, tinted, `scale` pixels per point of the box. */
    const juce::Image& tintedFrame (int index, juce::Rectangle<int> box, float scale);
    void fillTrail (juce::Graphics&, const std::function<void (float from, float to, float alpha)>& segment, float f, float alphaScale);
    const juce::Path& valueRing (juce::Rectangle<float> box, float angle);

    std::shared_ptr<SharedKnobCache> knobCache;
    std::array<KnobLayer, KnobImages::numLayers> layers;
    CachedLayer faderLayer;
    juce::Point<int> lastScreenPos;
    // What the slider shows of its modulation and of link mode, taken at its ticks (they change
    // without telling it): a paint between two ticks draws what the last one took, so the
    // rows a meter repaints under its fader match the rest of the fader, and a tick that takes
    // a change repaints all of the slider.
    float shownModulation = 0.0f;
    LinkOverlay shownLinkOverlay;
    juce::Path valueArc;
    float valueArcKey[4] { -1.0f, 0.0f, 0.0f, 0.0f };
    Trail liveTrail, frozenTrail;
    juce::WeakReference<MidiParam> param;
    float dragStartValue = 0.0f;
    bool dragging = false;
    juce::Point<int> pressScreenPos;
    NameAndValueLabel label;
    bool labelListOpen = false;
    // Ticked from the display's vertical blank, which runs anyway: forty knobs with a timer each
    // would wake the toolkit's timer thread and the message thread hundreds of times a second.
    // The trail keeps its time while hidden.
    PacedDisplayTick modulationTick { *this, 30.0f, [this] { tick(); }, PacedDisplayTick::When::whileHiddenToo };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZV_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZV_Slider)
};
