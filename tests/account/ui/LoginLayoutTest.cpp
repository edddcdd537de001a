#include "AccountTestFixture.h"
#include "account/FakeBrowser.h"

#include "account/PartnerLoginManager.h"
#include "account/ui/LoginLayout.h"
#include "ui/SettingsWindow.h"
#include "ScreenGrab.h"
#include "web/WebLinks.h"

#include <sys/stat.h>

namespace
{
// Starts each test on the form, at a fixed size of 400 by 200 that the expected bounds below are
// worked out from.
class LoginPage : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The size is set before the click because the slide's destinations are measured in page
        // widths.
        page.setSize (400, 200);
        page.buttonClicked (&page.partners.ownAccountButton);
    }

    // The synchronous notification lets the field's listeners run before the call returns, as they
    // would after typing.
    void type (juce::Label& field, const juce::String& text) { field.setText (text, juce::sendNotificationSync); }
    void submit() { page.buttonClicked (&page.form.submitButton); }
    // Returns true at once when no request is pending, so it says something only after a submit()
    // that sent one.
    bool awaitAnswer() { return testsupport::pumpUntil ([&] { return ! page.isWaitingForService(); }); }

    LoginPage() : changes (page) {}

    // Declared before the counter, so it is built first and destroyed last; the counter registers
    // with it and unregisters in its destructor.
    LoginLayout page;
    ChangeCounter changes;
};

// One answer of the service to a login, and whether it may sign the user in.
struct LoginCase
{
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    int status;
    // Sent as it stands, which lets a case hold a body that is not JSON.
    const char* answer;
    bool signsIn;
};

class LoginAnswers : public LoginPage, public ::testing::WithParamInterface<LoginCase> {};
} // namespace

TEST_P (LoginAnswers, OnlyAnAnswerNamingTheUserSignsInAndTheFormKeepsWhatWasTyped)
{
    const auto& c = GetParam();
    service.setJson ("customer/login/", c.answer, c.status);
    // Stands for data of an earlier user, which must be gone whether or not the login succeeds.
    shared->getUserData().setProperty ("previous_user_field", "kept?", nullptr);

    type (page.form.userField, "ann@example.com");
    type (page.form.passwordField, "pw-Secret-123");
    submit();
    // The call is queued: the message thread comes back before the service has answered.
    EXPECT_TRUE (page.isWaitingForService());
    // The button is off while the answer is pending, so a second click cannot send a second
    // request.
    EXPECT_FALSE (page.form.submitButton.isEnabled());
    ASSERT_TRUE (awaitAnswer());

    const auto sent = awaitRequest ("customer/login/");
    EXPECT_EQ (sent.field ("email"), "ann@example.com");
    EXPECT_EQ (sent.field ("password"), "pw-Secret-123");

    // A failed login sends a change message as well. It comes through the message loop, so it is
    // awaited before the exact count is checked.
    EXPECT_TRUE (changes.reached (1));
    EXPECT_EQ (shared->isLoggedIn(), c.signsIn);
    EXPECT_FALSE (shared->getUserData().hasProperty ("previous_user_field")); // cleared before asking
    EXPECT_EQ (notes.contains ("Login Failed"), ! c.signsIn);
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (page.form.submitButton.isEnabled());
    if (c.signsIn)
        EXPECT_EQ (shared->getUserName(), "Ann");
    else
    {
        // These are the keys the failing answers carry: "WithoutId" has an error and an email,
        // "ServerError" has an id.
        for (const auto* key : { "id", "email", "error" })
            EXPECT_FALSE (shared->getUserData().hasProperty (key)) << "a failed answer joined the user data";
        EXPECT_EQ (page.form.userField.getText(), "ann@example.com");
        EXPECT_EQ (page.form.passwordField.getText(), "pw-Secret-123");
    }
}

