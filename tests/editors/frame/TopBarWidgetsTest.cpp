// The top bar's pieces: preset chooser, favourites, tempo widget, pop-up windows and overlays.

#include "editors/frame/MetronomeWidget.h"
#include "editors/frame/NotificationScreen.h"
#include "editors/frame/PresetQuickLaunch.h"
#include "editors/frame/Screen.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/SharedConstants.h"
#include "InternalPluginProbe.h"
#include "ui/DisplayWindow.h"
#include "editors/frame/PresetsComboBox.h"
#include "ui/SettingsWindow.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Saves three presets through the processor before each test, so preset files exist as well as the
// list the processor holds. TearDown removes the whole user presets folder while the processor is
// still alive, because the members are destroyed only after it returns.
struct PresetFixture : ::testing::Test
{
    void SetUp() override
    {
        for (const auto* name : { "Alpha", "Bravo", "Charlie" })
        {
            // The pack and name are written again before each save, so the three saves differ by
            // name. A failed assertion here makes gtest skip the test body, though TearDown still
            // runs.
            processor.getPresetMeta().setProperty ("pack", "User", nullptr);
            processor.getPresetMeta().setProperty ("name", name, nullptr);
            ASSERT_TRUE (processor.savePreset());
        }
        // The list is set explicitly so that its order is known: the tests rely on Bravo being
        // second.
        InternalPluginProbe::setPresetNames (processor, { "Alpha", "Bravo", "Charlie" });
    }
    void TearDown() override { userPresetsFolder.deleteRecursively(); }

    // Declared before the processor, so the style is in place first and goes last.
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
};

// Walks the menu into its submenus and counts the entries that open no submenu themselves. The
// names and the ticked entries are appended only where the caller passes an array, in menu order.
int countItems (const juce::PopupMenu& menu, juce::StringArray* names = nullptr, juce::StringArray* ticked = nullptr)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
        {
            ++count;
            if (names != nullptr)
                names->add (it.getItem().text);
            if (ticked != nullptr && it.getItem().isTicked)
                ticked->add (it.getItem().text);
        }
    return count;
}
} // namespace

TEST_F (PresetFixture, MenuIdsNameTheirPresetAcrossARebuild)
{
    PresetsComboBox box (&processor);
    // The box is never put on screen in this test, so this is set before rebuildMenu() is asked to
    // fill the menu.
    box.rebuildWhenHidden = true;
    box.rebuildMenu();
    juce::StringArray names;
    EXPECT_EQ (countItems (box.getMenu(), &names), 3);
    // Ids count from 1, because a JUCE popup menu answers 0 when it is dismissed. Id 2 is
    // therefore the second name, index 1.
    EXPECT_EQ (box.presetForId (2), "Bravo");

    // A preset arrives and the list is re-sorted before the user's answer: id 2 still
    // loads "Bravo", not what now sits at position 2.
    InternalPluginProbe::setPresetNames (processor, { "Aardvark", "Alpha", "Bravo", "Charlie" });
    // Bravo now sits third and Alpha second, so an id looked up in the new list would load Alpha.
    // The box has to answer from the names it had when the menu was built.
    box.handleResult (2);
    // Compared by name and not by index, since Bravo's index has moved from 1 to 2.
    EXPECT_EQ (processor.getPresetNames()[processor.getCurrentPresetIndex()], "Bravo");
    box.handleResult (0); // dismissed: nothing
    EXPECT_EQ (processor.getPresetNames()[processor.getCurrentPresetIndex()], "Bravo");
}

