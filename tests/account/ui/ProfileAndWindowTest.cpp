#include "AccountTestFixture.h"
#include "HangGuard.h"

#include "account/ProfilePicture.h"
#include "account/UserInfoSender.h"
#include "account/ui/AccountUI.h"
#include "account/ui/NewsList.h"
#include "account/ui/UpdatePanel.h"
#include "account/ui/UserImageBox.h"
#include "account/ui/UserInfoBox.h"
#include "account/ui/UserProfileLayout.h"
#include "library/LibraryManager.h"

#include <iostream>

namespace
{
// Adds to the account fixture a check of which of the profile's children can be seen.
class ProfileSection : public AccountTest
{
protected:
    // A child fails when its visibility differs from whether it is the log-in page, so a hidden
    // log-in page gives false just as a visible field does. isVisible() reads the component's own
    // flag and needs no window on screen.
    bool onlyLoginPageShows (UserProfileLayout& profile)
    {
        for (auto* child : profile.getChildren())
            if (child->isVisible() != (child == &profile.loginPage))
                return false;
        return true;
    }
};
} // namespace

TEST_F (ProfileSection, SignedOutItShowsTheLoginPageAndASignInShowsTheProfile)
{
    UserProfileLayout profile;
    // Attached before anything changes, so the change sent by the log-out further down is counted.
    ChangeCounter changes (profile);
    profile.setSize (500, 150);
    EXPECT_EQ (profile.getHeight(), 200); // it never lays out lower than that
    EXPECT_TRUE (onlyLoginPageShows (profile));
    // The page is 400 wide and centred: (500 - 400) / 2 = 50.
    EXPECT_EQ (profile.loginPage.getBounds(), juce::Rectangle<int> (50, 0, 400, 200));
    EXPECT_EQ (profile.logButton.getButtonText(), "Login");

    signIn();
    // The synchronous form calls the listeners before it returns, so the checks below need no
    // pumping.
    profile.loginPage.sendSynchronousChangeMessage(); // the log-in page reports its success
    EXPECT_FALSE (profile.loginPage.isVisible());
    EXPECT_TRUE (profile.picture.isVisible());
    EXPECT_EQ (profile.logButton.getButtonText(), "Logout");
    EXPECT_EQ (profile.nameEditor.getText(), "ann");
    EXPECT_EQ (profile.picture.getBounds(), juce::Rectangle<int> (10, 20, 125, 125));
    EXPECT_EQ (profile.logButton.getBounds(), juce::Rectangle<int> (333, 125, 156, 20));
    EXPECT_EQ (profile.nameEditor.getBounds(), juce::Rectangle<int> (245, 20, 235, 20));

    profile.buttonClicked (&profile.logButton);
    EXPECT_FALSE (shared->isLoggedIn());
    // Logging out must also be announced to the section's own listeners, not just shown in its
    // fields.
    EXPECT_TRUE (changes.reached (1));
    EXPECT_TRUE (onlyLoginPageShows (profile));
    EXPECT_FALSE (profile.nameEditor.isEnabled());
}

