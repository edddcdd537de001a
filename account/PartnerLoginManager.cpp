#include "PartnerLoginManager.h"

#include "framework/SharedDataConfig.h"
#include "framework/Utf8Text.h"
#include "web/WebLinks.h"

#include <juce_cryptography/juce_cryptography.h>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <unistd.h>

const char* const googleClientId = "40271906635-shardloomsignin7q2x4k9m1p8r3t6v5w0z.apps.googleusercontent.com";

namespace
{
constexpr int pollIntervalMs = 200;
constexpr int requestReadTimeoutMs = 2000;
constexpr int lingerAfterTokenMs = 2000;
constexpr int maxRequestLineBytes = 4096;
// A connection that sends its request slowly is read in waits this short, so a stop is seen.
constexpr int byteWaitMs = 20;

/** Characters a PKCE verifier may hold; also used for the state and the path token. */
const char* const unreservedCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

/** A secret from the system's random source. */
juce::String randomSecret (int length)
{
    std::random_device source;
    std::uniform_int_distribution<int> pick (0, 65);
    juce::String secret;
    for (int i = 0; i < length; ++i)
        secret += juce::String::charToString ((juce::juce_wchar) unreservedCharacters[pick (source)]);
    return secret;
}

/** Compares secrets in time that does not depend on where they differ. */
bool sameSecret (const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || a.length() != b.length())
        return false;
    int difference = 0;
    for (int i = 0; i < a.length(); ++i)
        difference |= (int) (a[i] ^ b[i]);
    return difference == 0;
}

juce::String base64Url (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size).replaceCharacter ('+', '-').replaceCharacter ('/', '_')
               .trimCharactersAtEnd ("=");
}

/** A compact JSON string value: quoted, with quotes, backslashes and control characters escaped. */
juce::String jsonString (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text));
}

juce::String waitingPage()
{
    return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Shardloom sign-in</title>
<style>
body { font-family: sans-serif; text-align: center; }
.spinner { margin: 20px auto; width: 40px; height: 40px; border: 4px solid #445; border-top-color: #ff9;
           border-radius: 50%; animation: turn 0.8s linear infinite; }
@keyframes turn { to { transform: rotate(360deg); } }
</style></head>
<body><br><br>
<h2 id="title">Signing you in...</h2>
<p id="text">Please wait while your Corvath account is checked.</p>
<div class="spinner" id="spinner"></div>
<script>
function poll() {
  fetch("sso-token").then(function (r) { return r.json(); }).then(function (answer) {
    if (answer.token) {
      document.getElementById("title").textContent = "Login Successful!";
      document.getElementById("text").textContent = "Redirecting you to your Corvath account...";
      window.location = answer.site + "/auth/plugin-login/?token=" + encodeURIComponent(answer.token);
    } else if (answer.failed) {
      document.getElementById("title").textContent = "Login Failed";
      document.getElementById("text").textContent = "Please return to Shardloom and try again.";
      document.getElementById("spinner").style.display = "none";
    } else {
      setTimeout(poll, 500);
    }
  }).catch(function () { setTimeout(poll, 1000); });
}
poll();
</script></body></html>
)";
}

/** The decoded query keys and values of a request target. */
juce::StringPairArray queryOf (const juce::String& target)
{
    const juce::URL url ("http://127.0.0.1" + target);
    juce::StringPairArray query;
    for (int i = 0; i < url.getParameterNames().size(); ++i)
        query.set (url.getParameterNames()[i], url.getParameterValues()[i]);
    return query;
}

juce::String failurePage()
{
    return "<!DOCTYPE html><html><body style=\"font-family: sans-serif; text-align: center\"><br><br>"
           "<h2>Login Failed</h2><p>Please return to Shardloom and try again.</p></body></html>";
}
} // namespace

//==============================================================================
PartnerLoginManager::PartnerLoginManager() : juce::Thread ("Partner Login Listener") {}

PartnerLoginManager::~PartnerLoginManager()
{
    stopListening();
    forgetBrowser();
}

juce::String PartnerLoginManager::codeChallengeFor (const juce::String& verifier)
{
    const juce::SHA256 hash (verifier.toRawUTF8(), verifier.getNumBytesAsUTF8());
    const auto raw = hash.getRawData();
    return base64Url (raw.getData(), raw.getSize());
}