TEST_F (PresetFixture, UnknownFilesJoinTheListAndTheTickSurvivesTheModifiedMark)
{
    // The list is cut to Alpha while the fixture's saves of Bravo and Charlie remain, so the
    // rebuild has two presets to find for itself.
    InternalPluginProbe::setPresetNames (processor, { "Alpha" });
    processor.getPresetMeta().setProperty ("name", "Bravo", nullptr);
    // The loaded state has a property x that the reference state lacks. That difference is what
    // makes the preset count as modified.
    InternalPluginProbe::setLoadedAndReferenceState (processor, juce::ValueTree ("state").setProperty ("x", 1, nullptr),
                                                     juce::ValueTree ("state"));
    ASSERT_TRUE (processor.isPresetModified());

    PresetsComboBox box (&processor);
    box.rebuildWhenHidden = true;
    box.rebuildMenu();
    EXPECT_EQ (box.getDisplayedText(), "*Bravo*");
    juce::StringArray names, ticked;
    EXPECT_EQ (countItems (box.getMenu(), &names, &ticked), 3);
    // The found presets join the processor's own list, not just the menu.
    EXPECT_TRUE (processor.getPresetNames().contains ("Charlie"));
    // The shown text is "*Bravo*" but the menu entry is plain "Bravo", so the tick must be matched
    // without the asterisks.
    EXPECT_EQ (ticked, juce::StringArray ("Bravo"));

    // A busy state lock leaves the menu empty but still shows the name.
    {
        // Held for this block only, so that rebuildMenu() runs while the state lock is taken. The
        // checks after the block read what that rebuild left behind.
        const testsupport::LockHeldElsewhere loading (processor.getStateLock());
        box.rebuildMenu();
    }
    EXPECT_EQ (countItems (box.getMenu()), 0);
    EXPECT_EQ (box.getDisplayedText(), "*Bravo*");

    // A height of 150 is asked for and 100 is kept: the box limits its own height.
    box.setSize (200, 150);
    EXPECT_EQ (box.getHeight(), 100);
}

TEST (FavouritesBar, SlotsByWidthAndWrittenWhenChanged)
{
    uitest::ScopedDefaultStyle style;
    // Pairs of bar width and expected slot count. A width of 100 still gives 4, the same as 350,
    // so a narrow bar does not go below four slots.
    const std::pair<int, int> widths[] { { 350, 4 }, { 720, 7 }, { 1500, 10 }, { 100, 4 } };
    for (auto [width, slots] : widths)
        EXPECT_EQ (PresetQuickLaunch::visibleSlotsFor (width), slots) << width;

    GlitchProcessor processor;
    processor.getPresetMeta().setProperty ("name", "Bravo", nullptr);
    {
        PresetQuickLaunch bar (&processor);
        bar.setSize (720, 35);
        int shown = 0;
        // Goes over every slot, hidden ones included, to show that the laid-out bar agrees with
        // visibleSlotsFor (720).
        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
            shown += bar.getSlot (i).isVisible() ? 1 : 0;
        EXPECT_EQ (shown, 7);

        auto& slot = bar.getSlot (3);
        // A press near the left edge of an empty slot stores the current preset's name, taken from
        // the meta set above.
        slot.mouseDown (uitest::mouseAt (slot, { 5.0f, 5.0f }));
        EXPECT_EQ (slot.getPresetName(), "Bravo");
        // Handed to the processor at once, not when the bar goes.
        EXPECT_EQ (processor.getFavoriteName (3), "Bravo");

        // Five pixels from the right edge the same press clears the slot instead, so the
        // horizontal position decides what a filled slot does.
        slot.mouseDown (uitest::mouseAt (slot, { (float) slot.getWidth() - 5.0f, 5.0f }));
        EXPECT_EQ (slot.getPresetName(), "");
        EXPECT_EQ (processor.getFavoriteName (3), "");
    }
}

