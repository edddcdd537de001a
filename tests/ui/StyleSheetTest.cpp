/*
 * Follows one seed colour through the style sheet: first into a palette, then into the colour ids
 * that components look up, then into text colours that must reach a contrast ratio on the plates
 * they are drawn on. The later tests cover the shared typefaces, the drawing and sizing of
 * components, and the installation as the process's default look. Most of them build a style of
 * their own, but the default look and the framework hook are shared by the whole process. A test
 * that touches those has to allow for what an earlier one left behind and put things back. Where a
 * colour is translucent, it is laid over its plate before its contrast is measured.
 */
#include "ui/StyleSheet.h"
#include "framework/InterfaceHooks.h"
#include "framework/MySharedData.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One step is 1/255, about 0.0039. A step and a half lets a stored value be one level off, with
// room for float error.
constexpr float byteStep = 1.5f / 255.0f; // colours are stored in 8 bits a channel

using Palette = StyleSheet::Palette;

Palette paletteOf (juce::uint32 argb) { return StyleSheet::makePalette (juce::Colour (argb)); }

// Takes channels on the 0 to 255 scale but as floats, so an expected colour can be written as the
// arithmetic that produces it and is rounded only once, at the end.
juce::Colour rgb (float r, float g, float b) { return juce::Colour::fromFloatRGBA (r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// The tolerance counts 8-bit levels per channel. Alpha is not compared, so a test that cares about
// it has to check it separately.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
}

// The colour the complement is pulled toward, needed here to work out the expected blends.
const juce::Colour goldenrod (0xffdaa520);
} // namespace

//==============================================================================
TEST (StyleSheetPalette, BrightnessHalfTakesTheLightBranchJustBelowTheDark)
{
    // 0x80 is the first 8-bit level at or above 0.5; 0x7f lies just below it.
    const auto light = paletteOf (0xff804040);
    // HSV brightness is the largest channel, so changing red alone moves the seed across the
    // limit, from 128/255 = 0.502 to 127/255 = 0.498.
    const auto dark = paletteOf (0xff7f4040);
    // The light branch starts at brightness 0.5, lifted until black letters read with margin.
    const auto lightBackground = light[StyleSheet::backgroundEntry];
    EXPECT_GE (lightBackground.getBrightness(), 0.5f - byteStep);
    // The 0.1 leaves room for the rounding of the background to 8 bits a channel.
    EXPECT_GE (StyleSheet::contrastRatio (lightBackground, juce::Colours::black),
               StyleSheet::readableContrast * StyleSheet::lightBackgroundMargin - 0.1f);
    // A dark seed's brightness is squeezed into a low band: 0.498 * 0.3 + 0.1 gives about 0.249.
    EXPECT_NEAR (dark[StyleSheet::backgroundEntry].getBrightness(), (127.0f / 255.0f) * 0.3f + 0.1f, byteStep);

    // Light scheme: shades darken away from the background; dark scheme: they lighten.
    EXPECT_LT (light[StyleSheet::outlineEntry].getBrightness(), light[StyleSheet::accentEntry].getBrightness());
    EXPECT_GT (dark[StyleSheet::outlineEntry].getBrightness(), dark[StyleSheet::accentEntry].getBrightness());
    // The factor of 0.3 applies to the background as it was returned, after any lift, and not to
    // the seed's own brightness.
    EXPECT_NEAR (light[StyleSheet::shadeEntry].getBrightness(), 0.3f * lightBackground.getBrightness(), byteStep);
}

TEST (StyleSheetPalette, ALightBackgroundKeepsBlackReadableAsNestedViewsTurnItsHue)
{
    // Saturated light seeds whose hue darkens as it turns (cyan to blue, yellow to green).
    for (juce::uint32 seed : { 0xff2b8080u, 0xff3eb8b8u, 0xfff2f252u, 0xff52f252u, 0xff802b80u, 0xffe8e4d8u })
    {
        const auto background = paletteOf (seed)[StyleSheet::backgroundEntry];
        // Hue is a fraction of a full turn, so each step of 0.02 is 7.2 degrees. The extra 0.001
        // keeps a step that lands on the limit from being lost to float error in the sum.
        for (float turn = 0.0f; turn <= StyleSheet::nestedHueTurn + 0.001f; turn += 0.02f)
            EXPECT_GE (StyleSheet::contrastRatio (background.withRotatedHue (turn), juce::Colours::black),
                       StyleSheet::readableContrast * StyleSheet::lightBackgroundMargin - 0.15f)
                << juce::String::toHexString ((int) seed) << " turned by " << turn;
    }
}

