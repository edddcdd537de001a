// Draws every widget of the look and feel for a light and a dark seed and leaves the pictures
// in $SHARDLOOM_SCREENSHOT_DIR, to be looked at.
#include "ui/CustomMenuItem.h"
#include "ui/SharedPainting.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/ZV_Button.h"
#include "ui/ZV_ComboBox.h"
#include "ui/ZV_IconComboBox.h"
#include "framework/MidiParam.h"
#include "ScreenGrab.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::savePicture;
using uitest::Caption;


/** An open popup menu as the look draws it: background, a section header, plain items. */
struct MenuPicture : juce::Component
{
    // Walks one 22 pixel row down the component: the header at y = 4, then the items at 26, 48 and
    // 70. They end at 92, so the component needs at least that height.
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        juce::Rectangle<int> row (0, 4, getWidth(), 22);
        lf.drawPopupMenuSectionHeader (g, row, "Mapped MIDI:");
        const char* items[] = { "Add Midi Trigger", "Add Keyboard Trigger", "Clear Triggers" };
        for (int i = 0; i < 3; ++i)
        {
            row.translate (0, 22);
            // The flags after the area are separator, active, highlighted, ticked and submenu. So
            // the first item is ticked, the second is highlighted and the third shows a shortcut
            // text, which puts three different states in one picture.
            lf.drawPopupMenuItem (g, row.reduced (2, 0), false, true, i == 1, i == 0, false, items[i],
                                  i == 2 ? "Del" : "", nullptr, nullptr);
        }
    }
};

/** An open icon menu: CustomMenuItem rows on the menu background. */
struct IconMenuPicture : juce::Component
{
    // Makes one row for each filter icon and passes true as the last argument for High pass alone.
    // The rows get their bounds later, in resized.
    IconMenuPicture (StyleSheet& style)
    {
        const std::pair<StyleSheet::Icon, const char*> entries[] = {
            { StyleSheet::Icon::lowPass, "Low pass" }, { StyleSheet::Icon::highPass, "High pass" },
            { StyleSheet::Icon::bandPass, "Band pass" }, { StyleSheet::Icon::notch, "Notch" } };
        for (auto& [icon, text] : entries)
            rows.add (new CustomMenuItem (style.getIcon (icon), text, icon == StyleSheet::Icon::highPass));
        for (auto* r : rows)
            addAndMakeVisible (r);
    }
    // Four rows of 25 start at y = 3 and end at 103. With the height of 106 given in setUpCombos,
    // the same 3 pixels stay free below.
    void resized() override
    {
        for (int i = 0; i < rows.size(); ++i)
            rows[i]->setBounds (2, 3 + 25 * i, getWidth() - 4, 25);
    }
    void paint (juce::Graphics& g) override { getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight()); }
    // Runs after the child rows have painted themselves, so the third row is drawn a second time
    // on top of its normal look.
    void paintOverChildren (juce::Graphics& g) override
    {
        // The row under the mouse, drawn as the menu draws it.
        juce::Graphics::ScopedSaveState state (g);
        // The clip has to be set before the origin moves, because the row's bounds are in this
        // component's coordinates. paintRow then draws from the row's own corner.
        g.reduceClipRegion (rows[2]->getBounds());
        g.setOrigin (rows[2]->getPosition());
        rows[2]->paintRow (g, true);
    }
    juce::OwnedArray<CustomMenuItem> rows;
};

// Draws the tooltip over the whole component, so the caller has to size it with getTooltipBounds
// for the same text. The text is set later, in setUpTextWidgets.
struct TooltipPicture : juce::Component
{
    explicit TooltipPicture (juce::String t) : text (std::move (t)) {}
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }
    juce::String text;
};