TEST (TempoWidget, TapsSetTheTransportWithAnInjectedClock)
{
    MetronomeWidget widget;
    double now = 1000.0;
    // The lambda holds a reference to now, so moving now forward is all it takes to let time pass
    // between taps.
    widget.clock = [&] { return now; };
    auto& playHead = MySharedData::getInstance()->playHead;
    auto bpm = [&] { return playHead.snapshot().getBpm().orFallback (0.0); };

    struct Case { double interval; double expected; };
    // Intervals are in milliseconds and the tempo is 60000 / interval: 500 gives 120, while 100
    // would give 600 and is limited to 300. The -1 marks an interval too long to give a tempo.
    for (const auto& c : { Case { 500.0, 120.0 }, Case { 100.0, 300.0 }, Case { 6000.0, -1.0 } })
    {
        // None of the cases produces 99, so finding it afterwards proves that the taps left the
        // transport alone.
        playHead.setBpm (99.0f);
        widget.tap();
        EXPECT_TRUE (widget.isTapPending());
        now += c.interval;
        widget.tap();
        if (c.expected > 0.0)
        {
            EXPECT_NEAR (bpm(), c.expected, 0.01) << c.interval;
            EXPECT_FALSE (widget.isTapPending());
        }
        else
        {
            // Too long: the first tap was forgotten and this one starts a new measurement.
            EXPECT_NEAR (bpm(), 99.0, 0.01);
            EXPECT_TRUE (widget.isTapPending());
            // A third tap, 400 ms on, completes the measurement that the late tap began, so no tap
            // is left pending when the case ends.
            now += 400.0;
            widget.tap();
        }
        now += 5000.0;
    }

    widget.getLabel().setText ("400", juce::sendNotificationSync);
    EXPECT_NEAR (bpm(), 300.0, 0.01);
    // 2.5 of 4 fills three cells, the one just begun included. A count of zero cells must give
    // zero.
    EXPECT_EQ (MetronomeDisplay::filledCells (2.5, 4), 3);
    EXPECT_EQ (MetronomeDisplay::filledCells (0.0, 0), 0);
}

TEST (TempoWidget, EveryEntryLeavesTheTempoInUseShownWithItsDecimals)
{
    // Typed into the box and confirmed with Return, as a user does: a number is taken (within
    // 20 to 300 bpm, to a hundredth), anything else refused; after each the box shows the
    // tempo the transport runs at, with its decimals.
    MetronomeWidget widget;
    auto& playHead = MySharedData::getInstance()->playHead;
    const auto inUse = [&] { return playHead.snapshot().getBpm().orFallback (0.0); };
    playHead.setBpm (120.0f);
    // The tempo was set on the transport directly, so the box has to be refreshed to pick it up.
    widget.refresh();
    auto& box = widget.getLabel();
    EXPECT_EQ (box.getText(), "120");

    struct Entry { const char* typed; double tempo; const char* shown; };
    // The order matters: a refused entry expects the tempo left by the one before it. "12abc"
    // keeps 99.25 and "-80" keeps 300, refused and not raised to 20, whereas "10" is accepted and
    // raised to 20. "133.333" is rounded to 133.33, and "96.10" loses its trailing zero when
    // shown.
    const Entry entries[] { { "87.5", 87.5, "87.5" },    { "abc", 87.5, "87.5" },     { "  ", 87.5, "87.5" },
                            { "", 87.5, "87.5" },        { "140", 140.0, "140" },      { " 99.25 ", 99.25, "99.25" },
                            { "12abc", 99.25, "99.25" }, { "400", 300.0, "300" },      { "-80", 300.0, "300" },
                            { "10", 20.0, "20" },        { "133.333", 133.33, "133.33" }, { "96.10", 96.1, "96.1" } };
    for (const auto& entry : entries)
    {
        SCOPED_TRACE (juce::String ("typed \"") + entry.typed + "\"");
        box.showEditor();
        auto* editor = box.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (entry.typed);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The message loop runs until the editor has closed. If it stays open the test stops here,
        // as the next entry needs a fresh editor.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! box.isBeingEdited(); }));
        EXPECT_NEAR (inUse(), entry.tempo, 0.001);
        EXPECT_EQ (box.getText(), juce::String (entry.shown));
        widget.refresh(); // and so it stays
        EXPECT_EQ (box.getText(), juce::String (entry.shown));
    }

    // Two taps 700 ms apart: 85.71 bpm, shown at once.
    double now = 10000.0;
    widget.clock = [&] { return now; };
    widget.tap();
    now += 700.0;
    widget.tap();
    // 60000 / 700 is 85.714..., which is more than 0.001 from 85.71, so this passes only if the
    // transport itself holds the rounded tempo.
    EXPECT_NEAR (inUse(), 85.71, 0.001);
    EXPECT_EQ (box.getText(), "85.71");
}

