#pragma once

#include "TestSupport.h"

#include <cstdlib>

namespace testsupport
{
/** A stand-in for the user's browser: an "xdg-open" first in PATH that records the address
    it was given and plays the sign-in page's redirect back to the listener ("redirect"), with
    a tampered state ("wrong-state"), does nothing ("idle"), does nothing for a second as an
    opener that runs the browser itself does until it closes ("lingering"), or fails as
    xdg-open does on a machine with no browser ("none"). Undone with the object. */
class FakeBrowser
{
public:
    FakeBrowser()
    {
        // A folder of its own: a late launch from an earlier test cannot write into it.
        dir = folder.get().getChildFile ("browser-" + juce::Uuid().toString());
        const auto bin = dir.getChildFile ("bin");
        bin.createDirectory(); // with its parent
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText (scriptText, false, false, "\n");
        script.setExecutePermission (true);
        oldPath = std::getenv ("PATH");
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        setenv ("FAKE_BROWSER_DIR", dir.getFullPathName().toRawUTF8(), 1);
        setMode ("redirect");
    }

    ~FakeBrowser() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    static void setMode (const char* mode) { setenv ("FAKE_BROWSER_MODE", mode, 1); }

    /** The address the browser was started with (it starts detached: wait for it). */
    juce::String openedAddress() const
    {
        const auto file = dir.getChildFile ("opened");
        pumpUntil ([&] { return file.getSize() > 0; });
        return file.loadFileAsString();
    }

    bool wasOpened() const { return dir.getChildFile ("opened").existsAsFile(); }

private:
    static constexpr const char* scriptText = R"(#!/bin/sh
printf '%s' "$1" > "$FAKE_BROWSER_DIR/opened"
[ "$FAKE_BROWSER_MODE" = "idle" ] && exit 0
[ "$FAKE_BROWSER_MODE" = "none" ] && exit 3
[ "$FAKE_BROWSER_MODE" = "lingering" ] && { sleep 1; exit 0; }
exec /usr/bin/python3 - "$1" <<'PYTHON'
import os, sys, urllib.parse, urllib.request, urllib.error
query = urllib.parse.parse_qs(urllib.parse.urlparse(sys.argv[1]).query)
state = query["state"][0]
if os.environ["FAKE_BROWSER_MODE"] == "wrong-state":
    state = ("y" if state[0] == "x" else "x") + state[1:]  # always another first letter
target = query["redirect_uri"][0] + "?" + urllib.parse.urlencode({"code": "4/a/b c", "state": state, "scope": "email"})
try:
    urllib.request.urlopen(target, timeout=5).read()
except urllib.error.HTTPError:
    pass
PYTHON
)";

    ScopedTempFolder folder;
    juce::File dir;
    juce::String oldPath;
};
/** What a plain GET of the path on the loopback port answers, or "" when the connection was
    closed unanswered (the sign-in page's poll of the listener). */
inline juce::String loopbackGet (int port, const juce::String& pathAndQuery)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return {};
    const auto request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryOutputStream received;
    char buffer[1024];
    for (int n; (n = socket.read (buffer, sizeof (buffer), true)) > 0;)
        received.write (buffer, (size_t) n);
    return received.toString();
}
} // namespace testsupport
