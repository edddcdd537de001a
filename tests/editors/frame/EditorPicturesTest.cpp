// Pictures of the product's frame on the test display, in a dark and a light theme, with a
// window over a dimmed screen, a torn-off window, a notice and the notification overlay.

#include "editors/frame/AP_Editor.h"
#include "editors/frame/MetronomeWidget.h"
#include "editors/frame/NotificationScreen.h"
#include "editors/frame/Screen.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/SharedConstants.h"
#include "standalone/ui/AudioSettingsLayout.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/SharedPainting.h"
#include "editors/EditorTestSupport.h"
#include "InternalPluginProbe.h"
#include "ScreenGrab.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct ThemeCase
{
    const char* name;
    juce::uint32 seed;
};

class EditorPictures : public ::testing::TestWithParam<ThemeCase>
{
};

/** A small panel to tear off. */
struct NotePanel : juce::Component
{
    NotePanel() { setSize (220, 80); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (15.0f);
        g.drawFittedText ("A torn-off window stays\non the desktop.", getLocalBounds(), juce::Justification::centred, 2);
    }
};
} // namespace

TEST_P (EditorPictures, FrameWithOverlayNotificationAndTornOffWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    uitest::ScopedDefaultStyle style;

    GlitchProcessor processor;
    auto editor = editortest::openFrameInTheme (processor, GetParam().seed, style.style);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    frame->getLayout().setFavouritesShown (true);
    testsupport::pumpMessages (300);

    frame->grabKeyboardFocus();
    reportProblem ("The settings file Shardloom.settings could not be read (kept, defaults in use)");
    auto* audio = frame->getLayout().openWindow ("Audio & Midi", new AudioSettingsLayout());
    ASSERT_NE (audio, nullptr);
    audio->getContent()->grabKeyboardFocus();
    // Beside the frame, so the notification over it shows too.
    audio->setTopLeftPosition (frame->getScreenBounds().getRight() + 10, 20);
    auto* note = frame->getLayout().openWindow ("Notes", new NotePanel());
    SettingsWindow::floatOnDesktop (note);
    note->setTopLeftPosition (40, 520);
    showNotification ("Saved");
    testsupport::pumpMessages (600);
    const auto& overlay = frame->getLayout().getNotificationScreen();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return overlay.isVisible(); })); // it looks on a timer
    // Without keyboard focus on the test display the other window may tear off by itself.
    EXPECT_GE (SettingsWindow::getNumFloatingWindows(), 1);

    const auto picture = testsupport::grabOwnWindows();
    ASSERT_TRUE (picture.isValid());
    testsupport::savePicture (picture, juce::String ("editor-frame-") + GetParam().name + ".png");
    // And the frame alone, drawn off screen.
    Screen::closeAll();
    testsupport::pumpMessages (50);
    testsupport::savePicture (frame->createComponentSnapshot (frame->getLocalBounds()),
                              juce::String ("editor-frame-plain-") + GetParam().name + ".png");

    // The preset chooser's menu as a click opens it, and the tempo widget (which the bar
    // keeps hidden) drawn beside the frame.
    const juce::StringArray names { "Broken Tape", "Dust Gate", "Stutter Rise" };
    for (const auto& name : names)
    {
        processor.getPresetMeta().setProperty ("pack", "User", nullptr);
        processor.getPresetMeta().setProperty ("name", name, nullptr);
        ASSERT_TRUE (processor.savePreset());
    }
    InternalPluginProbe::setPresetNames (processor, names);
    auto& presets = frame->getLayout().getPresetBox();
    presets.mouseDown (uitest::mouseAt (presets, { 10.0f, 10.0f }));
    MetronomeWidget metronome;
    metronome.setBounds (frame->getX(), frame->getBottom() + 10, 130, 21);
    metronome.addToDesktop (0);
    metronome.setVisible (true);
    testsupport::pumpMessages (400);
    testsupport::savePicture (testsupport::grabOwnWindows(), juce::String ("editor-frame-menu-") + GetParam().name + ".png");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()); // it was open
    metronome.removeFromDesktop();

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    testsupport::pumpMessages (50);
    EXPECT_EQ (SettingsWindow::getNumFloatingWindows(), 0);
    EXPECT_EQ (Screen::getNumOpen(), 0);
    setNotificationHandler ({});
    takeReportedProblems();
    userPresetsFolder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Themes, EditorPictures,
                          ::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "light", 0xffd9e2cc }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** The library's notice of a file that did not read, as the library words it, with a path as
    long as a user's data folder gives. */
