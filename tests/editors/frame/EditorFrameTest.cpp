// The editor frame and its top bar, headless: sizes, saved size, menus, keys, Live mode, and
// that opening and closing leaves nothing behind.

#include "editors/frame/AP_Editor.h"
#include "editors/frame/InterfaceHooksInstaller.h"
#include "editors/frame/Screen.h"
#include "editors/rack/ModLinkViewer.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/SettingsWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <array>
#include <utility>

namespace
{
/** A view that draws only white marks in its four corners and leaves the rest to the frame. */
struct CornerMarks : juce::Component
{
    static constexpr int size = 20;
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white);
        for (auto corner : corners (getLocalBounds()))
            g.fillRect (corner);
    }
    static std::array<juce::Rectangle<int>, 4> corners (juce::Rectangle<int> r)
    {
        return { r.removeFromTop (size).removeFromLeft (size), r.removeFromTop (size).removeFromRight (size),
                 r.removeFromBottom (size).removeFromLeft (size), r.removeFromBottom (size).removeFromRight (size) };
    }
};

/** A processor whose view has a chosen size (and optionally offers a mini view). */
struct SizedProcessor : GlitchProcessor
{
    int w = 900, h = 380;
    bool miniview = false;
    juce::AudioProcessorEditor* createEditor() override
    {
        auto* content = new CornerMarks();
        content->setSize (w, h);
        content->getProperties().set ("miniview", miniview);
        return new AP_Editor (content, this);
    }
};

struct EditorFrame : ::testing::Test
{
    void SetUp() override { Screen::keepOffDesktop = true; }
    void TearDown() override
    {
        Screen::keepOffDesktop = false;
        testsupport::pumpMessages (20);
    }

    std::unique_ptr<AP_Editor> open (SizedProcessor& p)
    {
        return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditorIfNeeded()));
    }
    void close (SizedProcessor& p, std::unique_ptr<AP_Editor>& editor)
    {
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }

    uitest::ScopedDefaultStyle style;
};
} // namespace

TEST_F (EditorFrame, LimitsFollowTheLayoutsNaturalSize)
{
    struct Case { int w, h; bool mini; AP_Editor::Limits expected; };
    const Case cases[] { { 308, 229, false, { 308, 229, 770, 572 } },
                         { 308, 229, true, { 77, 57, 770, 572 } },
                         { 908, 409, false, { 908, 409, 2270, 1022 } } };
    for (const auto& c : cases)
    {
        const auto l = AP_Editor::limitsFor (c.w, c.h, c.mini);
        EXPECT_EQ (l.minWidth, c.expected.minWidth);
        EXPECT_EQ (l.minHeight, c.expected.minHeight);
        EXPECT_EQ (l.maxWidth, c.expected.maxWidth);
        EXPECT_EQ (l.maxHeight, c.expected.maxHeight);
    }

    // A small view is given 300 x 200 by the bar: the layout is 308 x 229.
    SizedProcessor p;
    p.w = 250;
    p.h = 150;
    auto editor = open (p);
    EXPECT_EQ (editor->getLayout().getWidth(), 308);
    EXPECT_EQ (editor->getLayout().getHeight(), 229);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 308);
    EXPECT_EQ (constrainer->getMaximumHeight(), 572);
    close (p, editor);
}

TEST_F (EditorFrame, LayoutSizesWithFavouritesAndScaling)
{
    SizedProcessor p;
    auto editor = open (p);
    auto& layout = editor->getLayout();
    EXPECT_EQ (layout.getWidth(), 908);
    EXPECT_EQ (layout.getHeight(), 409);
    EXPECT_EQ (layout.getContent()->getY(), 25);

    layout.setFavouritesShown (true);
    EXPECT_EQ (layout.getContent()->getY(), 62);
    layout.setFavouritesShown (false);

    // Scaled up: the whole layout grows by the same factor.
    editor->setSize (1362, 614);
    EXPECT_NEAR (layout.getTransform().mat00, 1.5f, 0.01f);
    EXPECT_NEAR (layout.getTransform().mat11, 1.5f, 0.01f);
    EXPECT_FALSE (layout.isMiniMode());

    // 98 % keeps the scaled view; below 98.5 % a content without a mini view snaps back.
    editor->setSize ((int) (908 * 0.98), 409);
    EXPECT_EQ (editor->getWidth(), 908);
    close (p, editor);
}

