#include "StyleSheet.h"

#include "framework/InterfaceHooks.h"
#include "framework/MySharedData.h"
#include "ShardloomFonts.h"
#include "SharedPainting.h"
#include "TextPlate.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <iostream>

namespace
{
juce::Typeface::Ptr embeddedFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

struct TypefaceHolder
{
    juce::SpinLock lock;
    std::weak_ptr<StyleSheet::Typefaces> current;
};

TypefaceHolder& typefaceHolder()
{
    static TypefaceHolder holder;
    return holder;
}
} // namespace

//==============================================================================
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::Typefaces::obtain()
{
    auto& holder = typefaceHolder();
    const juce::SpinLock::ScopedLockType sl (holder.lock);
    if (auto live = holder.current.lock())
        return live;

    auto made = std::make_shared<Typefaces>();
    made->regular = embeddedFace (ShardloomFonts::PoppinsSemiBold_ttf, ShardloomFonts::PoppinsSemiBold_ttfSize);
    made->italic = embeddedFace (ShardloomFonts::PoppinsSemiBoldItalic_ttf, ShardloomFonts::PoppinsSemiBoldItalic_ttfSize);
    holder.current = made;
    return made;
}

//==============================================================================
StyleSheet::StyleSheet()
{
    std::cout << " ::::::: StyleSheet()" << std::endl;
    typefaces = Typefaces::obtain();
    for (auto& icon : icons)
        icon = std::make_unique<juce::DrawablePath>();
    setSeedColour (defaultSeed());
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet()
{
    // The framework must not keep drawing with a look that is going away.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

namespace
{
float relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    return (float) (0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue()));
}
} // namespace

