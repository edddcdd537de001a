#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <initializer_list>
#include <memory>

/** The product's look and feel.

    Colours: everything follows one seed colour. makePalette() turns the seed into 15 colours
    (a light scheme for seeds of brightness 0.5 or more, a dark one below), setSeedColour()
    stores them under the colour identifiers below (10000 to 10034) and re-maps JUCE's own
    widget colours from them (updateJuceColours()), so re-seeding recolours every view.
    Views read the identifiers with juce::Component::findColour.

    Text: every font renders in the embedded Poppins SemiBold face (SemiBold Italic for italic
    fonts), whatever typeface it names. The faces are shared by all StyleSheets of the process
    and live as long as one of them does. Use makeFont() or kernedFont() (SharedPainting.h) for
    fonts of a given height.

    Icons: a fixed set of vector icons (Icon), rebuilt on every re-seeding in place, so a
    pointer to a drawable stays valid for the StyleSheet's life.

    Message thread only, except that the typefaces may be obtained from several threads. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        outlineColourId = 10002,
        complementColourId = 10005,
        textColourId = 10006,
        textAltColourId = 10007,
        blend25ColourId = 10008,
        blend50ColourId = 10009,
        blend75ColourId = 10010,
        panelHighlightColourId = 10017,
        accentColourId = 10020,
        seedColourId = 10021,
        tintColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        muteColourId = 10028,
        soloColourId = 10029,
        orangeRedColourId = 10030,
        softFillColourId = 10031,
        softAccentColourId = 10032,
        whiteColourId = 10033,
        shadeColourId = 10034
    };

    /** The 15 palette entries, in the order makePalette() returns them. */
    enum PaletteEntry
    {
        seedEntry = 0,        // p0: the seed, opaque
        seedOpaqueEntry,      // p1: the seed, opaque (stored under seedColourId)
        backgroundEntry,      // p2
        shadeEntry,           // p3: deep shade (graph fills, glows, lists)
        panelEntry,           // p4
        accentEntry,          // p5
        outlineEntry,         // p6
        complementEntry,      // p7: complementary accent
        textEntry,            // p8
        textAltEntry,         // p9 (= p8)
        blend25Entry,         // p10: text 25 % toward the complement
        blend50Entry,         // p11
        blend75Entry,         // p12
        textCopyEntry,        // p13 (= p8)
        finalAccentEntry,     // p14 (= p5)
        numPaletteEntries
    };
    using Palette = std::array<juce::Colour, numPaletteEntries>;

    /** The two embedded faces, regular first. Obtain them with obtain(); one instance exists
        while anybody holds it. */
    struct Typefaces
    {
        juce::Typeface::Ptr regular, italic;

        /** The live instance, or a new one made from the embedded fonts. Thread-safe. */
        static std::shared_ptr<Typefaces> obtain();
    };

    /** The program's icons. Each is drawn in a 20 x 20 unit box (see drawIcon). */
    enum class Icon
    {
        // Modulator kinds
        modEmpty, modLfo, modEnvelopeFollower, modAdsr, modSequencer, modMeta, modMidi, modAudio,
        // Processor switches and transport
        powerOn, powerOff, live, sync, rangeUnipolar, rangeBipolar, link, learn,
        // Top bar and windows
        menu, previous, next, save, folder, browse, settings, account, library, search, close,
        add, remove, desktop, download, upload, refresh, favourite, purchase, tick, info,
        warning, lock, random, copy, paste,
        // Filter shapes
        lowPass, highPass, bandPass, notch, peak, allPass, comb,
        numIcons
    };
    static constexpr int numIcons = (int) Icon::numIcons;

    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    /** A very dark blue-grey: sky blue with brightness 0.1 and saturation 0.25. */
    static juce::Colour defaultSeed();

    /** The palette of a seed; the seed's alpha is ignored. No side effects. */
    static Palette makePalette (juce::Colour seed);

    /** Derives and stores the palette, sets every colour identifier, rebuilds the icons and
        re-maps JUCE's widget colours. Setting the same seed again changes nothing. */
    void setSeedColour (juce::Colour seed);

    /** Sets JUCE's own widget colour identifiers from the stored palette. */
    void updateJuceColours();

    const Palette& getPalette() const noexcept { return palette; }
    juce::Colour getSeedColour() const noexcept { return palette[seedOpaqueEntry]; }

    /** True for seeds of brightness 0.5 or more (dark text on light plates). */
    static bool isLightSeed (juce::Colour seed) { return seed.getBrightness() >= 0.5f; }
    bool isLightTheme() const { return isLightSeed (getSeedColour()); }

    /** How far two colours stand apart for reading (1 to 21; 4.5 reads well at small sizes):
        the ratio of their relative luminances, each plus 0.05. Alpha is ignored. */
    static float contrastRatio (juce::Colour a, juce::Colour b);

    static constexpr float readableContrast = 4.5f;
    /** What curves, icons and other marks need to stand out from their plate (3:1). */
    static constexpr float visibleContrast = 3.0f;
    /** How far past the ratio a colour that had to be changed is taken (see readableOn). */
    static constexpr float headroom = 1.6f;
    /** How much darker or lighter a plate may reach the screen than worked out (readableOn
        reads text on the plate at either end too). */
    static constexpr float plateTolerance = 0.03f;

    /** Text for a plate: the given colour when, drawn over the plate, it stands out by the
        ratio (readableContrast unless given), also on the plate a little darker or lighter
        (plateTolerance); otherwise its hue made darker (on a light plate) or lighter (on a dark
        one), opaque, until it stands out by the ratio times headroom, or as far as black or
        white allow. */
    static juce::Colour readableOn (juce::Colour plate, juce::Colour text, float ratio = readableContrast);

    /** Text that lies on several plates at once (a plate fading into another, a glow over part
        of it): the given colour when it stands out by the ratio on every one; otherwise moved
        darker or lighter, whichever way leaves it standing out best on the worst of them. */
    static juce::Colour readableOn (std::initializer_list<juce::Colour> plates, juce::Colour text, float ratio = readableContrast);

    /** A curve's or an icon's colour for a plate: readableOn with visibleContrast. */
    static juce::Colour visibleOn (juce::Colour plate, juce::Colour mark);

    /** The moving stripes of a progress bar on its track in a window: the wanted colour, made
        lighter or darker until, painted at 85 % over the track as JUCE paints them, they stand
        out by visibleContrast from both. */
    static juce::Colour progressStripes (juce::Colour window, juce::Colour track, juce::Colour wanted);

    /** An icon's line or solid fill for this theme: the mark as it is when it stands out by
        visibleContrast on the background, on its darkened edges and on the two button plates
        given (translucent, as drawn over either); otherwise moved darker or lighter until it
        does. Faint marks (alpha below 0.5, tints inside a line) are kept as they are. */
    juce::Colour visibleIconColour (juce::Colour mark, juce::Colour plate, juce::Colour otherPlate) const;

    /** What the editor frame's vignette lays over the window at its darkest (the corners) for
        a background, at a strength of up to 0.5 (and vignetteStrengthFor): the background at half its brightness, its hue
        turned a little. A caption anywhere in the frame reads on its plate with this over it
        as well as on the bare plate. */
    static juce::Colour vignetteEdge (juce::Colour background, float strength = maxVignetteStrength);

    /** How strong the vignette may be over a background: full (maxVignetteStrength) unless the
        background takes dark letters, then only as strong as leaves black reading on it by
        readableContrast times vignetteMargin (mid-tone themes get a lighter edge). vignetteEdge
        keeps to it. */
    static float vignetteStrengthFor (juce::Colour background);

    static constexpr float maxVignetteStrength = 0.5f;
    static constexpr float vignetteMargin = 1.1f;
    /** How far past readableContrast black stands out on a light theme's background. */
    static constexpr float lightBackgroundMargin = 1.4f;
    /** How far nested views turn the background's hue at most (ColorShiftingComponent turns it
        by 0.02 a level): a light background keeps black readable across that turn. */
    static constexpr float nestedHueTurn = 0.1f;

    //==============================================================================
    /** Makes a new StyleSheet the process's default look unless the default already is one;
        returns the default StyleSheet. */
    static StyleSheet& installAsDefault();

    /** The default look when it is a StyleSheet, else null. */
    static StyleSheet* getDefault();

    /** Lets the framework's shared data install the product look (it calls installAsDefault
        when a processor starts). Call once at start-up of the interface layer. */
    static void registerWithFramework();

    //==============================================================================
    std::shared_ptr<Typefaces> getTypefaces() const { return typefaces; }

    /** A Poppins font of that height (italic face on request). */
    juce::Font makeFont (float height, bool italic = false) const;

    /** Poppins for every font: the italic face for italic or oblique styles. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** True when the style name asks for a slanted face ("Italic" or "Oblique", any case). */
    static bool isItalicStyle (const juce::String& styleName);

    //==============================================================================
    /** The icon's drawable; its identity never changes, its paths and colours follow the seed. */
    juce::DrawablePath& getIcon (Icon icon) { return *icons[(size_t) icon]; }
    const juce::DrawablePath& getIcon (Icon icon) const { return *icons[(size_t) icon]; }

    /** Draws an icon so that its 20-unit box fits the area (centred, aspect kept): icons of a
        set stay the same size relative to each other. */
    void drawIcon (juce::Graphics&, Icon, juce::Rectangle<float> area, float opacity = 1.0f) const;

    /** The icon of a modulator kind (type codes 0 to 8); empty for other codes. */
    juce::Path getModulatorIcon (int type) const;
    Icon iconForModulatorType (int type) const;

    /** Rebuilds every icon's path and colours in place. */
    void buildIcons();

    //==============================================================================
    /** A password field by role: its component name contains "password". Such a label always
        shows one "*" per character, and PasswordLabel edits it masked. */
    static bool isPasswordField (const juce::Component&);

    //==============================================================================
    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                               bool highlighted, bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    // Combo boxes, labels, text editors
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** A text editor's caret is drawn in the editor's text colour: it stands in the text, on
        whatever plate the field lies (the look's own caret colour reads only on its own). */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Message boxes
    /** As JUCE draws it, with its icon kept inside the column left of the title and message
        (JUCE's own spills under them) and standing out from the box. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** Where drawAlertBox draws an alert's icon, in the box's pixels. */
    static juce::Rectangle<int> alertIconArea() { return { 14, 22, 52, 52 }; }
    /** How far right of the box's edge its title and message start (past the icon). */
    static constexpr int alertIconColumn = 80;

    // Popup menus
    /** The two ends of a menu's background (from its top-left corner to its far corner): the
        panel and the background darkened; where no colour would read on both (their
        brightness lies either side of mid-grey), the far end is brought nearer the first. */
    std::pair<juce::Colour, juce::Colour> popupMenuPlates() const;
    /** A menu row's band while it is highlighted (under the mouse). */
    juce::Colour popupMenuHighlight() const { return colour (outlineColourId).withAlpha (0.5f); }
    /** Text for a menu row, on both ends of the background (and under a band over the row). */
    juce::Colour popupMenuText (juce::Colour text, juce::Colour band = juce::Colours::transparentBlack) const;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    // Sliders (plain JUCE sliders; the parameter knobs draw themselves)
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Scroll bars
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    // Tooltips
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Table headers
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    /** The heading of a table column: first letter in upper case, "User_Name" as "User". */
    static juce::String tableColumnHeading (const juce::String& columnName);

    // Tabs, tree views, windows
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

private:
    juce::Colour colour (int id) const { return findColour (id); }
    void setColourIds();
    void writeColourScheme();

    Palette palette;
    std::shared_ptr<Typefaces> typefaces;
    std::array<std::unique_ptr<juce::DrawablePath>, (size_t) numIcons> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** A label for secrets: it draws masked (see StyleSheet::isPasswordField) and edits masked
    whatever its name or text. */
class PasswordLabel : public juce::Label
{
public:
    explicit PasswordLabel (const juce::String& componentName = "password");

protected:
    juce::TextEditor* createEditorComponent() override;
};
