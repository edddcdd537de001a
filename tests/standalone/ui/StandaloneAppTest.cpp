// The standalone program's application object, in the test process: start-up order with a
// scanner command line, a normal start with its window, its theme and the device state it
// saves and reopens (on a test sound card that every machine has).

#include "editors/frame/AP_Editor.h"
#include "editors/frame/Screen.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "standalone/ui/AudioSettingsLayout.h"
#include "standalone/ui/ZV_PluginStandaloneApp.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "FakeAudioDevice.h"
#include "Fifos.h"
#include "ScreenGrab.h"
#include "SocketFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

namespace
{
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        names.add (f.getRelativePathFrom (folder));
    return names;
}
} // namespace

TEST (StandaloneApp, AScannerWorkerStartsNothingElse)
{
    const auto before = filesUnder (userDataFolder);
    juce::String seenCommandLine;
    {
        ZV_PluginStandaloneApp app;
        app.scannerCheck = [&] (const juce::String& commandLine)
        {
            seenCommandLine = commandLine;
            return true;
        };
        app.initialise ("--shardloom-scanner:abc");
        EXPECT_TRUE (app.isScannerWorker());
        EXPECT_EQ (app.getProcessor(), nullptr);
        EXPECT_EQ (app.getWindow(), nullptr);
        EXPECT_EQ (app.getPlayer().getCurrentProcessor(), nullptr);
        app.scannerCheck = nullptr;
    }
    EXPECT_EQ (seenCommandLine, "--shardloom-scanner:abc");
    // No shared data was built: no settings, library or user file written.
    EXPECT_EQ (filesUnder (userDataFolder), before);
}

namespace
{
/** One run of the program as its main() would start it, with the test sound card as the
    only device type of the shared data's device manager. Holding the shared data keeps the
    manager (and the type given to it) alive until the program has shut down. */
struct ProgramRun
{
    explicit ProgramRun (std::unique_ptr<juce::AudioIODeviceType> soundCard = std::make_unique<testsupport::FakeAudioDeviceType>())
    {
        shared->getAudioDeviceManager()->addAudioDeviceType (std::move (soundCard));
        app.scannerCheck = [] (const juce::String&) { return false; };
        app.reportError = [this] (const juce::String& text) { errors << text << "\n"; };
        app.initialise ({});
    }

    ~ProgramRun() { app.shutdown(); }

    juce::AudioDeviceManager& devices() { return *shared->getAudioDeviceManager(); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ZV_PluginStandaloneApp app;
    juce::String errors;
};

struct DeviceState
{
    juce::String name;
    double sampleRate;
    int bufferSize;
};

DeviceState currentDevice (juce::AudioDeviceManager& manager)
{
    if (auto* device = manager.getCurrentAudioDevice())
        return { device->getName(), device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() };
    return { "(none)", 0.0, 0 };
}

void expectDevice (juce::AudioDeviceManager& manager, const DeviceState& expected)
{
    const auto open = currentDevice (manager);
    EXPECT_EQ (open.name, expected.name);
    EXPECT_EQ (open.sampleRate, expected.sampleRate);
    EXPECT_EQ (open.bufferSize, expected.bufferSize);
}

/** Writes a setting into the file a previous session would have left (removed when empty),
    with no shared data alive, so the next run reads it from disk. */
void leaveSavedSetting (const juce::Identifier& key, const juce::String& value)
{
    auto shared = MySharedData::getInstance();
    auto settings = shared->getSettingsTree ("Shardloom");
    if (value.isEmpty())
        settings.removeProperty (key, nullptr);
    else
        settings.setProperty (key, value, nullptr);
    ASSERT_TRUE (shared->saveSettingsTree ("Shardloom", settings));
}

bool canOpenWindows()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

TEST (StandaloneApp, OpensItsWindowAndReopensTheDeviceItQuitWith)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    std::weak_ptr<MySharedData> firstSession;
    {
        ProgramRun run;
        firstSession = run.shared;
        ASSERT_NE (run.app.getProcessor(), nullptr);
        ASSERT_NE (run.app.getWindow(), nullptr);
        EXPECT_EQ (run.errors, "");
        EXPECT_EQ (run.app.getPlayer().getCurrentProcessor(), run.app.getProcessor());
        EXPECT_EQ (run.app.getWindow()->getName(), "Shardloom");
        EXPECT_GE (run.app.getWindow()->getWidth(), ZV_Plugin_Standalone_Window::minWidth);
        EXPECT_GE (run.app.getWindow()->getHeight(), ZV_Plugin_Standalone_Window::minHeight);
        EXPECT_EQ (run.app.getApplicationVersion(), "9.37");
        testsupport::pumpMessages (800);
        auto* window = run.app.getWindow();
        testsupport::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "standalone-window.png");