float StyleSheet::contrastRatio (juce::Colour a, juce::Colour b)
{
    const float la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour StyleSheet::readableOn (juce::Colour plate, juce::Colour text, float ratio)
{
    return readableOn (std::initializer_list<juce::Colour> { plate }, text, ratio);
}

juce::Colour StyleSheet::readableOn (std::initializer_list<juce::Colour> plates, juce::Colour text, float ratio)
{
    // Each plate a shade darker and lighter too: what reaches the screen differs a little from
    // a plate worked out in advance (a hue turned by position, an 8-bit rounding, a gradient's
    // step), and on a plate near mid-grey, where black and white both barely read, that little
    // decides which of them reads at all.
    const auto worst = [&plates] (juce::Colour ink)
    {
        float least = 21.0f;
        for (auto plate : plates)
            least = juce::jmin (least, worstContrastOn (plate, ink, plateTolerance));
        return least;
    };
    if (plates.size() == 0 || worst (text) >= ratio)
        return text;
    // Away from the plates: black and white are the ends that can reach the ratio at all. A
    // colour that has to move goes on to the headroom, so that what lies over a plate in
    // places (the frame's vignette, a graph's fill, the nearest 8-bit colour) keeps it readable.
    const bool darken = worst (juce::Colours::black) >= worst (juce::Colours::white);
    const float target = ratio * headroom;
    auto candidate = text.withAlpha (1.0f);
    for (int step = 0; step < 50 && worst (candidate) < target; ++step)
    {
        const float lightness = candidate.getLightness() + (darken ? -0.02f : 0.02f);
        candidate = candidate.withLightness (juce::jlimit (0.0f, 1.0f, lightness));
    }
    return candidate;
}

juce::Colour StyleSheet::visibleOn (juce::Colour plate, juce::Colour mark)
{
    return readableOn (plate, mark, visibleContrast);
}

juce::Colour StyleSheet::progressStripes (juce::Colour window, juce::Colour track, juce::Colour wanted)
{
    // JUCE paints the stripes of a bar that does not know how far it is at 85 % over the
    // track: they have to stand out as they land there, from the track and the window both.
    window = window.withAlpha (1.0f);
    track = window.overlaidWith (track);
    const auto landed = [&track] (juce::Colour c) { return track.overlaidWith (c.withMultipliedAlpha (0.85f)); };
    const auto worst = [&] (juce::Colour c) { return juce::jmin (contrastRatio (landed (c), window), contrastRatio (landed (c), track)); };
    const bool lighten = track.getPerceivedBrightness() < 0.5f;
    auto stripes = visibleOn (track, wanted).withAlpha (1.0f);
    for (int step = 0; step < 50 && worst (stripes) < visibleContrast; ++step)
        stripes = stripes.withLightness (juce::jlimit (0.0f, 1.0f, stripes.getLightness() + (lighten ? 0.02f : -0.02f)));
    return stripes;
}

namespace
{
juce::Colour edgeShade (juce::Colour background, float strength)
{
    return background.withAlpha (strength).withMultipliedBrightness (0.5f).withRotatedHue (0.1f);
}
} // namespace

float StyleSheet::vignetteStrengthFor (juce::Colour background)
{
    // Dark letters read on a mid-tone background only while the shading leaves it light enough;
    // light letters (dark and most mid-tone themes) only gain from it.
    background = background.withAlpha (1.0f);
    const auto black = juce::Colours::black;
    if (contrastRatio (background, black) < contrastRatio (background, juce::Colours::white))
        return maxVignetteStrength;
    const float least = readableContrast * vignetteMargin;
    float strength = maxVignetteStrength;
    while (strength > 0.0f && contrastRatio (background.overlaidWith (edgeShade (background, strength)), black) < least)
        strength -= 0.02f;
    return juce::jmax (0.0f, strength);
}

juce::Colour StyleSheet::vignetteEdge (juce::Colour background, float strength)
{
    return edgeShade (background, juce::jmin (strength, vignetteStrengthFor (background)));
}

juce::Colour StyleSheet::defaultSeed()
{
    return juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
}

//==============================================================================
StyleSheet::Palette StyleSheet::makePalette (juce::Colour seed)
{
    Palette p;
    p[seedEntry] = p[seedOpaqueEntry] = seed.withAlpha (1.0f);
    const auto& seedColour = p[seedOpaqueEntry];
    const float c = seedColour.getBrightness();
    const float s = seedColour.getSaturation();

    auto& background = p[backgroundEntry];
    auto& shade = p[shadeEntry];
    auto& panel = p[panelEntry];
    auto& accent = p[accentEntry];
    auto& outline = p[outlineEntry];

    if (isLightSeed (seedColour))
    {
        background = seedColour.withBrightness ((c - 0.5f) * 0.33f + 0.5f);
        // Dark letters must read on the background as the views shade it a little darker and
        // the frame's edge darker still: a mid-tone background is lifted until black does. Nested
        // views also turn its hue, which darkens a saturated one (cyan turning to blue): black
        // must read at every turn they reach.
        const auto finalBackground = [s] (juce::Colour b) { return b.withSaturation (s * 0.6f).withRotatedHue (0.04f); };
        const auto blackReadsAtEveryTurn = [&finalBackground] (juce::Colour b)
        {
            for (float turn = 0.0f; turn <= nestedHueTurn + 0.001f; turn += 0.02f)
                if (contrastRatio (finalBackground (b).withRotatedHue (turn), juce::Colours::black) < readableContrast * lightBackgroundMargin)
                    return false;
            return true;
        };
        while (background.getBrightness() < 1.0f && ! blackReadsAtEveryTurn (background))
            background = background.withBrightness (juce::jmin (1.0f, background.getBrightness() + 0.01f));
        shade = background.withMultipliedBrightness (0.3f);
        panel = background.darker (0.1f);
        accent = panel.darker (0.25f);
        outline = accent.darker (0.4f);
    }
    else
    {
        background = seedColour.withBrightness (c * 0.3f + 0.1f);
        shade = background.darker (0.25f);
        panel = background.brighter (0.1f);
        accent = panel.brighter (0.25f);
        outline = accent.brighter (0.1f);
    }

    p[textEntry] = p[textAltEntry] = accent.withLightness (0.95f).withAlpha (0.9f);

    outline = outline.withSaturation (s);
    accent = accent.withSaturation (s * 0.8f).withRotatedHue (0.02f);
    panel = panel.withSaturation (s * 0.8f).withRotatedHue (0.02f);
    background = background.withSaturation (s * 0.6f).withRotatedHue (0.04f);
    shade = shade.withSaturation (s * 0.6f).withRotatedHue (0.04f);

    // Built from its hue, saturation and brightness at once: a grey keeps no hue through
    // separate steps, but its complement must still turn half-way round (to hue 0.5).
    const float complementHue = std::fmod (seedColour.getHue() + 0.5f, 1.0f);
    p[complementEntry] = juce::Colour::fromHSV (complementHue, juce::jlimit (0.5f, 1.0f, s), 0.8f, 1.0f)
                             .interpolatedWith (juce::Colour (0xffdaa520), 0.15f);

    p[blend25Entry] = p[textEntry].interpolatedWith (p[complementEntry], 0.25f);
    p[blend50Entry] = p[textEntry].interpolatedWith (p[complementEntry], 0.5f);
    p[blend75Entry] = p[textEntry].interpolatedWith (p[complementEntry], 0.75f);
    p[textCopyEntry] = p[textEntry];
    p[finalAccentEntry] = accent;
    return p;
}

void StyleSheet::setSeedColour (juce::Colour seed)
{
    palette = makePalette (seed);
    setColourIds();
    writeColourScheme();
    buildIcons();
    updateJuceColours();
}

void StyleSheet::setColourIds()
{
    const auto& p = palette;
    setColour (seedColourId, p[seedOpaqueEntry]);
    setColour (backgroundColourId, p[backgroundEntry]);
    setColour (panelColourId, p[panelEntry]);
    setColour (accentColourId, p[accentEntry]);
    setColour (outlineColourId, p[outlineEntry]);
    setColour (complementColourId, p[complementEntry]);
    setColour (textColourId, p[textEntry]);
    setColour (textAltColourId, p[textAltEntry]);
    setColour (blend25ColourId, p[blend25Entry]);
    setColour (blend50ColourId, p[blend50Entry]);
    setColour (blend75ColourId, p[blend75Entry]);
    setColour (whiteColourId, juce::Colour (0xffffffff));
    setColour (tintColourId, juce::Colour (0xffaaaaee).interpolatedWith (p[textEntry], 0.3f));
    setColour (shadeColourId, p[shadeEntry]);
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (muteColourId, juce::Colour (0xffffff00));
    setColour (soloColourId, juce::Colour (0xffadd8e6));
    setColour (softFillColourId, p[blend25Entry].withAlpha (0.15f));
    setColour (softAccentColourId, p[blend50Entry].withLightness (0.9f));
    setColour (panelHighlightColourId, p[panelEntry].darker (0.4f));
}

void StyleSheet::writeColourScheme()
{
    // Written, not applied: applying the scheme would overwrite the widget colours set below.
    auto& scheme = getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    scheme.setUIColour (UI::windowBackground, palette[backgroundEntry]);
    scheme.setUIColour (UI::widgetBackground, palette[backgroundEntry]);
    scheme.setUIColour (UI::menuText, palette[textEntry]);
    scheme.setUIColour (UI::defaultText, juce::Colour (0xffffff00));
    scheme.setUIColour (UI::defaultFill, juce::Colour (0xff008000));
    scheme.setUIColour (UI::menuBackground, juce::Colour (0xff008000));
}

void StyleSheet::updateJuceColours()
{
    using namespace juce;
    const auto& p = palette;
    const auto bg = p[backgroundEntry], shade = p[shadeEntry], panel = p[panelEntry];
    const auto accent = p[accentEntry], outline = p[outlineEntry], text = p[textEntry];
    const auto complement = p[complementEntry];
    const Colour transparent (0x00000000);

    // Text on the light plates of a light scheme turns dark where the palette's light text
    // would not stand out from them (a dark scheme keeps the palette's text everywhere).
    const auto textOnBackground = readableOn (bg, text);

    setColour (ResizableWindow::backgroundColourId, accent);
    setColour (DocumentWindow::textColourId, textOnBackground); // over the title bar's background

    setColour (AlertWindow::backgroundColourId, bg);
    setColour (AlertWindow::textColourId, textOnBackground);
    setColour (AlertWindow::outlineColourId, accent);

    // A progress bar lies in a window of the background's colour: its track is a light shade
    // of it (as a combo box's plate), and what moves over it stands out from both.
    const auto progressTrack = comboPlateOver (bg, shade);
    setColour (ProgressBar::backgroundColourId, progressTrack);
    setColour (ProgressBar::foregroundColourId, progressStripes (bg, progressTrack, complement));

    setColour (TextEditor::backgroundColourId, bg);
    setColour (TextEditor::textColourId, textOnBackground);
    // Selected text lies on the selection's band over the background.
    setColour (TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, readableOn (bg.withAlpha (1.0f).overlaidWith (text.withAlpha (0.4f)), text));
    setColour (TextEditor::outlineColourId, accent);
    setColour (TextEditor::focusedOutlineColourId, outline);
    setColour (CaretComponent::caretColourId, text);

    setColour (ListBox::backgroundColourId, shade);
    setColour (ListBox::outlineColourId, outline);
    setColour (ListBox::textColourId, text);

    setColour (FileChooserDialogBox::titleTextColourId, text);
    setColour (FileSearchPathListComponent::backgroundColourId, accent);
    setColour (DirectoryContentsDisplayComponent::textColourId, text.withBrightness (0.8f));
    setColour (DirectoryContentsDisplayComponent::highlightColourId, panel);

    setColour (TreeView::backgroundColourId, panel);
    setColour (TreeView::oddItemsColourId, panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, panel.withRotatedHue (-0.02f));
    setColour (TreeView::selectedItemBackgroundColourId, accent);

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::trackColourId, transparent);
    setColour (ScrollBar::thumbColourId, accent);

    setColour (ComboBox::backgroundColourId, shade.withAlpha (0.75f));
    // Its plate: the background under a light shade (see paintComboBackground).
    setColour (ComboBox::textColourId, readableOn (comboPlateOver (bg, shade), text.withBrightness (0.8f)));
    setColour (ComboBox::outlineColourId, outline);
    setColour (ComboBox::buttonColourId, outline);
    setColour (ComboBox::arrowColourId, accent);

    setColour (TabbedButtonBar::tabOutlineColourId, panel);
    setColour (TabbedButtonBar::tabTextColourId, text);
    setColour (TabbedButtonBar::frontOutlineColourId, panel.withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, complement);
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);

    setColour (Label::backgroundColourId, transparent);
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, transparent);

    // Menu rows read on both ends of the menu's background (see drawPopupMenuBackground).
    setColour (PopupMenu::backgroundColourId, shade.withAlpha (0.99f));
    setColour (PopupMenu::textColourId, popupMenuText (text));
    setColour (PopupMenu::headerTextColourId, text.brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, popupMenuHighlight());
    setColour (PopupMenu::highlightedTextColourId, popupMenuText (text.brighter (0.4f), popupMenuHighlight()));

    setColour (Slider::backgroundColourId, shade);
    setColour (Slider::thumbColourId, bg.withBrightness (0.8f));
    setColour (Slider::trackColourId, bg.withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, panel.brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, panel.brighter (0.4f));
    setColour (Slider::textBoxBackgroundColourId, bg.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxTextColourId, text.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxHighlightColourId, text.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxOutlineColourId, accent.darker (0.4f).withAlpha (0.85f));

    setColour (TextButton::buttonColourId, accent.withAlpha (0.5f));
    setColour (TextButton::buttonOnColourId, accent);
    setColour (TextButton::textColourOffId, text);
    setColour (TextButton::textColourOnId, text.withMultipliedBrightness (1.3f));

    setColour (MidiKeyboardComponent::whiteNoteColourId, accent.withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, accent.withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, shade.withAlpha (0.5f));
    setColour (MidiKeyboardComponent::shadowColourId, shade.withAlpha (0.5f));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, complement.withAlpha (0.4f));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, complement.withAlpha (0.7f));
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, panel);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, text);

    setColour (TooltipWindow::backgroundColourId, bg);
    setColour (TooltipWindow::textColourId, textOnBackground);
    setColour (TooltipWindow::outlineColourId, accent);

    setColour (HyperlinkButton::textColourId, findColour (tintColourId));
}