// A sign-in needs both a good status and an id: "ServerError" names user 42 but comes with status
// 500, "WithoutId" comes with 200 but names nobody.
INSTANTIATE_TEST_SUITE_P (Account, LoginAnswers, ::testing::Values (
    LoginCase { "WithId", 200, R"({"id": 42, "email": "ann@example.com", "user_name": "ann", "name": "Ann"})", true },
    LoginCase { "WithoutId", 200, R"({"error": "wrong password", "email": "ann@example.com"})", false },
    LoginCase { "ServerError", 500, R"({"id": 42})", false },
    LoginCase { "NotJson", 200, "<html>maintenance</html>", false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LoginPage, WithNoServiceOrARefusedPortTheAttemptSaysLoginFailedAndKeepsTheForm)
{
    for (const auto& base : { juce::String(), StandInService::refusedBaseUrl() })
    {
        // Both passes share one page and one list, so the first pass's notice would otherwise
        // satisfy the second.
        notes.clear();
        ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (base)) << base;
        type (page.form.userField, "ann@example.com");
        type (page.form.passwordField, "pw-Secret-123");
        submit();
        ASSERT_TRUE (awaitAnswer()) << base;
        EXPECT_TRUE (notes.contains ("Login Failed")) << base;
        EXPECT_FALSE (shared->isLoggedIn());
        EXPECT_TRUE (page.form.submitButton.isEnabled());
        EXPECT_EQ (page.form.userField.getText(), "ann@example.com");
        EXPECT_EQ (page.form.passwordField.getText(), "pw-Secret-123");
    }
}

TEST_F (LoginPage, SignUpComparesTheConfirmationAndNeverSendsAnUntouchedField)
{
    page.buttonClicked (&page.form.signUpToggle);
    type (page.form.emailField, "ann@example.com");
    type (page.form.userField, "ann");

    // No password typed: nothing leaves, and no placeholder stands in for it.
    submit();
    // Checked without pumping: the form is turned down within the click, before any request is
    // queued.
    EXPECT_TRUE (notes.contains ("Please fill in every field"));

    type (page.form.passwordField, "pw-Secret-123");
    // Differs from the password in the last character only.
    type (page.form.confirmField, "pw-Secret-124");
    submit();
    EXPECT_TRUE (notes.contains ("Passwords do not match"));
    // Gives a request sent by mistake time to arrive, so that the empty list below means
    // something.
    testsupport::pumpMessages (200);
    EXPECT_TRUE (service.requestsTo ("customer/register/").empty());
    // Forms turned down on the page itself send no change message, unlike a login the service
    // refuses.
    EXPECT_EQ (changes.count, 0);

    type (page.form.confirmField, "pw-Secret-123");
    submit();
    ASSERT_TRUE (awaitAnswer());
    const auto sent = awaitRequest ("customer/register/");
    EXPECT_EQ (sent.field ("email"), "ann@example.com");
    EXPECT_EQ (sent.field ("user_name"), "ann");
    EXPECT_EQ (sent.field ("password"), "pw-Secret-123");
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_TRUE (changes.reached (1));
    // The two rejected attempts added nothing, so the one message belongs to the registration.
    EXPECT_EQ (changes.count, 1);
}

TEST_F (LoginPage, SwitchingModesLaysOutTheFormAndKeepsTypedText)
{
    auto& form = page.form;
    type (form.userField, "typed-name");
    page.buttonClicked (&form.signUpToggle);

    EXPECT_TRUE (form.signUpToggle.getToggleState());
    EXPECT_FALSE (form.loginToggle.getToggleState());
    EXPECT_TRUE (form.emailField.isVisible());
    EXPECT_TRUE (form.confirmField.isVisible());
    // 400 wide: the fields are 320 wide from x = 40, halved in sign-up mode.
    EXPECT_EQ (form.emailField.getBounds(), juce::Rectangle<int> (40, 70, 155, 25));
    // Two columns with a gap of 10: (320 - 10) / 2 = 155 wide, and the second starts at 40 + 155 +
    // 10 = 205. The next row is at 70 + 25 + 10 = 105.
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (205, 70, 155, 25));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (40, 105, 155, 25));
    EXPECT_EQ (form.confirmField.getBounds(), juce::Rectangle<int> (205, 105, 155, 25));
    EXPECT_EQ (form.submitButton.getButtonText(), "Register");
    EXPECT_EQ (form.userField.getHint(), "username");
    EXPECT_EQ (form.userField.getText(), "typed-name");

    page.buttonClicked (&form.loginToggle);
    EXPECT_FALSE (form.emailField.isVisible());
    EXPECT_FALSE (form.confirmField.isVisible());
    // With the email field hidden, the user field takes the whole 320 in the same row.
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (40, 70, 320, 25));
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");
    EXPECT_EQ (form.userField.getHint(), "username or email");
    EXPECT_EQ (form.userField.getText(), "typed-name");
    EXPECT_EQ (form.submitButton.getBounds(), juce::Rectangle<int> (40, 150, 320, 25));

    // A new layout pass must not reset the text along with the bounds.
    page.resized();
    EXPECT_EQ (form.userField.getText(), "typed-name");
}

