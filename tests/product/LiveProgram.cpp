#include "LiveProgram.h"

#include "PictureDifference.h"
#include "TestFolders.h"
#include "framework/MySharedData.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
/** The chance steps of the main window at its natural size (in the window's pixels). */
const juce::Rectangle<int> chanceSteps { 57, 190, 531, 146 };
/** The "Thru" and "Glitches" meters with their faders. */
const juce::Rectangle<int> thruMeter { 4, 58, 48, 250 }, glitchesMeter { 864, 58, 48, 250 };

void pause (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}
} // namespace

bool waitForCondition (const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pause (stepMs);
    }
    return true;
}

//==============================================================================
ExecArguments::ExecArguments (const juce::StringArray& arguments, const juce::StringPairArray& environment)
{
    for (const auto& a : arguments)
        argStrings.push_back (a.toStdString());
    for (char** e = environ; *e != nullptr; ++e)
        if (! environment.getAllKeys().contains (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
            envStrings.push_back (*e);
    for (const auto& key : environment.getAllKeys())
        envStrings.push_back ((key + "=" + environment[key]).toStdString());
    for (auto& a : argStrings)
        argPointers.push_back (a.data());
    argPointers.push_back (nullptr);
    for (auto& e : envStrings)
        envPointers.push_back (e.data());
    envPointers.push_back (nullptr);
}

BackgroundProcess::BackgroundProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment,
                                      const juce::File& log)
{
    // Everything the child needs is prepared before fork(): after it, only calls that are safe
    // in a copy of a threaded process.
    const ExecArguments exec (arguments, environment);
    const auto logPath = log.getFullPathName().toStdString();

    pid = fork();
    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
        const int out = open (logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open ("/dev/null", O_RDONLY);
        if (out >= 0)
        {
            dup2 (out, 1);
            dup2 (out, 2);
        }
        if (in >= 0)
            dup2 (in, 0);
        execvpe (exec.argv()[0], exec.argv(), exec.envp());
        _exit (127);
    }
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid <= 0 || ended)
        return; // a process already waited for: its number may be another's by now
    ::kill (pid, SIGCONT); // one held still cannot end
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 300; ++i) // a loaded machine may take seconds to end a JACK server
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return;
        pause (50);
    }
    ::kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}

bool BackgroundProcess::isRunning() const
{
    if (pid <= 0 || ended)
        return false;
    ended = waitpid (pid, nullptr, WNOHANG) == pid;
    return ! ended;
}

void BackgroundProcess::signal (int number) const
{
    if (pid > 0 && ! ended)
        ::kill (pid, number);
}

double BackgroundProcess::mainThreadMilliseconds() const
{
    if (pid <= 0)
        return -1.0;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (pid) + "/stat").loadFileAsString();
    // The fields after the name (which may hold spaces) in parentheses: user time is the 12th,
    // system time the 13th, both in clock ticks.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    if (fields.size() < 13)
        return -1.0;
    const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    return 1000.0 * (double) ticks / (double) sysconf (_SC_CLK_TCK);
}

juce::String runCommand (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    // These commands print a few lines, which wait in the pipe until the command ends. One that
    // never ends (a JACK client stuck on a server a loaded machine starves) is killed at the
    // deadline: reading first would wait for it forever, past the case's own limit.
    if (! process.waitForProcessToFinish (timeoutMs))
        process.kill();
    return process.readAllProcessOutput();
}