/** Curves as the modulator and filter graphs draw them, with faded edges. */
struct CurvePicture : SyncRepaintComponent
{
    // Kind 0 is a sine and any other value the filter-like response. The component keeps only a
    // pointer to the effect, which is a member inherited from the base and so lives long enough.
    explicit CurvePicture (int kindToDraw) : kind (kindToDraw) { setComponentEffect (&edgeFade); }
    void paint (juce::Graphics& g) override
    {
        updateShiftedColours();
        const float w = (float) getWidth(), h = (float) getHeight();
        g.fillAll (findColour (StyleSheet::shadeColourId));
        paintPositionGlow (g, *this);
        juce::Path curve;
        // The loop includes 200, so there are 201 points and the last one lies exactly on the
        // right edge.
        for (int i = 0; i <= 200; ++i)
        {
            const float x = w * (float) i / 200.0f;
            const float t = (float) i / 200.0f;
            // The sine runs two periods around the middle, between 0.12 and 0.88 of the height.
            // The response starts near 0.25 of the height, rises to a small peak around t = 0.6,
            // where y is about 0.215, and falls to about 0.85 at the right edge. Smaller y is
            // higher on screen.
            const float y = kind == 0 ? h * (0.5f - 0.38f * std::sin (t * juce::MathConstants<float>::twoPi * 2.0f))
                                      : h * (0.25f + 0.6f / (1.0f + std::exp (-(t - 0.7f) * 18.0f)) - 0.12f * std::exp (-std::pow ((t - 0.6f) * 14.0f, 2.0f)));
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        // The last argument is the level the fill reaches to: the middle line for the sine, which
        // swings both ways, and the bottom edge for the response.
        drawCurveWithFill (g, *this, curve, kind == 0 ? h * 0.5f : h);
    }
    int kind;
};

// The plate is painted first and the text on top of it, over the same bounds.
struct BevelPicture : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        paintBevelPlate (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (kernedFont (12.0f));
        g.drawText ("Bevel plate", getLocalBounds(), juce::Justification::centred);
    }
};

/** Every widget of the look on one panel. */
struct GalleryPanel : juce::Component
{
    // The look is set before any child is added, so the children inherit this style instead of the
    // default one. The helpers place everything at absolute positions within the 1000 by 730
    // panel, and there is no resized to move them, so a new widget needs a free spot chosen by
    // hand.
    explicit GalleryPanel (StyleSheet& s) : style (s), iconMenu (s)
    {
        setLookAndFeel (&style);
        addCaption ("Buttons", 10);
        setUpButtons();
        addCaption ("Combo boxes, closed and open", 150);
        setUpCombos();
        setUpSliders();
        addCaption ("Labels, text, table header, tabs, scroll bar, tooltip", 372);
        setUpTextWidgets();
        addCaption ("Curves, bevel plate", 560);
        // The casts give the list one element type, since the members have different classes.
        for (auto* c : { (juce::Component*) &sine, (juce::Component*) &response, (juce::Component*) &bevel })
            addAndMakeVisible (c);
        sine.setBounds (20, 590, 300, 120);
        response.setBounds (340, 590, 300, 120);
        bevel.setBounds (660, 610, 140, 60);
        setSize (1000, 730);
    }