TEST (StyleSheetPalette, SeedAlphaIsIgnored)
{
    const auto opaque = paletteOf (0xff3070a0);
    // The same red, green and blue at an alpha of 0x40, about a quarter.
    const auto translucent = paletteOf (0x403070a0);
    for (int i = 0; i < StyleSheet::numPaletteEntries; ++i)
        EXPECT_EQ (opaque[(size_t) i], translucent[(size_t) i]) << "entry " << i;
    EXPECT_TRUE (opaque[StyleSheet::seedOpaqueEntry].isOpaque());
}

TEST (StyleSheetPalette, ComplementTurnsHalfAHueAndLeansTowardGoldenrod)
{
    // A grey seed: hue 0.5, saturation 0.5, brightness 0.8 = rgb (102, 204, 204), then 15 %
    // toward goldenrod (218, 165, 32).
    expectNear (paletteOf (0xff808080)[StyleSheet::complementEntry],
                rgb (102.0f + 0.15f * 116.0f, 204.0f - 0.15f * 39.0f, 204.0f - 0.15f * 172.0f));

    // The complement's saturation has a floor of 0.5: a seed at 0.3 is raised to it, while 0.9 and
    // 1.0 pass through unchanged.
    struct Case { float saturation, complementSaturation; };
    for (auto c : { Case { 0.3f, 0.5f }, Case { 0.9f, 0.9f }, Case { 1.0f, 1.0f } })
    {
        const auto seed = juce::Colour::fromHSV (0.1f, c.saturation, 0.6f, 1.0f);
        // Hue 0.1 turns to 0.6, and the brightness is 0.8 although the seed has 0.6. The tolerance
        // of 3 allows for the seed being rounded to 8 bits before its hue and saturation are read
        // back from it.
        const auto expected = juce::Colour::fromHSV (0.6f, c.complementSaturation, 0.8f, 1.0f).interpolatedWith (goldenrod, 0.15f);
        expectNear (StyleSheet::makePalette (seed)[StyleSheet::complementEntry], expected, 3);
    }
}

TEST (StyleSheetPalette, TextIsLightAndBlendsTowardTheComplement)
{
    for (auto seed : { 0xff101820u, 0xffe0e0e0u, 0xffff0000u, StyleSheet::defaultSeed().getARGB() })
    {
        const auto p = paletteOf (seed);
        const auto text = p[StyleSheet::textEntry];
        EXPECT_NEAR (text.getFloatAlpha(), 0.9f, byteStep);
        EXPECT_NEAR (text.withAlpha (1.0f).getPerceivedBrightness(), 0.95f, 0.06f);
        // Several entries hold the same colour under different indices. A change to the text or
        // accent entry has to reach its twins as well, or the parts drawn with them drift apart.
        EXPECT_EQ (p[StyleSheet::textAltEntry], text);
        EXPECT_EQ (p[StyleSheet::textCopyEntry], text);
        EXPECT_EQ (p[StyleSheet::finalAccentEntry], p[StyleSheet::accentEntry]);
        EXPECT_EQ (p[StyleSheet::blend50Entry], text.interpolatedWith (p[StyleSheet::complementEntry], 0.5f));
    }
}

