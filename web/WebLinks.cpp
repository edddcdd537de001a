#include "WebLinks.h"

#include "web/API_Adaptor.h"
#include "web/ServicePolicy.h"

#include <cerrno>
#include <fcntl.h>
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

namespace
{
/** Forks a child that forks `run` into a process of its own and ends at once, and waits for
    that child: the process running `run` is adopted by init, so nothing is left for us to wait
    for however long it runs. `run` ends with _exit; after fork() in a process with other
    threads it makes only async-signal-safe calls. */
template <typename Run>
bool forkAdopted (Run&& run)
{
    const auto child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        if (fork() == 0)
            run();
        _exit (0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

bool startDetached (const juce::String& program, const juce::String& argument)
{
    // Prepared before forking: only async-signal-safe calls may follow fork() in a process
    // with other threads.
    const std::string file = program.toStdString(), arg = argument.toStdString();
    char* const argv[] = { const_cast<char*> (file.c_str()), const_cast<char*> (arg.c_str()), nullptr };

    return forkAdopted ([&]
    {
        execvp (argv[0], argv);
        _exit (127);
    });
}

int startDetachedReportingExit (const juce::String& program, const juce::String& argument)
{
    const std::string file = program.toStdString(), arg = argument.toStdString();
    char* const argv[] = { const_cast<char*> (file.c_str()), const_cast<char*> (arg.c_str()), nullptr };
    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return -1;

    // The adopted process runs the program as its own child and writes its exit code (three
    // digits and a line end; 0 when a signal ended it) into the pipe as it ends. The program
    // itself never holds the pipe: it is closed across exec.
    const bool started = forkAdopted ([&]
    {
        ::close (report[0]);
        const auto runner = fork();
        if (runner == 0)
        {
            execvp (argv[0], argv);
            _exit (127);
        }
        int status = 0;
        while (runner > 0 && waitpid (runner, &status, 0) < 0 && errno == EINTR)
        {
        }
        const int code = runner < 0 ? 127 : WIFEXITED (status) ? WEXITSTATUS (status) : 0;
        const char text[] = { char ('0' + code / 100), char ('0' + code / 10 % 10), char ('0' + code % 10), '\n' };
        [[maybe_unused]] const auto written = ::write (report[1], text, sizeof (text));
        _exit (0);
    });
    ::close (report[1]);
    if (! started)
    {
        ::close (report[0]);
        return -1;
    }
    ::fcntl (report[0], F_SETFL, O_NONBLOCK);
    return report[0];
}
} // namespace WebLinks
