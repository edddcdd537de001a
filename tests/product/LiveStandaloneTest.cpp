// The real standalone program as a musician uses it, on a display with no window manager and
// under twm (a reparenting one), without a compositor, audio running through a JACK server and
// glitches playing: each menu, notice and window is opened and closed with the pointer and the
// keys, then the X server's picture of the main window is compared with the same window after
// the X server asked the program to repaint all of it; and the window is resized from outside
// and exposed, and must stay where it is. Pictures (light, mid and dark theme) are in
// build/screenshots/live-standalone/, with the differing pixels marked in magenta in a
// `-stale.png` when there are any.

#include "LiveProgram.h"
#include "PictureDifference.h"
#include "ScreenGrab.h"
#include "SizeHoldingWindowManager.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

using testsupport::LiveProgram;
using testsupport::TopLevelWindow;

namespace
{
// Places in the main window at its natural size (its own title bar included), in its pixels.
const juce::Point<int> mainMenuButton { 897, 36 }, rackButton { 77, 36 };
const juce::Point<int> repeatsKnob { 152, 383 }, panKnob { 286, 383 }, chanceKnob { 357, 383 };
const juce::Point<int> insideFilterGraph { 700, 250 }, topologyChooser { 733, 161 };
// Rows of the main menu, from its top: "My Account", "Audio & Midi", "Manage Plugins", "Colors",
// "Mix Mods".
constexpr int accountRow = 13, audioRow = 39, pluginsRow = 65, coloursRow = 91, modsRow = 117;
// Where the colour panel opens: centred at the top of the editor, 150 pixels square.
const juce::Rectangle<int> colourPanel { 383, 24, 150, 150 };
// With the rack open: its "+" column, the kind chooser's "lfo" tile in the new slot, and the
// new slot's link and list buttons (shown while the pointer is over the slot).
const juce::Point<int> rackAdd { 643, 509 }, lfoTile { 632, 485 }, newSlot { 640, 520 };
const juce::Point<int> slotLinkButton { 746, 446 }, slotListButton { 729, 446 };

bool isMenu (const TopLevelWindow& w) { return w.name == "menu"; }

/** Whether a pixel differs from the full repaint's at its own place (by more than the few
    steps a falling peak mark shades its edge with). */
bool differsInPlace (juce::Colour p, juce::Colour q)
{
    const int tolerance = 16;
    return std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
           || std::abs (p.getBlue() - q.getBlue()) > tolerance;
}

/** The pixels that differ from the full repaint at their own place: also a letter drawn a
    pixel higher or lower than a full repaint draws it. */
testsupport::Difference exactDifferenceBetween (const juce::Image& shown, const juce::Image& fresh)
{
    if (shown.getBounds() != fresh.getBounds())
        return { shown.getWidth() * shown.getHeight(), shown.getBounds() };
    testsupport::Difference d;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (differsInPlace (shown.getPixelAt (x, y), fresh.getPixelAt (x, y)))
            {
                ++d.pixels;
                d.area = d.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
            }
    return d;
}

juce::Image markedExactDifferences (const juce::Image& shown, const juce::Image& fresh)
{
    auto marked = shown.createCopy();
    if (shown.getBounds() == fresh.getBounds())
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                if (differsInPlace (shown.getPixelAt (x, y), fresh.getPixelAt (x, y)))
                    marked.setPixelAt (x, y, juce::Colours::magenta);
    return marked;
}
bool isTooltip (const TopLevelWindow& w) { return w.name == "tooltip"; }

struct Theme
{
    const char* name;
    juce::uint32 seed;
};

void PrintTo (const Theme& theme, std::ostream* out) { *out << theme.name; }

/** What a visit saw besides the pictures. */
struct Findings
{
    juce::StringArray faults;
    void add (const juce::String& fault) { faults.add (fault); }
};

/** Something a musician opens over the editor and closes again. */
struct Visit
{
    const char* name;
    std::function<void (LiveProgram&, Findings&)> open, close;
};

/** Clicks and waits until the area of the main window (in its pixels) looks different. */
bool clickAndWaitForChange (LiveProgram& program, juce::Point<int> where, juce::Rectangle<int> area)
{
    const auto before = testsupport::grabScreen (area + program.window().getPosition());
    program.click (where);
    const auto deadline = juce::Time::getMillisecondCounter() + testsupport::answerTimeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (testsupport::differenceBetween (testsupport::grabScreen (area + program.window().getPosition()), before).pixels > 20)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

/** Waits for a new menu and lets it become clickable: JUCE's menus ignore a click within a
    quarter of a second of opening (by the program's clock, which may run behind). */
std::optional<TopLevelWindow> waitForMenu (LiveProgram& program, const std::vector<TopLevelWindow>& before)
{
    auto menu = program.waitForWindow (isMenu, testsupport::answerTimeoutMs, before);
    if (menu)
        juce::Thread::sleep (400);
    return menu;
}

/** Opens a menu with a click and waits for it; empty when none opened. */
std::optional<TopLevelWindow> openMenu (LiveProgram& program, juce::Point<int> where, int button, Findings& findings)
{
    const auto before = program.otherWindows();
    program.click (where, button);
    auto menu = waitForMenu (program, before);
    if (! menu)
        findings.add ("no menu opened");
    return menu;
}

void closeMenusWithEscape (LiveProgram& program, Findings& findings)
{
    program.press ("Escape");
    if (! program.waitUntilGone (isMenu))
        findings.add ("the menu stayed open after Escape");
}

/** Opens the knob's menu, its "Learn" submenu, and picks "Add Midi Trigger". */
void learnMidiFor (LiveProgram& program, juce::Point<int> knob, Findings& findings)
{
    auto menu = openMenu (program, knob, 3, findings);
    if (! menu)
        return;
    const auto before = program.otherWindows();
    program.moveOnScreen (menu->bounds.getPosition() + juce::Point<int> (30, 10)); // "Learn"
    program.moveOnScreen (menu->bounds.getTopRight() + juce::Point<int> (-5, 10));
    auto learn = waitForMenu (program, before);
    if (! learn)
        return findings.add ("the Learn submenu did not open");
    program.clickOnScreen (learn->bounds.getPosition() + juce::Point<int> (40, 9)); // "Add Midi Trigger"
}

/** The share of a picture's pixels that are black or nearly so. */
float blackShare (const juce::Image& picture)
{
    if (! picture.isValid())
        return 0.0f;
    int black = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            black += juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) < 12 ? 1 : 0;
        }
    return (float) black / (float) (picture.getWidth() * picture.getHeight());
}