//==============================================================================
namespace
{
/** An entry of JACK's machine-wide registry of servers. */
struct RegisteredServer
{
    juce::String key; // "jack-<user>:<server>:"
    pid_t process = 0;
    bool running = false;
};

std::vector<RegisteredServer> jackRegistry()
{
    // jack2's shared-memory header: after a 24-byte head, eight entries of a process id and a
    // key.
    constexpr int head = 24, entry = 264, servers = 8;
    juce::MemoryBlock registry;
    if (! juce::File ("/dev/shm/jack-shm-registry").loadFileAsData (registry) || registry.getSize() < (size_t) (head + servers * entry))
        return {};
    std::vector<RegisteredServer> held;
    for (int i = 0; i < servers; ++i)
    {
        const auto* at = static_cast<const char*> (registry.getData()) + head + i * entry;
        RegisteredServer server;
        std::memcpy (&server.process, at, sizeof (server.process));
        server.key = juce::String (juce::CharPointer_UTF8 (at + 4), 256);
        server.running = ::kill (server.process, 0) == 0 || errno == EPERM;
        if (server.process != 0)
            held.push_back (server);
    }
    return held;
}

juce::String describe (const std::vector<RegisteredServer>& registry)
{
    juce::StringArray held;
    for (const auto& server : registry)
        held.add (server.key + " (process " + juce::String (server.process) + (server.running ? ", running)" : ", gone)"));
    return held.isEmpty() ? juce::String ("nothing") : held.joinIntoString ("; ");
}

/** The entries of this user's servers that were killed: JACK frees such an entry only when a
    server of the same name starts again. A server of that name is started on the dummy driver
    and ended at once, which gives the entry back. */
void reclaimEntriesOfKilledServers (const std::vector<RegisteredServer>& registry, const juce::File& log)
{
    const auto ours = "jack-" + juce::String ((int) getuid()) + ":";
    juce::StringPairArray environment;
    environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
    for (const auto& server : registry)
        if (! server.running && server.key.startsWith (ours) && server.key.endsWithChar (':'))
        {
            const auto name = server.key.substring (ours.length()).dropLastCharacters (1);
            BackgroundProcess reclaimer ({ "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512" },
                                         environment, log);
            waitForCondition ([&] { return runCommand ({ "jack_wait", "-s", name, "-c" }).trim() == "running"
                                           || ! reclaimer.isRunning(); }, 20000, 200);
        } // ended (SIGTERM) here: a server that ends cleanly leaves the registry
}
} // namespace

JackServerPlace::JackServerPlace (int timeoutMs)
{
    // A place is a name in the abstract socket namespace, bound by whoever holds it: the name
    // goes with the process (also when it dies) and leaves no file behind.
    waitForCondition ([&]
    {
        for (int i = 0; i < places && descriptor < 0; ++i)
        {
            const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto name = "shardloom-test-jack-place-" + std::to_string (i);
            std::memcpy (address.sun_path + 1, name.data(), name.size()); // sun_path[0] stays 0: abstract
            const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());
            if (fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), length) == 0)
            {
                descriptor = fd;
                index = i;
            }
            else if (fd >= 0)
                close (fd);
        }
        return descriptor >= 0;
    }, timeoutMs, 200);
}

JackServerPlace::~JackServerPlace()
{
    if (descriptor >= 0)
        close (descriptor); // frees the name
}

//==============================================================================
LiveProgram::LiveProgram (juce::Colour themeSeed, WindowManager manager)
    : folder (testRoot().getChildFile ("live-program"))
{
    folder.createDirectory();
    if (! start (themeSeed, manager))
    {
        if (problem.isEmpty())
            problem = "the program did not start";
        problem << "\n" << log();
    }
}

LiveProgram::~LiveProgram()
{
    if (held)
        resumeAudio();
    program.reset(); // before its server
    metronome.reset();
    server.reset();
    place.reset();
    windowManager.reset();
}

juce::String LiveProgram::log() const
{
    return folder.getChildFile ("program.log").loadFileAsString();
}

juce::String LiveProgram::jack (const juce::StringArray& arguments) const
{
    juce::StringArray command (arguments);
    command.insert (1, "-s");
    command.insert (2, serverName);
    return runCommand (command);
}

bool LiveProgram::connectMetronome (bool connect) const
{
    for (const char* input : { "JUCEJack:in_1", "JUCEJack:in_2" })
        jack ({ connect ? "jack_connect" : "jack_disconnect", "metro:120_bpm", input });
    const auto connections = jack ({ "jack_lsp", "-c", "metro:120_bpm" });
    return connections.contains ("JUCEJack:in_1") == connect && connections.contains ("JUCEJack:in_2") == connect;
}

bool LiveProgram::startWindowManager (WindowManager manager)
{
    auto command = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_LIVE_WINDOW_MANAGER", {}), false);
    juce::StringPairArray environment;
    if (manager == WindowManager::twm)
    {
        // Fonts that every X server has (a bare Xvfb has no others), and new windows placed
        // where they ask to be or anywhere, never by a click.
        const auto settings = folder.getChildFile ("twmrc");
        settings.replaceWithText ("TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\n"
                                  "IconManagerFont \"fixed\"\nRandomPlacement\nNoGrabServer\n");
        command = { "twm", "-f", settings.getFullPathName() };
        environment.set ("LC_ALL", "C");
    }
    if (command.isEmpty())
        return true;
    windowManager = std::make_unique<BackgroundProcess> (command, environment, folder.getChildFile ("window-manager.log"));
    if (! waitForCondition ([] { return windowManagerRuns(); }, 30000, 200))
    {
        problem = "the window manager \"" + command.joinIntoString (" ") + "\" did not start: "
                  + folder.getChildFile ("window-manager.log").loadFileAsString();
        return false;
    }
    return true;
}