    // A component holds plain pointers to its effect and its look and owns neither. Both are
    // cleared here, while the buttons still exist, because the members are destroyed only after
    // this body.
    ~GalleryPanel() override
    {
        for (auto* b : zvButtons)
            b->setComponentEffect (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
    }

    void addCaption (const juce::String& text, int y, int x = 16)
    {
        auto* c = captions.add (new Caption (text));
        addAndMakeVisible (c);
        c->setBounds (x, y, 300, 20);
    }

    // Fills the right-hand part of the combo row, from x = 660 on, with one slider of each style
    // used here.
    void setUpSliders()
    {
        addCaption ("Sliders", 150, 660);
        horizontal.setRange (-1.0, 1.0);
        horizontal.setValue (0.45);
        vertical.setRange (0.0, 1.0);
        vertical.setValue (0.7);
        // The range has to come before the value, since a slider clamps what it is given. In the
        // default range of 0 to 10, the 35 below would be cut to 10.
        bar.setRange (0.0, 100.0);
        bar.setValue (35.0);
        twoValue.setRange (0.0, 1.0);
        // This style has two thumbs and is set through its minimum and maximum, not through a
        // single value.
        twoValue.setMinAndMaxValues (0.2, 0.65);
        rotary.setName ("Mix");
        rotary.setRange (0.0, 100.0, 1.0);
        rotary.setTextValueSuffix (" %");
        rotary.setValue (72.0);
        for (auto* sl : { &horizontal, &vertical, &bar, &twoValue, &rotary })
        {
            sl->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            addAndMakeVisible (sl);
        }
        horizontal.setBounds (660, 180, 200, 24);
        bar.setBounds (660, 216, 200, 20);
        twoValue.setBounds (660, 248, 200, 24);
        vertical.setBounds (880, 180, 30, 130);
        rotary.setBounds (920, 190, 70, 70);
    }

    // The parameter is owned by params. With the range 0 to 1 the normalised and the plain value
    // are the same, and the buttons here use just the two ends, 0 for off and 1 for on.
    MidiParam* makeParam (const juce::String& name, juce::Colour colour, int mode, float value)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->triggerMode = mode;
        p->getValueObject()->setColour (colour, false);
        p->setNormalisedValue (value, false, 0.0);
        return p;
    }

    // Lays out two rows: standard buttons at y = 40, then parameter buttons at y = 86. Both rows
    // share the running x position.
    void setUpButtons()
    {
        int x = 20;
        // Adds a component at the current x and moves x on by its width plus a gap of 12. The
        // first button starts at 20 and is 80 wide, so the next one starts at 112. Since x is
        // captured by reference, the calls must come in left-to-right order.
        const auto place = [this, &x] (juce::Component& c, int w, int y = 40, int h = 32)
        {
            addAndMakeVisible (c);
            c.setBounds (x, y, w, h);
            x += w + 12;
        };
        textOn.setToggleState (true, juce::dontSendNotification);
        textOn.setClickingTogglesState (true);
        textDisabled.setEnabled (false);
        toggleOn.setToggleState (true, juce::dontSendNotification);
        place (textOff, 80);
        place (textOn, 80);
        place (textDisabled, 90);
        place (toggleOff, 90);
        place (toggleOn, 90);

        // If icon and alt are equal, the button has no second icon. Without useIcon neither is
        // read, so the empty braces in the last two entries do not matter.
        struct ButtonDescriptor { const char* name; juce::Colour colour; int mode; float value; StyleSheet::Icon icon, alt; bool useIcon; };
        // The first two entries are the same button with the values 1 and 0, which shows its two
        // icons in both states.
        const ButtonDescriptor buttons[] = {
            { "Enabled", juce::Colours::gold, 1, 1.0f, StyleSheet::Icon::powerOff, StyleSheet::Icon::powerOn, true },
            { "Enabled", juce::Colours::gold, 1, 0.0f, StyleSheet::Icon::powerOff, StyleSheet::Icon::powerOn, true },
            { "Live", juce::Colours::lightblue, 2, 1.0f, StyleSheet::Icon::live, StyleSheet::Icon::live, true },
            { "Sync", juce::Colour (0x00ffffff), 1, 0.0f, StyleSheet::Icon::sync, StyleSheet::Icon::sync, true },
            { "Freeze", juce::Colour (0xff40c070), 1, 1.0f, {}, {}, false },
            { "Reverse", juce::Colour (0xffc04060), 1, 0.0f, {}, {}, false },
        };
        // Back to the left edge for the second row, as the first one has moved x along.
        x = 20;
        for (auto& button : buttons)
        {
            auto* p = makeParam (button.name, button.colour, button.mode, button.value);
            if (button.useIcon)
            {
                const auto& icon = style.getIcon (button.icon);
                const auto& alt = style.getIcon (button.alt);
                p->getValueObject()->setIcon (icon.getPath(), icon.getFill(), icon.getStrokeFill());
                // An alternative icon is stored only when it differs. Live and Sync name the same
                // icon twice and so keep just the main one.
                if (button.alt != button.icon)
                    p->getValueObject()->setAltIcon (alt.getPath(), alt.getFill(), alt.getStrokeFill());
            }
            auto* b = zvButtons.add (new ZV_Button (p));
            place (*b, button.useIcon ? 40 : 76, 86, 40);
        }
        auto* square = zvButtons.add (new ZV_Button (makeParam ("Solo", juce::Colours::lightblue, 1, 0.0f)));
        // These properties are looked up by name, so the spelling must match what the drawing code
        // reads. They are set after the button is made but before it is first painted.
        square->getProperties().set ("square", true);
        place (*square, 60, 86, 40);
        // The parameter value is 0, so if this button looks lit, that comes from the property and
        // not from its state.
        auto* always = zvButtons.add (new ZV_Button (makeParam ("Always", juce::Colours::orange, 1, 0.0f)));
        always->getProperties().set ("alwaysOn", true);
        place (*always, 70, 86, 40);
    }