//==============================================================================
TEST (StyleSheetColours, IdsFollowThePaletteAndTheRestStayUnset)
{
    StyleSheet style;
    style.setSeedColour (juce::Colour (0xff3070a0));
    // A reference into the style's own palette, so it must be taken from the same style that the
    // ids are looked up in.
    const auto& p = style.getPalette();

    EXPECT_EQ (style.findColour (StyleSheet::backgroundColourId), p[StyleSheet::backgroundEntry]);
    EXPECT_EQ (style.findColour (StyleSheet::shadeColourId), p[StyleSheet::shadeEntry]);
    EXPECT_EQ (style.findColour (StyleSheet::seedColourId), juce::Colour (0xff3070a0));
    EXPECT_EQ (style.findColour (StyleSheet::panelHighlightColourId), p[StyleSheet::panelEntry].darker (0.4f));
    EXPECT_NEAR (style.findColour (StyleSheet::softFillColourId).getFloatAlpha(), 0.15f, byteStep);
    EXPECT_EQ (style.findColour (StyleSheet::orangeRedColourId), juce::Colour (0xffff4500));
    // JUCE's own ids are set from the palette too, which is how stock components pick up the
    // theme.
    EXPECT_EQ (style.findColour (juce::ScrollBar::thumbColourId), p[StyleSheet::accentEntry]);
    EXPECT_EQ (style.findColour (juce::PopupMenu::backgroundColourId).getAlpha(), (juce::uint8) 252);
    EXPECT_EQ (style.findColour (juce::HyperlinkButton::textColourId), style.findColour (StyleSheet::tintColourId));

    // Asks whether the id is set instead of reading its colour, because JUCE answers an unset id
    // with black, which looks like a real choice.
    for (int id : { 10003, 10004, 10011, 10012, 10013, 10014, 10015, 10016, 10018, 10019, 10022 })
        EXPECT_FALSE (style.isColourSpecified (id)) << id;
}

TEST (StyleSheetColours, ReseedingWithTheSameSeedChangesNothing)
{
    StyleSheet style;
    style.setSeedColour (juce::Colour (0xffd0c090));
    // Filled in the order in which the loops after the reseeding read it back through one running
    // index, so both pairs of loops must walk the same ids in the same order.
    juce::Array<juce::Colour> before;
    const int juceIds[] = { juce::TextEditor::backgroundColourId, juce::Slider::thumbColourId,
                            juce::TextButton::buttonColourId, juce::PopupMenu::highlightedBackgroundColourId };
    // The range includes ids that are not set. They read as the same fallback both times, so they
    // do not disturb the comparison.
    for (int id = 10000; id <= 10034; ++id)
        before.add (style.findColour (id));
    for (int id : juceIds)
        before.add (style.findColour (id));
    // A copy of the path, which a reseeding cannot alter. The address taken next to it catches an
    // icon that is rebuilt elsewhere with the same shape, which would leave references held by
    // callers dangling.
    const auto iconPath = style.getIcon (StyleSheet::Icon::modLfo).getPath();
    auto* iconAddress = &style.getIcon (StyleSheet::Icon::modLfo);

    style.setSeedColour (juce::Colour (0xffd0c090));

    int i = 0;
    for (int id = 10000; id <= 10034; ++id)
        EXPECT_EQ (style.findColour (id), before[i++]) << id;
    for (int id : juceIds)
        EXPECT_EQ (style.findColour (id), before[i++]) << id;
    EXPECT_EQ (&style.getIcon (StyleSheet::Icon::modLfo), iconAddress);
    EXPECT_EQ (style.getIcon (StyleSheet::Icon::modLfo).getPath(), iconPath);
}

TEST (StyleSheetColours, DefaultSeedMakesADarkScheme)
{
    StyleSheet style;
    // No seed has been set, so these values come from the constructor alone.
    EXPECT_FALSE (style.isLightTheme());
    EXPECT_EQ (style.getSeedColour(), StyleSheet::defaultSeed());
    EXPECT_LT (style.findColour (StyleSheet::backgroundColourId).getBrightness(), 0.2f);
}

