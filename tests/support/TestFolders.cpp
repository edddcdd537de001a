#include "TestFolders.h"

#include <cstdlib>
#include <unistd.h>

namespace testsupport
{
namespace
{
juce::File runsFolder()
{
    // A run on a tiny disk names it here rather than in TMPDIR: the thread sanitizer's runtime
    // keeps a file of its own in TMPDIR for the whole run, which would take much of that disk.
    if (const auto* tiny = std::getenv ("SHARDLOOM_TEST_TMPDIR"); tiny != nullptr && *tiny != 0)
        return juce::File (juce::CharPointer_UTF8 (tiny)).getChildFile ("shardloom-tests");
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("shardloom-tests");
}

// The product's data roots under the test root.
const char* const userDataRoot = "userdata";
const char* const sharedDataRoot = "shareddata";

/** True while a thread of this process bears the name. */
bool aThreadIsNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}

void emptyDataRoots()
{
    // What a close handed off (the library's files, written after it) is written first, by the
    // product's own code in this process or by a plug-in loaded in it: not into the next test's
    // folders. A generous bound, should one hang.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (aThreadIsNamed ("Handed-off Work") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    for (const auto* name : { userDataRoot, sharedDataRoot })
        for (const auto& child : testRoot().getChildFile (name).findChildFiles (juce::File::findFilesAndDirectories, false))
            child.deleteRecursively();
}
} // namespace

juce::File testRoot()
{
    static const juce::File root = []
    {
        // Named by the process id: ctest runs many test processes at once, and a name picked
        // by "first free" could be picked by two of them before either creates it.
        auto folder = runsFolder().getNonexistentChildFile ("run-" + juce::String ((int) ::getpid()), "", false);
        folder.createDirectory();
        return folder;
    }();
    return root;
}

ScopedTempFolder::ScopedTempFolder()
    : folder (testRoot().getNonexistentChildFile ("tmp", "", false))
{
    folder.createDirectory();
}

ScopedTempFolder::~ScopedTempFolder()
{
    folder.deleteRecursively();
}

FreshDataRoots::FreshDataRoots() { emptyDataRoots(); }
FreshDataRoots::~FreshDataRoots() { emptyDataRoots(); }
} // namespace testsupport

namespace
{
/** Moves every data root and the home folder into the test root before anything reads them. */
void isolateFromHome()
{
    const auto root = testsupport::testRoot();
    const auto set = [&] (const char* name, const char* sub)
    {
        auto dir = root.getChildFile (sub);
        dir.createDirectory();
        setenv (name, dir.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", "home");
    set ("XDG_CONFIG_HOME", "home/.config");
    set ("SHARDLOOM_USER_DATA", testsupport::userDataRoot);
    set ("SHARDLOOM_SHARED_DATA", testsupport::sharedDataRoot);
    // GTK's settings would otherwise keep a dconf file in the home folder, written by a
    // thread that may outlive the clean-up at exit.
    setenv ("GSETTINGS_BACKEND", "memory", 1);
}

/** Runs before the library's static constants read the environment, and is destroyed after
    everything that could still write into the test root (process-wide objects save their
    files at exit). It removes the run's folder however the run ended: tests run, tests only
    listed (ctest's discovery), or a failed start. */
struct HomeIsolation
{
    HomeIsolation() { isolateFromHome(); }
    ~HomeIsolation()
    {
        testsupport::testRoot().deleteRecursively();
        testsupport::runsFolder().deleteFile(); // only when no other run is using it
    }
};
__attribute__ ((init_priority (101))) HomeIsolation homeIsolation;
} // namespace
