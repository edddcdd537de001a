#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace testsupport
{
/** This process's child processes that run `program` (the name the kernel shows for them; any
    program when empty): those still running, and those that ended and were never waited for
    (zombies). */
struct ChildProcesses
{
    int running = 0, zombies = 0;
};

inline ChildProcesses childProcessesRunning (const juce::String& program = {})
{
    // /proc/<pid>/stat: "pid (name) state parent ...", where the name may hold spaces and
    // brackets of its own.
    ChildProcesses found;
    const auto self = juce::String ((int) getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Read as a stream: the kernel reports the size of its files as 0.
        std::ifstream file (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        std::string line;
        std::getline (file, line);
        const juce::String stat (line);
        const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        if (open < 0 || close < open || (program.isNotEmpty() && stat.substring (open + 1, close) != program))
            continue;
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), false);
        if (fields.size() < 2 || fields[1] != self)
            continue;
        if (fields[0] == "Z")
            ++found.zombies;
        else
            ++found.running;
    }
    return found;
}
} // namespace testsupport