//==============================================================================
TEST (StyleSheetContrast, RatiosMatchTheReadingScale)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: white on black is
    // 1.05 / 0.05 = 21, and pure blue on black is 0.1222 / 0.05 = 2.44. The greys 0x77 and 0x76
    // fall just below and just above 4.5 on white, so a small error in the curve shows.
    struct Case
    {
        juce::uint32 a, b;
        float ratio;
    };
    // Reference values of the usual contrast scale (sRGB relative luminance).
    for (auto c : { Case { 0xff000000, 0xffffffff, 21.0f }, Case { 0xff808080, 0xff808080, 1.0f },
                    Case { 0xff777777, 0xffffffff, 4.48f }, Case { 0xff767676, 0xffffffff, 4.54f },
                    Case { 0xffff0000, 0xffffffff, 4.0f }, Case { 0xff0000ff, 0xff000000, 2.44f } })
    {
        EXPECT_NEAR (StyleSheet::contrastRatio (juce::Colour (c.a), juce::Colour (c.b)), c.ratio, 0.01f);
        // The order of the two colours must not matter, since callers pass the plate first in some
        // places and the text first in others.
        EXPECT_NEAR (StyleSheet::contrastRatio (juce::Colour (c.b), juce::Colour (c.a)), c.ratio, 0.01f);
    }
}

TEST (StyleSheetContrast, TextStandsOutFromEveryPlateInEveryScheme)
{
    // Dark, mid and light seeds, grey and coloured.
    for (auto seed : { StyleSheet::defaultSeed().getARGB(), 0xff2e3327u, 0xff804040u, 0xffd9e2ccu, 0xffe0e0e0u, 0xffffffffu, 0xfff0d020u })
    {
        StyleSheet style;
        style.setSeedColour (juce::Colour (seed));
        const auto& p = style.getPalette();
        const auto bg = p[StyleSheet::backgroundEntry];
        // Ties the colour a piece of text really lies on to the id its colour is looked up by. The
        // plate is already composited, as the combo box shows: a quarter of the shade over the
        // background.
        struct Pair
        {
            const char* what;
            juce::Colour plate;
            int textId;
        };
        const Pair pairs[] = {
            { "window title", bg, juce::DocumentWindow::textColourId },
            { "alert", bg, juce::AlertWindow::textColourId },
            { "text editor", bg, juce::TextEditor::textColourId },
            { "tooltip", bg, juce::TooltipWindow::textColourId },
            { "combo box", bg.overlaidWith (p[StyleSheet::shadeEntry].withAlpha (0.25f)), juce::ComboBox::textColourId },
            // A menu's rows lie on its background's gradient, from one end to the other.
            { "menu, near end", style.popupMenuPlates().first, juce::PopupMenu::textColourId },
            { "menu, far end", style.popupMenuPlates().second, juce::PopupMenu::textColourId },
            { "list", p[StyleSheet::shadeEntry], juce::ListBox::textColourId },
        };
        for (const auto& pair : pairs)
        {
            // The text may be translucent, so it is laid over the plate first. Its raw colour
            // would promise more contrast than the eye gets.
            const auto text = pair.plate.overlaidWith (style.findColour (pair.textId));
            EXPECT_GE (StyleSheet::contrastRatio (pair.plate, text), StyleSheet::readableContrast)
                << pair.what << " in the scheme of " << juce::Colour (seed).toString();
        }
        // A dark scheme keeps the palette's light text: it stands out already.
        if (! style.isLightTheme())
            EXPECT_EQ (style.findColour (juce::DocumentWindow::textColourId), p[StyleSheet::textEntry]);
    }
}