    // Puts the closed boxes next to components that draw open menus, because a real popup would be
    // a separate window and would not appear in a snapshot of this panel.
    void setUpCombos()
    {
        // Item ids become 1, 2 and 3, because a combo box reserves 0 for no selection. Id 2,
        // selected below, is therefore Eighth.
        for (auto* text : { "Quarter", "Eighth", "Sixteenth" })
            combo.addItem (text, combo.getNumItems() + 1);
        combo.setSelectedId (2, juce::dontSendNotification);
        addAndMakeVisible (combo);
        combo.setBounds (20, 180, 150, 26);

        const std::pair<StyleSheet::Icon, const char*> shapes[] = {
            { StyleSheet::Icon::lowPass, "Low pass" }, { StyleSheet::Icon::highPass, "High pass" },
            { StyleSheet::Icon::bandPass, "Band pass" }, { StyleSheet::Icon::notch, "Notch" } };
        // Both icon boxes get the same four entries. They differ in width, 150 against 30, and
        // only the wide one has an item selected here.
        for (auto& [icon, text] : shapes)
        {
            iconCombo.addItem (style.getIcon (icon), -1, text);
            narrowCombo.addItem (style.getIcon (icon), -1, text);
        }
        iconCombo.setSelectedItem (1);
        addAndMakeVisible (iconCombo);
        iconCombo.setBounds (190, 180, 150, 26);
        addAndMakeVisible (narrowCombo);
        narrowCombo.setBounds (360, 180, 30, 26);

        addAndMakeVisible (iconMenu);
        // Same x and width as the icon box above it, whose lower edge is at 206, so it looks like
        // that box's open menu. The height is four rows of 25 plus 3 pixels above and below.
        iconMenu.setBounds (190, 210, 150, 106);
        addAndMakeVisible (menu);
        // The four 22 pixel rows drawn by MenuPicture end at 92, which leaves a little space at
        // the bottom.
        menu.setBounds (420, 180, 210, 100);
    }