TEST_F (LoginPage, PagesSlideAndShowingThePageSignedOutEmptiesTheFields)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    EXPECT_EQ (page.getCurrentPage(), 1);
    // The fixture's click started the slide and no messages have been pumped since, so it is still
    // running. The destinations are checked instead of the current positions.
    EXPECT_TRUE (animator.isAnimating (&page.form));
    EXPECT_EQ (animator.getComponentDestination (&page.form), page.getLocalBounds());
    // The page not shown rests one width to the side: the choice page at x = -400, the form at x =
    // 400 after going back.
    EXPECT_EQ (animator.getComponentDestination (&page.partners), page.getLocalBounds().translated (-400, 0));

    page.buttonClicked (&page.form.backButton);
    EXPECT_EQ (page.getCurrentPage(), 0);
    EXPECT_EQ (animator.getComponentDestination (&page.form), page.getLocalBounds().translated (400, 0));
    animator.cancelAllAnimations (true);

    type (page.form.passwordField, "pw-Secret-123");
    // Hiding alone is not enough; it is being shown again while nobody is signed in that empties
    // the fields.
    page.setVisible (false);
    page.setVisible (true);
    EXPECT_TRUE (page.form.passwordField.getText().isEmpty());

    // The choice page's buttons: a third of the width less the margins each.
    EXPECT_EQ (page.partners.ownAccountButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    // 400 / 3 is 133, less 20 gives 113. The second button starts 10 after the first one ends: 20
    // + 113 + 10 = 143.
    EXPECT_EQ (page.partners.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
}

//==============================================================================
namespace
{
// Runs the Google sign-in with the fake browser in place of a real one.
class GoogleSignIn : public LoginPage
{
protected:
    void SetUp() override
    {
        LoginPage::SetUp();
        // A local address keeps the test from reaching the real sign-in service.
        ASSERT_TRUE (WebLinks::setSignInUrl ("http://127.0.0.1:9/o/oauth2/v2/auth"));
    }

    void TearDown() override
    {
        // Done while the page still exists, since the pointer comes from it. It is null if no
        // sign-in was started, which delete accepts.
        delete page.getSignInListener(); // lives until shutdown in the program
        LoginPage::TearDown();
    }

    juce::String tokenPath() const
    {
        const auto redirect = page.getSignInListener()->getRedirectUri();
        return "/" + redirect.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", false, false)
                         .replace ("callback", "sso-token");
    }

    testsupport::FakeBrowser browser;
};
} // namespace

TEST_F (GoogleSignIn, TheRedirectedCodeIsTradedWithTheVerifierAndThePageGetsTheToken)
{
    // Set before the click, because the browser's redirect can lead to the request as soon as
    // messages are pumped.
    service.setJson ("customer/google_login/", R"({"id": 42, "email": "ann@example.com", "sso_token": "sso-Tok-987"})");
    page.buttonClicked (&page.partners.googleButton);
    ASSERT_NE (page.getSignInListener(), nullptr);

    const auto sent = awaitRequest ("customer/google_login/");
    auto* listener = page.getSignInListener();
    // The slashes and the space show that the code is decoded from the redirect and encoded again
    // without loss.
    EXPECT_EQ (sent.field ("code"), "4/a/b c");
    EXPECT_EQ (sent.field ("redirect_uri"), listener->getRedirectUri());
    // The verifier has to be the one this listener holds, since the trade ties the code to it.
    EXPECT_EQ (sent.field ("code_verifier"), listener->getCodeVerifier());

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shared->isLoggedIn() && changes.count > 0; }));
    // The token is handed to the browser's page by the listener and kept out of the user data.
    EXPECT_FALSE (shared->getUserData().hasProperty ("sso_token"));
    const auto answer = testsupport::loopbackGet (listener->getPort(), tokenPath());
    // The body follows the first blank line of the raw HTTP answer.
    EXPECT_EQ (juce::JSON::parse (answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false))["token"].toString(), "sso-Tok-987") << answer;
}

TEST_F (GoogleSignIn, AWrongStateOrARefusedCodeSignsNobodyIn)
{
    browser.setMode ("wrong-state");
    page.buttonClicked (&page.partners.googleButton);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return notes.contains ("Login Failed"); }));
    testsupport::pumpMessages (200);
    // A wrong state stops the sign-in before the code is traded, so the service hears nothing.
    EXPECT_TRUE (service.requestsTo ("customer/google_login/").empty());
    EXPECT_FALSE (shared->isLoggedIn());

    // The second attempt waits for the same notice, so the first one has to be removed.
    notes.clear();
    browser.setMode ("redirect");
    service.setJson ("customer/google_login/", R"({"error": "invalid_grant"})", 400);
    page.buttonClicked (&page.partners.googleButton);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return notes.contains ("Login Failed"); }));
    // One in total: none from the wrong state, and one from the refused code, which is not tried
    // again.
    EXPECT_EQ (service.requestsTo ("customer/google_login/").size(), 1u);
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_TRUE (testsupport::loopbackGet (page.getSignInListener()->getPort(), tokenPath()).endsWith ("{\"failed\":true}"));
    testsupport::pumpMessages (50);
    // Covers both attempts, after a short pump that would deliver a late message. A failed Google
    // sign-in tells the listeners nothing, while a failed password login does.
    EXPECT_EQ (changes.count, 0);
}