TEST (StyleSheetContrast, AProgressBarsStripesStandOutFromItsTrackAndItsWindow)
{
    // JUCE paints a bar that does not know how far it is as stripes at 85 % over its track,
    // the track over a window of the background's colour. Dark, mid and light seeds.
    const auto seed = StyleSheet::defaultSeed();
    // Brightness 0.45 and 0.5 sit on either side of the switch from the dark to the light scheme,
    // where the colours have the least room.
    for (auto colour : { seed, seed.withBrightness (0.45f), seed.withBrightness (0.5f), seed.withBrightness (0.95f),
                         juce::Colour (0xff2e3327), juce::Colour (0xffd9e2cc), juce::Colour (0xffe8e4d8), juce::Colour (0xffffffff) })
    {
        StyleSheet style;
        style.setSeedColour (colour);
        // The layers are built from the bottom up, as they are painted: an opaque window, the
        // track over it, the stripes over the track. Each may be translucent, so leaving one out
        // would change the colours measured.
        const auto window = style.findColour (juce::AlertWindow::backgroundColourId).withAlpha (1.0f);
        const auto track = window.overlaidWith (style.findColour (juce::ProgressBar::backgroundColourId));
        const auto stripes = track.overlaidWith (style.findColour (juce::ProgressBar::foregroundColourId).withMultipliedAlpha (0.85f));
        EXPECT_GE (StyleSheet::contrastRatio (stripes, track), StyleSheet::visibleContrast) << colour.toString();
        // Reading on the track is not enough, because the track's colour may lie on either side of
        // the window's.
        EXPECT_GE (StyleSheet::contrastRatio (stripes, window), StyleSheet::visibleContrast) << colour.toString();
    }
}

TEST (StyleSheetContrast, ReadableOnKeepsGoodTextAndTurnsWeakTextAwayFromThePlate)
{
    const juce::Colour white (0xffffffff), black (0xff000000);
    // White at 90 % over black still has a ratio of about 17, so it comes back untouched, its
    // alpha included.
    EXPECT_EQ (StyleSheet::readableOn (black, white.withAlpha (0.9f)), white.withAlpha (0.9f));
    // Light grey on a light plate goes dark, dark grey on a dark plate goes light; the hue stays.
    const juce::Colour lightPlate (0xffc8d0c0), darkPlate (0xff202820), greenish (0xffa0c0a0);
    const auto onLight = StyleSheet::readableOn (lightPlate, greenish);
    // JUCE's darker (2.0f) divides each channel by three, turning (160, 192, 160) into (53, 64,
    // 53), which is too close to the dark plate to read.
    const auto onDark = StyleSheet::readableOn (darkPlate, greenish.darker (2.0f));
    EXPECT_LT (onLight.getLightness(), greenish.getLightness());
    EXPECT_GT (onDark.getLightness(), greenish.darker (2.0f).getLightness());
    EXPECT_NEAR (onLight.getHue(), greenish.getHue(), 0.02f);
    for (auto [plate, text] : { std::pair { lightPlate, onLight }, std::pair { darkPlate, onDark } })
    {
        EXPECT_GE (StyleSheet::contrastRatio (plate, text), StyleSheet::readableContrast);
        // Text that had to be changed comes back opaque, while text left alone keeps its alpha.
        EXPECT_TRUE (text.isOpaque());
    }
    // A plate in the middle still gets an end that reaches the ratio.
    const juce::Colour middle (0xff777777);
    // Text and plate start out equal, at a ratio of 1. On this grey white reaches just 4.48 and
    // black about 4.69, so which end is taken matters.
    EXPECT_GE (StyleSheet::contrastRatio (middle, StyleSheet::readableOn (middle, middle)), StyleSheet::readableContrast);
}

TEST (StyleSheetContrast, TextOnSeveralPlatesReadsOnTheWorstOfThem)
{
    // A button's plate fading into a dark window, a light plate under a darker shade, a plate
    // under a faint glow: the text must read on each plate of the set.
    const juce::Colour light (0xffe0e0e0);
    struct Case { std::vector<juce::Colour> plates; juce::Colour text; };
    // The third case shows why the worst plate decides: the light text reads easily on 0x20 grey
    // but has only about 3.4 on 0x76 grey, where even white gets no further than 4.54.
    for (const auto& c : { Case { { juce::Colour (0xff77621d), juce::Colour (0xff2a2626) }, light.withLightness (0.86f) },
                           Case { { juce::Colour (0xffa2a09c), juce::Colour (0xff7c7776) }, juce::Colour (0xff242424).withAlpha (0.6f) },
                           Case { { juce::Colour (0xff202020), juce::Colour (0xff767676) }, light },
                           Case { { juce::Colour (0xff262723), juce::Colour (0xff2f302c) }, light.withAlpha (0.6f) } })
    {
        const auto& p = c.plates;
        const auto text = StyleSheet::readableOn ({ p[0], p[1] }, c.text);
        for (auto plate : p)
            EXPECT_GE (StyleSheet::contrastRatio (plate, plate.overlaidWith (text)), StyleSheet::readableContrast)
                << text.toString() << " on " << plate.toString();
        // The one-plate form is the set of one.
        EXPECT_EQ (StyleSheet::readableOn (p[0], c.text), StyleSheet::readableOn ({ p[0] }, c.text));
    }
    // Text that reads on every plate stays as it is.
    EXPECT_EQ (StyleSheet::readableOn ({ juce::Colour (0xff101010), juce::Colour (0xff202020) }, light.withAlpha (0.9f)),
               light.withAlpha (0.9f));
}

