#include "ChildProcesses.h"
#include "FakeBrowser.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "account/PartnerLoginManager.h"
#include "web/WebLinks.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
class PartnerLoginTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (WebLinks::setSignInUrl ("http://127.0.0.1:9/o/oauth2/v2/auth"));
        manager = std::make_unique<PartnerLoginManager>();
    }

    void TearDown() override { manager.reset(); }

    static void setBrowser (const char* mode) { testsupport::FakeBrowser::setMode (mode); }
    juce::String openedAddress() const { return browser.openedAddress(); }

    /** What the waiting page's poll gets back, or "" when the listener closed unanswered. */
    juce::String poll (const juce::String& pathAndQuery) const
    {
        return testsupport::loopbackGet (manager->getPort(), pathAndQuery);
    }

    juce::String tokenPath() const { return getPathOf (manager->getRedirectUri()).replace ("callback", "sso-token"); }
    static juce::String getPathOf (const juce::String& url) { return "/" + url.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", false, false); }

    bool waitForChange()
    {
        struct Listener : juce::ChangeListener
        {
            bool changed = false;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { changed = true; }
        } listener;
        manager->addChangeListener (&listener);
        const bool arrived = testsupport::pumpUntil ([&] { return listener.changed; }, 60000);
        manager->removeChangeListener (&listener);
        return arrived;
    }

    testsupport::FakeBrowser browser;
    std::unique_ptr<PartnerLoginManager> manager;
};
} // namespace

TEST_F (PartnerLoginTest, TheRedirectWithTheRightStateGivesTheDecodedCodeAndThePageGetsTheTokenOnlyAfterwards)
{
    ASSERT_TRUE (manager->startSignIn());
    ASSERT_TRUE (waitForChange());
    EXPECT_EQ (manager->getAuthCode(), "4/a/b c");
    EXPECT_TRUE (manager->getFailure().isEmpty());

    // The browser was sent to the sign-in page with our loopback redirect, a state and an S256
    // challenge of the verifier that the code exchange will send.
    const juce::URL opened (openedAddress());
    const auto names = opened.getParameterNames();
    const auto values = opened.getParameterValues();
    const auto value = [&] (const char* key) { return values[names.indexOf (key)]; };
    EXPECT_EQ (value ("redirect_uri"), manager->getRedirectUri());
    EXPECT_TRUE (manager->getRedirectUri().startsWith ("http://127.0.0.1:" + juce::String (manager->getPort()) + "/"));
    EXPECT_EQ (value ("code_challenge"), PartnerLoginManager::codeChallengeFor (manager->getCodeVerifier()));
    EXPECT_EQ (value ("code_challenge_method"), "S256");
    EXPECT_EQ (value ("response_type"), "code");
    EXPECT_EQ (value ("client_id"), googleClientId);
    EXPECT_GE (value ("state").length(), 32);

    EXPECT_TRUE (poll (tokenPath()).endsWith ("{\"pending\":true}"));

    manager->setSsoToken ("tok\"en</script>");
    const auto answer = poll (tokenPath());
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200 OK\r\nContent-Type: application/json"));
    const auto json = juce::JSON::parse (answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false));
    EXPECT_EQ (json["token"].toString(), "tok\"en</script>"); // escaped on the wire, intact here

    // The listener goes once the token has been delivered.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! manager->isThreadRunning(); }, 60000));
}

TEST_F (PartnerLoginTest, ARedirectWithAnotherStateIsRefusedAndTheCodeIsNotTaken)
{
    setBrowser ("wrong-state");
    ASSERT_TRUE (manager->startSignIn());
    ASSERT_TRUE (waitForChange());
    EXPECT_TRUE (manager->getAuthCode().isEmpty());
    EXPECT_TRUE (manager->getFailure().isNotEmpty());
    EXPECT_TRUE (poll (tokenPath()).endsWith ("{\"pending\":true}"));

    manager->signInFailed();
    EXPECT_TRUE (poll (tokenPath()).endsWith ("{\"failed\":true}"));
}

TEST_F (PartnerLoginTest, ABusyPortIsSkippedAndTheRedirectNamesThePortInUse)
{
    setBrowser ("idle");
    // Hold the first port of the range that is free now, whatever other programs hold.
    juce::StreamingSocket squatter;
    int heldPort = PartnerLoginManager::firstPort;
    while (heldPort <= PartnerLoginManager::lastPort && ! squatter.createListener (heldPort, "127.0.0.1"))
        ++heldPort;
    ASSERT_LE (heldPort, PartnerLoginManager::lastPort);

    ASSERT_TRUE (manager->startSignIn());
    EXPECT_NE (manager->getPort(), heldPort);
    EXPECT_TRUE (openedAddress().contains (juce::URL::addEscapeChars ("127.0.0.1:" + juce::String (manager->getPort()) + "/", true)));
}