    // Three columns side by side: text fields at x = 20, then header, tabs and scroll bar at 170,
    // then the tooltips at 560.
    void setUpTextWidgets()
    {
        label.setText ("Glitch chance", juce::dontSendNotification);
        password.setText ("mypassword", juce::dontSendNotification);
        editor.setText ("Preset name");
        for (auto* c : { (juce::Component*) &label, (juce::Component*) &password, (juce::Component*) &editor })
            addAndMakeVisible (c);
        label.setBounds (20, 400, 130, 24);
        password.setBounds (20, 430, 130, 24);
        editor.setBounds (20, 460, 130, 24);

        // The second argument is the column id, which must be unique and not 0. The widths 160,
        // 120 and 80 add up to the header's 360 pixels.
        header.addColumn ("name", 1, 160);
        header.addColumn ("User_Name", 2, 120);
        header.addColumn ("size", 3, 80);
        // Sorts by the middle column, forwards, so that the header has a sort arrow to draw.
        header.setSortColumnId (2, true);
        addAndMakeVisible (header);
        header.setBounds (170, 400, 360, 26);

        // The index -1 appends the tab at the end, so the order of the calls is the order on
        // screen. Index 1, selected below, is Chance.
        tabs.addTab ("Stutter", juce::Colours::transparentBlack, -1);
        tabs.addTab ("Chance", juce::Colours::transparentBlack, -1);
        tabs.addTab ("Filter", juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (1, false);
        addAndMakeVisible (tabs);
        tabs.setBounds (170, 440, 360, 30);

        // The limits come first because the current range is constrained to them, and the default
        // limits are only 0 to 1. The second argument of setCurrentRange is a size, so the thumb
        // covers 20 to 50.
        scroll.setRangeLimits (0.0, 100.0);
        scroll.setCurrentRange (20.0, 30.0);
        addAndMakeVisible (scroll);
        scroll.setBounds (170, 490, 360, 10);

        // The line break makes a tooltip of a heading and a longer explanation, while the short
        // tip below has a single line.
        const juce::String tip ("Chance\nHow likely a glitch starts on this step; drag up or down to change it.");
        tooltip.text = tip;
        // The style works out the size for this text. The 2000 by 2000 area is far larger than the
        // tip needs, and only the width and height of the result are used, because the position is
        // chosen below.
        const auto bounds = style.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 2000, 2000 });
        addAndMakeVisible (tooltip);
        tooltip.setBounds (560, 396, bounds.getWidth(), bounds.getHeight());
        const juce::String shortTip ("Mix: 100 %");
        shortTooltip.text = shortTip;
        const auto shortBounds = style.getTooltipBounds (shortTip, { 0, 0 }, { 0, 0, 2000, 2000 });
        addAndMakeVisible (shortTooltip);
        shortTooltip.setBounds (560, 470, shortBounds.getWidth(), shortBounds.getHeight());
    }

    // Only referenced, so the style must outlive the panel. It comes before iconMenu, whose
    // constructor takes its icons from the same object.
    StyleSheet& style;
    juce::OwnedArray<Caption> captions;
    // Declared before zvButtons so that the buttons, which point to these parameters, are
    // destroyed first.
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ZV_Button> zvButtons;
    juce::TextButton textOff { "Save" }, textOn { "Armed" }, textDisabled { "Disabled" };
    juce::ToggleButton toggleOff { "Host sync" }, toggleOn { "Loop" };
    ZV_ComboBox combo { "Division" };
    ZV_IconComboBox iconCombo { "Shape" }, narrowCombo { "Shape" };
    IconMenuPicture iconMenu;
    MenuPicture menu;
    juce::Label label { "caption" };
    PasswordLabel password;
    juce::TextEditor editor;
    juce::TableHeaderComponent header;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::ScrollBar scroll { false };
    juce::Slider horizontal { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox },
                 vertical { juce::Slider::LinearVertical, juce::Slider::NoTextBox },
                 bar { juce::Slider::LinearBar, juce::Slider::NoTextBox },
                 twoValue { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox },
                 rotary { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    TooltipPicture tooltip { {} }, shortTooltip { {} };
    CurvePicture sine { 0 }, response { 1 };
    BevelPicture bevel;
};