//==============================================================================
TEST (StyleSheetTypefaces, EmbeddedPoppinsFacesAreSharedWhileAStyleLives)
{
    // A weak pointer, so that the test itself does not keep the faces alive while it checks that
    // they are released.
    std::weak_ptr<StyleSheet::Typefaces> firstFaces;
    {
        StyleSheet one, two;
        // Two styles alive at once hand out the same object and do not load the fonts twice.
        EXPECT_EQ (one.getTypefaces(), two.getTypefaces());
        firstFaces = one.getTypefaces();

        auto faces = one.getTypefaces();
        // These must stop the test, since the lines below dereference both faces.
        ASSERT_NE (faces->regular, nullptr);
        ASSERT_NE (faces->italic, nullptr);
        EXPECT_EQ (faces->regular->getName(), "Poppins");
        EXPECT_EQ (faces->italic->getName(), "Poppins");
        EXPECT_TRUE (faces->regular->getStyle().contains ("SemiBold")) << faces->regular->getStyle();
        EXPECT_FALSE (StyleSheet::isItalicStyle (faces->regular->getStyle()));
        EXPECT_TRUE (StyleSheet::isItalicStyle (faces->italic->getStyle())) << faces->italic->getStyle();
    }
    if (StyleSheet::getDefault() == nullptr) // a default StyleSheet would keep them alive
        EXPECT_TRUE (firstFaces.expired());

    // After the last owner has gone, a new style must be able to load the faces again.
    StyleSheet later;
    EXPECT_NE (later.getTypefaces()->regular, nullptr);
}

TEST (StyleSheetTypefaces, EveryFontRendersInPoppinsItalicForSlantedStyles)
{
    StyleSheet style;
    const auto faces = style.getTypefaces();
    // The family asked for is ignored and the slant alone picks the face. "Bold Oblique" gives the
    // same italic face as a plain italic, so the weight is ignored too.
    EXPECT_EQ (style.getTypefaceForFont (juce::Font ("Arial", 12.0f, juce::Font::plain)), faces->regular);
    EXPECT_EQ (style.getTypefaceForFont (juce::Font ("Arial", "Bold Oblique", 12.0f)), faces->italic);
    EXPECT_EQ (style.getTypefaceForFont (juce::Font ("Courier", 12.0f, juce::Font::italic)), faces->italic);

    // As the default look, it decides the face of every font that names another family.
    uitest::ScopedDefaultStyle scoped;
    EXPECT_EQ (juce::Font ("DejaVu Sans", 13.0f, juce::Font::plain).getTypefacePtr()->getName(), "Poppins");
}