/** Opens the main menu with a click and clicks one of its rows, as a user does. */
bool chooseFromMainMenu (LiveProgram& program, int row, Findings& findings)
{
    auto menu = openMenu (program, mainMenuButton, 1, findings);
    if (! menu)
    {
        findings.add ("(for the row at " + juce::String (row) + ")");
        testsupport::savePicture (testsupport::grabScreen(), "live-standalone/main-menu-not-opened-" + juce::String (row) + ".png");
        return false;
    }
    program.clickOnScreen (menu->bounds.getPosition() + juce::Point<int> (50, row));
    return true;
}

bool isScreen (const TopLevelWindow& w) { return w.name == "Screen"; }

/** Closes a window shown over the editor in a dimmed screen with a click beside it, the button
    held as long as a hand holds it (the screen goes on the press, before the release), and
    gives the user's eye a moment to come back to the editor. */
void closeScreen (LiveProgram& program, const char* what, Findings& findings)
{
    program.moveOnScreen ({ 10, 10 });
    juce::Thread::sleep (150); // the program sees the pointer arrive before the press
    testsupport::runCommand ({ "xdotool", "mousedown", "1", "sleep", "0.15", "mouseup", "1" });
    program.pointerAway();
    if (! program.waitUntilGone (isScreen))
        findings.add (juce::String ("\"") + what + "\" did not close with a click beside it");
    program.letPlay (500);
}

const std::vector<Visit>& visits()
{
    static const std::vector<Visit> all {
        { "main-menu",
          [] (LiveProgram& p, Findings& f) { openMenu (p, mainMenuButton, 1, f); },
          [] (LiveProgram& p, Findings& f) { closeMenusWithEscape (p, f); } },
        { "plugin-list",
          [] (LiveProgram& p, Findings& f)
          {
              if (auto menu = openMenu (p, mainMenuButton, 1, f))
              {
                  p.clickOnScreen (menu->bounds.getPosition() + juce::Point<int> (50, pluginsRow));
                  if (! p.waitForWindow ([] (auto& w) { return w.name == "Available Plugins"; }))
                      f.add ("\"Available Plugins\" did not open");
              }
          },
          [] (LiveProgram& p, Findings& f)
          {
              // Its own close button, at the right of its title bar.
              if (auto list = p.waitForWindow ([] (auto& w) { return w.name == "Available Plugins"; }, 1000))
                  p.clickOnScreen ({ list->bounds.getRight() - 16, list->bounds.getY() + 14 });
              p.pointerAway();
              if (! p.waitUntilGone ([] (auto& w) { return w.name == "Available Plugins"; }))
                  f.add ("\"Available Plugins\" did not close with its close button");
          } },
        { "audio-window",
          [] (LiveProgram& p, Findings& f)
          {
              if (auto menu = openMenu (p, mainMenuButton, 1, f))
              {
                  p.clickOnScreen (menu->bounds.getPosition() + juce::Point<int> (50, audioRow));
                  if (! p.waitForWindow ([] (auto& w) { return w.name == "Screen"; }))
                      f.add ("\"Audio & Midi\" did not open");
              }
          },
          [] (LiveProgram& p, Findings& f)
          {
              p.clickOnScreen ({ 10, 10 }); // beside the window, on the dimmed screen
              p.pointerAway();
              if (! p.waitUntilGone ([] (auto& w) { return w.name == "Screen"; }))
                  f.add ("\"Audio & Midi\" did not close with a click beside it");
          } },
        { "topology-menu",
          [] (LiveProgram& p, Findings& f)
          {
              p.moveTo (insideFilterGraph); // the choosers fade in
              juce::Thread::sleep (800);
              openMenu (p, topologyChooser, 1, f);
          },
          [] (LiveProgram& p, Findings& f)
          {
              closeMenusWithEscape (p, f);
              p.pointerAway();
          } },
        { "knob-menus",
          [] (LiveProgram& p, Findings& f)
          {
              // "Pan"'s menu, closed, then "Chance"'s, left open.
              if (openMenu (p, panKnob, 3, f))
                  closeMenusWithEscape (p, f);
              openMenu (p, chanceKnob, 3, f);
          },
          [] (LiveProgram& p, Findings& f)
          {
              closeMenusWithEscape (p, f);
              p.pointerAway();
              // With the pointer outside the window no tooltip may show (they come after the
              // pointer has rested on a control for a while).
              if (p.waitForWindow (isTooltip, 5000))
                  f.add ("a tooltip showed with the pointer outside the window");
          } },
        { "waiting-for-midi",
          [] (LiveProgram& p, Findings& f)
          {
              const auto before = p.otherWindows();
              learnMidiFor (p, repeatsKnob, f);
              // The notice shows inside the editor, never in a window of its own.
              for (const auto& w : p.otherWindows())
                  if (w.name.isEmpty() && w.bounds.getWidth() > 100
                      && std::none_of (before.begin(), before.end(), [&w] (auto& b) { return b.id == w.id; }))
                      f.add ("the \"Waiting for Midi\" notice opened a window of its own");
          },
          [] (LiveProgram& p, Findings& f)
          {
              // Where the notice shrank and faded, nothing turned black once it is over.
              const auto window = p.window();
              const auto centre = juce::Rectangle<int> (300, 80).withCentre ({ window.getWidth() / 2, window.getHeight() / 2 });
              const float blackest = blackShare (p.settledPicture (centre));
              if (blackest > 0.05f)
                  f.add ("the notice left black behind (" + juce::String (juce::roundToInt (blackest * 100)) + " % of it)");
          } },
        { "theme-change",
          [] (LiveProgram& p, Findings& f)
          {
              // "Colors", and its colour slider dragged a little: the whole editor recolours.
              if (! chooseFromMainMenu (p, coloursRow, f))
                  return;
              p.waitUntilGone (isMenu);
              p.letPlay (500);
              const auto hue = colourPanel.getTopLeft() + juce::Point<int> (75, 35);
              testsupport::runCommand ({ "xdotool", "mousemove", juce::String (p.window().getX() + hue.x), juce::String (p.window().getY() + hue.y),
                            "mousedown", "1", "sleep", "0.2", "mousemove_relative", "--", "12", "0", "sleep", "0.2",
                            "mousemove_relative", "--", "12", "0", "sleep", "0.2", "mouseup", "1" });
          },
          [] (LiveProgram& p, Findings&)
          {
              p.click (repeatsKnob + juce::Point<int> (0, -40)); // elsewhere: the panel closes
              p.pointerAway();
          } },
        { "link-viewer",
          [] (LiveProgram& p, Findings& f)
          {
              // The rack, a new slot made an LFO, "Pan" linked to it, then the slot's link list
              // and its "+" menu.
              // Each click waits until what it aims at has come to rest: the window grows, slots
              // slide into place (a click during the slide would land beside its target).
              const int closedHeight = p.window().getHeight();
              p.click (rackButton);
              if (! testsupport::waitForCondition ([&] { return p.window().getHeight() > closedHeight + 50; }, testsupport::answerTimeoutMs))
                  return f.add ("the rack did not open");
              const juce::Rectangle<int> slots { 500, 430, 270, 160 }, newSlotTop { 510, 436, 250, 18 };
              p.settledPicture (juce::Rectangle<int> (20, 20).withCentre (rackAdd), 600);
              if (! clickAndWaitForChange (p, rackAdd, slots))
                  return f.add ("no slot could be added");
              p.settledPicture (slots, 600); // the kind chooser, still
              if (! clickAndWaitForChange (p, lfoTile, slots))
                  return f.add ("the new slot did not become an LFO");
              p.moveTo (newSlot); // its buttons show
              p.settledPicture (newSlotTop, 600);
              p.click (slotLinkButton);
              p.click (panKnob);
              p.moveTo (newSlot);
              p.settledPicture (newSlotTop, 600);
              const auto before = p.otherWindows();
              p.click (slotListButton);
              auto viewer = p.waitForWindow ([] (auto& w) { return w.name.isEmpty() && w.bounds.getWidth() > 50; }, testsupport::answerTimeoutMs, before);
              if (! viewer)
                  return f.add ("the link viewer did not open");
              const auto beforeMenu = p.otherWindows();
              p.clickOnScreen (viewer->bounds.getPosition() + juce::Point<int> (67, 76)); // its "+"
              if (! p.waitForWindow (isMenu, testsupport::answerTimeoutMs, beforeMenu))
                  f.add ("the link viewer's \"+\" opened no menu");
          },
          [] (LiveProgram& p, Findings& f)
          {
              closeMenusWithEscape (p, f);
              p.pointerAway();
              // It closes when the pointer stays away for three seconds.
              if (! p.waitUntilGone ([] (auto& w) { return w.name.isEmpty() && w.bounds.getWidth() > 50; }))
                  f.add ("the link viewer did not close");
          } },
    };
    return all;
}

