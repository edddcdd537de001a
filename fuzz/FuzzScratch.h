#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

/** A scratch place for a fuzz target that writes files: in memory (/dev/shm) when there is
    one, named after the target and the process. libFuzzer ends a run without destroying
    statics and a crash ends it at once, so places left by processes that are gone are
    removed here, at the next start. */
inline juce::File fuzzScratch (const juce::String& target)
{
    const juce::File shm ("/dev/shm");
    const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto prefix = "shardloom-" + target + "-";
    for (const auto& stale : base.findChildFiles (juce::File::findFilesAndDirectories, false, prefix + "*",
                                                  juce::File::FollowSymlinks::no))
    {
        const auto pid = stale.getFileName().fromLastOccurrenceOf ("-", false, false).getIntValue();
        if (pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH)
            stale.isDirectory() ? stale.deleteRecursively() : stale.deleteFile();
    }
    return base.getChildFile (prefix + juce::String (getpid()));
}
