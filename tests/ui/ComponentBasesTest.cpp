#include "ui/ColorShiftingComponent.h"
#include "ui/ClosesWithEditor.h"
#include "ui/DisplayWindow.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/GlobalMouseWhileShowing.h"
#include "ui/PacedDisplayTick.h"
#include "ui/StyleSheet.h"
#include "ui/SyncRepaintComponent.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ContrastProbe.h"

#include <gtest/gtest.h>

#include <optional>

//==============================================================================
TEST (ColorShifting, EachNestingLevelTurnsTheHueAndDarkens)
{
    juce::Component root;
    const auto seed = juce::Colour::fromHSV (0.5f, 0.6f, 0.8f, 1.0f);
    root.setColour (StyleSheet::seedColourId, seed);
    root.setColour (StyleSheet::panelColourId, juce::Colour::fromHSV (0.5f, 0.5f, 0.6f, 1.0f));

    ColorShiftingComponent a, b, c;
    root.addAndMakeVisible (a);
    a.addAndMakeVisible (b);
    b.addAndMakeVisible (c);
    for (auto* level : { &a, &b, &c })
        level->updateShiftedColours();

    const float expectedHues[] = { 0.52f, 0.54f, 0.56f };
    int i = 0;
    for (auto* level : { &a, &b, &c })
    {
        const auto shifted = level->findColour (StyleSheet::seedColourId);
        EXPECT_NEAR (shifted.getHue(), expectedHues[i], 0.004f) << "level " << i;
        EXPECT_NEAR (shifted.getBrightness(), 0.8f * std::pow (0.95f, (float) (i + 1)), 0.006f);
        ++i;
    }
    EXPECT_NEAR (c.findColour (StyleSheet::panelColourId).getHue(), 0.56f, 0.006f);
    EXPECT_TRUE (c.isColourSpecified (juce::Label::textColourId));

    // A second update finds nothing changed and keeps the colours.
    const auto before = c.findColour (StyleSheet::seedColourId);
    c.updateShiftedColours();
    EXPECT_EQ (c.findColour (StyleSheet::seedColourId), before);
}

TEST (ColorShifting, WithoutAParentTheLookAndFeelColoursStay)
{
    ColorShiftingComponent lone;
    lone.updateShiftedColours();
    EXPECT_FALSE (lone.isColourSpecified (StyleSheet::seedColourId));
    EXPECT_FALSE (lone.isColourSpecified (juce::Label::textColourId));
    // Not on a window and no editor has painted: not ready.
    lone.setSize (50, 50);
    EXPECT_FALSE (lone.isReadyToPaint());
}

namespace
{
/** A shifted level on a component in the look of a seed's scheme. */
struct ShiftedLevel
{
    explicit ShiftedLevel (juce::uint32 seed)
    {
        style.setSeedColour (juce::Colour (seed));
        root.setLookAndFeel (&style);
        root.addAndMakeVisible (level);
        level.updateShiftedColours();
    }
    ~ShiftedLevel() { root.setLookAndFeel (nullptr); }

    StyleSheet style;
    juce::Component root;
    ColorShiftingComponent level;
};

/** The caret inside a text editor (it lies in the editor's text holder); null with none. */
juce::CaretComponent* caretIn (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
            return caret;
        if (auto* caret = caretIn (*child))
            return caret;
    }
    return nullptr;
}
} // namespace

TEST (ColorShifting, TextOnTheShiftedBackgroundStandsOutInBothSchemes)
{
    for (auto seed : { 0xff2e3327u, 0xffd9e2ccu, 0xffffffffu })
    {
        ShiftedLevel shifted (seed);
        const auto background = shifted.level.findColour (juce::Label::backgroundColourId);
        const auto text = background.overlaidWith (shifted.level.findColour (juce::TextEditor::textColourId));
        EXPECT_GE (StyleSheet::contrastRatio (background, text), StyleSheet::readableContrast)
            << "in the scheme of " << juce::Colour (seed).toString();
    }
}