        // A first start opens the default device; the user then picks another one and quits
        // at once (before the device manager's change message: what quitting saves is kept).
        expectDevice (run.devices(), { "Desk A", 44100.0, 512 });
        auto setup = run.devices().getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "Desk B";
        setup.sampleRate = 96000.0;
        setup.bufferSize = 128;
        ASSERT_EQ (run.devices().setAudioDeviceSetup (setup, true), "");
        expectDevice (run.devices(), { "Desk B", 96000.0, 128 });
        run.app.shutdown();
        EXPECT_EQ (run.app.getPlayer().getCurrentProcessor(), nullptr);
        EXPECT_EQ (run.devices().getCurrentAudioDevice(), nullptr);
    }
    testsupport::pumpMessages (50);
    // Nothing of the first session is left in memory: the restart reads what it wrote.
    ASSERT_TRUE (firstSession.expired());

    ProgramRun restart;
    EXPECT_EQ (restart.errors, "");
    expectDevice (restart.devices(), { "Desk B", 96000.0, 128 });
    EXPECT_EQ (restart.app.getPlayer().getCurrentProcessor(), restart.app.getProcessor());
}

TEST (StandaloneApp, ShowsItsWindowsInTheSavedTheme)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    for (const auto& theme : { std::pair { "dark", 0xff2e3327u }, std::pair { "light", 0xffd9e2ccu } })
    {
        leaveSavedSetting ("UISeedColor", juce::Colour (theme.second).toString());
        std::weak_ptr<MySharedData> session;
        {
            ProgramRun run;
            session = run.shared;
            auto* window = run.app.getWindow();
            ASSERT_NE (window, nullptr);
            auto* frame = dynamic_cast<AP_Editor*> (window->getEditor());
            ASSERT_NE (frame, nullptr);
            ASSERT_NE (StyleSheet::getDefault(), nullptr);
            EXPECT_EQ (StyleSheet::getDefault()->getSeedColour(), juce::Colour (theme.second));
            window->setTopLeftPosition (10, 10);
            frame->getLayout().showColourPanel();
            testsupport::pumpMessages (300);
            testsupport::savePicture (testsupport::grabOwnWindows(), juce::String ("standalone-window-") + theme.first + ".png");

            // The colour panel (above); the audio settings torn off onto the desktop and a notice;
            // then a problem in the notification overlay.
            auto* audio = frame->getLayout().openWindow ("Audio & Midi", new AudioSettingsLayout());
            ASSERT_NE (audio, nullptr);
            SettingsWindow::floatOnDesktop (audio);
            audio->setTopLeftPosition (window->getRight() + 10, 10);
            showNotification ("Saved");
            testsupport::pumpMessages (400);
            testsupport::savePicture (testsupport::grabOwnWindows(), juce::String ("standalone-windows-") + theme.first + ".png");

            reportProblem ("The data folder could not be written (presets are kept in memory)");
            testsupport::pumpMessages (300);
            const auto& overlay = frame->getLayout().getNotificationScreen();
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return overlay.isVisible(); }, 10000)); // it looks on a timer
            testsupport::savePicture (testsupport::grabOwnWindows(), juce::String ("standalone-problem-") + theme.first + ".png");
            Screen::closeAll();
        }
        // The torn-off window and the notices go with the program: nothing of this run is left
        // for the next one (or the next test) to start with.
        EXPECT_TRUE (testsupport::pumpUntil ([&session] { return session.expired(); }, 5000)) << "the program's shared data lives on";
    }
}

