#pragma once

#include <juce_core/juce_core.h>

/*  Opening web pages in the user's browser. Links that come from the web service open only
    when they lead to the configured service's host (or the sign-in host) over https, and the
    browser is started as a program with the link as its one argument: no shell ever sees it. */
namespace WebLinks
{
/** The sign-in page's address: "signInUrl" from the settings, or the environment variable
    SHARDLOOM_SIGNIN_URL; https, or http to a loopback host. Empty turns sign-in off. */
bool setSignInUrl (const juce::String& url);
juce::String getSignInUrl();

/** True for an https link to the service's host or the sign-in host (plain http only where
    that host is itself a loopback stand-in). */
bool isOpenableLink (const juce::URL& link);

/** Opens the link with xdg-open when `isOpenableLink` allows it. */
bool openLink (const juce::URL& link);

/** Starts `program` with the single argument, without a shell and without waiting for it;
    the program is not left behind as a zombie. False when it could not be started. */
bool startDetached (const juce::String& program, const juce::String& argument);

/** startDetached, with the program's exit code told once it ends: returns the read end of a
    pipe (non-blocking, closed across exec) that then receives the code as text ("003\n"; 0 when
    a signal ended it), or -1 when nothing could be started. Closing it early is allowed. */
int startDetachedReportingExit (const juce::String& program, const juce::String& argument);
} // namespace WebLinks