TEST_F (PartnerLoginTest, OnlyRequestLinesForTheOneTimePathAreAnswered)
{
    setBrowser ("idle");
    ASSERT_TRUE (manager->startSignIn());

    const auto onePath = tokenPath();
    const struct { const char* what; juce::String target; } unanswered[] = {
        { "another path", "/favicon.ico" },
        { "the poll without the one-time path", "/sso-token" },
        { "the redirect without the one-time path", "/callback?code=1&state=2" },
    };
    for (const auto& request : unanswered)
        EXPECT_TRUE (poll (request.target).isEmpty()) << request.what;

    EXPECT_TRUE (poll (onePath).isNotEmpty());
}

TEST_F (PartnerLoginTest, TheListenerEndsWhenNothingArrivesInTime)
{
    setBrowser ("idle");
    manager->setListeningTimeoutMs (300);
    ASSERT_TRUE (manager->startSignIn());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! manager->isThreadRunning(); }, 60000));

    // Nothing answers on the one-time path any more. (The port itself may already be another
    // listener's: tests running beside this one sign in on the same port range.)
    EXPECT_TRUE (poll (tokenPath()).isEmpty());
}

TEST_F (PartnerLoginTest, ASignInStartedAgainWhileTheListenerWaitsAnswersOnTheNewPathOnly)
{
    // Each new start stops the waiting listener thread: its socket must be closed by one
    // thread at a time, or the two closes free the socket's host name twice.
    setBrowser ("idle");
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        ASSERT_TRUE (manager->startSignIn()) << attempt;
        juce::Thread::sleep (attempt % 3); // the listener thread at different points of its wait
    }
    const auto oldPath = tokenPath();
    ASSERT_TRUE (manager->startSignIn());
    EXPECT_TRUE (poll (tokenPath()).endsWith ("{\"pending\":true}"));
    EXPECT_TRUE (poll (oldPath).isEmpty());
}

TEST_F (PartnerLoginTest, TheBrowserOpenerIsLeftToNobodyHoweverLongItRuns)
{
    // An opener that runs the browser itself lives until the browser closes, long after the
    // sign-in ended or the account window closed: it is never a child left for us to wait for.
    setBrowser ("lingering");
    const int before = testsupport::childProcessesRunning().zombies;
    ASSERT_TRUE (manager->startSignIn());
    EXPECT_FALSE (openedAddress().isEmpty());
    manager.reset();
    juce::Thread::sleep (2000); // the opener has ended
    EXPECT_EQ (testsupport::childProcessesRunning().zombies, before);
}

/** Closing (the account window's manager goes at shutdown) while the listener waits for the
    browser's redirect, while a connection sends its request slowly, and while it lets the
    browser follow its last redirect after the token: the listener ends, it is never killed,
    and nothing of the sign-in is taken that did not arrive. */
TEST_F (PartnerLoginTest, ClosingEndsTheListenerWhereverItWaitsAndNeverKillsIt)
{
    struct Case
    {
        const char* what;
        const char* browser;
        std::function<void (PartnerLoginTest&, juce::StreamingSocket&)> bringToState;
        const char* code;  // taken before the close
    };
    const Case cases[] {
        { "waiting for the redirect", "idle", [] (PartnerLoginTest& t, juce::StreamingSocket&) { t.openedAddress(); }, "" },
        { "reading a request sent slowly", "idle", [] (PartnerLoginTest& t, juce::StreamingSocket& slow)
          {
              t.openedAddress();
              ASSERT_TRUE (slow.connect ("127.0.0.1", t.manager->getPort(), 10000));
              slow.write ("GET /", 5);  // the rest of the request line never comes
          }, "" },
        { "letting the browser follow its redirect", "redirect", [] (PartnerLoginTest& t, juce::StreamingSocket&)
          {
              ASSERT_TRUE (t.waitForChange());
              t.manager->setSsoToken ("token");
              ASSERT_TRUE (t.poll (t.tokenPath()).contains ("\"token\":\"token\""));
          }, "4/a/b c" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setBrowser (c.browser);
        manager = std::make_unique<PartnerLoginManager>();
        ASSERT_TRUE (manager->startSignIn());
        juce::StreamingSocket slow;
        c.bringToState (*this, slow);
        EXPECT_EQ (manager->getAuthCode(), c.code);

        LogCapture log;
        manager.reset();
        EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);
        if (slow.isConnected())
        {
            char byte = 0;
            EXPECT_LE (slow.read (&byte, 1, true), 0);  // closed unanswered
        }
    }
}

TEST (PkceChallenge, MatchesTheWorkedExampleOfTheStandard)
{
    EXPECT_EQ (PartnerLoginManager::codeChallengeFor ("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
               "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST (WebLinksPolicy, OnlyHttpsLinksOnTheServiceOrSignInHostOpen)
{
    ASSERT_TRUE (WebLinks::setSignInUrl ("https://signin.example/o/oauth2/v2/auth"));
    const struct { const char* link; bool opens; } cases[] = {
        { "https://signin.example/somewhere", true },
        { "http://signin.example/somewhere", false },
        { "https://elsewhere.example/page", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WebLinks::isOpenableLink (juce::URL (c.link)), c.opens) << c.link;
    EXPECT_FALSE (WebLinks::setSignInUrl ("http://signin.example/"));
}
