// Every text the standalone program's windows show, measured from the drawn pixels in a dark, a
// mid and a light theme: each scene is drawn with its letters and without them (the same
// layout with the letters' ink switched off), and each letter is judged by how far its most
// covered pixel stands out from the same pixel without it.

#include "account/ui/AccountUI.h"
#include "account/ui/LoginLayout.h"
#include "account/ui/UserProfileLayout.h"
#include "editors/frame/AP_Editor.h"
#include "editors/frame/Screen.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/modulators/WaveGenModUI.h"
#include "editors/rack/ModContainer.h"
#include "editors/rack/ModLinkViewer.h"
#include "editors/rack/ModLinking.h"
#include "editors/rack/ModRow.h"
#include "engines/SiltvaneProcessor.h"
#include "framework/Notifications.h"
#include "ui/SettingsWindow.h"
#include "library/LibraryManager.h"
#include "library/ui/PresetBrowserLayout.h"
#include "standalone/ui/PluginListPanel.h"
#include "standalone/ui/ZV_PluginStandaloneApp.h"
#include "ui/StyleSheet.h"
#include "../../editors/EditorTestSupport.h"
#include "ui/InkDifference.h"
#include "ui/UiTestSupport.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
struct Theme
{
    const char* name;
    juce::Colour seed;
};

/** The colour panel's default hue and saturation at the darkest, the middle and the lightest
    brightness, either side of where the scheme turns light. */
std::vector<Theme> themes()
{
    const auto seed = StyleSheet::defaultSeed();
    const auto at = [seed] (float brightness) { return seed.withBrightness (brightness); };
    return { { "dark", seed }, { "mid-dark", at (0.45f) }, { "mid", at (0.5f) }, { "light", at (0.95f) } };
}

using editortest::findInside;

/** The first component of a kind inside the windows on the desktop; null with none. */
template <typename Wanted>
Wanted* findOnTheDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = findInside<Wanted> (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

/** The standalone program running in the test process, its processor fed by hand. */
struct Program
{
    Program()
    {
        app.scannerCheck = [] (const juce::String&) { return false; };
        app.reportError = [] (const juce::String&) {};
        app.initialise ({});
        if (auto* w = app.getWindow())
            w->setTopLeftPosition (0, 0);
        processor = dynamic_cast<GlitchProcessor*> (app.getProcessor());
        // The test display has no sound card: the notice that says so veils the editor for a
        // few seconds after the start.
        if (app.getWindow() != nullptr)
        {
            const auto& notice = frame().getLayout().getNotificationScreen();
            testsupport::pumpUntil ([&notice] { return notice.isVisible(); }, 120000);
            testsupport::pumpUntil ([&notice] { return ! notice.isVisible(); }, 120000);
        }
    }
    ~Program()
    {
        Screen::closeAll();
        app.shutdown();
    }

    AP_Editor& frame() { return *findInside<AP_Editor> (*app.getWindow()); }
    AP_Layout& layout() { return frame().getLayout(); }
    ShardloomUI& view() { return *findInside<ShardloomUI> (*app.getWindow()); }

    /** Starts the clock at 95 bpm and glitches at every step, with the favourites bar shown. */
    void prepare()
    {
        editortest::startTransport (*shared);
        processor->prepareToPlay (48000.0, 512);
        editortest::setChances (*processor);
        shared->playHead.setBpm (95.0f);
        layout().setFavouritesShown (true);
    }

    void setTheme (const Theme& theme)
    {
        StyleSheet::getDefault()->setSeedColour (theme.seed);
        app.getWindow()->sendLookAndFeelChange();
        testsupport::pumpMessages (50);
    }

    /** Plays glitches for a while, then lets the views settle with the audio stopped. */
    void playThenSettle()
    {
        editortest::playGlitches (*processor, sample, 1.3);
        for (int wait = 0; wait < 200 && processor->getChanceSequence().activeStep.load() < 0; ++wait)
            editortest::playGlitches (*processor, sample, 0.02);
        testsupport::pumpMessages (1500);
    }

    uitest::ScopedInkSwitch ink; // before the program's look and windows
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ZV_PluginStandaloneApp app;
    GlitchProcessor* processor = nullptr;
    int sample = 0;
};

juce::Image screenPicture()
{
    testsupport::pumpMessages (60);
    return testsupport::grabOwnWindows();
}

/** Where the front window lies on the screen: the window a dimmed screen holds, or the front
    window itself (another than the program's main window). Empty with none. */
juce::Rectangle<int> frontWindowArea (juce::Component* mainWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr || ! window->isVisible() || window == mainWindow)
            continue;
        if (auto* screen = dynamic_cast<Screen*> (window))
            return screen->getContent() != nullptr ? screen->getContent()->getScreenBounds() : juce::Rectangle<int>();
        return window->getScreenBounds();
    }
    return {};
}