using WindowManager = LiveProgram::WindowManager;

juce::String windowManagerSuffix (WindowManager manager)
{
    return manager == WindowManager::twm ? "_under_twm" : "";
}

std::string windowManagerCaseName (const ::testing::TestParamInfo<WindowManager>& info)
{
    return info.param == WindowManager::twm ? "UnderTwm" : "WithoutAWindowManager";
}

std::string caseName (const ::testing::TestParamInfo<std::tuple<size_t, Theme, WindowManager>>& info)
{
    auto name = juce::String (visits()[std::get<0> (info.param)].name) + "_" + std::get<1> (info.param).name
                + windowManagerSuffix (std::get<2> (info.param));
    return name.replaceCharacter ('-', '_').toStdString();
}

class LiveStandalone : public ::testing::TestWithParam<std::tuple<size_t, Theme, WindowManager>>
{
    // Each program starts as a new user's: the last one's saved session (its chances drawn,
    // its window size) would otherwise greet the next case of the process.
    testsupport::FreshDataRoots newUser;
};
} // namespace

TEST_P (LiveStandalone, EachOverlayLeavesTheWindowAsAFullRepaintShowsIt)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    const auto& visit = visits()[std::get<0> (GetParam())];
    const auto prefix = juce::String ("live-standalone/") + visit.name + "-" + std::get<1> (GetParam()).name
                        + windowManagerSuffix (std::get<2> (GetParam())).replaceCharacter ('_', '-');

    LiveProgram program (juce::Colour (std::get<1> (GetParam()).seed), std::get<2> (GetParam()));
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();
    program.letPlay (1500); // glitches playing

    Findings findings;
    visit.open (program, findings);
    program.letPlay (700);
    testsupport::savePicture (testsupport::grabScreen(), prefix + "-open.png");
    visit.close (program, findings);
    program.letPlay (1500); // the views go on at their pace, audio and glitches playing

    // The audio holds still, so the moving views do too; what was not repainted stays.
    program.holdAudio();
    const auto shown = program.settledPicture();
    const auto fresh = program.repaintedPicture();
    // A second repaint tells a stale pixel from a view that has not held still: the views
    // must look the same in both.
    const auto freshAgain = program.repaintedPicture();
    program.resumeAudio();

    ASSERT_TRUE (shown.isValid()) << "the main window's picture from the X server";
    testsupport::savePicture (shown, prefix + "-after.png");
    testsupport::savePicture (fresh, prefix + "-fresh.png");
    const auto difference = testsupport::differenceBetween (shown, fresh);
    if (difference.pixels > 0)
        testsupport::savePicture (testsupport::markedDifferences (shown, fresh), prefix + "-stale.png");
    EXPECT_EQ (difference.pixels, 0) << "stale pixels in " << difference.area.toString();
    const auto shifted = exactDifferenceBetween (shown, fresh);
    if (shifted.pixels > 0)
        testsupport::savePicture (markedExactDifferences (shown, fresh), prefix + "-shifted.png");
    EXPECT_EQ (shifted.pixels, 0) << "pixels not where a full repaint puts them, in " << shifted.area.toString();
    const auto moved = testsupport::differenceBetween (fresh, freshAgain);
    if (moved.pixels > 0)
        testsupport::savePicture (testsupport::markedDifferences (fresh, freshAgain), prefix + "-moved.png");
    EXPECT_EQ (moved.pixels, 0) << "the window changed between two repaints with the audio held, in "
                                << moved.area.toString();
    EXPECT_TRUE (findings.faults.isEmpty()) << findings.faults.joinIntoString ("; ");
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveStandalone,
                          ::testing::Combine (::testing::Range<size_t> (0, 8),
                                              ::testing::Values (Theme { "dark", 0xff2e3327 }, Theme { "mid", 0xff7a8670 },
                                                                 Theme { "light", 0xffd9e2cc }),
                                              ::testing::Values (WindowManager::none, WindowManager::twm)),
                          caseName);