TEST (StandaloneApp, AWindowResizedFromOutsideKeepsTheEditorWithinItsLargestScale)
{
    // Without a window manager nothing holds the window to the editor's limits: asked for
    // 2400 x 1100 (past 2.5 times), the window comes back to the editor at 2.5 times.
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    ProgramRun run;
    auto* window = run.app.getWindow();
    ASSERT_NE (window, nullptr);
    auto* frame = dynamic_cast<AP_Editor*> (window->getEditor());
    ASSERT_NE (frame, nullptr);
    const int widest = (int) ((float) frame->getLayout().getWidth() * AP_Editor::maxScale);
    window->setSize (2400, 1100);
    testsupport::pumpMessages (200);
    const auto border = window->getContentComponentBorder();
    EXPECT_EQ (frame->getWidth(), widest);
    EXPECT_EQ (window->getWidth(), widest + border.getLeftAndRight());
    EXPECT_LE (frame->getLayout().getTransform().mat00, AP_Editor::maxScale + 0.001f);
    EXPECT_EQ (window->getHeight(), frame->getHeight() + border.getTopAndBottom());
}

namespace
{
/** How many rows of the window's title bar the name's letters reach (rows in its middle fifth
    that differ from the bar's own colour at its left end). */
int titleRows (ZV_Plugin_Standalone_Window& window)
{
    const auto bar = window.createComponentSnapshot ({ 0, 0, window.getWidth(), window.getTitleBarHeight() });
    const auto plate = bar.getPixelAt (2, bar.getHeight() / 2);
    int rows = 0;
    for (int y = 0; y < bar.getHeight(); ++y)
    {
        bool inked = false;
        for (int x = bar.getWidth() * 2 / 5; x < bar.getWidth() * 3 / 5 && ! inked; ++x)
            inked = StyleSheet::contrastRatio (bar.getPixelAt (x, y), plate) > 1.5f;
        rows += inked ? 1 : 0;
    }
    return rows;
}
} // namespace

TEST (StandaloneApp, TheTitleBarGrowsWithTheEditor)
{
    // At 2.5 times, the program's own title bar, its name and its buttons are 2.5 times as
    // high as at the natural size, and shrink back with the window.
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots;
    ProgramRun run;
    auto* window = run.app.getWindow();
    ASSERT_NE (window, nullptr);
    auto* frame = dynamic_cast<AP_Editor*> (window->getEditor());
    ASSERT_NE (frame, nullptr);
    const int natural = frame->getLayout().getWidth();
    window->setSize (natural + window->getContentComponentBorder().getLeftAndRight(), window->getHeight());
    testsupport::pumpMessages (200);
    EXPECT_EQ (window->getTitleBarHeight(), ZV_Plugin_Standalone_Window::naturalTitleBarHeight);
    const int naturalRows = titleRows (*window);
    EXPECT_GE (naturalRows, 6) << "the name in the title bar";

    window->setSize ((int) ((float) natural * AP_Editor::maxScale) + window->getContentComponentBorder().getLeftAndRight(), 1100);
    testsupport::pumpMessages (200);
    EXPECT_NEAR (frame->getScale(), AP_Editor::maxScale, 0.01f);
    EXPECT_EQ (window->getTitleBarHeight(), juce::roundToInt (ZV_Plugin_Standalone_Window::naturalTitleBarHeight * AP_Editor::maxScale));
    EXPECT_GE (titleRows (*window), naturalRows * 2) << "the name at 2.5 times";
    testsupport::savePicture (window->createComponentSnapshot ({ 0, 0, window->getWidth(), window->getTitleBarHeight() * 3 }),
                              "title-bar-at-2.5x.png");
    EXPECT_EQ (window->getHeight(), frame->getHeight() + window->getContentComponentBorder().getTopAndBottom())
        << "the editor lies whole under the taller bar";

    window->setSize (natural + window->getContentComponentBorder().getLeftAndRight(), 300);
    testsupport::pumpMessages (200);
    EXPECT_EQ (window->getTitleBarHeight(), ZV_Plugin_Standalone_Window::naturalTitleBarHeight);
}

namespace
{
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

AP_Layout& layoutOf (ProgramRun& run)
{
    auto* frame = dynamic_cast<AP_Editor*> (run.app.getWindow()->getEditor());
    jassert (frame != nullptr);
    return frame->getLayout();
}
} // namespace