/** A picture of the screen cut down to an area of it. */
std::function<juce::Image()> pictureOf (juce::Rectangle<int> area)
{
    return [area]
    {
        const auto screen = screenPicture();
        return screen.getClippedImage (area.getIntersection (screen.getBounds())).createCopy();
    };
}

/** Measures a scene's letters; failures name the scene and theme, and the marked picture is
    saved. */
void expectEveryLetterReads (uitest::ScopedInkSwitch& ink, const juce::String& scene, const Theme& theme,
                             const std::function<juce::Image()>& draw = screenPicture)
{
    uitest::ScenePictures pictures;
    int unsteady = 0;
    const auto letters = uitest::letteringOf (ink, draw, pictures, &unsteady);
    const auto name = scene + "-" + theme.name;
    testsupport::savePicture (pictures.asShown, "every-text-" + name + ".png");
    EXPECT_FALSE (letters.empty()) << name;
    // The weakest piece of each scene, to compare themes and changes by.
    const auto weakest = std::min_element (letters.begin(), letters.end(), [] (const auto& a, const auto& b) { return a.ratio < b.ratio; });
    if (weakest != letters.end())
        std::cout << "[ weakest  ] " << name << ": " << juce::String (weakest->ratio, 2) << " at " << weakest->area.toString()
                  << " (" << letters.size() << " pieces)" << std::endl;
    const int faint = (int) std::count_if (letters.begin(), letters.end(),
                                           [] (const auto& l) { return l.ratio < StyleSheet::readableContrast; });
    EXPECT_EQ (faint, 0) << faint << " of " << letters.size() << " letters below 4.5:1 in " << name << " (" << unsteady
                         << " unsteady pixels)\n"
                         << uitest::describeFaintLettering (letters, StyleSheet::readableContrast, 40);
    if (faint > 0)
    {
        testsupport::savePicture (uitest::markFaintLettering (pictures.asShown, letters, StyleSheet::readableContrast),
                                  "every-text-faint-" + name + ".png");
        // What the letters were measured on: drawn solid, and drawn without them.
        testsupport::savePicture (pictures.solid, "every-text-faint-" + name + "-solid.png");
        testsupport::savePicture (pictures.bare, "every-text-faint-" + name + "-bare.png");
    }
}

bool canOpenWindows() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

void closeMenusAndWindows()
{
    juce::PopupMenu::dismissAllActiveMenus();
    for (int i = 0; i < 10 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        juce::Component::getCurrentlyModalComponent()->exitModalState (0); // message boxes
    testsupport::pumpMessages (50);
    Screen::closeAll();
    testsupport::pumpMessages (100);
}
/** The program started and playing for each test (skipped with no display). */
class EveryTextReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! canOpenWindows())
            GTEST_SKIP() << "no display";
        running = std::make_unique<Program>();
        ASSERT_NE (running->processor, nullptr);
        running->prepare();
    }
    void TearDown() override
    {
        // Nothing of this run may reach the next test: the program's shared data (and the
        // settings it writes as it goes) is let go before the data roots are emptied.
        const std::weak_ptr<MySharedData> session = running != nullptr ? running->shared : nullptr;
        running.reset();
        EXPECT_TRUE (testsupport::pumpUntil ([&session] { return session.expired(); }, 5000)) << "the program's shared data lives on";
    }

    // Each test starts as a new user would, whatever the tests before it saved (a window size,
    // a tempo, a theme, a sound), and leaves nothing for the tests after it.
    testsupport::FreshDataRoots dataRoots;
    std::unique_ptr<Program> running;
};
} // namespace

TEST_F (EveryTextReads, TheMainWindowAndEveryModulatorEditor)
{
    // The bar with the tempo widget and the favourites, the glitch editor, the filter graph
    // and its grid, and the rack with every kind of modulator, scrolled slot by slot.
    auto& program = *running;
    program.layout().setAutomationToolsOpen (true);
    auto& processor = *program.processor;
    for (int type : { AutoMod::emptyType, AutoMod::adsrType, AutoMod::lfoType, AutoMod::audioType, AutoMod::envelopeFollowerType,
                      AutoMod::sequencerType, AutoMod::curveType, AutoMod::midiType })
        processor.addModulator (type);
    // An LFO on the cutoff: the graph draws the modulated handle under its grid.
    auto lfo = processor.addModulator (AutoMod::lfoType);
    auto* cutoff = processor.getParam (GlitchProcessor::ParamIndex::filterFirstIndex + SiltvaneProcessor::freqIndex);
    linkParameterToModulator (cutoff, lfo, false);
    lfo->setLinkDepthFor (cutoff->getValueObject(), cutoff, 0.6f);
    auto* rack = editortest::findRack (program.layout());
    ASSERT_NE (rack, nullptr);
    rack->rebuildContainers();
    auto& viewport = rack->getViewport();
    for (const auto& theme : themes())
    {
        program.setTheme (theme);
        program.playThenSettle();
        for (int x = 0, step = 0; step == 0 || x < viewport.getViewedComponent()->getWidth(); x += viewport.getViewWidth(), ++step)
        {
            viewport.setViewPosition (x, 0);
            testsupport::pumpMessages (400); // slots slide open
            expectEveryLetterReads (program.ink, "main-window-" + juce::String (step), theme);
        }
        viewport.setViewPosition (0, 0);
    }
}