bool LiveProgram::startServer (const juce::StringPairArray& environment)
{
    // A JACK server of its own with the dummy driver: it runs its clients' audio on time like a
    // sound card, on any machine. A loaded machine may keep a client from its turn for long: it
    // is given ten seconds before the server drops it.
    const auto log = folder.getChildFile ("jackd.log");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) serverStartTimeoutMs;
    for (int attempt = 1;; ++attempt)
    {
        const auto logged = log.getSize();
        server = std::make_unique<BackgroundProcess> (
            juce::StringArray { "jackd", "--no-realtime", "-t", "10000", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" },
            environment, log);
        // Asked until it answers (a client that connects while the server is still starting
        // may be turned away), or until the server has given up.
        bool running = false;
        waitForCondition ([&]
        {
            running = jack ({ "jack_wait", "-c" }).trim() == "running";
            return running || ! server->isRunning() || juce::Time::getMillisecondCounter() > deadline;
        }, serverStartTimeoutMs, 500);
        if (running)
            return true;

        // JACK's registry of servers is shared by the whole machine and holds only a few. Any
        // other JACK user may hold the rest for a while, and a server that was killed keeps its
        // entry until a server of its name starts again: its slot comes free when that user's
        // server ends. Another attempt after a pause, as long as the time allows.
        const auto said = log.loadFileAsString().substring ((int) logged);
        const bool registryFull = said.containsIgnoreCase ("too many servers") || said.contains ("server already active");
        server.reset();
        const auto registry = jackRegistry();
        if (! registryFull || juce::Time::getMillisecondCounter() + 2000 > deadline)
        {
            problem = "the JACK server did not start (" + juce::String (attempt) + " attempts in "
                      + juce::String (serverStartTimeoutMs / 1000) + " s; JACK's registry holds " + describe (registry) + "): "
                      + log.loadFileAsString();
            return false;
        }
        std::printf ("JACK's registry had no room for %s (attempt %d), it holds %s\n", serverName.toRawUTF8(), attempt,
                     describe (registry).toRawUTF8());
        reclaimEntriesOfKilledServers (registry, folder.getChildFile ("reclaimed-jackd.log"));
        pause (juce::jmin (500 * attempt, 5000));
    }
}

bool LiveProgram::start (juce::Colour themeSeed, WindowManager manager)
{
    if (! startWindowManager (manager))
        return false;
    place = std::make_unique<JackServerPlace> (240000);
    if (! place->isHeld())
    {
        problem = "no place for a JACK server within four minutes";
        return false;
    }
    serverName = place->serverName();
    juce::StringPairArray environment;
    environment.set ("JACK_DEFAULT_SERVER", serverName);
    environment.set ("JACK_NO_AUDIO_RESERVATION", "1");

    if (! startServer (environment))
        return false;

    // The theme and the device (the JACK server, even where a sound card would come first)
    // as the user's last session left them.
    auto shared = MySharedData::getInstance();
    auto settings = shared->getSettingsTree ("Shardloom");
    settings.setProperty ("UISeedColor", themeSeed.toString(), nullptr);
    settings.setProperty ("audioDevice",
                          "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\""
                          " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"/>",
                          nullptr);
    if (! shared->saveSettingsTree ("Shardloom", settings))
    {
        problem = "the settings could not be written";
        return false;
    }

    // Another build of the program can be tried the same way (SHARDLOOM_LIVE_PROGRAM).
    const auto path = juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_LIVE_PROGRAM", SHARDLOOM_STANDALONE_PROGRAM);
    for (int attempt = 1;; ++attempt)
    {
        program = std::make_unique<BackgroundProcess> (juce::StringArray { path }, environment,
                                                       folder.getChildFile ("program.log"));
        // A loaded machine can take many seconds to start the program.
        const auto main = waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Shardloom"; }, 90000);
        if (! main)
        {
            problem = "no main window within 90 s";
            return false;
        }
        windowId = main->id;
        if (waitForCondition ([this] { return jack ({ "jack_lsp" }).contains ("JUCEJack:in_2"); }, 30000, 200))
            break;
        if (attempt == 3)
        {
            problem = "the program's audio did not start on the JACK server (" + juce::String (attempt) + " starts)";
            return false;
        }
        // JACK may turn a client away while other servers on the machine come and go (its
        // registry of servers is shared by the whole machine): the program then opens no device,
        // and a user would start it again. So does the test, with the server still running.
        std::printf ("The program's audio did not start on %s (start %d): started again\n", serverName.toRawUTF8(), attempt);
        program.reset();
        if (! server->isRunning() && ! startServer (environment))
            return false;
    }

    // Clicks at 120 bpm into both inputs. JACK may turn the metronome's client away as it may
    // the program's (the metronome then ends at once): it is started again, up to three times.
    bool metronomeUp = false;
    for (int attempt = 1; attempt <= 3 && ! metronomeUp; ++attempt)
    {
        metronome = std::make_unique<BackgroundProcess> (
            juce::StringArray { "jack_metro", "-b", "120", "-f", "880", "-D", "20", "-n", "metro" }, environment,
            folder.getChildFile ("metronome.log"));
        metronomeUp = waitForCondition ([this]
        {
            return jack ({ "jack_lsp" }).contains ("metro:120_bpm") || ! metronome->isRunning();
        }, 60000, 200) && metronome->isRunning();
        if (! metronomeUp)
            std::printf ("The metronome did not start on %s (start %d)\n", serverName.toRawUTF8(), attempt);
    }
    // Tried again until it holds: the program's client may still be settling its ports, and on
    // a loaded machine each JACK command takes its time.
    if (! metronomeUp || ! waitForCondition ([this] { return connectMetronome (true); }, 60000, 500))
    {
        problem = "the metronome could not be connected; the server's ports:\n" + jack ({ "jack_lsp", "-c" })
                  + "\nthe metronome's log:\n" + folder.getChildFile ("metronome.log").loadFileAsString()
                  + "\nthe server's log:\n" + folder.getChildFile ("jackd.log").loadFileAsString();
        return false;
    }

    drawChances();
    return true;
}