TEST (ColorShifting, ACaretIsDrawnInItsFieldsTextColour)
{
    // The caret stands in the text: on the look's own fields, on a shifted level's (whose text
    // turns dark where the look's light text would fade) and in a field that colours its own
    // text, it reads as that field's text does, and only its own thin bar is drawn.
    for (auto seed : { StyleSheet::defaultSeed().getARGB(), 0xff2e3327u, 0xff804040u, 0xffd9e2ccu, 0xffffffffu })
    {
        ShiftedLevel shifted (seed);
        juce::TextEditor onTheLook, onTheLevel, ownColour;
        shifted.root.addAndMakeVisible (onTheLook);
        shifted.level.addAndMakeVisible (onTheLevel);
        shifted.level.addAndMakeVisible (ownColour);
        ownColour.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
        ownColour.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffd060));

        for (auto* field : { &onTheLook, &onTheLevel, &ownColour })
        {
            SCOPED_TRACE (juce::String (field == &onTheLook ? "on the look" : field == &onTheLevel ? "on a level" : "of its own colour")
                          + " in the scheme of " + juce::Colour (seed).toString());
            field->setBounds (0, 0, 200, 24);
            auto* caret = caretIn (*field);
            ASSERT_NE (caret, nullptr);
            caret->setVisible (true); // as while the field has the keyboard focus
            const auto picture = field->createComponentSnapshot (field->getLocalBounds());
            const auto inCaret = field->getLocalPoint (caret, caret->getLocalBounds().getCentre());
            const auto plate = textFieldPlate (*field);
            const auto expectAlike = [&] (juce::Point<int> at, juce::Colour wanted, const char* what)
            {
                const auto got = plate.overlaidWith (picture.getPixelAt (at.x, at.y));
                wanted = plate.overlaidWith (wanted);
                EXPECT_LE (std::abs (got.getRed() - wanted.getRed()) + std::abs (got.getGreen() - wanted.getGreen())
                               + std::abs (got.getBlue() - wanted.getBlue()), 6) // the snapshot rounds
                    << what << ": " << got.toString() << " vs " << wanted.toString();
            };
            expectAlike (inCaret, field->findColour (juce::TextEditor::textColourId), "the caret");
            expectAlike ({ 150, 12 }, plate, "beside it");
            EXPECT_GE (StyleSheet::contrastRatio (plate, plate.overlaidWith (picture.getPixelAt (inCaret.x, inCaret.y))),
                       StyleSheet::readableContrast);
        }
    }
}

//==============================================================================
TEST (DisplayWindow, ANoticeReadsAsItShowsInEveryTheme)
{
    // A notice shows on its accent plate and then fades, text and plate together, into the
    // theme's background: as it shows, what it says reads, also in themes whose text is dark.
    uitest::ScopedDefaultStyle style;
    for (auto seed : uitest::reachableThemes())
    {
        style.style.setSeedColour (seed);
        DisplayWindow notice ("No web browser could be opened for the Google sign-in");
        notice.setFade (0.0f);
        const auto glyphs = uitest::measureText (notice, juce::Colours::black);
        ASSERT_FALSE (glyphs.empty());
        EXPECT_EQ (uitest::countFaintGlyphs (glyphs, StyleSheet::readableContrast), 0)
            << "in the theme of " << seed.toString() << "\n"
            << uitest::describeFaintGlyphs (glyphs, StyleSheet::readableContrast);
    }
}

TEST (EdgeFade, BorderFollowsTheSizeUpToForty)
{
    struct Case { int w, h, border; };
    for (auto c : { Case { 10, 10, 0 }, Case { 2000, 1000, 30 }, Case { 5000, 5000, 40 }, Case { 400, 200, 6 } })
        EXPECT_EQ (EdgeFadeFilter::borderFor (c.w, c.h, 0.03f), c.border) << c.w << "x" << c.h;
}

