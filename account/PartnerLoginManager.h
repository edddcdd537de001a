#pragma once

#include <juce_events/juce_events.h>
#include <atomic>

/** The OAuth client identifier the sign-in page is opened with. */
extern const char* const googleClientId;

/** Sign-in with Google through the user's browser (the OAuth authorisation-code flow with a
    loopback redirect and PKCE).

    `startSignIn` opens a listening socket on 127.0.0.1 (port 8080 to 8085, else any free
    port), starts the "Partner Login Listener" thread and opens the sign-in page in the
    browser. The browser comes back to a one-time path on the listener with the code and the
    `state` we sent; the listener keeps the code only when the state matches, answers with a
    waiting page and sends a change message. The log-in page then trades the code (with the
    redirect address and the PKCE verifier) at the web service, and hands the single-sign-on
    token to `setSsoToken` (or calls `signInFailed`): the waiting page, which polls the
    listener, shows "Login Successful!" only then and moves on to the account site.

    The listener reads only the request line of each connection, answers at most once per
    connection and closes it; it ends after the token was delivered, or when nothing
    completed within the listening time-out. */
class PartnerLoginManager : public juce::Thread,
                            public juce::ChangeBroadcaster,
                            public juce::DeletedAtShutdown
{
public:
    PartnerLoginManager();
    ~PartnerLoginManager() override;

    /** False when no port could be opened or no browser could be started. A second call
        while a sign-in is under way starts it again with new secrets. */
    bool startSignIn();

    /** The token for the waiting page, once the service has accepted the code. */
    void setSsoToken (const juce::String& token);
    /** The service refused the code: the waiting page says so. */
    void signInFailed();

    juce::String getAuthCode() const;
    /** Why the sign-in failed: a wrong state or an error from the sign-in page on the
        redirect, or noBrowserFailure when the browser opener gave up. */
    juce::String getFailure() const;

    static constexpr const char* noBrowserFailure = "No web browser could be opened for the Google sign-in";
    int getPort() const noexcept { return port; }
    /** The redirect address the sign-in page was given; the code exchange must name it. */
    juce::String getRedirectUri() const;
    /** The PKCE verifier of this sign-in; the code exchange must send it. */
    juce::String getCodeVerifier() const;

    /** The address the browser is sent to (for tests and logs it holds no secret). */
    juce::String getAuthorisationUrl() const;

    void setListeningTimeoutMs (int milliseconds) noexcept { listeningTimeoutMs = milliseconds; }

    /** base64url (no padding) of the SHA-256 of the verifier: the S256 challenge. */
    static juce::String codeChallengeFor (const juce::String& verifier);

    static constexpr int firstPort = 8080;
    static constexpr int lastPort = 8085;

private:
    void run() override;
    bool openListener();
    void stopListening();
    void closeListener();
    void serve (juce::StreamingSocket& connection);
    void takeRedirect (juce::StreamingSocket& connection, const juce::StringPairArray& query);
    bool answerTokenPoll (juce::StreamingSocket& connection);
    void postChange();
    bool browserGaveUp();
    void forgetBrowser();

    static juce::String readRequestLine (juce::StreamingSocket& connection);
    static void answer (juce::StreamingSocket& connection, const juce::String& status,
                        const juce::String& contentType, const juce::String& body);

    mutable juce::CriticalSection lock; // guards the strings below across the two threads
    juce::String authCode, failure, ssoToken, state, codeVerifier, pathToken;
    bool failedExchange = false;

    std::atomic<int> port { firstPort };
    std::unique_ptr<juce::StreamingSocket> listener;
    // The browser opener (xdg-open), watched by the listener thread: an opener that ends in
    // failure (no browser on the machine) ends the sign-in at once instead of leaving the user
    // waiting with the account window out of sight. It runs detached (it may run the browser
    // itself until the browser closes): this is where its exit code arrives.
    int browserExitReport = -1;
    juce::CriticalSection socketLock; // both threads close the listener; one at a time
    std::atomic<bool> codeTaken { false }, tokenDelivered { false };
    int listeningTimeoutMs = 5 * 60 * 1000;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE (PartnerLoginManager)
};
