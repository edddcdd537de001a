#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <unistd.h>

namespace testsupport
{
juce::File testRoot()
{
    static const juce::File root = []
    {
        // Named by the process id: ctest runs many test processes at once, and a name picked
        // by "first free" could be picked by two of them before either creates it.
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("shardloom-tests")
                          .getNonexistentChildFile ("run-" + juce::String ((int) ::getpid()), "", false);
        folder.createDirectory();
        return folder;
    }();
    return root;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pumpMessages (5);
    }
    return true;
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
    set ("SHARDLOOM_USER_DATA", "userdata");
    set ("SHARDLOOM_SHARED_DATA", "shareddata");
}

/** Runs before the library's static constants read the environment. */
struct HomeIsolation
{
    HomeIsolation() { isolateFromHome(); }
};
__attribute__ ((init_priority (101))) HomeIsolation homeIsolation;

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        initialiser.reset();
        testsupport::testRoot().deleteRecursively();
    }
private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
