// The glitch editor in a real window of the test display (an X server with no compositor and
// no window manager) while a real-time thread plays glitches: whatever the window system asks
// to be repainted after a menu, an overlay or another window closes over the editor, or after
// the window moves or grows, is repainted in full. The X server's own picture of the window
// (not a snapshot drawn afresh) is compared with the same window after a full repaint.

#include "editors/filter/FilterGraph.h"
#include "editors/frame/AP_Editor.h"
#include "editors/frame/Screen.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/rack/ModLinkViewer.h"
#include "ui/SettingsWindow.h"
#include "editors/EditorTestSupport.h"
#include "PictureDifference.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using P = GlitchProcessor::ParamIndex;
using testsupport::differenceBetween;
using testsupport::markedDifferences;

namespace
{
struct Theme
{
    const char* name;
    juce::uint32 seed;
};

void PrintTo (const Theme& theme, std::ostream* out) { *out << theme.name; }

/** Something that opens over the editor and closes again. */
struct Visit
{
    const char* name;
    std::function<void (AP_Editor&, ShardloomUI&, GlitchProcessor&)> open, close;
};

juce::Component* sized (juce::Component* c)
{
    c->setSize (320, 200);
    return c;
}

void showMenuOf (juce::Component& box)
{
    // As a click on the box does; the menu is a window of its own over the editor.
    box.mouseDown (uitest::mouseAt (box, box.getLocalBounds().getCentre().toFloat()));
}

juce::Component* desktopWindowOf (const std::function<bool (juce::Component&)>& matches);

ModLinkViewer* openLinkViewer()
{
    return dynamic_cast<ModLinkViewer*> (desktopWindowOf ([] (auto& c) { return dynamic_cast<ModLinkViewer*> (&c) != nullptr; }));
}

/** Opens a knob's link viewer and drags it up over the knob row and the chance steps (it
    opens under the knob, which in a host may be off the editor). */
void openLinkViewerOver (ZV_Slider& knob)
{
    openLinkViewerFor (knob);
    if (auto* viewer = openLinkViewer())
        viewer->setTopLeftPosition (knob.getScreenBounds().getCentre() - juce::Point<int> (0, viewer->getHeight() / 2));
}

/** Closes the link viewer as the mouse staying away from it does: it fades out growing. */
void letLinkViewerGo()
{
    if (auto* viewer = openLinkViewer())
        while (! viewer->tickAway (false)) {}
    testsupport::pumpUntil ([] { return openLinkViewer() == nullptr; });
}

juce::Component* desktopWindowOf (const std::function<bool (juce::Component&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && matches (*c))
            return c;
    return nullptr;
}

const std::vector<Visit>& visits()
{
    static const std::vector<Visit> all {
        { "topology-menu",
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor&) { ui.getFilterGraph().getTopologyChooser().showPopup(); },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&) { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "filter-type-menu",
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor&) { showMenuOf (ui.getFilterGraph().getTypeChooser()); },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&) { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "waiting-for-midi",
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor& p) { p.getParam (P::panIndex)->startLearningMidi(); },
          [] (AP_Editor& frame, ShardloomUI&, GlitchProcessor& p)
          {
              // A controller moves: the knob learns it and the wait is over.
              p.getParam (P::panIndex)->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 64), "Keys"));
              // The notices (inside the editor) fade away by themselves within two seconds.
              const auto& notices = frame.getLayout().getNotificationScreen();
              testsupport::pumpUntil ([&] { return notices.getNumShortNotices() == 0; }, 120000);
          } },
        { "link-viewer",
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor&) { openLinkViewerOver (*ui.getKnob (P::panIndex)); },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&) { letLinkViewerGo(); } },
        { "link-viewer-add-menu",
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor&)
          {
              openLinkViewerOver (*ui.getKnob (P::panIndex));
              if (auto* viewer = openLinkViewer())
                  viewer->showAddModMenu();
          },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&)
          {
              juce::PopupMenu::dismissAllActiveMenus();
              testsupport::pumpMessages (200);
              letLinkViewerGo();
          } },
        { "window-in-the-editor",
          [] (AP_Editor& frame, ShardloomUI&, GlitchProcessor&) { frame.getLayout().openWindow ("Window", sized (new juce::Component())); },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&) { Screen::closeAll(); } },
        { "floating-window",
          [] (AP_Editor& frame, ShardloomUI&, GlitchProcessor&)
          {
              if (auto* window = frame.getLayout().openWindow ("Window", sized (new juce::Component())))
                  SettingsWindow::floatOnDesktop (window);
          },
          [] (AP_Editor&, ShardloomUI&, GlitchProcessor&)
          {
              SettingsWindow::removeFloatingWindows();
              Screen::closeAll();
          } },
        { "knob-value-text",
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor& p)
          {
              // The mouse rests on "Length" and "Decay" moves: both show their values.
              auto& knob = *ui.getKnob (P::lengthIndex);
              knob.mouseEnter (uitest::mouseAt (knob, knob.getLocalBounds().getCentre().toFloat()));
              p.getParam (P::decayIndex)->setPlainValue (1.5f);
          },
          [] (AP_Editor&, ShardloomUI& ui, GlitchProcessor&)
          {
              // The mouse leaves; both captions return to their names.
              auto& knob = *ui.getKnob (P::lengthIndex);
              knob.mouseExit (uitest::mouseAt (knob, { -5.0f, -5.0f }));
              testsupport::pumpUntil ([&] { return ! knob.getLabel().isShowingValue()
                                                   && ! ui.getKnob (P::decayIndex)->getLabel().isShowingValue(); });
          } },
        { "moved-and-enlarged",
          [] (AP_Editor& frame, ShardloomUI&, GlitchProcessor&)
          {
              // Half off the screen's right and bottom edges, one and a half times the size.
              frame.setBounds (900, 700, frame.getWidth() * 3 / 2, frame.getHeight() * 3 / 2);
          },
          [] (AP_Editor& frame, ShardloomUI&, GlitchProcessor&) { frame.setTopLeftPosition (20, 20); } },
    };
    return all;
}