TEST_F (EditorFrame, ASizeFromOutsideTheLimitsKeepsTheLargestScaleAndTheAspect)
{
    // The window system may give the editor any size (its constrainer only holds for the corner
    // and the host): a size past 2.5 times comes back to 2.5 times, at the layout's aspect.
    SizedProcessor p;
    auto editor = open (p);
    const auto& layout = editor->getLayout();
    const double aspect = (double) layout.getWidth() / (double) layout.getHeight();
    for (auto [w, h] : { std::pair { 2400, 1100 }, { 3000, 900 }, { 2270, 1100 }, { 1500, 1300 } })
    {
        editor->setSize (w, h);
        EXPECT_LE (editor->getWidth(), (int) (908 * AP_Editor::maxScale)) << w << " x " << h;
        EXPECT_EQ (editor->getWidth(), juce::jmin (w, (int) (908 * AP_Editor::maxScale))) << w << " x " << h;
        EXPECT_LE (layout.getTransform().mat00, AP_Editor::maxScale + 0.001f);
        EXPECT_NEAR ((double) editor->getWidth() / (double) (editor->getHeight() - 4), aspect, 0.01) << w << " x " << h;
    }
    editor->setSize (908, 409); // the size it leaves in the settings for the next editor
    close (p, editor);
}

TEST_F (EditorFrame, EdgeDarkeningLiesUnderTheViews)
{
    // The window's edges are darker than its middle where the background shows, in a dark and a
    // light theme, while what the views draw at the corners keeps its own colour.
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colour (0xffd9e2cc) })
    {
        style.style.setSeedColour (seed);
        SizedProcessor p;
        auto editor = open (p);
        editor->sendLookAndFeelChange();
        auto& layout = editor->getLayout();
        const auto picture = uitest::render (*editor);
        const auto content = layout.getContent()->getBounds();
        const auto middle = picture.getPixelAt (content.getCentreX(), content.getCentreY());
        const auto nearCorner = picture.getPixelAt (content.getX() + CornerMarks::size + 4, content.getBottom() - 4);
        EXPECT_LT (nearCorner.getPerceivedBrightness(), middle.getPerceivedBrightness() - 0.02f) << seed.toString();
        for (auto corner : CornerMarks::corners (content))
            EXPECT_EQ (picture.getPixelAt (corner.getCentreX(), corner.getCentreY()), juce::Colours::white)
                << corner.toString() << " in the theme of " << seed.toString();
        close (p, editor);
    }
}

TEST_F (EditorFrame, MiniViewBelowTheThreshold)
{
    SizedProcessor p;
    p.miniview = true;
    auto editor = open (p);
    editor->setSize ((int) (908 * 0.5), 200);
    EXPECT_TRUE (editor->getLayout().isMiniMode());
    EXPECT_EQ (editor->getLayout().getContent()->getWidth(), editor->getWidth());
    close (p, editor);
}

TEST_F (EditorFrame, SavedSizeIsRestoredAndKeptWithinTheDisplay)
{
    SizedProcessor p;
    auto settings = MySharedData::getInstance()->getSettingsTree (p.getName());
    settings.setProperty ("width", 1000, nullptr);
    {
        auto editor = open (p);
        // 1000 x 450 before the layout pass, which adds the bar's margin (scaled).
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_NEAR (editor->getHeight(), 454, 1);
        editor->setSize (1362, 614);
        close (p, editor);
    }
    EXPECT_EQ ((int) settings["width"], 1362);
    EXPECT_TRUE (settings.hasProperty ("UISeedColor"));

    auto editor = open (p);
    EXPECT_EQ (editor->getWidth(), 1362);
    close (p, editor);
    settings.removeProperty ("width", nullptr);
}

TEST_F (EditorFrame, MainMenuRowsForHostsStandaloneAndStaff)
{
    auto ids = [] (bool standalone, bool staff)
    {
        juce::Array<int> result;
        for (const auto& row : AP_Layout::mainMenuModel (standalone, staff))
            result.add (row.id);
        return result;
    };
    // Account and modulation rows appear once their windows exist: the installed hooks give the
    // account window, the rack is the bar's own.
    ASSERT_TRUE (AP_Layout::targets().accountWindow != nullptr);
    ASSERT_TRUE (AP_Layout::targets().modulationRack != nullptr);
    EXPECT_EQ (ids (false, false), (juce::Array<int> { 1, 3, 4 }));
    EXPECT_EQ (ids (true, false), (juce::Array<int> { 1, 2, 14, 3, 4 }));
    EXPECT_EQ (ids (true, true), (juce::Array<int> { 1, 2, 14, 3, 4, 0, 6, 7, 8, 9, 10, 11, 12, 13 }));

    auto account = std::exchange (AP_Layout::targets().accountWindow, nullptr);
    auto rack = std::exchange (AP_Layout::targets().modulationRack, nullptr);
    EXPECT_EQ (ids (false, false), (juce::Array<int> { 3 }));
    EXPECT_EQ (ids (true, false), (juce::Array<int> { 2, 14, 3 }));
    AP_Layout::targets().accountWindow = account;
    AP_Layout::targets().modulationRack = rack;
}