void LiveProgram::drawChances() const
{
    // Dragged across all sixteen steps near their top: every step glitches almost always.
    const auto before = grabScreen (chanceSteps + window().getPosition());
    const int y = chanceSteps.getY() + 10;
    juce::StringArray command { "xdotool" };
    command.addArray ({ "mousemove", juce::String (window().getX() + chanceSteps.getX() + 3), juce::String (window().getY() + y), "mousedown", "1" });
    for (int x = chanceSteps.getX() + 3; x < chanceSteps.getRight(); x += 8)
        command.addArray ({ "mousemove", juce::String (window().getX() + x), juce::String (window().getY() + y), "sleep", "0.02" });
    command.addArray ({ "mouseup", "1" });
    runCommand (command);
    pointerAway();
    // The steps show what was drawn.
    const auto drawn = waitForCondition ([&]
    {
        return differenceBetween (grabScreen (chanceSteps + window().getPosition()), before).pixels
               > chanceSteps.getWidth() * chanceSteps.getHeight() / 3;
    }, answerTimeoutMs, 100);
    if (! drawn)
        const_cast<LiveProgram*> (this)->problem = "the chances were not drawn";
}

juce::Rectangle<int> LiveProgram::window() const
{
    for (const auto& w : topLevelWindows())
        if (w.id == windowId)
            return w.bounds;
    return {};
}

void LiveProgram::moveOnScreen (juce::Point<int> p) const
{
    runCommand ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y) });
}

void LiveProgram::moveTo (juce::Point<int> inWindow) const
{
    moveOnScreen (inWindow + window().getPosition());
}

void LiveProgram::clickOnScreen (juce::Point<int> p, int button) const
{
    moveOnScreen (p);
    pause (150); // the program sees the pointer arrive before the press, as with a hand
    runCommand ({ "xdotool", "click", juce::String (button) });
}

void LiveProgram::click (juce::Point<int> inWindow, int button) const
{
    clickOnScreen (inWindow + window().getPosition(), button);
}

void LiveProgram::resizeWindow (juce::Point<int> size) const
{
    runCommand ({ "xdotool", "windowsize", juce::String (windowId), juce::String (size.x), juce::String (size.y) });
}

void LiveProgram::press (const juce::String& key) const
{
    runCommand ({ "xdotool", "key", key });
}

void LiveProgram::pointerAway() const
{
    moveOnScreen ({ 1, juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getBottom() - 2 });
}

std::optional<TopLevelWindow> LiveProgram::waitForWindow (const std::function<bool (const TopLevelWindow&)>& matches,
                                                          int timeoutMs, const std::vector<TopLevelWindow>& notAmong) const
{
    std::optional<TopLevelWindow> found;
    waitForCondition ([&]
    {
        for (const auto& w : topLevelWindows())
            if (w.viewable && matches (w)
                && std::none_of (notAmong.begin(), notAmong.end(), [&] (const TopLevelWindow& o) { return o.id == w.id && o.viewable; }))
            {
                found = w;
                return true;
            }
        return false;
    }, timeoutMs);
    return found;
}