TEST (EdgeFade, EdgesFadeToNothingAndTheMiddleStays)
{
    EdgeFadeFilter fade (0.1f);
    juce::Image source (juce::Image::ARGB, 300, 200, true);
    source.clear (source.getBounds(), juce::Colours::red);

    juce::Image out (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (out);
        fade.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (out.getPixelAt (0, 0).getAlpha(), 0);                  // rounded corner
    EXPECT_EQ (out.getPixelAt (150, 100), juce::Colours::red);        // middle untouched
    const int edgeAlpha = out.getPixelAt (150, 1).getAlpha();
    EXPECT_GT (edgeAlpha, 0);
    EXPECT_LT (edgeAlpha, 128);                                       // faded edge
    EXPECT_LT (out.getPixelAt (1, 100).getAlpha(), out.getPixelAt (15, 100).getAlpha());

    // The mask is kept while the size stays and rebuilt when it changes.
    const auto* maskPixels = fade.getMask().getPixelData();
    {
        juce::Graphics g (out);
        fade.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (fade.getMask().getPixelData(), maskPixels);
    juce::Image smaller (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (smaller);
        fade.applyEffect (smaller, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (fade.getMask().getWidth(), 100);
}

TEST (EdgeFade, APaintInsideAClipMatchesTheFullPaintThere)
{
    // A view that repaints part of itself paints and fades only that part: inside the clip the
    // pixels are those of a full paint (at 1x and at a scaled frame's 1.5x), outside it nothing.
    const auto painter = [] (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::teal, 300.0f, 200.0f, false));
        g.fillEllipse (10.0f, 5.0f, 280.0f, 190.0f);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawLine (0.0f, 120.5f, 300.0f, 60.0f, 1.3f);
    };
    for (float scale : { 1.0f, 1.5f })
    {
        const int iw = (int) (300 * scale), ih = (int) (200 * scale);
        const auto paint = [&] (EdgeFadeFilter& fade, std::optional<juce::Rectangle<int>> clip)
        {
            juce::Image image (juce::Image::ARGB, iw, ih, true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (clip)
                g.reduceClipRegion (*clip);
            fade.paintFaded (g, 300, 200, painter);
            return image;
        };
        EdgeFadeFilter fade, other;
        const auto full = paint (fade, std::nullopt);
        paint (other, std::nullopt); // a scratch image left from an earlier paint must not show
        const juce::Rectangle<int> clip (0, 130, 300, 70);
        const auto part = paint (other, clip);
        const auto inside = (clip.toFloat() * scale).getSmallestIntegerContainer();
        int wrong = 0;
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                wrong += part.getPixelAt (x, y) != (inside.contains (x, y) ? full.getPixelAt (x, y) : juce::Colour());
        EXPECT_EQ (wrong, 0) << scale;
    }
}

//==============================================================================
namespace
{
struct FakeClock
{
    RepaintPacer::Clock clock() { return [this] { return now; }; }
    double now = 100.0;
};
} // namespace

TEST (RepaintPacing, AtMostFortyRepaintsASecond)
{
    FakeClock time;
    SyncRepaintComponent view;
    view.setSize (100, 50);
    view.setPacingClock (time.clock());
    EXPECT_FLOAT_EQ (view.fps, 40.0f);

    EXPECT_TRUE (view.handleVerticalBlank());
    time.now += 0.010;
    EXPECT_FALSE (view.handleVerticalBlank()); // 10 ms after the last repaint
    time.now += 0.020;
    EXPECT_TRUE (view.handleVerticalBlank());  // 30 ms after it
    time.now += 0.025;
    EXPECT_TRUE (view.handleVerticalBlank());  // exactly one frame later

    juce::Component parent;
    parent.addAndMakeVisible (view);
    parent.setEnabled (false);
    time.now += 1.0;
    EXPECT_FALSE (view.handleVerticalBlank()); // a disabled parent stops it
}

TEST (RepaintPacing, NoGraphPaintingSilencesOnlyTheProxy)
{
    FakeClock time;
    juce::Slider slider;
    SyncRepaintProxy proxy (&slider);
    proxy.setPacingClock (time.clock());
    SyncRepaintComponent view;
    view.setPacingClock (time.clock());

    auto shared = MySharedData::getInstance();
    shared->noGraphPainting = true;
    EXPECT_FALSE (proxy.handleVerticalBlank());
    EXPECT_TRUE (view.handleVerticalBlank());
    shared->noGraphPainting = false;
    EXPECT_TRUE (proxy.handleVerticalBlank());

    slider.setEnabled (false);
    time.now += 1.0;
    EXPECT_FALSE (proxy.handleVerticalBlank());
}

TEST (RepaintPacing, TheDefaultClockIsTheHighResolutionCounter)
{
    const double before = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double now = RepaintPacer::secondsNow();
    EXPECT_GE (now, before);
    EXPECT_LT (now - before, 1.0);

    RepaintPacer pacer;
    EXPECT_TRUE (pacer.isDue());
    EXPECT_FALSE (pacer.isDue()); // immediately after: far less than 25 ms
}

TEST (PacedDisplayTick, RunsItsWorkAtMostFpsTimesASecondAndWaitsWhileHidden)
{
    FakeClock time;
    juce::Component widget;
    widget.setSize (50, 20);
    int hiddenToo = 0, showing = 0;
    PacedDisplayTick always (widget, 8.0f, [&] { ++hiddenToo; }, PacedDisplayTick::When::whileHiddenToo);
    PacedDisplayTick onlyShowing (widget, 8.0f, [&] { ++showing; });
    always.setPacingClock (time.clock());
    onlyShowing.setPacingClock (time.clock());

    // A tick every 1/128 s for a second (exact in binary): eight runs, the first at once.
    for (int t = 0; t < 128; ++t)
    {
        always.handleVerticalBlank();
        onlyShowing.handleVerticalBlank();
        time.now += 1.0 / 128.0;
    }
    EXPECT_EQ (hiddenToo, 8);
    EXPECT_EQ (showing, 0) << "a widget on no screen shows nothing, so it checks nothing";
}

TEST (GlobalMouseWhileShowing, HearsTheProgramsMouseOnlyWhileItsComponentShows)
{
    // A window with a panel inside a box: clicks on the window reach the panel's listener
    // only while the panel shows.
    struct Counter : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        int downs = 0;
    } counter;
    juce::Component window, box, panel;
    window.setSize (200, 100);
    box.setBounds (100, 0, 100, 100);
    panel.setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (box);
    box.addAndMakeVisible (panel);
    box.setVisible (false);
    GlobalMouseWhileShowing listening (panel, counter);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto clickOnTheWindow = [&]
    {
        const auto time = juce::Time::currentTimeMillis();
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        for (auto mods : { left, juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 20.0f }, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };

    testsupport::pumpMessages (200);
    EXPECT_FALSE (listening.isListening()) << "inside a hidden box";
    clickOnTheWindow();
    EXPECT_EQ (counter.downs, 0);

    box.setVisible (true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listening.isListening(); }, 3000)) << "the box shows";
    clickOnTheWindow();
    EXPECT_EQ (counter.downs, 1);

    box.setVisible (false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! listening.isListening(); }, 3000)) << "the box hides";
    clickOnTheWindow();
    EXPECT_EQ (counter.downs, 1);
    window.removeFromDesktop();
}

TEST (ClosesWithEditor, AWindowGoesWithItsEditorAndOneOpenedFromItFollowsTheSameEditor)
{
    auto editor = std::make_unique<juce::Component>();
    auto other = std::make_unique<juce::Component>();
    juce::Component knob, innerKnob, otherKnob;
    editor->addAndMakeVisible (knob);
    other->addAndMakeVisible (otherKnob);

    auto* first = new juce::Component();
    first->addAndMakeVisible (innerKnob);
    closeWithEditor (knob, *first);
    // A window opened from inside the first (a viewer's own knob) follows the same editor:
    // the first closing by itself leaves it open.
    juce::Component::SafePointer<juce::Component> second (new juce::Component());
    closeWithEditor (innerKnob, *second);
    delete first;
    EXPECT_NE (second.getComponent(), nullptr);

    // Another editor's window stays when this editor goes.
    juce::Component::SafePointer<juce::Component> third (new juce::Component());
    closeWithEditor (otherKnob, *third);
    editor.reset();
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_NE (third.getComponent(), nullptr);
    other.reset();
    EXPECT_EQ (third.getComponent(), nullptr);
}