TEST_F (EveryTextReads, TheMenusOfTheBarTheFilterTheKnobsAndTheRack)
{
    auto& program = *running;
    program.layout().setAutomationToolsOpen (true);
    auto lfo = program.processor->addModulator (AutoMod::lfoType);
    auto* rack = editortest::findRack (program.layout());
    ASSERT_NE (rack, nullptr);
    rack->rebuildContainers();
    auto& graph = program.view().getFilterGraph();
    auto* repeats = program.view().getKnob (GlitchProcessor::ParamIndex::repeatsIndex);
    ASSERT_NE (repeats, nullptr);
    auto* slot = rack->getContainer (program.processor->indexOfModulator (lfo));
    ASSERT_NE (slot, nullptr);
    auto* lfoEditor = findInside<WaveGenModUI> (*slot);
    ASSERT_NE (lfoEditor, nullptr);

    const std::vector<std::pair<juce::String, std::function<void()>>> menus {
        { "main-menu", [&] { program.layout().showMainMenu(); } },
        { "preset-menu", [&]
          {
              auto& presets = program.layout().getPresetBox();
              presets.mouseDown (uitest::mouseAt (presets, { 10.0f, 10.0f }));
          } },
        { "topology-menu", [&] { graph.getTopologyChooser().showPopup(); } },
        { "filter-type-menu", [&]
          {
              auto& types = graph.getTypeChooser();
              types.setVisible (true);
              types.mouseDown (uitest::mouseAt (types, { 5.0f, 5.0f }));
          } },
        { "knob-menu", [&] { repeats->mouseDown (uitest::rightClickAt (*repeats)); } },
        { "wave-menu", [&]
          {
              auto& box = lfoEditor->getGraph().getBox();
              box.setVisible (true);
              box.setAlpha (1.0f);
              box.mouseDown (uitest::mouseAt (box, { 5.0f, 5.0f }));
          } },
    };
    for (const auto& theme : themes())
    {
        program.setTheme (theme);
        program.playThenSettle();
        for (const auto& [name, open] : menus)
        {
            open();
            testsupport::pumpMessages (200);
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus() || true);
            open();
            testsupport::pumpMessages (200);
            expectEveryLetterReads (program.ink, name, theme);
            closeMenusAndWindows();
        }
    }
}

TEST_F (EveryTextReads, TheWindowsOverTheEditor)
{
    // The account window (the way in, the e-mail form with its hints, sign-up, news and
    // updates without a service), the audio settings, the preset browser and save panel, the
    // plug-in list with its folders to scan and its "Scan complete" box, and the colour panel.
    auto& program = *running;
    auto& layout = program.layout();
    auto& p = *program.processor;
    const auto account = [&] (std::function<void (AccountUI&)> choose)
    {
        return [&layout, &p, choose]
        {
            auto* window = layout.openWindow ("My Account", AP_Layout::targets().accountWindow (p));
            if (auto* ui = window != nullptr ? dynamic_cast<AccountUI*> (window->getContent()) : nullptr)
                choose (*ui);
        };
    };
    const auto loginPage = [] (AccountUI& ui) -> LoginLayout&
    { return dynamic_cast<UserProfileLayout*> (ui.getSection (0))->loginPage; };
    const auto section = [] (AccountUI& ui, int index)
    {
        ui.selector.selectedSection = index;
        ui.resized();
    };

    const std::vector<std::pair<juce::String, std::function<void()>>> windows {
        { "account-way-in", account ([] (AccountUI&) {}) },
        { "account-login-form", account ([&] (AccountUI& ui)
          {
              auto& page = loginPage (ui);
              page.buttonClicked (&page.partners.ownAccountButton);
              juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
          }) },
        { "account-sign-up-form", account ([&] (AccountUI& ui)
          {
              auto& page = loginPage (ui);
              page.buttonClicked (&page.partners.ownAccountButton);
              juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
              page.buttonClicked (&page.form.signUpToggle);
              page.form.emailField.setText ("ann@example.com", juce::dontSendNotification);
          }) },
        { "account-news", account ([&] (AccountUI& ui) { section (ui, 1); }) },
        { "account-updates", account ([&] (AccountUI& ui) { section (ui, 2); }) },
        { "audio-settings", [&] { layout.openWindow ("Audio & Midi", AP_Layout::targets().audioSettings()); } },
        { "preset-browser", [&]
          {
              layout.openWindow (p.getName() + " Presets", AP_Layout::targets().presetBrowser (p));
              // Its spinner turns while a search runs, and the library's news starts another:
              // read once the library is read and the page has found what there is.
              auto* library = program.shared->getLibraryManager();
              EXPECT_TRUE (testsupport::pumpUntil ([&]
              {
                  auto* browser = findOnTheDesktop<PresetBrowserLayout>();
                  return library != nullptr && library->isLibraryLoaded() && ! library->isScanningAudio()
                         && browser != nullptr && ! browser->searchPage.session.isSearching();
              }, 60000)) << "the preset browser's search did not end";
          } },
        { "save-panel", [&] { layout.openWindow ("Save Preset", AP_Layout::targets().savePanel (p)); } },
        { "plugin-list", [&]
          { program.shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)); } },
        { "scan-folders", [&]
          {
              // The plug-in list's Options > scan for VST3 plug-ins: the folders to scan.
              program.shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand));
              testsupport::pumpMessages (200);
              if (auto* panel = findOnTheDesktop<PluginListPanel>())
                  panel->chooseFoldersToScan (*program.shared->formatManager.getFormat (0));
          } },
        { "scan-complete", []
          {
              juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Scan complete",
                                                      "No VST3 plug-in files were found in the folders chosen.");
          } },
    };
    for (const auto& theme : themes())
    {
        program.setTheme (theme);
        for (const auto& [name, open] : windows)
        {
            open();
            testsupport::pumpMessages (400);
            const auto area = frontWindowArea (program.app.getWindow());
            EXPECT_FALSE (area.isEmpty()) << name;
            expectEveryLetterReads (program.ink, name, theme, pictureOf (area));
            closeMenusAndWindows();
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i));
                    w != nullptr && w != program.app.getWindow())
                    w->closeButtonPressed();
            testsupport::pumpMessages (100);
        }
    }
}