bool LiveProgram::waitUntilGone (const std::function<bool (const TopLevelWindow&)>& matches, int timeoutMs) const
{
    return waitForCondition ([&]
    {
        const auto all = topLevelWindows();
        return std::none_of (all.begin(), all.end(), [&] (const TopLevelWindow& w) { return w.viewable && matches (w); });
    }, timeoutMs);
}

std::vector<TopLevelWindow> LiveProgram::otherWindows() const
{
    std::vector<TopLevelWindow> others;
    for (const auto& w : topLevelWindows())
        if (w.viewable && w.id != windowId && w.bounds.getWidth() > 1)
            others.push_back (w);
    return others;
}

void LiveProgram::letPlay (int milliseconds) const
{
    pause (milliseconds);
}

void LiveProgram::holdAudio()
{
    if (held)
        return;
    // The input falls silent first, and the meters are let fall to nothing (the glitches replay
    // the last two bars, and a peak mark falls by a twentieth of its height at each frame): a
    // mark held still in mid-fall would move on a step long after the rest, which a comparison
    // would take for a stale pixel.
    waitForCondition ([this] { return connectMetronome (false); }, 30000, 500);
    const auto meters = [this]
    {
        const auto origin = window().getPosition();
        return std::make_pair (grabScreen (thruMeter + origin), grabScreen (glitchesMeter + origin));
    };
    auto last = meters();
    auto stillSince = juce::Time::getMillisecondCounter();
    waitForCondition ([&]
    {
        const auto now = meters();
        if (! samePictures (now.first, last.first) || ! samePictures (now.second, last.second))
            stillSince = juce::Time::getMillisecondCounter();
        last = now;
        return juce::Time::getMillisecondCounter() - stillSince > 3000;
    }, 90000, 250);
    server->signal (SIGSTOP);
    held = true;
}

void LiveProgram::resumeAudio()
{
    if (! held)
        return;
    server->signal (SIGCONT);
    connectMetronome (true);
    held = false;
}

double LiveProgram::programRanMs() const
{
    return program != nullptr ? program->mainThreadMilliseconds() : -1.0;
}

juce::Rectangle<int> LiveProgram::settledWindow (int stillMs) const
{
    auto last = window();
    auto stillSince = juce::Time::getMillisecondCounter();
    auto ranBefore = programRanMs();
    waitForCondition ([&]
    {
        const auto now = window();
        if (now != last)
        {
            stillSince = juce::Time::getMillisecondCounter();
            ranBefore = programRanMs();
        }
        last = now;
        const auto ran = programRanMs();
        return juce::Time::getMillisecondCounter() - stillSince >= (juce::uint32) stillMs
               && (ran < 0.0 || ran - ranBefore >= stillMs / 30.0);
    }, 60000, 100);
    return last;
}

juce::Image LiveProgram::settledPicture (juce::Rectangle<int> area, int stillMs) const
{
    const auto grab = [&] { return grabScreen (area.isEmpty() ? window() : area + window().getPosition()); };
    const auto ranMs = [this] { return program != nullptr ? program->mainThreadMilliseconds() : -1.0; };
    auto last = grab();
    auto stillSince = juce::Time::getMillisecondCounter();
    auto ranBefore = ranMs();
    waitForCondition ([&]
    {
        auto now = grab();
        if (! samePictures (now, last))
        {
            stillSince = juce::Time::getMillisecondCounter();
            ranBefore = ranMs();
        }
        last = now;
        const auto ran = ranMs();
        return juce::Time::getMillisecondCounter() - stillSince >= (juce::uint32) stillMs
               && (ran < 0.0 || ran - ranBefore >= stillMs / 30.0);
    }, 60000, 250);
    return last;
}

juce::Image LiveProgram::repaintedPicture() const
{
    // Until the program repaints what was exposed, it shows the covering window's colour.
    const auto coverPixels = [] (const juce::Image& picture)
    {
        int count = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                count += picture.getPixelAt (x, y) == exposeCoverColour() ? 1 : 0;
        return count;
    };
    const auto before = coverPixels (grabScreen (window()));
    exposeArea (window());
    waitForCondition ([&] { return coverPixels (grabScreen (window())) <= before; }, 60000, 100);
    return settledPicture();
}
} // namespace testsupport
