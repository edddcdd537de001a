#pragma once

#include "ScreenGrab.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/** How long a test waits for the program to answer a click or a key (a window to open or go,
    a view to change): a loaded machine may keep the program from its turn for seconds. */
constexpr int answerTimeoutMs = 45000;

/** A command line and this process's environment with some variables set over it, as
    execve() and posix_spawn() take them: built before a fork, its pointers into its own
    strings. */
class ExecArguments
{
public:
    ExecArguments (const juce::StringArray& arguments, const juce::StringPairArray& environment);
    ExecArguments (const ExecArguments&) = delete;
    ExecArguments& operator= (const ExecArguments&) = delete;

    char* const* argv() const noexcept { return argPointers.data(); }
    char* const* envp() const noexcept { return envPointers.data(); }

private:
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argPointers, envPointers;
};

/** A program started in the background with some variables added to its environment, its
    output in a log file. It dies with the test process; the destructor asks it to end
    (SIGTERM) and kills it when it does not within a few seconds. */
class BackgroundProcess
{
public:
    BackgroundProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment, const juce::File& log);
    ~BackgroundProcess();

    bool isRunning() const;
    /** Sends a signal (SIGSTOP holds it, SIGCONT lets it go on). */
    void signal (int number) const;
    /** The processor time its main thread has used so far (user and system), in
        milliseconds; -1 when it cannot be read. */
    double mainThreadMilliseconds() const;

private:
    pid_t pid = -1;
    mutable bool ended = false; // waited for: the number is free for other processes
};

/** One of a few places for a JACK server of a test, held for the test's life: JACK's shared
    registry holds at most eight servers on a machine, and ctest may run many tests at once.
    Waits (up to the time-out) while every place is taken. The places are shared by every
    process on the machine. */
class JackServerPlace
{
public:
    explicit JackServerPlace (int timeoutMs);
    ~JackServerPlace();
    bool isHeld() const noexcept { return descriptor >= 0; }
    /** The name of the JACK server that belongs to this place. Names are reused from test to
        test: a server that could not end cleanly leaves its entry in JACK's registry, which
        only a new server of the same name takes back. */
    juce::String serverName() const { return "shardloom-test-" + juce::String (index); }

    static constexpr int places = 4;

private:
    int descriptor = -1, index = -1;
};

/** The standalone program as a musician runs it on the test display: a JACK server of its own
    (the dummy driver, so no sound card is needed) plays a metronome into both of the
    program's inputs, the program starts on it with a fresh data folder in the given theme,
    and the chances are drawn with the mouse so that glitches play. Everything is driven from
    outside, as a person does: xdotool moves the real pointer and presses real keys, and what
    the program shows is read back from the X server. The display has no window manager unless
    one is asked for: twm (a reparenting one that frames each window with a title bar of its
    own and sets no frame extents), or the program SHARDLOOM_LIVE_WINDOW_MANAGER names (such
    as "openbox"), started on it first. */
class LiveProgram
{
public:
    enum class WindowManager { none, twm };

    explicit LiveProgram (juce::Colour themeSeed, WindowManager manager = WindowManager::none);
    ~LiveProgram();

    /** Empty when the program runs with audio and glitches; otherwise what went wrong. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** The main window on the screen (its frame and title bar included). */
    juce::Rectangle<int> window() const;
    /** The main window's X window. */
    unsigned long mainWindowId() const noexcept { return windowId; }

    /** Moves the pointer to a point of the main window (in its pixels) or of the screen. */
    void moveTo (juce::Point<int> inWindow) const;
    void moveOnScreen (juce::Point<int> onScreen) const;
    /** Moves there and clicks (1 left, 3 right). */
    void click (juce::Point<int> inWindow, int button = 1) const;
    void clickOnScreen (juce::Point<int> onScreen, int button = 1) const;
    /** Presses and releases a key (xdotool's names: "Escape"). */
    void press (const juce::String& key) const;
    /** Leaves the pointer at the screen's bottom left corner, outside every window. */
    void pointerAway() const;
    /** Asks for a new size of the main window from outside, as a window manager's corner
        does: the program lays itself out in it (and may take another height for its own). */
    void resizeWindow (juce::Point<int> size) const;

    /** Waits for a viewable top-level window of the display that matches (new ones only, when
        `notAmong` names the windows there were before). */
    std::optional<TopLevelWindow> waitForWindow (const std::function<bool (const TopLevelWindow&)>& matches,
                                                 int timeoutMs = answerTimeoutMs,
                                                 const std::vector<TopLevelWindow>& notAmong = {}) const;
    /** Waits until no viewable top-level window matches. */
    bool waitUntilGone (const std::function<bool (const TopLevelWindow&)>& matches, int timeoutMs = answerTimeoutMs) const;

    /** The viewable top-level windows other than the main window. */
    std::vector<TopLevelWindow> otherWindows() const;

    /** Lets the views go on for a while (waiting for the program to answer an expose). */
    void letPlay (int milliseconds) const;

    /** Silences the input, waits for the meters to fall still, then stops the audio (the JACK
        server holds still), so the views hold still too. */
    void holdAudio();
    /** Lets the audio go on again, the metronome playing into the inputs. */
    void resumeAudio();

    /** An area of the main window (in its pixels; all of it when empty) as the X server shows
        it, once it holds still: alike for `stillMs` while the program's message thread ran for
        a thirtieth of that (the last picture after a minute). A loaded machine may keep the
        program from its turn for long, and a picture that holds only because nothing painted
        it says nothing. */
    juce::Image settledPicture (juce::Rectangle<int> area = {}, int stillMs = 1500) const;
    /** The main window after the X server asked the program to repaint all of it. */
    juce::Image repaintedPicture() const;

    /** The main window's place on the screen once it holds still: unchanged for `stillMs` while
        the program's message thread ran for a thirtieth of that (a resize it has not had its
        turn to answer yet is no place it holds); the last place after a minute. */
    juce::Rectangle<int> settledWindow (int stillMs = 1000) const;
    /** The processor time the program's main thread has used so far, in milliseconds (-1 when
        it cannot be read). */
    double programRanMs() const;

    /** The program's own log (its output). */
    juce::String log() const;

private:
    bool start (juce::Colour themeSeed, WindowManager manager);
    bool startWindowManager (WindowManager manager);
    /** Starts the JACK server, again while JACK's registry has no room for it. */
    bool startServer (const juce::StringPairArray& environment);
    /** How long the JACK server may take to start, waits for room in the registry included. */
    static constexpr int serverStartTimeoutMs = 180000;
    bool connectMetronome (bool connect) const;
    juce::String jack (const juce::StringArray& arguments) const;
    void drawChances() const;

    juce::String serverName;
    juce::File folder;
    std::unique_ptr<JackServerPlace> place;
    std::unique_ptr<BackgroundProcess> windowManager, server, metronome, program;
    unsigned long windowId = 0;
    juce::String problem;
    bool held = false;
};

/** Polls the condition (on this thread, without pumping messages) until it holds or the
    time-out passes. */
bool waitForCondition (const std::function<bool()>& condition, int timeoutMs, int stepMs = 50);

/** Runs a command to its end (at most the time-out, a hang guard) and returns its standard
    output. */
juce::String runCommand (const juce::StringArray& arguments, int timeoutMs = (int) hangGuardMs);
} // namespace testsupport