TEST_F (ProfileSection, AUserInfoAnswerFillsTheFieldsAndEditsGoOutWithoutBlocking)
{
    signIn();
    // Set before the profile is made, because a signed-in profile asks for these details without
    // being told to.
    service.setJson ("registration/get_user_info/",
                     R"({"id": 42, "user_name": "annie", "userHeadline": "Glitch maker", "userURL": "https://ann.example", "auth_token": "t-Secret-1"})");
    UserProfileLayout profile;
    profile.setSize (380, 372);
    // The headline can only come from the answer, so it shows that the answer was applied; the
    // name and the address arrive with it and need no wait of their own.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return profile.headlineEditor.getText() == "Glitch maker"; }, 60000));
    EXPECT_EQ (profile.nameEditor.getText(), "annie");
    EXPECT_EQ (shared->getUserData()["userURL"].toString(), "https://ann.example");
    // The answer carries a token along with the details, and it must not be copied into the user
    // data.
    EXPECT_FALSE (shared->getUserData().hasProperty ("auth_token"));

    service.setAnswer ("registration/set_user_info/", { 200, R"({"success": true})", {}, "application/json", {}, 1500 });
    // The false keeps setText from sending a change message, so it is the loss of focus on the
    // next line that takes over the edit.
    profile.nameEditor.setText ("Ann R", false);
    profile.textEditorFocusLost (profile.nameEditor);
    EXPECT_EQ (shared->getUserData()["user_name"].toString(), "Ann R");
    EXPECT_TRUE (UserInfoSender::getInstance()->isBusy()); // handed to the sender, not waited for
    const auto sent = awaitRequest ("registration/set_user_info/");
    // The service is sent the name as "name", while the user data keeps it as "user_name".
    EXPECT_EQ (sent.field ("name"), "Ann R");
    EXPECT_EQ (sent.field ("user_email"), "ann@example.com");
    // The edit is also written to the user's file, so it does not depend on the service accepting
    // it.
    EXPECT_TRUE (fileContains (MySharedData::userFile(), "Ann R"));
}

TEST_F (ProfileSection, AnEditSentAsTheSectionClosesStillReachesTheService)
{
    signIn();
    // The service holds its answer until the test lets it go: a send or a close that waited
    // for it would not return.
    StandInService::Answer held { 200, R"({"success": true})" };
    // Must be set before the answer is handed to the service on the next line.
    held.held = true;
    service.setAnswer ("registration/set_user_info/", held);
    auto profile = std::make_unique<UserProfileLayout>();
    profile->setSize (380, 372);
    // Its own look-ups are answered, and an earlier test's send has ended.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! UserInfoSender::getInstance()->isBusy(); }, 60000));
    testsupport::pumpMessages (500);
    // Cleared after the waiting, so that the check for "connection error" at the end sees only
    // notes from this send.
    notes.clear();
    profile->nameEditor.setText ("Ann Q", false);

    auto started = juce::Time::getMillisecondCounterHiRes();
    profile->textEditorFocusLost (profile->nameEditor);
    const auto sendMs = juce::Time::getMillisecondCounterHiRes() - started;
    started = juce::Time::getMillisecondCounterHiRes();
    // Destroys the section while the request it started has no answer yet.
    profile.reset();
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (sendMs, testsupport::hangGuardMs);
    EXPECT_LT (closeMs, testsupport::hangGuardMs);
    std::cout << "[ measured ] user details: sent in " << sendMs << " ms, section closed in " << closeMs << " ms" << std::endl;

    // The section is already gone, so the request has to be carried by the sender alone.
    EXPECT_EQ (awaitRequest ("registration/set_user_info/").field ("name"), "Ann Q");
    testsupport::pumpMessages (200);
    // Still no answer sent at this point, which proves that none of the steps above needed one to
    // return.
    EXPECT_EQ (service.answersSentTo ("registration/set_user_info/"), 0) << "the send, the close or the message loop waited for the answer";
    service.letHeldAnswersGo();
    double longestStallMs = 0.0;
    // Once the answer is let go, the sender has to finish; staying busy would fail here after a
    // minute.
    EXPECT_TRUE (testsupport::pumpUntilMeasuringStalls ([] { return ! UserInfoSender::getInstance()->isBusy(); }, 60000, longestStallMs));
    std::cout << "[ measured ] user details: longest message-loop stall once the answer went " << longestStallMs << " ms" << std::endl;
    EXPECT_FALSE (notes.contains ("connection error"));
}

TEST_F (ProfileSection, AChosenPictureIsUploadedAfterItsBoxIsGone)
{
    signIn();
    testsupport::ScopedTempFolder folder;
    const auto chosen = folder.get().getChildFile ("me.png");
    // A real PNG of 300 by 200, because the box has to decode the file before it can upload
    // anything.
    const auto bytes = pngOf (juce::Colours::teal, 300, 200);
    chosen.replaceWithData (bytes.getData(), bytes.getSize());
    // The service holds its answer until the test lets it go: a close that waited for it would
    // not return.
    StandInService::Answer held { 200, R"({"success": true})" };
    held.held = true;
    service.setAnswer ("registration/upload_profile_image/", held);

    auto box = std::make_unique<UserImageBox>();
    // Times the handler alone; the decoding that follows is measured separately through the stalls
    // of the message loop.
    const auto choose = testsupport::timeCall ([&] { box->imageFileChosen (chosen); });
    testsupport::Stalls preparing;  // the picture is decoded on the loader threads first
    ASSERT_TRUE (testsupport::pumpUntilMeasuringStalls ([&] { return ! box->isPreparingPicture(); }, 60000, preparing));
    testsupport::expectLittleMessageThreadWork ("profile picture chosen and prepared", choose, preparing, testsupport::noServiceWaitMs);
    // The upload must have reached the service before the box is destroyed, or the close would not
    // be tested with a request under way.
    ASSERT_TRUE (service.waitForRequests (1, "registration/upload_profile_image/"));
    const auto closeMs = testsupport::timeCall ([&] { box.reset(); }).wallMs;  // the window closes while the service takes its time
    EXPECT_LT (closeMs, testsupport::hangGuardMs);
    testsupport::pumpMessages (200);
    EXPECT_EQ (service.answersSentTo ("registration/upload_profile_image/"), 0) << "the close or the message loop waited for the answer";
    std::cout << "[ measured ] profile picture: box closed in " << closeMs << " ms" << std::endl;

    service.letHeldAnswersGo();
    double longestStallMs = 0.0;
    // The notice goes to the fixture's notes and not to the box, which no longer exists. On
    // failure the notes collected so far are printed.
    EXPECT_TRUE (testsupport::pumpUntilMeasuringStalls ([this] { return notes.contains ("Profile Updated"); }, 60000, longestStallMs))
        << notes.joinIntoString ("|");
    std::cout << "[ measured ] profile picture: longest message-loop stall once the answer went " << longestStallMs << " ms" << std::endl;
    // The upload leaves a local copy of the picture outside the temporary folder; it is removed so
    // that later tests start without one.
    ProfilePicture::localFile().deleteFile();
}

TEST_F (ProfileSection, EditsWhileSignedOutAreNeitherKeptNorSent)
{
    // There is no signIn() in this test, and that is the condition under test.
    UserProfileLayout profile;
    profile.setSize (380, 372);
    profile.nameEditor.setText ("Mallory", false);
    profile.textEditorFocusLost (profile.nameEditor);
    // Something that must not happen cannot be waited for, so the loop runs for a fixed time
    // before the request log is checked.
    testsupport::pumpMessages (300);
    EXPECT_FALSE (shared->getUserData().hasProperty ("user_name"));
    EXPECT_TRUE (service.requestsTo ("registration/set_user_info/").empty());
}

//==============================================================================
TEST_F (AccountTest, AccountWindowGeometryAndTabs)
{
    AccountUI window (nullptr);
    // No size is set by the test; the window has to come up with its own.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 640, 422));
    EXPECT_EQ (window.selector.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (window.viewport.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));

    // The profile has no size of its own: it fills the view.
    EXPECT_EQ (window.viewport.getViewedComponent(), window.getSection (0));
    EXPECT_EQ (window.getSection (0)->getBounds(), juce::Rectangle<int> (0, 0, 380, 372));

    // The selector is 352 high with three rows, and 352 / 3 rounds down to 117. So 116 is still in
    // the first row and 117 starts the second, while 351 / 117 = 3 lies past the last row and must
    // still give section 2. The final press checks going back.
    const struct { int y; int section; } presses[] = { { 0, 0 }, { 116, 0 }, { 117, 1 }, { 234, 2 }, { 351, 2 }, { 130, 1 } };
    for (const auto& press : presses)
    {
        window.selector.mouseDown (uitest::mouseAt (window.selector, { 50.0f, (float) press.y }));
        testsupport::pumpMessages (20); // the change message
        EXPECT_EQ (window.selector.selectedSection, press.section) << "y = " << press.y;
        EXPECT_EQ (window.viewport.getViewedComponent(), window.getSection (press.section)) << "y = " << press.y;
        // Sections that are not chosen must be hidden as well as taken out of the view.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (window.getSection (i)->isVisible(), i == press.section);
    }

    // The update list (500 x 550) is wider than the view, which only scrolls up and down: it
    // takes the view's width so that its buttons stay reachable.
    window.selector.mouseDown (uitest::mouseAt (window.selector, { 50.0f, 300.0f }));
    testsupport::pumpMessages (20);
    // Only the width is adapted; the height stays 550, more than the view's 372, so the list
    // scrolls.
    EXPECT_EQ (window.getSection (2)->getBounds(), juce::Rectangle<int> (0, 0, 380, 550));
    EXPECT_FALSE (window.viewport.isHorizontalScrollBarShown());

    // Two pixels shared by three rows give a row height of 0, so the press cannot be turned into a
    // row by division. The selection stays at 2, where the press at y = 300 left it.
    window.selector.setSize (200, 2); // no rows: a press changes nothing
    window.selector.mouseDown (uitest::mouseAt (window.selector, { 5.0f, 1.0f }));
    EXPECT_EQ (window.selector.selectedSection, 2);
}

TEST_F (AccountTest, ViewsCloseAtOnceWhileTheirLookUpsWaitForASilentService)
{
    struct Case
    {
        const char* name;
        const char* path;
        // A function and not a finished view, because the view asks as soon as it is made and the
        // silent answer has to be in place first.
        std::function<std::unique_ptr<juce::Component>()> make;
    };
    const Case cases[] {
        { "profile section", "registration/get_user_info/", [] { return std::make_unique<UserProfileLayout>(); } },
        { "author box", "registration/get_user_info/", [] { return std::make_unique<UserInfoBox> (42); } },
        { "news", "marketing/get_news/", [] { return std::make_unique<NewsList>(); } },
        { "updates", "updates/get_all_current_versions/", [this] { return std::make_unique<UpdatePanel> (shared->getUserData()); } },
    };
    // The table holds only functions, so signing in here still comes before any view is made.
    signIn();
    StandInService::Answer silent;
    silent.hang = true;
    for (const auto& c : cases)
    {
        service.setAnswer (c.path, silent);
        // The first two cases ask at the same path. Without clearing the log, the second would
        // find the first one's request and stop waiting before its own had been made.
        service.clearLog();
        auto view = c.make();
        ASSERT_TRUE (service.waitForRequests (1, c.path)) << c.name;
        testsupport::pumpMessages (300);  // well into the wait

        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Destroyed on the message thread with the look-up still open, which is the moment being
        // timed.
        view.reset();
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - started;
        // The look-up never answers: a close that waited it out would last as long as the client
        // gives a silent service.
        EXPECT_LT (closeMs, testsupport::silentServiceGiveUpMs) << c.name;
        std::cout << "[ measured ] " << c.name << " closed in " << closeMs << " ms with its look-up in flight" << std::endl;
    }
    // The abandoned clients let go in the background and are deleted without a fuss.
    testsupport::pumpMessages (2500);
    // Lets go of the requests the service still holds, after the abandoned clients have had their
    // time to end without an answer.
    service.releaseHangs();
}