TEST (PopUpWindows, SettingsWindowGeometryAndSelfDeletion)
{
    uitest::ScopedDefaultStyle style;
    // A static flag shared by all screens: it is set before the first one is built and put back
    // below, so that later tests are unaffected.
    Screen::keepOffDesktop = true;
    // The safe pointers turn null when their component is deleted, which lets the test watch for a
    // deletion it does not perform itself.
    juce::Component::SafePointer<juce::Component> content (new juce::Component());
    content->setSize (300, 200);
    auto* window = new SettingsWindow ("Test", content.getComponent(), 1.25f);
    // At a scale of 1.25 the content is 375 x 250; the window is 8 wider and 32 higher than that.
    EXPECT_EQ (window->getWidth(), 383);
    EXPECT_EQ (window->getHeight(), 282);
    juce::Component::SafePointer<Screen> screen (new Screen (window));

    // The content hides itself from inside its own code: nothing is deleted in that call.
    content->setVisible (false);
    EXPECT_NE (content.getComponent(), nullptr);
    // The result is not checked here, because the two expectations below tell which of the objects
    // is still there after a timeout.
    testsupport::pumpUntil ([&] { return screen == nullptr && content == nullptr; });
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (content.getComponent(), nullptr);

    // An empty content gets 300 x 450; a click beside it closes the screen.
    auto* empty = new juce::Component();
    juce::Component::SafePointer<Screen> second (new Screen (empty));
    EXPECT_EQ (empty->getWidth(), 300);
    EXPECT_EQ (empty->getHeight(), 450);
    second->mouseDown (uitest::mouseAt (*second, { 1.0f, 1.0f }));
    testsupport::pumpUntil ([&] { return second == nullptr; });
    EXPECT_EQ (second.getComponent(), nullptr);
    Screen::keepOffDesktop = false;

    DisplayWindow* notice = new DisplayWindow ("Saved");
    EXPECT_EQ (notice->getWidth(), 155);
    EXPECT_EQ (notice->getHeight(), 60);
    delete notice;
}

TEST (NotificationOverlay, ShowsReportedProblemsAndStatus)
{
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
    NotificationScreen overlay (&processor);
    // Problem reports are shared by the whole process, so any left by earlier tests are taken out
    // before the overlay is expected to be empty.
    takeReportedProblems();
    EXPECT_EQ (overlay.getMessage(), "");

    reportProblem ("Settings file unreadable");
    overlay.refresh();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.getMessage().contains ("Settings file unreadable"));

    // The status takes the place of the problem text, and the next two refreshes show its dots
    // growing from three to four.
    processor.setStatusText ("Busy");
    overlay.refresh();
    EXPECT_EQ (overlay.getMessage(), "... Busy ...");
    overlay.refresh();
    EXPECT_EQ (overlay.getMessage(), ".... Busy ....");

    processor.setStatusText ({});
    // Runs ticksToShow + 2 refreshes, just over the time the problem text is given, so the overlay
    // must have hidden by the end.
    for (int i = 0; i <= NotificationScreen::ticksToShow ("Settings file unreadable") + 1; ++i)
        overlay.refresh();
    EXPECT_FALSE (overlay.isVisible());

    // A longer text stays longer, to be read whole.
    EXPECT_GT (NotificationScreen::ticksToShow (juce::String::repeatedString ("long ", 60)),
               NotificationScreen::ticksToShow ("Settings file unreadable"));
}

