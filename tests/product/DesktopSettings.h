#pragma once

#include "HostedPlugin.h"
#include "LiveProgram.h"

namespace testsupport
{
/** This process's children that run the programs JUCE asks for the desktop's settings (dconf,
    gsettings, and env, which starts each look-up): still running, and ended but never waited
    for (zombies). */
inline ChildProcesses settingsLookUpChildren()
{
    ChildProcesses all;
    for (const auto* program : { "dconf", "gsettings", "env" })
    {
        const auto found = childProcessesRunning (program);
        all.running += found.running;
        all.zombies += found.zombies;
    }
    return all;
}

/** The work area a window manager puts on the test display's root window, for as long as it
    lives. With it JUCE finds the displays through XRandR and asks dconf, before gsettings, for
    each one's scale, as on a desktop. */
struct WindowManagersWorkArea
{
    WindowManagersWorkArea()
    {
        set = runCommand ({ "xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1024, 768" }).isEmpty()
           && runCommand ({ "xprop", "-root", "_NET_WORKAREA" }).contains ("1024");
    }
    ~WindowManagersWorkArea() { runCommand ({ "xprop", "-root", "-remove", "_NET_WORKAREA" }); }
    WindowManagersWorkArea (const WindowManagersWorkArea&) = delete;
    WindowManagersWorkArea& operator= (const WindowManagersWorkArea&) = delete;

    bool set = false;
};
} // namespace testsupport
