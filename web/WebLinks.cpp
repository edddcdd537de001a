#include "WebLinks.h"

#include "web/API_Adaptor.h"
#include "web/ServicePolicy.h"

#include <sys/wait.h>
#include <unistd.h>

namespace WebLinks
{
namespace
{
const char* const defaultSignInUrl = "https://accounts.google.com/o/oauth2/v2/auth";

struct SignInSetting
{
    juce::CriticalSection lock;
    juce::String url;
};

SignInSetting& signInSetting()
{
    static SignInSetting setting;
    static const bool initialised = []
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_SIGNIN_URL", defaultSignInUrl).trim();
        if (ServicePolicy::isAcceptableBaseUrl (fromEnvironment))
            setting.url = fromEnvironment;
        return true;
    }();
    juce::ignoreUnused (initialised);
    return setting;
}

bool isOnHostOf (const juce::URL& link, const juce::String& base)
{
    return base.isNotEmpty() && ServicePolicy::isAllowedDownloadUrl (link, base);
}
} // namespace

bool setSignInUrl (const juce::String& url)
{
    if (! ServicePolicy::isAcceptableBaseUrl (url.trim()))
        return false;
    auto& setting = signInSetting();
    const juce::ScopedLock sl (setting.lock);
    setting.url = url.trim();
    return true;
}

juce::String getSignInUrl()
{
    auto& setting = signInSetting();
    const juce::ScopedLock sl (setting.lock);
    return setting.url;
}

bool isOpenableLink (const juce::URL& link)
{
    return isOnHostOf (link, API_Adaptor::getServiceBaseUrl()) || isOnHostOf (link, getSignInUrl());
}

bool openLink (const juce::URL& link)
{
    return isOpenableLink (link) && startDetached ("xdg-open", link.toString (true));
}

bool startDetached (const juce::String& program, const juce::String& argument)
{
    // Prepared before forking: only async-signal-safe calls may follow fork() in a process
    // with other threads.
    const std::string file = program.toStdString(), arg = argument.toStdString();
    char* const argv[] = { const_cast<char*> (file.c_str()), const_cast<char*> (arg.c_str()), nullptr };

    const auto child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // The grandchild runs the program and is adopted by init when the child exits at
        // once, so nobody has to wait for it.
        if (fork() == 0)
        {
            execvp (argv[0], argv);
            _exit (127);
        }
        _exit (0);
    }

    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace WebLinks