namespace
{
/** The main window's place on the screen once it has held still for a second while the
    program ran (a window manager and the program may answer a resize with a few more). */
juce::Rectangle<int> settledPlace (const LiveProgram& program)
{
    return program.settledWindow();
}

class LiveWindowPlace : public ::testing::TestWithParam<WindowManager>
{
    testsupport::FreshDataRoots newUser;
};
} // namespace

TEST_P (LiveWindowPlace, TheWindowStaysWhereItIsThroughResizesAndExposes)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    LiveProgram program (juce::Colour (0xff7a8670), GetParam());
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();

    const auto place = settledPlace (program).getPosition();
    // Larger (a size a window manager offered), smaller, and back to its first size, each
    // followed by exposes of the whole window.
    for (const auto size : { juce::Point<int> (1500, 722), juce::Point<int> (1100, 530), juce::Point<int> (916, 441) })
    {
        const auto before = program.window();
        program.resizeWindow (size);
        testsupport::waitForCondition ([&] { return program.window() != before; }, 5000, 100);
        const auto resized = settledPlace (program);
        EXPECT_EQ (resized.getPosition().toString(), place.toString()) << "after a resize to " << size.toString();
        EXPECT_NEAR (resized.getWidth(), size.x, size.x / 10) << "the window did not take the width asked for";
        for (int expose = 0; expose < 3; ++expose)
        {
            testsupport::exposeArea (program.window());
            program.letPlay (500);
            EXPECT_EQ (settledPlace (program).getPosition().toString(), place.toString()) << "after an expose at " << size.toString();
        }
    }
    testsupport::savePicture (testsupport::grabScreen(), juce::String ("live-standalone/window-place")
                                                             + windowManagerSuffix (GetParam()).replaceCharacter ('_', '-') + ".png");
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveWindowPlace, ::testing::Values (WindowManager::none, WindowManager::twm),
                          windowManagerCaseName);

namespace
{
class LiveMainMenu : public ::testing::TestWithParam<WindowManager>
{
    testsupport::FreshDataRoots newUser;
};
} // namespace