TEST_F (EditorFrame, PlainKeysStayAwayFromTheHost)
{
    SizedProcessor p;
    auto editor = open (p);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('7')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    close (p, editor);
}

TEST_F (EditorFrame, LivePressPlaysOnlyWhileHeld)
{
    SizedProcessor p;
    auto editor = open (p);
    auto* knobArea = editor->getLayout().getContent();
    p.getEnableParam().setPlainValue (0.0f);

    p.getLiveParam().setPlainValue (0.0f);
    editor->mouseDown (uitest::mouseAt (*knobArea, { 10.0f, 10.0f }));
    EXPECT_EQ (p.getEnableParam().getPlainValue(), 0.0f);
    editor->mouseUp (uitest::mouseAt (*knobArea, { 10.0f, 10.0f }));

    p.getLiveParam().setPlainValue (1.0f);
    editor->mouseDown (uitest::mouseAt (*knobArea, { 10.0f, 10.0f }));
    EXPECT_EQ (p.getEnableParam().getPlainValue(), 1.0f);
    editor->mouseUp (uitest::mouseAt (*knobArea, { 10.0f, 10.0f }));
    EXPECT_EQ (p.getEnableParam().getPlainValue(), 0.0f);
    close (p, editor);
}

TEST_F (EditorFrame, OpeningAndClosingFiftyTimesLeavesNothingBehind)
{
    SizedProcessor p;
    const int before = juce::Desktop::getInstance().getNumComponents();
    for (int i = 0; i < 50; ++i)
    {
        auto editor = open (p);
        auto& layout = editor->getLayout();
        auto* window = layout.openWindow ("Window " + juce::String (i), new juce::Component());
        ASSERT_NE (window, nullptr);
        // Every other one torn off onto the desktop: it must go with its editor too.
        if (i % 2 == 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            SettingsWindow::floatOnDesktop (window);
            EXPECT_EQ (SettingsWindow::getNumFloatingWindows(), 1);
        }
        close (p, editor);
        testsupport::pumpMessages (0);
        EXPECT_EQ (Screen::getNumOpen(), 0);
    }
    testsupport::pumpMessages (20);
    EXPECT_EQ (Screen::getNumOpen(), 0);
    EXPECT_EQ (SettingsWindow::getNumFloatingWindows(), 0);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

TEST_F (EditorFrame, AKnobsLinkViewerAndParameterEditorGoWithTheirEditor)
{
    // Each is a window of its own on the desktop: once the editor is closed none stays there,
    // asking the window system for the mouse or pointing into the processor.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    installInterfaceHooks(); // as the product's entry point does
    SizedProcessor p;
    const auto windowsOf = [] (auto matches)
    {
        int found = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            found += matches (*juce::Desktop::getInstance().getComponent (i)) ? 1 : 0;
        return found;
    };
    const auto linkViewers = [&] { return windowsOf ([] (auto& c) { return dynamic_cast<ModLinkViewer*> (&c) != nullptr; }); };
    const auto parameterEditors = [&]
    {
        return windowsOf ([] (juce::Component& c)
        {
            auto* dialog = dynamic_cast<juce::DialogWindow*> (&c);
            return dialog != nullptr && dynamic_cast<ParameterEditor*> (dialog->getContentComponent()) != nullptr;
        });
    };
    const int before = juce::Desktop::getInstance().getNumComponents();

    for (int round = 0; round < 2; ++round)
    {
        auto editor = open (p);
        ZV_Slider knob (p.getParam (GlitchProcessor::lengthIndex));
        knob.setBounds (10, 10, 40, 40);
        editor->addAndMakeVisible (knob);
        ZV_Slider::handleParameterMenuResult (ZV_Slider::modsItem, &knob);
        ZV_Slider::handleParameterMenuResult (ZV_Slider::editorItem, &knob);
        ASSERT_EQ (linkViewers(), 1);
        ASSERT_EQ (parameterEditors(), 1);
        if (round == 1)
        {
            // Closed by the user first: the editor's close later finds nothing to close.
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* viewer = dynamic_cast<ModLinkViewer*> (juce::Desktop::getInstance().getComponent (i)))
                    delete viewer;
            EXPECT_EQ (linkViewers(), 0);
        }
        close (p, editor);
        EXPECT_EQ (linkViewers(), 0);
        EXPECT_EQ (parameterEditors(), 0);
    }
    testsupport::pumpMessages (20);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
}