bool PartnerLoginManager::startSignIn()
{
    stopListening();

    {
        const juce::ScopedLock sl (lock);
        authCode = failure = ssoToken = {};
        failedExchange = false;
        state = randomSecret (32);
        codeVerifier = randomSecret (64);
        pathToken = randomSecret (24).replaceCharacters (".~", "ab");
    }
    codeTaken = tokenDelivered = false;

    if (! openListener())
        return false;

    // Started detached (arguments, never a shell), its exit code told through a pipe: nothing
    // is left for us to wait for, however long it runs after the sign-in.
    forgetBrowser();
    browserExitReport = WebLinks::startDetachedReportingExit ("xdg-open", getAuthorisationUrl());
    if (browserExitReport < 0)
    {
        closeListener();
        return false;
    }
    startThread();
    return true;
}

bool PartnerLoginManager::browserGaveUp()
{
    // A missing opener exits with 127 (the failed exec), xdg-open without a browser with 3 or 4.
    if (browserExitReport < 0)
        return false;
    char code[8] {};
    const auto got = ::read (browserExitReport, code, sizeof (code) - 1);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return false; // still running
    forgetBrowser();
    return got > 0 && std::atoi (code) != 0;
}

void PartnerLoginManager::forgetBrowser()
{
    if (browserExitReport >= 0)
        ::close (browserExitReport);
    browserExitReport = -1;
}

bool PartnerLoginManager::openListener()
{
    // Only this machine may answer: the listener never binds to other interfaces.
    for (int candidate = firstPort; candidate <= lastPort + 1; ++candidate)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();
        const auto requested = candidate > lastPort ? 0 : candidate; // 0: any free port
        if (socket->createListener (requested, "127.0.0.1"))
        {
            port = socket->getBoundPort();
            listener = std::move (socket);
            return true;
        }
    }
    return false;
}

void PartnerLoginManager::stopListening()
{
    // Asked, woken and waited for, never killed: closing the listener wakes a wait for a
    // connection, notify() the wait after the token, and reading a request looks for the
    // request between its short waits for bytes.
    signalThreadShouldExit();
    closeListener();
    notify();
    waitForThreadToExit (-1);
    listener.reset();
}

void PartnerLoginManager::closeListener()
{
    // The message thread closes the socket to wake the listener thread, which closes it too
    // as it ends. StreamingSocket::close() run on two threads at once frees the socket's
    // host name twice, so the closes take turns.
    const juce::ScopedLock sl (socketLock);
    if (listener != nullptr)
        listener->close();
}

juce::String PartnerLoginManager::getRedirectUri() const
{
    const juce::ScopedLock sl (lock);
    return "http://127.0.0.1:" + juce::String (port.load()) + "/" + pathToken + "/callback";
}

juce::String PartnerLoginManager::getAuthorisationUrl() const
{
    const auto redirect = getRedirectUri();
    const juce::ScopedLock sl (lock);
    return WebLinks::getSignInUrl()
         + "?client_id=" + juce::URL::addEscapeChars (googleClientId, true)
         + "&redirect_uri=" + juce::URL::addEscapeChars (redirect, true)
         + "&response_type=code"
         + "&scope=" + juce::URL::addEscapeChars ("email profile", true)
         + "&state=" + state
         + "&code_challenge=" + codeChallengeFor (codeVerifier)
         + "&code_challenge_method=S256";
}

juce::String PartnerLoginManager::getAuthCode() const     { const juce::ScopedLock sl (lock); return authCode; }
juce::String PartnerLoginManager::getFailure() const      { const juce::ScopedLock sl (lock); return failure; }
juce::String PartnerLoginManager::getCodeVerifier() const { const juce::ScopedLock sl (lock); return codeVerifier; }

void PartnerLoginManager::setSsoToken (const juce::String& token)
{
    const juce::ScopedLock sl (lock);
    ssoToken = token;
}

void PartnerLoginManager::signInFailed()
{
    const juce::ScopedLock sl (lock);
    failedExchange = true;
}

