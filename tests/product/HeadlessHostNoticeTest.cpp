// A headless host process (tests/fixtures/HeadlessHost.cpp) runs the built VST3 on a fresh X
// display where no window manager ever ran and none of a window manager's atoms exist, as hosts
// that render headless do, and again under a window manager (twm). A pack left waiting is
// installed while no editor is open: the notice makes no window, it is kept, and shows when the
// editor opens. Installed while the editor is open, it shows inside the editor. Either way the
// host lives on and no window of the plug-in's own appears.

#include "LiveProgram.h"
#include "ScreenGrab.h"
#include "TestFolders.h"
#include "TestSupport.h"
#include "ArchiveMaker.h"
#include "framework/SharedConstants.h"
#include "library/PackInstaller.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** A hang guard only: a loaded machine may take long for any step, none should take this. */
constexpr int hangGuardMs = 240000;

/** A program started with its standard input and output on pipes of the test's, its errors in
    a file; the environment is the test's with some variables added. Killed if still running
    when it goes. */
class Child
{
public:
    Child (const juce::StringArray& arguments, const juce::StringPairArray& added, const juce::File& errors, bool withPipes)
    {
        int in[2] = { -1, -1 }, out[2] = { -1, -1 };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (withPipes && pipe (in) == 0 && pipe (out) == 0)
        {
            posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
            posix_spawn_file_actions_addclose (&actions, in[1]);
            posix_spawn_file_actions_addclose (&actions, out[0]);
        }
        posix_spawn_file_actions_addopen (&actions, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        const testsupport::ExecArguments exec (arguments, added);
        spawnError = posix_spawnp (&pid, exec.argv()[0], &actions, nullptr, exec.argv(), exec.envp());
        if (spawnError != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        if (withPipes)
        {
            ::close (in[0]);
            ::close (out[1]);
            toChild = in[1];
            fromChild = out[0];
        }
    }

    ~Child()
    {
        if (toChild >= 0)
            ::close (toChild);
        if (isRunning())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (fromChild >= 0)
            ::close (fromChild);
    }

    bool isRunning()
    {
        if (pid <= 0 || exited)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        return ! exited;
    }

    /** Its status once it ended by itself (waited for up to the hang guard), or -1. */
    int waitForExit()
    {
        testsupport::pumpUntil ([this] { return ! isRunning(); }, hangGuardMs);
        return exited ? exitStatus : -1;
    }

    void send (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        [[maybe_unused]] const auto written = ::write (toChild, text.data(), text.size());
    }

    /** Its next line of output; empty when it ended or the hang guard ran out. */
    juce::String readLine()
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + hangGuardMs;
        for (;;)
        {
            if (const auto end = pending.indexOfChar ('\n'); end >= 0)
            {
                const auto line = pending.substring (0, end);
                pending = pending.substring (end + 1);
                // The plug-in may print to the same output: only the host's answers count.
                if (juce::StringArray { "ready", "failed", "opened", "closed", "bye" }.contains (line.upToFirstOccurrenceOf (" ", false, false)))
                    return line;
                continue;
            }
            pollfd fd { fromChild, POLLIN, 0 };
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return {};
            // A signal (a child process of the test's ending) may cut a wait short.
            if (const int ready = ::poll (&fd, 1, 1000); ready < 0 && errno != EINTR)
                return {};
            if ((fd.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buffer[256];
            const auto got = ::read (fromChild, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return {};
            pending += juce::String::fromUTF8 (buffer, (int) got);
        }
    }

    /** Why it did not start (an errno value), or 0. */
    int spawnError = 0;

private:
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = -1;
    int toChild = -1, fromChild = -1;
    juce::String pending;
};

/** A fresh Xvfb display of the test's own, with nothing made on it: no window manager's atom
    exists there until someone makes one. */
class BareDisplay
{
public:
    explicit BareDisplay (const juce::File& folder)
    {
        // Xvfb picks a free number itself and writes it to the descriptor it is given.
        int numberPipe[2];
        if (pipe (numberPipe) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, numberPipe[1], 3);
        posix_spawn_file_actions_addopen (&actions, 2, folder.getChildFile ("xvfb.log").getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char* argv[] = { "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp", nullptr };
        if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (numberPipe[1]);
        juce::String number;
        char c = 0;
        while (pid > 0 && ::read (numberPipe[0], &c, 1) == 1 && c != '\n')
            number << juce::String::charToString (c);
        ::close (numberPipe[0]);
        if (number.isNotEmpty())
            name = ":" + number.trim();
    }

    ~BareDisplay()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    /** Its name (":N"), empty when Xvfb did not start. */
    const juce::String& getName() const noexcept { return name; }

private:
    pid_t pid = -1;
    juce::String name;
};

/** Runs `look` with the test's X look-ups (ScreenGrab) pointed at another display. */
template <typename Look>
auto onDisplay (const juce::String& display, Look&& look)
{
    const juce::String before = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    setenv ("DISPLAY", display.toRawUTF8(), 1);
    auto result = look();
    setenv ("DISPLAY", before.toRawUTF8(), 1);
    return result;
}

/** Whether any of a window manager's atoms exists on the display. */
bool windowManagerAtomsExist (const juce::String& display)
{
    juce::ChildProcess atoms;
    if (! atoms.start (juce::StringArray { "xlsatoms", "-display", display }))
        return false;
    const auto names = atoms.readAllProcessOutput();
    atoms.waitForProcessToFinish (hangGuardMs); // reaped, not left behind as a zombie
    for (const auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE" })
        if (juce::StringArray::fromLines (names).contains (juce::String ("\t") + atom, false)
            || names.contains (juce::String ("\t") + atom + "\n"))
            return true;
    return false;
}

int viewableWindows (const juce::String& display)
{
    return onDisplay (display, []
    {
        int viewable = 0;
        for (const auto& w : testsupport::topLevelWindows())
            viewable += w.viewable ? 1 : 0;
        return viewable;
    });
}

struct Scene
{
    const char* name;
    bool windowManager;
};

class HeadlessHostNotice : public ::testing::TestWithParam<Scene>
{
protected:
    /** A fresh display with no window manager's atom on it, or one that twm manages. */
    void startDisplay()
    {
        display = std::make_unique<BareDisplay> (scratch.get());
        ASSERT_TRUE (display->getName().isNotEmpty()) << "Xvfb did not start";
        if (! GetParam().windowManager)
        {
            ASSERT_FALSE (windowManagerAtomsExist (display->getName()));
            return;
        }
        // Fonts that every X server has, in the C locale (twm ends when a font set it asks for
        // does not open), and new windows placed anywhere, never by a click; twm never grabs
        // the server (a client's request would wait for it).
        const auto settings = scratch.get().getChildFile ("twmrc");
        settings.replaceWithText ("NoTitleFocus\nTitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                                  "IconFont \"fixed\"\nIconManagerFont \"fixed\"\nRandomPlacement\nNoGrabServer\n");
        juce::StringPairArray env;
        env.set ("DISPLAY", display->getName());
        env.set ("LC_ALL", "C");
        manager = std::make_unique<Child> (juce::StringArray { "twm", "-f", settings.getFullPathName() }, env,
                                           scratch.get().getChildFile ("twm.log"), false);
        ASSERT_EQ (manager->spawnError, 0) << strerror (manager->spawnError);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return onDisplay (display->getName(), [] { return testsupport::windowManagerRuns(); }); },
                                             hangGuardMs))
            << "twm " << (manager->isRunning() ? "runs" : "ended") << " on " << display->getName() << ": "
            << scratch.get().getChildFile ("twm.log").loadFileAsString();
    }

    /** A pack an earlier run downloaded and left waiting: the plug-in installs it once it is put
        to use (prepared by the host, or its editor opened). */
    void leavePackWaiting()
    {
        ASSERT_TRUE (PackInstaller (userDataFolder).waitingFolder().createDirectory());
        testsupport::ArchiveMaker().add ("Presets/Shardloom/Notice/Fresh Cut.fx", "fresh")
            .writeTo (PackInstaller (userDataFolder).waitingFolder().getChildFile ("pack.zip"));
        ASSERT_EQ (PackInstaller (userDataFolder).waitingArchives().size(), 1);
    }

    std::unique_ptr<Child> startHost (const juce::StringArray& arguments)
    {
        juce::StringPairArray env;
        env.set ("DISPLAY", display->getName());
        auto host = std::make_unique<Child> (arguments, env, log, true);
        EXPECT_EQ (host->spawnError, 0) << strerror (host->spawnError);
        return host;
    }

    /** Waits for the line in the host's log; false when the host ended first. */
    bool waitForLog (Child& host, const juce::String& line)
    {
        testsupport::pumpUntil ([&] { return ! host.isRunning() || log.loadFileAsString().contains (line); }, hangGuardMs);
        return host.isRunning() && log.loadFileAsString().contains (line);
    }

    /** What the user sees of the editor: the host's window ("opened <window> <width> <height>")
        where it lies on the screen, once the editor has drawn its top bar. */
    juce::Image grabEditor (const juce::StringArray& opened)
    {
        juce::Image picture;
        testsupport::pumpUntil ([&]
        {
            picture = onDisplay (display->getName(), [&]
            {
                for (const auto& window : testsupport::topLevelWindows())
                    if (juce::String (window.id) == opened[1] && window.viewable)
                        return testsupport::grabScreen (window.bounds);
                return juce::Image();
            });
            return picture.isValid() && picture.getPixelAt (picture.getWidth() / 2, 20).getBrightness() > 0.02f;
        }, hangGuardMs);
        return picture;
    }

    /** The editor closes, the host quits by itself with status 0, and no X error was met. */
    void closeAndQuit (Child& host)
    {
        host.send ("close");
        EXPECT_EQ (host.readLine(), "closed");
        host.send ("quit");
        EXPECT_EQ (host.readLine(), "bye");
        EXPECT_EQ (host.waitForExit(), 0) << log.loadFileAsString();
        EXPECT_FALSE (log.loadFileAsString().contains ("X Error")) << log.loadFileAsString();
        EXPECT_FALSE (log.loadFileAsString().contains ("X error ignored")) << log.loadFileAsString();
    }

    testsupport::FreshDataRoots dataRoots;
    testsupport::ScopedTempFolder scratch;
    std::unique_ptr<BareDisplay> display;
    std::unique_ptr<Child> manager;
    const juce::File log = scratch.get().getChildFile ("host.log");
    const juce::File preset = userPresetsFolder.getChildFile ("Shardloom/Notice/Fresh Cut.fx");
};
} // namespace

TEST_P (HeadlessHostNotice, APackInstalledWithNoEditorOpenLeavesTheHostRunningAndShowsInTheEditor)
{
    ASSERT_NO_FATAL_FAILURE (startDisplay());
    ASSERT_NO_FATAL_FAILURE (leavePackWaiting());
    auto host = startHost ({ SHARDLOOM_HEADLESS_HOST });
    ASSERT_EQ (host->readLine(), "ready") << log.loadFileAsString();

    // The instance is prepared and installs the pack: the notice is raised with no editor
    // open, kept, no window made, and the host lives on.
    ASSERT_TRUE (waitForLog (*host, "Notification (kept for the editor): New Presets Installed")) << log.loadFileAsString();
    EXPECT_TRUE (preset.existsAsFile());
    EXPECT_EQ (viewableWindows (display->getName()), 0) << "a window opened with no editor";
    if (! GetParam().windowManager)
        EXPECT_FALSE (windowManagerAtomsExist (display->getName()));

    // The editor opens: the kept notice shows in it.
    host->send ("open");
    const auto opened = juce::StringArray::fromTokens (host->readLine(), " ", {});
    ASSERT_EQ (opened[0], "opened") << log.loadFileAsString();
    ASSERT_TRUE (waitForLog (*host, "shown now: New Presets Installed")) << log.loadFileAsString();
    testsupport::savePicture (grabEditor (opened), juce::String ("headless-host-notice-") + GetParam().name + ".png");
    EXPECT_EQ (viewableWindows (display->getName()), 1) << "only the host's own window";

    closeAndQuit (*host);
}

TEST_P (HeadlessHostNotice, APackInstalledWhileTheEditorIsOpenShowsInsideItAndTheHostRunsOn)
{
    ASSERT_NO_FATAL_FAILURE (startDisplay());
    ASSERT_NO_FATAL_FAILURE (leavePackWaiting());
    // The host opens the editor before it prepares the instance; the plug-in is put to use
    // with it, and installs the pack on its own thread while the editor is open.
    auto host = startHost ({ SHARDLOOM_HEADLESS_HOST, "--editor-first" });
    const auto opened = juce::StringArray::fromTokens (host->readLine(), " ", {});
    ASSERT_EQ (opened[0], "opened") << log.loadFileAsString();
    ASSERT_EQ (host->readLine(), "ready") << log.loadFileAsString();

    // The notice shows inside the open editor: never kept, never a window of its own.
    ASSERT_TRUE (waitForLog (*host, "Notification shown in the editor: New Presets Installed")) << log.loadFileAsString();
    const auto picture = grabEditor (opened);
    EXPECT_EQ (viewableWindows (display->getName()), 1) << "only the host's own window";
    EXPECT_FALSE (log.loadFileAsString().contains ("kept for the editor: New Presets Installed")) << log.loadFileAsString();
    EXPECT_TRUE (preset.existsAsFile());
    testsupport::savePicture (picture, juce::String ("headless-host-notice-editor-open-") + GetParam().name + ".png");
    if (! GetParam().windowManager)
        EXPECT_FALSE (windowManagerAtomsExist (display->getName()));

    closeAndQuit (*host);
}

INSTANTIATE_TEST_SUITE_P (Displays, HeadlessHostNotice,
                          ::testing::Values (Scene { "NoWindowManager", false }, Scene { "Twm", true }),
                          [] (const auto& info) { return std::string (info.param.name); });