/** Every icon at 12, 24 and 48 pixels. */
juce::Image drawIcons (StyleSheet& style)
{
    // Icons sit 56 pixels apart at every size, which leaves a gap of 8 between those of 48 pixels.
    constexpr int perRow = 25;
    const int sizes[] = { 12, 24, 48 };
    // The height allows for two rows at each size, so up to 50 icons fit. The blocks take 68, 92
    // and 140 pixels, and with the margin of 10 the drawing ends at 310 of 324. More icons would
    // need a third row here and in the step at the end of the loop.
    juce::Image image (juce::Image::ARGB, perRow * 56 + 20, 2 * (12 + 24 + 48 + 3 * 16) + 60, true);
    juce::Graphics g (image);
    g.fillAll (style.findColour (StyleSheet::backgroundColourId));
    g.setFont (kernedFont (12.0f));
    int y = 10;
    for (int size : sizes)
    {
        g.setColour (style.findColour (StyleSheet::textColourId));
        g.drawText (juce::String (size) + " px", 10, y, 100, 14, juce::Justification::left);
        y += 18;
        for (int i = 0; i < StyleSheet::numIcons; ++i)
        {
            // Icon 27, for example, is in column 2 of row 1, so its cell starts at x = 122 and one
            // row step of size + 10 down.
            const int col = i % perRow, row = i / perRow;
            const juce::Rectangle<float> cell ((float) (10 + col * 56), (float) (y + row * (size + 10)), (float) size, (float) size);
            style.drawIcon (g, (StyleSheet::Icon) i, cell);
        }
        y += 2 * (size + 10) + 6;
    }
    return image;
}

struct Theme { const char* name; juce::uint32 seed; };

// The test framework finds this by argument lookup, so it has to stay in the same namespace as
// Theme. It makes the parameter print as its name instead of as raw bytes.
void PrintTo (const Theme& theme, std::ostream* os) { *os << theme.name; }
} // namespace

class Gallery : public ::testing::TestWithParam<Theme> {};

// Saves one picture of all widgets and one of all icons for each theme. The checks cover the theme
// choice, the width and blank drawings; how well things can be read is left to whoever looks at
// the files.
TEST_P (Gallery, DrawsEveryWidgetLegibly)
{
    // Declared before the panel, so the style is still there when the panel's destructor runs.
    uitest::ScopedDefaultStyle scoped;
    auto& style = scoped.style;
    style.setSeedColour (juce::Colour (GetParam().seed));
    // Light or dark is not set directly, only the seed colour is. This checks that each seed leads
    // to the kind of theme its name promises.
    EXPECT_EQ (style.isLightTheme(), juce::String (GetParam().name) == "light");

    GalleryPanel gallery (style);
    const auto picture = gallery.createComponentSnapshot (gallery.getLocalBounds());
    // The constructor of the panel sets this width, and a snapshot at the default scale has one
    // pixel per unit.
    EXPECT_EQ (picture.getWidth(), 1000);
    EXPECT_FALSE (uitest::isBlank (picture));
    savePicture (picture, "ui-gallery-" + juce::String (GetParam().name) + ".png");

    const auto icons = drawIcons (style);
    savePicture (icons, "ui-icons-" + juce::String (GetParam().name) + ".png");

    // Every icon draws something at the smallest size.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        // Each icon gets a fresh transparent image, so nothing left by an earlier icon can hide a
        // blank one. A failure does not stop the loop, and the message gives the index of each
        // icon that drew nothing.
        juce::Image cell (juce::Image::ARGB, 12, 12, true);
        juce::Graphics g (cell);
        style.drawIcon (g, (StyleSheet::Icon) i, { 0.0f, 0.0f, 12.0f, 12.0f });
        EXPECT_FALSE (uitest::isBlank (cell)) << "icon " << i;
    }
}

// The last argument names each test after its theme, so a failure shows at once whether the light
// or the dark one is affected.
INSTANTIATE_TEST_SUITE_P (Themes, Gallery,
                          ::testing::Values (Theme { "light", 0xffb8c8d8 }, Theme { "dark", 0xff1c2c38 }),
                          [] (const auto& info) { return std::string (info.param.name); });