//==============================================================================
TEST_F (LoginPage, NoPasswordOrTokenLandsInAnyFileOfTheDataFolders)
{
    // The answer carries two tokens next to the user's data, so saving that data has something it
    // must leave out.
    service.setJson ("customer/login/", R"({"id": 42, "email": "ann@example.com", "user_name": "ann",
                                           "session_token": "sess-Tok-555", "api_token": "api-Tok-666"})");
    type (page.form.userField, "ann@example.com");
    type (page.form.passwordField, "pw-Secret-123");
    submit();
    ASSERT_TRUE (awaitAnswer());
    ASSERT_TRUE (shared->isLoggedIn());
    shared->saveUserData();
    // Without a saved file the scan below would find no secrets simply because there was nothing
    // to read.
    ASSERT_TRUE (MySharedData::userFile().existsAsFile());

    for (const auto& root : { userDataFolder, sharedDataFolder })
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
            for (const auto* secret : { "pw-Secret-123", "sess-Tok-555", "api-Tok-666" })
                EXPECT_FALSE (fileContains (entry.getFile(), secret)) << secret << " in " << entry.getFile().getFullPathName();
    EXPECT_TRUE (fileContains (MySharedData::userFile(), "ann@example.com")); // the scan reads what is there
    // Only the owner may read the user file.
    struct stat info {};
    ASSERT_EQ (stat (MySharedData::userFile().getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the group and other bits: mode 0600 gives 0, while 0644 would give 044.
    EXPECT_EQ (info.st_mode & 077, 0u);
}

TEST_F (AccountTest, AGoogleSignInMovesTheAccountWindowAsideForTheBrowser)
{
    testsupport::FakeBrowser browser;
    // In this mode the attempt stays open, so the window can be seen hidden.
    browser.setMode ("idle");
    ASSERT_TRUE (WebLinks::setSignInUrl ("http://127.0.0.1:9/o/oauth2/v2/auth"));
    auto* page = new LoginLayout();
    page->setSize (400, 200);
    auto window = std::make_unique<SettingsWindow> ("My Account", page, 1.25f);
    ASSERT_TRUE (window->isVisible());

    page->buttonClicked (&page->partners.googleButton);
    // Hidden but still on the desktop: the window is put aside and not closed, so it can come
    // back.
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (browser.openedAddress().startsWith ("http://127.0.0.1:9/o/oauth2/v2/auth?"));

    // With no browser on the machine the window comes back and says why.
    juce::StringArray notes;
    // The handler writes to a local list by reference, so it is removed below before that list
    // goes out of scope.
    setNotificationHandler ([&] (const juce::String& text) { notes.add (text); });
    browser.setMode ("none");
    page->buttonClicked (&page->partners.googleButton);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window->isVisible(); }));
    EXPECT_TRUE (notes.contains (PartnerLoginManager::noBrowserFailure)) << notes.joinIntoString (" | ");
    setNotificationHandler ({});

    // The listener is reached through the page, so it is deleted before the window is reset.
    delete page->getSignInListener();
    window.reset();
}

TEST_F (AccountTest, WithNoBrowserTheWindowComesBackAndNoWindowOfANoticeOpens)
{
    // On a screen with no window manager, as the standalone program shows them: the account
    // window comes back where it was, and the notice that no browser opened goes to the
    // editor's notice display (recorded here), never into a desktop window of its own.
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Skipping returns from the test here, before a handler or window exists that would need
    // clearing up.
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    testsupport::FakeBrowser browser;
    browser.setMode ("none");
    ASSERT_TRUE (WebLinks::setSignInUrl ("http://127.0.0.1:9/o/oauth2/v2/auth"));
    juce::StringArray notes;
    setNotificationHandler ([&] (const juce::String& text) { notes.add (text); });
    auto* page = new LoginLayout();
    page->setSize (400, 200);
    auto window = std::make_unique<SettingsWindow> ("My Account", page, 1.25f);
    SettingsWindow::floatOnDesktop (window.get());
    window->setCentrePosition (display->userArea.getCentre());
    testsupport::pumpMessages (100);
    // Counted after the pump, with the account window already open, so any rise later is a window
    // opened by the notice.
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();

    page->buttonClicked (&page->partners.googleButton);
    // Waits for both, as the window's return and the notice need not come in the same turn of the
    // message loop.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window->isVisible() && ! notes.isEmpty(); }, 120000));
    EXPECT_EQ (notes[0], PartnerLoginManager::noBrowserFailure);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);
    setNotificationHandler ({});
    delete page->getSignInListener();
    window.reset();
}
