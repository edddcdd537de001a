// A headless host process (tests/fixtures/HeadlessHost.cpp) runs the built VST3 on a fresh X
// display where no window manager ever ran and none of a window manager's atoms exist, as hosts
// that render headless do; a pack left waiting is installed while no editor is open, and the
// host lives on: the notice makes no window, it is kept, and shows when the editor opens. Again
// under a window manager (twm).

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

        std::vector<std::string> args, env;
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        for (char** e = environ; *e != nullptr; ++e)
            if (! added.containsKey (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                env.push_back (*e);
        for (const auto& key : added.getAllKeys())
            env.push_back ((key + "=" + added[key]).toStdString());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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
    testsupport::FreshDataRoots dataRoots;
    testsupport::ScopedTempFolder scratch;
};
} // namespace

TEST_P (HeadlessHostNotice, APackInstalledWithNoEditorOpenLeavesTheHostRunningAndShowsInTheEditor)
{
    BareDisplay display (scratch.get());
    ASSERT_TRUE (display.getName().isNotEmpty()) << "Xvfb did not start";
    std::unique_ptr<Child> manager;
    if (GetParam().windowManager)
    {
        const auto settings = scratch.get().getChildFile ("twmrc");
        settings.replaceWithText ("NoTitleFocus\n");
        juce::StringPairArray env;
        env.set ("DISPLAY", display.getName());
        manager = std::make_unique<Child> (juce::StringArray { "twm", "-f", settings.getFullPathName() }, env,
                                           scratch.get().getChildFile ("twm.log"), false);
        ASSERT_EQ (manager->spawnError, 0) << strerror (manager->spawnError);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return onDisplay (display.getName(), [] { return testsupport::windowManagerRuns(); }); },
                                             hangGuardMs));
    }
    else
        ASSERT_FALSE (windowManagerAtomsExist (display.getName()));

    // A pack an earlier run downloaded and left waiting: the instance installs it as the host
    // prepares it.
    const auto preset = userPresetsFolder.getChildFile ("Shardloom/Notice/Fresh Cut.fx");
    ASSERT_TRUE (PackInstaller (userDataFolder).waitingFolder().createDirectory());
    testsupport::ArchiveMaker().add ("Presets/Shardloom/Notice/Fresh Cut.fx", "fresh")
        .writeTo (PackInstaller (userDataFolder).waitingFolder().getChildFile ("pack.zip"));
    ASSERT_TRUE (PackInstaller (userDataFolder).waitingArchives().size() == 1);

    const auto log = scratch.get().getChildFile ("host.log");
    juce::StringPairArray env;
    env.set ("DISPLAY", display.getName());
    Child host ({ SHARDLOOM_HEADLESS_HOST }, env, log, true);
    ASSERT_EQ (host.spawnError, 0) << strerror (host.spawnError);
    const auto first = host.readLine();
    ASSERT_EQ (first, "ready") << log.loadFileAsString();

    // The notice is raised with no editor open: kept, no window made, the host lives on.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        return ! host.isRunning() || log.loadFileAsString().contains ("Notification (kept for the editor): New Presets Installed");
    }, hangGuardMs));
    ASSERT_TRUE (host.isRunning()) << log.loadFileAsString();
    EXPECT_TRUE (preset.existsAsFile());
    EXPECT_EQ (viewableWindows (display.getName()), 0) << "a window opened with no editor";
    if (! GetParam().windowManager)
        EXPECT_FALSE (windowManagerAtomsExist (display.getName()));

    // The editor opens: the kept notice shows in it.
    host.send ("open");
    const auto opened = juce::StringArray::fromTokens (host.readLine(), " ", {});
    ASSERT_EQ (opened[0], "opened") << log.loadFileAsString();
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        return ! host.isRunning() || log.loadFileAsString().contains ("shown now: New Presets Installed");
    }, hangGuardMs));
    ASSERT_TRUE (host.isRunning()) << log.loadFileAsString();
    // What the user sees: the editor with the notice over it (the host's window only).
    const juce::Rectangle<int> editorArea (0, 0, opened[2].getIntValue(), opened[3].getIntValue());
    juce::Image picture;
    testsupport::pumpUntil ([&]
    {
        picture = onDisplay (display.getName(), [&] { return testsupport::grabScreen (editorArea); });
        return picture.isValid() && picture.getPixelAt (picture.getWidth() / 2, 20).getBrightness() > 0.02f;
    }, hangGuardMs);
    testsupport::savePicture (picture, juce::String ("headless-host-notice-") + GetParam().name + ".png");
    EXPECT_EQ (viewableWindows (display.getName()), 1) << "only the host's own window";

    host.send ("close");
    EXPECT_EQ (host.readLine(), "closed");
    host.send ("quit");
    EXPECT_EQ (host.readLine(), "bye");
    EXPECT_EQ (host.waitForExit(), 0) << log.loadFileAsString();
    EXPECT_FALSE (log.loadFileAsString().contains ("X Error")) << log.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (Displays, HeadlessHostNotice,
                          ::testing::Values (Scene { "NoWindowManager", false }, Scene { "Twm", true }),
                          [] (const auto& info) { return std::string (info.param.name); });