TEST (StandaloneApp, RestartsWithTheSoundAndTheTempoItQuitWith)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    float saved = 0.0f;
    ZV_PluginStandaloneApp::processorStateFile().deleteFile(); // a first run
    {
        ProgramRun run;
        auto* parameter = parameterNamed (*run.app.getProcessor(), "Length");
        ASSERT_NE (parameter, nullptr);
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost (before > 0.5f ? 0.2f : 0.8f);
        saved = parameter->getValue(); // Length snaps to its steps
        ASSERT_GT (std::abs (saved - before), 0.1f);

        // The tempo widget shows in the program, which runs its own clock; a typed tempo is used.
        auto& metronome = layoutOf (run).getMetronome();
        EXPECT_TRUE (metronome.isVisible());
        EXPECT_FALSE (metronome.getBounds().isEmpty());
        metronome.getLabel().setText ("93", juce::sendNotificationSync);
        EXPECT_EQ (run.shared->playHead.snapshot().getBpm().orFallback (0.0), 93.0);
    }
    testsupport::pumpMessages (50);
    ASSERT_TRUE (ZV_PluginStandaloneApp::processorStateFile().existsAsFile());

    ProgramRun restart;
    EXPECT_EQ (restart.errors, "");
    auto* parameter = parameterNamed (*restart.app.getProcessor(), "Length");
    ASSERT_NE (parameter, nullptr);
    // The state is applied by the processor's loader in the background.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return parameter->getValue() == saved; }));
    EXPECT_EQ (restart.shared->playHead.snapshot().getBpm().orFallback (0.0), 93.0);
}

TEST (StandaloneApp, AnUnreadableSavedSoundIsKeptAsideAndTheDefaultsPlay)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    const auto stateFile = ZV_PluginStandaloneApp::processorStateFile();
    ASSERT_TRUE (stateFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (stateFile.replaceWithText ("not a state"));
    takeReportedProblems();
    {
        ProgramRun run;
        EXPECT_TRUE (takeReportedProblems().joinIntoString ("\n").contains ("sound was not restored"));
        // What could not be read is kept, under a name the next quit does not write.
        const auto kept = stateFile.withFileExtension ("unreadable");
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_EQ (kept.loadFileAsString(), "not a state");
    }
    testsupport::pumpMessages (50);
    EXPECT_TRUE (stateFile.existsAsFile()); // the sound at quit, the defaults here
}

namespace
{
struct SavedStateCase
{
    const char* name;
    const char* savedState;
    DeviceState opened;
};

class StandaloneSavedDevice : public ::testing::TestWithParam<SavedStateCase>
{
};
} // namespace