//==============================================================================
TEST (StyleSheetDrawing, APasswordFieldIsMaskedWhateverItsText)
{
    StyleSheet style;
    // The component's name is passed in because it decides the masking: the same text under the
    // name "plain" is drawn openly, as the last comparison shows.
    const auto draw = [&style] (const juce::String& name, const juce::String& text)
    {
        juce::Label label (name, text);
        label.setLookAndFeel (&style);
        label.setSize (160, 24);
        auto image = uitest::render (label);
        label.setLookAndFeel (nullptr);
        return image;
    };

    // All the texts compared are ten characters long, as are these stars. The pictures therefore
    // prove that the characters are hidden, but say nothing about their number.
    const auto stars = draw ("plain", "**********");
    EXPECT_TRUE (uitest::sameImages (draw ("passwordField", "mypassword"), stars));
    EXPECT_TRUE (uitest::sameImages (draw ("passwordField", "secret1234"), stars));
    EXPECT_FALSE (uitest::sameImages (draw ("plain", "mypassword"), stars));

    // The label type is recognised as well, although it is built with another name, and its editor
    // must mask what is typed, not just the label at rest.
    PasswordLabel secret ("login");
    secret.setText ("abc", juce::dontSendNotification);
    EXPECT_TRUE (StyleSheet::isPasswordField (secret));
    secret.setEditable (true);
    secret.showEditor();
    ASSERT_NE (secret.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (secret.getCurrentTextEditor()->getPasswordCharacter(), (juce::juce_wchar) '*');
    // Passing true throws away what the editor holds and closes it before the label goes out of
    // scope.
    secret.hideEditor (true);
}

TEST (StyleSheetDrawing, TinyButtonsAndLabelsShowNoText)
{
    StyleSheet style;
    // Works on a component owned by the caller, so the same one can be drawn at several sizes. The
    // look is attached just for the time of the drawing.
    const auto draw = [&style] (juce::Component& c, int w, int h)
    {
        c.setLookAndFeel (&style);
        c.setSize (w, h);
        auto image = uitest::render (c);
        c.setLookAndFeel (nullptr);
        return image;
    };

    // The button without a name shows the bare plate. An equal picture at height 11 means that the
    // name was left out, and a different one at height 20 that it was drawn.
    juce::TextButton named ("Play"), unnamed;
    EXPECT_TRUE (uitest::sameImages (draw (named, 40, 11), draw (unnamed, 40, 11)));
    EXPECT_FALSE (uitest::sameImages (draw (named, 40, 20), draw (unnamed, 40, 20)));

    juce::Label label ("caption", "Rate");
    // A label has no plate to compare with here, so a blank picture is the sign that its text was
    // dropped.
    EXPECT_TRUE (uitest::isBlank (draw (label, 60, 9)));
    EXPECT_FALSE (uitest::isBlank (draw (label, 60, 14)));
}

TEST (StyleSheetDrawing, TableHeadingsTabsAndTooltipsAreSizedForTheirText)
{
    // A heading stops at the underscore and begins with a capital.
    EXPECT_EQ (StyleSheet::tableColumnHeading ("User_Name"), "User");
    EXPECT_EQ (StyleSheet::tableColumnHeading ("size"), "Size");

    StyleSheet style;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("A", juce::Colours::black, -1);
    bar.addTab (juce::String::repeatedString ("Very long tab name ", 10), juce::Colours::black, -1);
    // The width follows the text only between two limits. At a depth of 20 one letter still gets
    // 60, and a name of 190 characters gets no more than 180.
    EXPECT_EQ (style.getTabButtonBestWidth (*bar.getTabButton (0), 20), 2 * 20 + 20);
    EXPECT_EQ (style.getTabButtonBestWidth (*bar.getTabButton (1), 20), 8 * 20 + 20);

    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    const auto oneLine = style.getTooltipBounds ("Rate", { 100, 100 }, screen);
    const auto twoLines = style.getTooltipBounds ("Rate\nHow fast the glitch repeats", { 100, 100 }, screen);
    // The tip sits 12 to the right of the pointer and 20 below it.
    EXPECT_EQ (oneLine.getPosition(), juce::Point<int> (112, 120));
    EXPECT_GT (twoLines.getHeight(), oneLine.getHeight() + 10);
    // The usual offset would put the corner at (1002, 810), outside the 1000 by 800 screen, so the
    // tip has to be moved back inside.
    const auto atCorner = style.getTooltipBounds ("A long tip near the corner of the screen", { 990, 790 }, screen);
    EXPECT_TRUE (screen.contains (atCorner));
    const auto wide = style.getTooltipBounds (juce::String::repeatedString ("word ", 200), { 0, 0 }, screen);
    // Two hundred words would run far past this on one line, so the limit on the width is what
    // holds here.
    EXPECT_LE (wide.getWidth(), 400 + 16);
}

TEST (StyleSheetInstall, TheFrameworkInstallsTheLookThroughItsHook)
{
    delete StyleSheet::getDefault(); // one an earlier test of the process installed (making the shared data does)
    ASSERT_EQ (StyleSheet::getDefault(), nullptr);
    // Registration fills the hook that installLookAndFeel goes through, so it has to come first.
    StyleSheet::registerWithFramework();
    MySharedData::getInstance()->installLookAndFeel();
    auto* installed = StyleSheet::getDefault();
    ASSERT_NE (installed, nullptr);

    MySharedData::getInstance()->installLookAndFeel(); // already a StyleSheet: kept
    EXPECT_EQ (StyleSheet::getDefault(), installed);

    // The hook outlives this test. Emptying it keeps a later call in the same process from going
    // through this registration again.
    interfaceHooks().installLookAndFeel = {};
    delete installed; // lets go of being the default itself
    EXPECT_EQ (StyleSheet::getDefault(), nullptr);
}

TEST (StyleSheetAlerts, AMessageBoxsIconStaysLeftOfItsTitleAndMessageAndStandsOut)
{
    // "Scan complete" as the plug-in list shows it, in a dark, a mid and a light theme: every
    // pixel of its information icon lies in the column left of the title and message, and the
    // icon stands out from the box (3:1).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display"; // a message box lays itself out on the screen
    for (const juce::uint32 seed : { 0xff2e3327u, 0xff7a8670u, 0xffd9e2ccu })
    {
        StyleSheet style;
        style.setSeedColour (juce::Colour (seed));
        juce::AlertWindow box ("Scan complete", "No VST3 plug-in files were found in the folders chosen.",
                               juce::MessageBoxIconType::InfoIcon);
        box.setLookAndFeel (&style);
        box.addButton ("OK", 1);
        const auto plate = box.findColour (juce::AlertWindow::backgroundColourId);
        // Without its text (laid out anew in no colour): what is left besides the plate is the
        // icon (and the button below).
        box.setColour (juce::AlertWindow::textColourId, juce::Colours::transparentBlack);
        // JUCE skips a message equal to the one it already shows, so it is emptied first.
        // Otherwise the old layout would stay, with its text still in the old colour.
        box.setMessage ({});
        box.setMessage ("No VST3 plug-in files were found in the folders chosen.");
        const auto picture = uitest::render (box);
        // Leaves out a border of 4 and the strip at the bottom that holds the button, whose pixels
        // would otherwise be counted as part of the icon.
        const auto above = box.getLocalBounds().reduced (4).withBottom (box.getHeight() - style.getAlertWindowButtonHeight() - 16);
        juce::Rectangle<int> icon;
        // 1 is the lowest ratio there is, so the first pixel that differs can only raise it.
        float strongest = 1.0f;
        for (int y = above.getY(); y < above.getBottom(); ++y)
            for (int x = above.getX(); x < above.getRight(); ++x)
                if (const auto c = juce::Colours::black.overlaidWith (picture.getPixelAt (x, y)); c != plate.withAlpha (1.0f))
                {
                    // Grows a box around the pixels that differ from the plate. The first one
                    // replaces the empty rectangle.
                    icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });
                    strongest = juce::jmax (strongest, StyleSheet::contrastRatio (c, plate));
                }
        const auto theme = juce::Colour (seed).toString();
        // Without this check a missing icon would pass the next one, because an empty rectangle's
        // right edge is 0.
        EXPECT_FALSE (icon.isEmpty()) << theme;
        EXPECT_LE (icon.getRight(), StyleSheet::alertIconColumn) << "the icon reaches " << icon.toString() << ", " << theme;
        // The strongest pixel is what counts, since the smoothed edges of the icon blend into the
        // plate and stay weak.
        EXPECT_GE (strongest, StyleSheet::visibleContrast) << theme;
        box.setLookAndFeel (nullptr);
    }
}