juce::String damagedLibraryNotice()
{
    const auto file = juce::File ("/home/a-rather-long-user-name/.config/Shardloom/Library/AudioPacks");
    return "The library file " + file.getFullPathName() + " does not read (not a library file: it ends after 1,024 of 4,096 bytes)"
           + ". The library goes on without it; the file is kept, as " + file.getFullPathName() + ".unreadable"
           + " once the library is saved.";
}

class LongNoticePictures : public ::testing::TestWithParam<std::tuple<ThemeCase, bool>>
{
};
} // namespace

TEST_P (LongNoticePictures, TheDamagedLibraryNoticeShowsWholeAtBothEndsOfTheSizeRange)
{
    uitest::ScopedDefaultStyle style;
    const auto [theme, smallest] = GetParam();
    GlitchProcessor processor;
    auto editor = editortest::openFrameInTheme (processor, theme.seed, style.style);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* constrainer = frame->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    const int width = smallest ? constrainer->getMinimumWidth() : constrainer->getMaximumWidth();
    const auto size = frame->sizeForWidth (width);
    frame->setSize (size.x, size.y);

    takeReportedProblems();
    const auto text = damagedLibraryNotice();
    reportProblem (text);
    auto& overlay = frame->getLayout().getNotificationScreen();
    overlay.refresh();
    ASSERT_TRUE (overlay.showsNotice());
    EXPECT_EQ (overlay.getMessage(), text);

    // Every word of it lies inside the plate, and the plate inside the editor.
    const auto area = overlay.getLocalBounds().toFloat();
    const auto layout = NotificationScreen::layoutNotice (text, area);
    EXPECT_TRUE (area.contains (layout.plate)) << layout.plate.toString() << " in " << area.toString();
    EXPECT_TRUE (layout.plate.contains (layout.text)) << layout.text.toString() << " in " << layout.plate.toString();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (juce::Font (layout.fontHeight), text, 0.0f, 0.0f, layout.text.getWidth(), juce::Justification::centred);
    EXPECT_EQ (glyphs.getNumGlyphs(), text.length()) << "every character is laid out";
    EXPECT_GE (layout.fontHeight, 7.0f);

    // A path too long for a line wraps between its folders: the name of the file kept reads
    // whole, and nothing of the text is lost or added.
    const auto lines = NotificationScreen::withBreaksInLongWords (text, kernedFont (layout.fontHeight), layout.text.getWidth());
    EXPECT_EQ (lines.removeCharacters ("\n"), text);
    EXPECT_TRUE (lines.contains ("AudioPacks.unreadable")) << lines;

    const auto picture = frame->createComponentSnapshot (frame->getLocalBounds());
    testsupport::savePicture (picture, juce::String ("long-notice-") + theme.name + (smallest ? "-smallest" : "-largest") + ".png");
    takeReportedProblems();
    processor.editorBeingDeleted (editor.get());
}

INSTANTIATE_TEST_SUITE_P (ThemesAndSizes, LongNoticePictures,
                          ::testing::Combine (::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "mid", 0xff7d8a70 },
                                                                 ThemeCase { "light", 0xffd9e2cc }),
                                              ::testing::Bool()),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + (std::get<1> (info.param) ? "Smallest" : "Largest");
                          });