TEST_P (StandaloneSavedDevice, OpensTheSavedDeviceOrTheDefault)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a new user's start, whatever the tests before saved
    leaveSavedSetting ("audioDevice", GetParam().savedState);
    ProgramRun run;
    EXPECT_EQ (run.errors, "");
    expectDevice (run.devices(), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P (
    States, StandaloneSavedDevice,
    ::testing::Values (
        SavedStateCase { "None", "", { "Desk A", 44100.0, 512 } },
        SavedStateCase { "Saved",
                         "<DEVICESETUP deviceType=\"Test devices\" audioOutputDeviceName=\"Desk B\" audioInputDeviceName=\"Desk B\""
                         " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>",
                         { "Desk B", 48000.0, 256 } },
        SavedStateCase { "DeviceGone",
                         "<DEVICESETUP deviceType=\"Test devices\" audioOutputDeviceName=\"Desk C\" audioInputDeviceName=\"Desk C\""
                         " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>",
                         { "Desk A", 44100.0, 512 } },
        SavedStateCase { "TypeGone",
                         "<DEVICESETUP deviceType=\"ASIO\" audioOutputDeviceName=\"Desk B\" audioInputDeviceName=\"Desk B\""
                         " audioDeviceRate=\"96000.0\" audioDeviceBufferSize=\"128\"/>",
                         { "Desk B", 96000.0, 128 } },
        SavedStateCase { "Unreadable", "<DEVICESETUP deviceType=", { "Desk A", 44100.0, 512 } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** The test sound card once another device has become the default ("Desk B"), as when a card
    is plugged in or the system's choice changes between two sessions. */
struct SoundCardDefaultingToDeskB : testsupport::FakeAudioDeviceType
{
    int getDefaultDeviceIndex (bool) const override { return 1; }
};
} // namespace

TEST (StandaloneApp, KeepsTheDeviceItRanOnEvenWhenNotChosenByHand)
{
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    testsupport::FreshDataRoots dataRoots; // a first start: nothing chosen, no saved state
    {
        ProgramRun run (std::make_unique<SoundCardDefaultingToDeskB>());
        expectDevice (run.devices(), { "Desk B", 44100.0, 512 });
    }
    testsupport::pumpMessages (50);
    const auto saved = MySharedData::getInstance()->getSettingsTree ("Shardloom")["audioDevice"].toString();
    EXPECT_TRUE (saved.contains ("Desk B")) << saved;

    // The default is Desk A again: the next start opens the device the last session ran on.
    ProgramRun restart;
    EXPECT_EQ (restart.errors, "");
    expectDevice (restart.devices(), { "Desk B", 44100.0, 512 });
}

TEST (StandaloneApp, WhatIsNotAPlainFileInTheSoundsPlaceIsKeptAsideAndTheSoundIsSaved)
{
    // JUCE takes a socket for a folder: one in the sound's place was never read, and every quit
    // said "A folder is in the way" and lost the sound. Whatever is there and is not a plain
    // file is kept aside as "Shardloom.unreadable" (it may matter to someone), at the start or
    // at the quit, and the sound is saved.
    if (! canOpenWindows())
        GTEST_SKIP() << "no display";
    struct Case { const char* what; bool atStart; std::function<bool (const juce::File&)> make; std::function<bool (const juce::File&)> isIt; };
    std::unique_ptr<testsupport::Fifo> fifo;
    const Case cases[] {
        { "a socket there at the start", true, testsupport::makeSocketFile, testsupport::isSocketFile },
        { "a socket made while the program runs", false, testsupport::makeSocketFile, testsupport::isSocketFile },
        { "a FIFO there at the start", true,
          [&] (const juce::File& f) { fifo = std::make_unique<testsupport::Fifo> (f); return fifo->wasMade(); },
          [] (const juce::File& f) { struct stat info {}; return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode); } },
        { "a folder made while the program runs", false,
          [] (const juce::File& f) { return f.getChildFile ("inside").create().wasOk(); },
          [] (const juce::File& f) { return f.getChildFile ("inside").existsAsFile(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::FreshDataRoots dataRoots;
        const auto stateFile = ZV_PluginStandaloneApp::processorStateFile();
        const auto kept = stateFile.withFileExtension ("unreadable");
        if (c.atStart)
            ASSERT_TRUE (c.make (stateFile));
        takeReportedProblems();
        float saved = 0.0f;
        juce::String errors;
        {
            ProgramRun run;
            if (c.atStart)
            {
                EXPECT_TRUE (takeReportedProblems().joinIntoString ("\n").contains ("sound was not restored"));
                EXPECT_TRUE (c.isIt (kept)) << "kept aside at the start";
            }
            else
            {
                ASSERT_TRUE (c.make (stateFile));
            }
            auto* parameter = parameterNamed (*run.app.getProcessor(), "Length");
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.2f : 0.8f);
            saved = parameter->getValue();
            run.app.shutdown();
            errors = run.errors;
        }
        testsupport::pumpMessages (50);
        EXPECT_FALSE (errors.contains ("in the way")) << errors;
        EXPECT_FALSE (errors.contains ("not saved")) << errors;
        EXPECT_TRUE (c.isIt (kept)) << "what was in the sound's place is kept";
        ASSERT_TRUE (SafeFiles::isPlainFile (stateFile)) << errors;

        ProgramRun restart;
        auto* parameter = parameterNamed (*restart.app.getProcessor(), "Length");
        ASSERT_NE (parameter, nullptr);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return parameter->getValue() == saved; })) << "the sound came back";
        restart.app.shutdown();
        fifo.reset();
        testsupport::removeSocketFile (kept);
    }
}