//==============================================================================
void PartnerLoginManager::run()
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) listeningTimeoutMs;

    while (! threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (! codeTaken && browserGaveUp())
        {
            {
                const juce::ScopedLock sl (lock);
                if (failure.isNotEmpty())
                    continue; // the browser did come back, with a refusal already said
                failure = noBrowserFailure;
            }
            postChange();
            break;
        }
        if (listener->waitUntilReady (true, pollIntervalMs) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());
        if (connection == nullptr)
            continue;

        serve (*connection);
        connection->close();

        if (tokenDelivered)
        {
            wait (lingerAfterTokenMs); // lets the browser follow its redirect before we go
            break;
        }
    }
    closeListener();
}

void PartnerLoginManager::serve (juce::StreamingSocket& connection)
{
    // "GET /<path token>/<what>?<query> HTTP/1.1": anything else is closed unanswered.
    const auto requestLine = readRequestLine (connection);
    const auto parts = juce::StringArray::fromTokens (requestLine, " ", {});
    if (parts.size() != 3 || parts[0] != "GET" || ! parts[2].startsWith ("HTTP/1."))
        return;

    const auto target = parts[1];
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);
    juce::String expectedPrefix;
    {
        const juce::ScopedLock sl (lock);
        expectedPrefix = "/" + pathToken + "/";
    }
    if (! path.startsWith (expectedPrefix))
        return;

    const auto what = path.fromFirstOccurrenceOf (expectedPrefix, false, false);
    if (what == "callback")
        takeRedirect (connection, queryOf (target));
    else if (what == "sso-token")
        tokenDelivered = answerTokenPoll (connection);
}

void PartnerLoginManager::takeRedirect (juce::StreamingSocket& connection, const juce::StringPairArray& query)
{
    if (codeTaken)
        return answer (connection, "200 OK", "text/html", waitingPage()); // a reload of the page

    juce::String expectedState;
    {
        const juce::ScopedLock sl (lock);
        expectedState = state;
    }

    const auto code = query["code"];
    const bool accepted = code.isNotEmpty() && sameSecret (query["state"], expectedState);
    {
        const juce::ScopedLock sl (lock);
        if (accepted)
            authCode = code;
        else
            failure = query["error"].isNotEmpty() ? "The sign-in page answered: " + query["error"]
                                                  : juce::String ("The sign-in answer did not match this request");
    }

    if (accepted)
    {
        codeTaken = true;
        answer (connection, "200 OK", "text/html", waitingPage());
    }
    else
    {
        answer (connection, "400 Bad Request", "text/html", failurePage());
    }
    postChange();
}

bool PartnerLoginManager::answerTokenPoll (juce::StreamingSocket& connection)
{
    juce::String token;
    bool failed = false;
    {
        const juce::ScopedLock sl (lock);
        token = ssoToken;
        failed = failedExchange;
    }

    if (token.isNotEmpty())
    {
        answer (connection, "200 OK", "application/json",
                "{\"token\":" + jsonString (token) + ",\"site\":" + jsonString (SharedDataConfig::accountSiteUrl) + "}");
        return true;
    }

    answer (connection, "200 OK", "application/json", failed ? "{\"failed\":true}" : "{\"pending\":true}");
    return false;
}

void PartnerLoginManager::postChange()
{
    juce::WeakReference<PartnerLoginManager> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* manager = weakThis.get())
            manager->sendChangeMessage();
    });
}

juce::String PartnerLoginManager::readRequestLine (juce::StreamingSocket& connection)
{
    juce::MemoryBlock received;
    char byte = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestReadTimeoutMs;

    while (received.getSize() < (size_t) maxRequestLineBytes && juce::Time::getMillisecondCounter() < deadline
           && ! juce::Thread::currentThreadShouldExit())
    {
        if (connection.waitUntilReady (true, byteWaitMs) != 1)
            continue;
        if (connection.read (&byte, 1, false) != 1)
            break;
        if (byte == '\n')
            return Utf8Text::fromBytes (static_cast<const char*> (received.getData()), received.getSize()).trimEnd();
        received.append (&byte, 1);
    }
    return {}; // no complete request line: not answered
}

void PartnerLoginManager::answer (juce::StreamingSocket& connection, const juce::String& status,
                                  const juce::String& contentType, const juce::String& body)
{
    const auto text = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType
                    + "; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    connection.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