std::string caseName (const ::testing::TestParamInfo<std::tuple<size_t, Theme>>& info)
{
    auto name = juce::String (visits()[std::get<0> (info.param)].name) + "_" + std::get<1> (info.param).name;
    return name.replaceCharacter ('-', '_').toStdString();
}
} // namespace

/** The glitch editor in its frame on the display, with chances drawn, glitches playing on a
    real-time thread, and the screen's centre (where notices show) over the chance steps. */
class LiveWindow : public ::testing::TestWithParam<std::tuple<size_t, Theme>>
{
protected:
    void SetUp() override
    {
        editor = editortest::openFrameInTheme (glitch.processor, std::get<1> (GetParam()).seed, style.style);
        frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        ui = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
        ASSERT_NE (ui, nullptr);
        frame->setTopLeftPosition (340, 300);
        // Menus and windows over the editor stay open only while the program is in front.
        frame->toFront (true);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); }));
        player.emplace (glitch.processor);
        testsupport::pumpMessages (1500); // past the views' start-up pause, glitches playing
    }

    void TearDown() override
    {
        player.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        SettingsWindow::removeFloatingWindows();
        Screen::closeAll();
        glitch.processor.editorBeingDeleted (editor.get());
        editor.reset();
        testsupport::pumpMessages (100);
    }

    /** The window's picture once it holds still: alike for a second and a half of pumping (the
        last picture after a minute). A loaded machine may hold a fading view's next frame (the
        meters' falling peak marks) back for longer than a fifth of a second. */
    juce::Image settledPicture()
    {
        auto last = testsupport::grabWindow (*frame);
        int stillMs = 0;
        for (int i = 0; i < 240 && stillMs < 1500; ++i)
        {
            testsupport::pumpMessages (250);
            auto now = testsupport::grabWindow (*frame);
            stillMs = uitest::sameImages (now, last) ? stillMs + 250 : 0;
            last = now;
        }
        return last;
    }

    uitest::ScopedDefaultStyle style;
    editortest::PlayingGlitch glitch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
    ShardloomUI* ui = nullptr;
    std::optional<editortest::RealTimePlayer> player;
};

TEST_P (LiveWindow, WhatTheWindowSystemAsksToRepaintIsRepaintedInFull)
{
    const auto& visit = visits()[std::get<0> (GetParam())];
    const auto prefix = juce::String ("live-window/") + visit.name + "-" + std::get<1> (GetParam()).name;

    visit.open (*frame, *ui, glitch.processor);
    testsupport::pumpMessages (700);
    testsupport::savePicture (testsupport::grabScreen(), prefix + "-open.png");
    visit.close (*frame, *ui, glitch.processor);
    testsupport::pumpMessages (700); // glitches still playing: the views go on at their pace

    // The transport stands and the input falls silent until the meters' peak marks have
    // fallen, then the audio pauses so that the moving views hold still; what was not
    // repainted stays.
    player->goSilent();
    testsupport::pumpMessages (3000);
    player->stop();
    // The spectrum's render thread may still publish a fading frame now and then: a read-back
    // counts only when no frame came between it and the full repaint.
    auto& spectrum = ui->getFilterGraph().getSpectrum();
    juce::Image shown, fresh;
    int attempts = 0;
    bool framesStopped = false;
    while (! framesStopped && attempts++ < 10)
    {
        const int frames = spectrum.getFrameCount();
        shown = settledPicture();
        frame->repaint();
        testsupport::pumpMessages (400);
        fresh = testsupport::grabWindow (*frame);
        framesStopped = spectrum.getFrameCount() == frames;
    }
    ASSERT_TRUE (shown.isValid()) << "the window's picture from the X server";
    testsupport::savePicture (shown, prefix + "-after.png");
    testsupport::savePicture (fresh, prefix + "-fresh.png");

    const auto difference = differenceBetween (shown, fresh);
    if (difference.pixels > 0)
        testsupport::savePicture (markedDifferences (shown, fresh), prefix + "-stale.png");
    EXPECT_EQ (difference.pixels, 0) << "stale pixels in " << difference.area.toString() << " after " << attempts
                                     << (framesStopped ? " read-backs, the spectrum standing still" : " read-backs, the spectrum still moving");
}

INSTANTIATE_TEST_SUITE_P (AfterEachVisit, LiveWindow,
                          ::testing::Combine (::testing::Range<size_t> (0, 9),
                                              ::testing::Values (Theme { "dark", 0xff2e3327 }, Theme { "light", 0xffd9e2cc })),
                          caseName);