TEST_F (EveryTextReads, NoticesTooltipsAndTheLinkViewer)
{
    auto& program = *running;
    auto& processor = *program.processor;
    program.layout().setAutomationToolsOpen (true);
    auto lfo = processor.addModulator (AutoMod::lfoType);
    auto* freq = program.view().getKnob (GlitchProcessor::ParamIndex::filterFirstIndex + SiltvaneProcessor::freqIndex);
    ASSERT_NE (freq, nullptr);
    auto* param = freq->getParam();
    linkParameterToModulator (param, lfo, false);
    lfo->setLinkDepthFor (param->getValueObject(), param, 0.6f);

    for (const auto& theme : themes())
    {
        program.setTheme (theme);
        program.playThenSettle();

        program.layout().showColourPanel();
        testsupport::pumpMessages (300);
        expectEveryLetterReads (program.ink, "colour-panel", theme);
        closeMenusAndWindows();
        program.frame().grabKeyboardFocus(); // closes the colour panel
        testsupport::pumpMessages (200);

        // (A short notice shrinks while it is shown: its letters are measured tick by tick by
        // the notice's own test.)
        // The overlay veils the editor behind its plate: only the plate is read.
        processor.setStatusText ("Loading presets");
        const auto& overlay = program.layout().getNotificationScreen();
        EXPECT_TRUE (testsupport::pumpUntil ([&overlay] { return overlay.isVisible(); }, 10000)); // it looks on a timer
        testsupport::pumpMessages (300);
        const auto plate = overlay.getScreenBounds().withSizeKeepingCentre (juce::jmin (210, overlay.getWidth() / 2),
                                                                             juce::jmin (90, overlay.getHeight() / 2));
        expectEveryLetterReads (program.ink, "status", theme, pictureOf (plate));
        processor.setStatusText ({});
        testsupport::pumpMessages (300);

        juce::TooltipWindow tip (nullptr, 0);
        tip.displayTip ({ 200, 200 }, "Repeats\nHow many times a glitch plays its slice.");
        testsupport::pumpMessages (100);
        expectEveryLetterReads (program.ink, "tooltip", theme);
        tip.hideTip();

        auto* viewer = new ModLinkViewer (&processor, param);
        juce::WeakReference<ModLinkViewer> watch (viewer);
        viewer->setTopLeftPosition (freq->getScreenBounds().getTopRight() + juce::Point<int> (4, -viewer->getHeight() - 4));
        viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        viewer->setVisible (true);
        testsupport::pumpMessages (200);
        expectEveryLetterReads (program.ink, "link-viewer", theme);
        if (watch != nullptr)
            viewer->showAddModMenu();
        testsupport::pumpMessages (200);
        expectEveryLetterReads (program.ink, "link-viewer-menu", theme);
        closeMenusAndWindows();
        delete watch.get();
        testsupport::pumpMessages (50);
    }
}