TEST (NotificationOverlay, NoticesRaisedWithNoEditorOpenShowWhenOneOpens)
{
    // No editor: a notice is kept (no window of its own), a newer one pushes out the oldest
    // beyond the limit, and problem reports are never dropped.
    uitest::ScopedDefaultStyle style;
    takeKeptNotifications();
    takeReportedProblems();
    // An empty handler stands for having no editor open, which is when notices are kept.
    setNotificationHandler ({});
    // Two more than the limit, so Notice 0 and Notice 1 are pushed out and Notice 2 becomes the
    // oldest one kept.
    for (int i = 0; i < keptNotificationsLimit + 2; ++i)
        showNotification ("Notice " + juce::String (i));
    for (int i = 0; i < 30; ++i)
        reportProblem ("Problem " + juce::String (i));
    // Counted before the messages are pumped, so a window opened later by a posted message would
    // show up as a difference.
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    testsupport::pumpMessages (20);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);

    GlitchProcessor processor;
    {
        NotificationScreen overlay (&processor);
        juce::StringArray shown;
        // Stops once every kept notice and all 30 problems have been seen. The 10000 refreshes
        // only bound the loop if some never appear. Texts are added once, in order of first
        // showing, so shown[0] is the first message displayed.
        for (int i = 0; i < 10000 && shown.size() < keptNotificationsLimit + 30; ++i)
        {
            overlay.refresh();
            if (overlay.showsNotice())
                shown.addIfNotAlreadyThere (overlay.getMessage());
        }
        EXPECT_FALSE (shown.contains ("Notice 0"));
        EXPECT_FALSE (shown.contains ("Notice 1"));
        EXPECT_EQ (shown[0], "Notice 2");
        EXPECT_TRUE (shown.contains ("Notice " + juce::String (keptNotificationsLimit + 1)));
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE (shown.contains ("Problem " + juce::String (i))) << i;

        // While it is open, a notice shows inside it at once (here the overlay stands alone).
        showNotification ("Saved");
        EXPECT_EQ (overlay.getNumShortNotices(), 1);
        // The open overlay took the notice, so it must not be among the kept ones as well, or it
        // would show a second time later.
        EXPECT_TRUE (takeKeptNotifications().isEmpty());
    }
    // Closed: kept again.
    showNotification ("Saved");
    EXPECT_EQ (takeKeptNotifications(), juce::StringArray ("Saved"));
}

// The notice fades by its own colours: from its plate into the theme's background, never
// darker than both, in a dark and a light theme; it shows inside the editor, never on the
// desktop, and is finished once faded.
TEST (NoticeWindow, FadesIntoTheBackgroundNeverTowardsBlack)
{
    // The first seed is dark and the second light, so the plate and background are compared at
    // both ends of the brightness scale.
    for (const juce::uint32 seed : { 0xff2e3327u, 0xffd9e2ccu })
    {
        uitest::ScopedDefaultStyle style;
        style.style.setSeedColour (juce::Colour (seed));
        const float background = style.style.findColour (StyleSheet::backgroundColourId).getBrightness();

        juce::Component editor;
        editor.setSize (800, 600);
        const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
        DisplayWindow notice (" Waiting for Midi ");
        notice.showIn (editor);
        EXPECT_EQ (notice.getParentComponent(), &editor);
        EXPECT_EQ (notice.getBounds().getCentre(), editor.getLocalBounds().getCentre());
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);
        // Both darkest values start at 1, full brightness, so the first picture measured replaces
        // them.
        float darkestAtStart = 1.0f, darkestLater = 1.0f, lastFade = 0.0f;
        const auto darkestIn = [] (const juce::Image& picture)
        {
            float darkest = 1.0f;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                    darkest = juce::jmin (darkest, picture.getPixelAt (x, y).getBrightness());
            return darkest;
        };
        darkestAtStart = darkestIn (uitest::render (notice));
        // A hang guard only: the fade goes by the clock, two seconds.
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            // Checked before anything is sampled, so lastFade keeps the last value seen while the
            // notice was still fading.
            if (notice.isFinished())
                return true;
            lastFade = notice.getFade();
            // A notice without an area gives no picture to measure.
            if (notice.getWidth() > 0 && notice.getHeight() > 0)
                darkestLater = juce::jmin (darkestLater, darkestIn (uitest::render (notice)));
            return false;
        }, 120000));
        EXPECT_FALSE (notice.isVisible()) << "a finished notice shows no more";
        EXPECT_GT (lastFade, 0.8f) << "it faded almost all the way before it went";
        // The darker of the starting picture and the background is the floor, with 0.02 allowed
        // for rounding. A fade through black would drop towards 0 and fall below it.
        EXPECT_GE (darkestLater, juce::jmin (darkestAtStart, background) - 0.02f) << "seed " << juce::String::toHexString ((int) seed);
    }
}