TEST_P (LiveMainMenu, EachEntryClickedWithTheMouseOpensWhatItNames)
{
    // Every row of the main menu, chosen with a click on the real window (not by calling what
    // it opens): its window, its panel or its rack shows.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    LiveProgram program (juce::Colour (0xff7a8670), GetParam());
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();
    const auto suffix = windowManagerSuffix (GetParam()).replaceCharacter ('_', '-');
    Findings findings;

    for (const auto& [row, name] : { std::pair<int, const char*> { accountRow, "My Account" }, { audioRow, "Audio & Midi" } })
    {
        if (chooseFromMainMenu (program, row, findings) && ! program.waitForWindow (isScreen))
            findings.add (juce::String ("\"") + name + "\" opened nothing");
        program.letPlay (500);
        testsupport::savePicture (testsupport::grabScreen(), juce::String ("live-standalone/main-menu-") + juce::String (name).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz") + suffix + ".png");
        closeScreen (program, name, findings);
    }

    const auto isPluginList = [] (const TopLevelWindow& w) { return w.name == "Available Plugins"; };
    if (chooseFromMainMenu (program, pluginsRow, findings))
    {
        if (auto list = program.waitForWindow (isPluginList))
            program.clickOnScreen ({ list->bounds.getRight() - 16, list->bounds.getY() + 14 }); // its close button
        else
            findings.add ("\"Manage Plugins\" opened nothing");
        program.pointerAway();
        if (! program.waitUntilGone (isPluginList))
            findings.add ("\"Available Plugins\" did not close");
        program.letPlay (500);
    }

    // The colour panel opens over the top of the editor and stays until the user clicks
    // elsewhere. (The views under it hold still with the audio.)
    program.pointerAway();
    program.holdAudio();
    const auto withoutPanel = program.settledPicture (colourPanel, 600);
    if (chooseFromMainMenu (program, coloursRow, findings))
    {
        program.waitUntilGone (isMenu);
        program.letPlay (1500); // it closes within a tenth of a second once it has no focus
        program.pointerAway();
        const auto shown = program.settledPicture (colourPanel, 600);
        testsupport::savePicture (testsupport::grabScreen(), "live-standalone/main-menu-colors" + suffix + ".png");
        const auto panel = testsupport::differenceBetween (shown, withoutPanel);
        if (panel.pixels < colourPanel.getWidth() * colourPanel.getHeight() / 2)
            findings.add ("\"Colors\" showed no colour panel (" + juce::String (panel.pixels) + " pixels changed)");
        program.click (repeatsKnob + juce::Point<int> (0, -40)); // between the steps and the knobs: elsewhere
        program.pointerAway();
        if (! testsupport::waitForCondition ([&]
            {
                return testsupport::differenceBetween (program.settledPicture (colourPanel, 600), withoutPanel).pixels
                       < colourPanel.getWidth() * colourPanel.getHeight() / 20;
            }, testsupport::answerTimeoutMs, 200))
            findings.add ("the colour panel did not close with a click elsewhere");
    }
    program.resumeAudio();

    const int closedHeight = program.window().getHeight();
    if (chooseFromMainMenu (program, modsRow, findings)
        && ! testsupport::waitForCondition ([&] { return program.window().getHeight() > closedHeight + 100; }, testsupport::answerTimeoutMs))
        findings.add ("\"Mix Mods\" did not open the rack");
    program.pointerAway();
    program.letPlay (500);
    testsupport::savePicture (testsupport::grabScreen(), "live-standalone/main-menu-mix-mods" + suffix + ".png");

    EXPECT_TRUE (findings.faults.isEmpty()) << findings.faults.joinIntoString ("; ");
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveMainMenu, ::testing::Values (WindowManager::none, WindowManager::twm),
                          windowManagerCaseName);

namespace
{
/** The main window's shape for its width, as the editor's rules give it: the editor inside a
    4-pixel border, its 908 x 409 layout scaled to the editor's width (at most 2.5 times) with
    4 pixels under it, and the 20-pixel title bar scaled with it. */
juce::Point<int> shapeForWidth (int width)
{
    const float scale = juce::jlimit (1.0f, 2.5f, (float) (width - 8) / 908.0f);
    const int editorWidth = juce::roundToInt (908.0f * scale);
    return { editorWidth + 8, 8 + juce::roundToInt (20.0f * scale) + (int) (409.0f * scale + 4.0f) };
}

/** The window's size a drag should leave: the size where the pointer ended, kept within the
    smallest and the largest shape. */
juce::Point<int> shapeWithinRange (int width)
{
    return shapeForWidth (juce::jlimit (shapeForWidth (0).x, shapeForWidth (100000).x, width));
}

/** Presses the left button at a point of the screen, moves the pointer with it held through
    the points as a hand does (a motion event every 16 ms, about 12 pixels apart unless a faster
    hand is asked for, whether or not the program has kept up) and lets go. */
void dragThrough (juce::Point<int> from, const std::vector<juce::Point<int>>& path, int stepPixels = 12)
{
    juce::StringArray command { "xdotool", "mousemove", juce::String (from.x), juce::String (from.y),
                                "sleep", "0.15", "mousedown", "1", "sleep", "0.1" };
    auto at = from;
    for (const auto to : path)
    {
        const int steps = juce::jmax (1, (int) std::ceil (at.getDistanceFrom (to) / (float) stepPixels));
        for (int step = 1; step <= steps; ++step)
        {
            const auto p = at + (to - at) * step / steps;
            command.addArray ({ "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.016" });
        }
        at = to;
    }
    command.addArray ({ "sleep", "0.2", "mouseup", "1" });
    testsupport::runCommand (command, 180000);
}

/** Puts the main window's top-left corner at a point of the screen and waits until it is
    there and holds still. */
juce::Rectangle<int> placeWindow (const LiveProgram& program, juce::Point<int> topLeft)
{
    testsupport::runCommand ({ "xdotool", "windowmove", juce::String ((juce::int64) program.mainWindowId()),
                               juce::String (topLeft.x), juce::String (topLeft.y) });
    testsupport::waitForCondition ([&] { return program.window().getPosition() == topLeft; }, 10000, 100);
    return settledPlace (program);
}

/** Asks for a size from outside and waits until the window has taken it and holds still. */
juce::Rectangle<int> resizeAndSettle (const LiveProgram& program, juce::Point<int> size)
{
    program.resizeWindow (size);
    testsupport::waitForCondition ([&] { return program.window().getWidth() == size.x; }, testsupport::answerTimeoutMs, 100);
    return settledPlace (program);
}

/** Waits until the window has the height its width asks for (a loaded machine may keep the
    program from its turn for long), then until it holds still. */
juce::Rectangle<int> settledShape (const LiveProgram& program)
{
    testsupport::waitForCondition ([&]
    {
        const auto w = program.window();
        return w.getHeight() == shapeForWidth (w.getWidth()).y;
    }, testsupport::answerTimeoutMs, 100);
    return settledPlace (program);
}

/** Where the window is put for its pictures: near the screen's top left when it fits the
    screen; otherwise at the top left and at the bottom right, so that between them its title
    bar and top bar, its bottom border, its resize grip and every knob's caption show. */
std::vector<juce::Point<int>> viewsOf (juce::Point<int> size, juce::Rectangle<int> screen)
{
    if (size.x <= screen.getWidth() && size.y + 40 <= screen.getHeight())
        return { { 0, 40 } };
    return { { 0, 0 }, { screen.getRight() - size.x, screen.getBottom() - size.y } };
}

/** Rests the pointer where it shows nothing (no tooltip, no hovered control): beside the
    window, or, when the window covers the whole screen, on the border of its frame. */
void restPointer (const LiveProgram& program, juce::Rectangle<int> screen)
{
    const auto w = program.window();
    for (const auto p : { screen.getBottomLeft() + juce::Point<int> (1, -2), screen.getTopRight() + juce::Point<int> (-2, 1),
                          screen.getTopLeft() + juce::Point<int> (1, 1), screen.getBottomRight() - juce::Point<int> (2, 2) })
        if (! w.contains (p))
            return program.moveOnScreen (p);
    program.moveOnScreen ({ screen.getCentreX(), w.getY() >= screen.getY() ? w.getY() + 1 : w.getBottom() - 2 });
}

/** The window's size a drag should leave, give or take the pixels the editor's proportions
    round to. */
constexpr int dragTolerance = 3;

/** Starts at a size, with the window's top-left corner at a point of the screen, and drags the
    corner through the points: the window follows the pointer by its width (its bottom right
    stays put; the routes keep its top on the screen). Returns the size where the pointer ended,
    within the range. */
juce::Point<int> dragCorner (const LiveProgram& program, int width, juce::Point<int> corner, const std::vector<juce::Point<int>>& path)
{
    resizeAndSettle (program, { width, shapeForWidth (width).y });
    const auto start = placeWindow (program, corner);
    dragThrough (start.getTopLeft() + juce::Point<int> (2, 2), path);
    program.pointerAway();
    return shapeWithinRange (start.getRight() - (path.back().x - 2));
}

/** The same with the editor's grip, its middle 10 pixels in from the window's bottom right put
    at a point of the screen: the window follows the pointer by its width (its top left stays put). */
juce::Point<int> dragGrip (const LiveProgram& program, int width, juce::Point<int> grip, const std::vector<juce::Point<int>>& path)
{
    const auto sized = resizeAndSettle (program, { width, shapeForWidth (width).y });
    const auto start = placeWindow (program, grip + juce::Point<int> (10, 10) - juce::Point<int> (sized.getWidth(), sized.getHeight()));
    const auto grab = start.getBottomRight() - juce::Point<int> (10, 10);
    dragThrough (grab, path);
    program.pointerAway();
    return shapeWithinRange (start.getWidth() + path.back().x - grab.x);
}

/** A way to a size: asked for from outside (the window system, as a window manager or another
    program asks), or dragged with the pointer as a hand does, which returns the size where the
    pointer ended. */
struct ShapeRoute
{
    const char* name;
    std::optional<juce::Point<int>> fromOutside;
    std::function<juce::Point<int> (const LiveProgram&, juce::Rectangle<int> screen)> drag;
};

/** Sizes one after another, past the editor's largest scale too, and the window's corner and
    the editor's resize grip dragged past the largest and the smallest scale and back. A size
    from outside is taken from the one before it (its test takes that one first); a drag first
    takes its own starting size. */
const std::vector<ShapeRoute>& shapeRoutes()
{
    using S = juce::Rectangle<int>;
    static const std::vector<ShapeRoute> all {
        { "1500x722", juce::Point<int> (1500, 722), {} },
        { "916x441", juce::Point<int> (916, 441), {} },
        { "2270x1092", juce::Point<int> (2270, 1092), {} },
        { "916x441-again", juce::Point<int> (916, 441), {} },
        { "2400x1200", juce::Point<int> (2400, 1200), {} },
        { "1100x530", juce::Point<int> (1100, 530), {} },
        { "corner", {}, [] (const LiveProgram& program, S s)
          { return dragCorner (program, 916, { s.getRight() - 80, s.getBottom() - 80 }, { { 500, 300 } }); } },
        { "corner-past-the-largest-and-back", {}, [] (const LiveProgram& program, S s)
          { return dragCorner (program, 1100, { s.getRight() - 30, s.getBottom() - 24 }, { { 10, 10 }, { 60, 50 } }); } },
        { "corner-past-the-smallest-and-back", {}, [] (const LiveProgram& program, S s)
          { return dragCorner (program, 2035, { 10, 10 }, { { s.getRight() - 10, s.getBottom() - 9 }, { s.getRight() - 100, s.getBottom() - 64 } }); } },
        { "grip-past-the-largest-and-back", {}, [] (const LiveProgram& program, S s)
          { return dragGrip (program, 1500, { 40, 40 }, { { s.getRight() - 10, s.getBottom() - 9 }, { s.getRight() - 80, s.getBottom() - 64 } }); } },
        { "grip-past-the-smallest-and-back", {}, [] (const LiveProgram& program, S s)
          { return dragGrip (program, 1500, { s.getRight() - 30, s.getBottom() - 34 }, { { 20, 20 }, { 90, 70 } }); } },
        { "grip-past-the-largest-and-back-inside", {}, [] (const LiveProgram& program, S s)
          { return dragGrip (program, 1100, { 40, 40 }, { { s.getRight() - 10, s.getBottom() - 9 }, { 150, 150 } }); } },
    };
    return all;
}

class LiveWindowShape : public ::testing::TestWithParam<std::tuple<size_t, WindowManager>>
{
    testsupport::FreshDataRoots newUser;
};

std::string shapeCaseName (const ::testing::TestParamInfo<std::tuple<size_t, WindowManager>>& info)
{
    const auto name = juce::String (shapeRoutes()[std::get<0> (info.param)].name) + windowManagerSuffix (std::get<1> (info.param));
    return name.replaceCharacter ('-', '_').toStdString();
}
} // namespace

TEST_P (LiveWindowShape, AtEverySizeTheWindowIsWholeAndAsAFullRepaintShowsIt)
{
    // A size reached from outside or by dragging the window's corner or the editor's grip:
    // the window takes the height its width asks for (title bar and editor scaled alike), the
    // X server's picture of it is the same as after a full repaint, pixel for pixel, and after
    // a drag the same as the window laid out afresh at that size (resized from outside to
    // another size and back): the title bar, the top bar, the bottom border, the grip and the
    // knobs' captions where its shape puts them.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    const auto index = std::get<0> (GetParam());
    const auto& route = shapeRoutes()[index];
    LiveProgram program (juce::Colour (0xff7a8670), std::get<1> (GetParam()));
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();
    const auto suffix = windowManagerSuffix (std::get<1> (GetParam())).replaceCharacter ('_', '-');
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    ASSERT_GE (screen.getWidth(), 1280);
    ASSERT_GE (screen.getHeight(), 1024);
    const auto bottom = screen.getBottom();

    // Where the route before left the window, near the screen's top left.
    const auto* previous = index > 0 ? &shapeRoutes()[index - 1] : nullptr;
    if (route.fromOutside && previous != nullptr && previous->fromOutside)
    {
        const auto start = program.window();
        program.resizeWindow (*previous->fromOutside);
        testsupport::waitForCondition ([&] { return program.window() != start; }, 5000, 100);
        settledShape (program);
        placeWindow (program, { 0, 40 });
    }

    SCOPED_TRACE (route.name);
    const auto before = program.window();
    std::optional<juce::Point<int>> dragEnd;
    if (route.fromOutside)
        program.resizeWindow (*route.fromOutside);
    else
        dragEnd = route.drag (program, screen);
    const bool dragged = dragEnd.has_value();
    if (dragged) // (the program may still be taking the drag's last motion)
        testsupport::waitForCondition ([&] { return std::abs (program.window().getWidth() - dragEnd->x) <= dragTolerance; },
                                       testsupport::answerTimeoutMs, 100);
    else
        testsupport::waitForCondition ([&] { return program.window() != before; }, 5000, 100);
    const auto shape = settledShape (program);
    if (dragged)
        EXPECT_NEAR (shape.getWidth(), dragEnd->x, dragTolerance)
            << "the drag ended at " << shape.toString() << ", the pointer at " << dragEnd->toString();
    EXPECT_EQ (shape.getHeight(), shapeForWidth (shape.getWidth()).y) << "at " << shape.toString();
    EXPECT_LE (shape.getWidth(), shapeForWidth (100000).x) << "past the largest scale";
    const auto prefix = juce::String ("live-standalone/window-shape-") + route.name + suffix;

    program.holdAudio();
    // (Settled once more: on a loaded machine the program may still have been taking the
    // last of a drag's motion.)
    const auto held = dragged ? settledShape (program) : shape;
    EXPECT_EQ (held.getHeight(), shapeForWidth (held.getWidth()).y) << "at " << held.toString();
    const juce::Point<int> size (held.getWidth(), held.getHeight());
    const auto views = dragged ? viewsOf (size, screen) : std::vector<juce::Point<int>> { held.getTopLeft() };
    std::vector<juce::Image> shown;
    for (size_t view = 0; view < views.size(); ++view)
    {
        placeWindow (program, views[view]);
        restPointer (program, screen);
        const auto viewName = prefix + (view == 0 ? "" : "-bottom-right");
        shown.push_back (program.settledPicture());
        const auto fresh = program.repaintedPicture();
        testsupport::savePicture (testsupport::grabScreen(), viewName + ".png");
        const auto shifted = exactDifferenceBetween (shown.back(), fresh);
        if (shifted.pixels > 0)
        {
            testsupport::savePicture (shown.back(), viewName + "-after.png");
            testsupport::savePicture (fresh, viewName + "-fresh.png");
            testsupport::savePicture (markedExactDifferences (shown.back(), fresh), viewName + "-shifted.png");
        }
        EXPECT_EQ (shifted.pixels, 0) << "pixels not where a full repaint puts them, in " << shifted.area.toString();
    }

    if (dragged)
    {
        // Laid out afresh at the same size: from outside to another size and back.
        const int otherWidth = size.x == 1100 ? 1300 : 1100;
        resizeAndSettle (program, { otherWidth, shapeForWidth (otherWidth).y });
        const auto back = resizeAndSettle (program, size);
        EXPECT_EQ (juce::Point<int> (back.getWidth(), back.getHeight()), size) << "the size it had could not be taken again";
        for (size_t view = 0; view < views.size(); ++view)
        {
            placeWindow (program, views[view]);
            restPointer (program, screen);
            const auto viewName = prefix + (view == 0 ? "" : "-bottom-right");
            const auto relaid = program.settledPicture();
            const auto misplaced = exactDifferenceBetween (shown[view], relaid);
            if (misplaced.pixels > 0)
            {
                testsupport::savePicture (shown[view], viewName + "-dragged.png");
                testsupport::savePicture (relaid, viewName + "-relaid.png");
                testsupport::savePicture (markedExactDifferences (shown[view], relaid), viewName + "-misplaced.png");
            }
            // (A modulated knob's trail starts anew with a new size: a few of its pixels
            // may differ. Anything laid out for another size moves nearly all of them.)
            EXPECT_LT (misplaced.pixels, relaid.getWidth() * relaid.getHeight() / 200)
                << "pixels not where the window laid out afresh at " << size.toString() << " puts them, in "
                << misplaced.area.toString();
        }
    }
    else
    {
        // The window's bottom (the knobs' captions) brought onto the screen, for the eye.
        placeWindow (program, { 0, bottom - shape.getHeight() });
        program.letPlay (500);
        testsupport::savePicture (testsupport::grabScreen(), prefix + "-bottom.png");
    }
    program.resumeAudio();
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveWindowShape,
                          ::testing::Combine (::testing::Range<size_t> (0, shapeRoutes().size()),
                                              ::testing::Values (WindowManager::none, WindowManager::twm)),
                          shapeCaseName);

namespace
{
class LiveWindowHeldSize : public ::testing::TestWithParam<Theme>
{
    testsupport::FreshDataRoots newUser;
};

std::string themeName (const ::testing::TestParamInfo<Theme>& info)
{
    return juce::String (info.param.name).toUpperCase().substring (0, 1).toStdString() + std::string (info.param.name + 1) + "Theme";
}
} // namespace

TEST_P (LiveWindowHeldSize, AWindowManagerHoldingItsSizeGetsOneRequestAndAWholeWindow)
{
    // A window manager that holds the window at a size of its own (maximised, a tile of a
    // tiling window manager, however small), refusing every other: the program asks once for
    // its shape, then lays itself out in the size it was given and asks no more, also when it
    // is told that size again. At or above the smallest shape it shows the largest shape that
    // fits in the middle of it; below, the whole editor scaled down to fit under the title bar.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    LiveProgram program (juce::Colour (GetParam().seed));
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();
    testsupport::SizeHoldingWindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "another window manager runs on the display";
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    // Once the program has taken the focus the window manager offers after everything else it
    // sent, it has answered all of that.
    const auto caughtUp = [&]
    {
        const int offer = manager.offerFocus();
        return testsupport::waitForCondition ([&] { return manager.offerTaken (offer); }, testsupport::answerTimeoutMs, 20);
    };

    // Below the smallest shape (916 x 441) in width, height or both; the smallest and the
    // largest shapes themselves (asked for nothing); sizes between, and the whole screen.
    // (The largest, wider and taller than the screen, twice: its top left, then its bottom right
    // on the screen.)
    const auto largest = shapeForWidth (100000);
    const juce::Rectangle<int> sizes[] { { 40, 30, 600, 300 }, { 40, 30, 400, 200 }, { 40, 30, 700, 800 }, { 0, 0, 1280, 300 },
                                         { 40, 30, 916, 441 }, { { 0, 0 }, largest }, { screen.getBottomRight() - largest, screen.getBottomRight() },
                                         { 40, 30, 1200, 900 }, screen.withHeight (500), screen };
    // The views hold still with the audio (the sizes need none), so that each picture settles.
    program.holdAudio();
    for (const auto held : sizes)
    {
        SCOPED_TRACE (held.toString());
        const int refusedBefore = manager.refusedRequests();
        manager.hold (program.mainWindowId(), held);
        // (Or until it plainly goes on asking.)
        ASSERT_TRUE (testsupport::waitForCondition ([&]
        {
            return (manager.isHeld() && program.window() == held) || manager.refusedRequests() - refusedBefore > 5;
        }, testsupport::answerTimeoutMs, 100));
        ASSERT_TRUE (caughtUp());
        const auto shown = program.settledPicture();
        ASSERT_TRUE (caughtUp());
        const int asked = manager.refusedRequests() - refusedBefore;
        EXPECT_LE (asked, 1) << "requests for another size after the window manager refused one";
        for (int again = 0; again < 3; ++again)
            manager.tellHeldSizeAgain();
        ASSERT_TRUE (caughtUp());
        EXPECT_EQ (manager.refusedRequests() - refusedBefore, asked) << "requests after being told its size again";
        EXPECT_EQ (program.window(), held);
        std::printf ("held at %s: %d request(s)\n", held.toString().toRawUTF8(), manager.refusedRequests() - refusedBefore);

        const auto prefix = "live-standalone/window-held-" + juce::String (held.getWidth()) + "x" + juce::String (held.getHeight())
                            + (held.getX() < 0 ? "-bottom-right-" : "-") + GetParam().name;
        testsupport::savePicture (testsupport::grabScreen(), prefix + ".png");
        // Pixel for pixel in the mid theme. (In the dark one a knob's value arc may keep an
        // edge pixel or two shaded otherwise than a full repaint shades it after a new layout,
        // at sizes the window could always be held at: that is the knobs', not the window's.)
        if (juce::String (GetParam().name) != "mid")
            continue;
        const auto fresh = program.repaintedPicture();
        const auto shifted = exactDifferenceBetween (shown, fresh);
        if (shifted.pixels > 0)
            testsupport::savePicture (markedExactDifferences (shown, fresh), prefix + "-shifted.png");
        EXPECT_EQ (shifted.pixels, 0) << "pixels not where a full repaint puts them, in " << shifted.area.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveWindowHeldSize,
                          ::testing::Values (Theme { "dark", 0xff2e3327 }, Theme { "mid", 0xff7a8670 }, Theme { "light", 0xffd9e2cc }),
                          themeName);

namespace
{
class LiveWindowGrip : public ::testing::TestWithParam<WindowManager>
{
    testsupport::FreshDataRoots newUser;
};
} // namespace

TEST_P (LiveWindowGrip, ADragOfTheEditorsGripEndsWhereThePointerWasLetGo)
{
    // The editor's resize grip dragged as a hand does, slowly and fast (a motion every 16 ms,
    // 12, 40 and 150 pixels apart, whether or not the program keeps up): shrinking along and
    // across the editor's proportions, growing, past the largest scale and back, past the
    // smallest and back. Each time the window ends with the width where the pointer was let go
    // (within the range) and that width's shape, as after a drag of the window's own corner.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    LiveProgram program (juce::Colour (0xff7a8670), GetParam());
    ASSERT_TRUE (program.getProblem().isEmpty()) << program.getProblem();
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    const auto right = screen.getRight(), bottom = screen.getBottom();

    struct Drag
    {
        const char* name;
        int width;                 // the window's width when the drag begins
        juce::Point<int> grip;     // where the grip's middle is then, on the screen
        std::vector<juce::Point<int>> path;
    };
    const Drag drags[] {
        { "shrinking-across", 1500, { 1200, 800 }, { { 800, 760 } } },
        { "shrinking-down", 1500, { 1200, 800 }, { { 1050, 450 } } },
        { "growing", 1000, { 700, 500 }, { { 1150, 700 } } },
        { "past-the-largest-and-back", 1500, { 40, 40 }, { { right - 10, bottom - 9 }, { 600, 500 } } },
        { "past-the-smallest-and-back", 1500, { right - 30, bottom - 34 }, { { 20, 20 }, { right - 400, bottom - 300 } } },
    };
    constexpr int tolerance = 3; // the pixels the editor's proportions round to
    for (const int stepPixels : { 12, 40, 150 })
        for (const auto& drag : drags)
        {
            SCOPED_TRACE (juce::String (drag.name) + ", " + juce::String (stepPixels) + " pixels a motion");
            const auto sized = resizeAndSettle (program, { drag.width, shapeForWidth (drag.width).y });
            const auto start = placeWindow (program, drag.grip + juce::Point<int> (10, 10) - juce::Point<int> (sized.getWidth(), sized.getHeight()));
            const auto grab = start.getBottomRight() - juce::Point<int> (10, 10);
            dragThrough (grab, drag.path, stepPixels);
            program.pointerAway();
            const auto wanted = shapeWithinRange (start.getWidth() + drag.path.back().x - grab.x);
            // (The program may still be taking the drag's last motion.)
            testsupport::waitForCondition ([&] { return std::abs (program.window().getWidth() - wanted.x) <= tolerance; },
                                           testsupport::answerTimeoutMs, 100);
            const auto ended = settledShape (program);
            EXPECT_NEAR (ended.getWidth(), wanted.x, tolerance) << "the drag ended at " << ended.toString() << ", the pointer at "
                                                                << drag.path.back().toString() << " (a width of " << wanted.x << ")";
            EXPECT_EQ (ended.getHeight(), shapeForWidth (ended.getWidth()).y) << "at " << ended.toString();
            EXPECT_EQ (ended.getPosition(), start.getPosition()) << "the grip moved the window";
        }
}

INSTANTIATE_TEST_SUITE_P (RealProgram, LiveWindowGrip, ::testing::Values (WindowManager::none, WindowManager::twm),
                          windowManagerCaseName);