//==============================================================================
StyleSheet& StyleSheet::installAsDefault()
{
    if (auto* existing = getDefault())
        return *existing;
    auto* style = new StyleSheet(); // a DeletedAtShutdown: freed when JUCE shuts down
    juce::LookAndFeel::setDefaultLookAndFeel (style);
    return *style;
}

StyleSheet* StyleSheet::getDefault()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

void StyleSheet::registerWithFramework()
{
    interfaceHooks().installLookAndFeel = [] { installAsDefault(); };
}

//==============================================================================
bool StyleSheet::isItalicStyle (const juce::String& styleName)
{
    return styleName.containsIgnoreCase ("italic") || styleName.containsIgnoreCase ("oblique");
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    return isItalicStyle (font.getTypefaceStyle()) ? typefaces->italic : typefaces->regular;
}

juce::Font StyleSheet::makeFont (float height, bool italic) const
{
    return juce::Font (italic ? typefaces->italic : typefaces->regular).withHeight (height);
}

bool StyleSheet::isPasswordField (const juce::Component& component)
{
    return dynamic_cast<const PasswordLabel*> (&component) != nullptr
        || component.getName().containsIgnoreCase ("password");
}

//==============================================================================
PasswordLabel::PasswordLabel (const juce::String& componentName)
    : juce::Label (componentName)
{
}

juce::TextEditor* PasswordLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setPasswordCharacter ((juce::juce_wchar) '*');
    return editor;
}
