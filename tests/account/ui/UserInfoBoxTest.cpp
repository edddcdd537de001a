// The author box's fields: what leaves a field is kept and sent at once, off the message
// thread, even when the window closes while the field is still being edited.

#include "account/UserInfoSender.h"
#include "account/ui/UserInfoBox.h"
#include "framework/MySharedData.h"
#include "ui/UiTestSupport.h"
#include "WebTestFixture.h"

namespace
{
/** A window holding one author box, on the test display so its fields can take the focus. */
struct Host : juce::Component
{
    Host()
    {
        addAndMakeVisible (box);
        setSize (320, 100);
        box.setBounds (getLocalBounds());
        addToDesktop (0);
        setVisible (true);
        toFront (true);
    }

    UserInfoBox box;
};

juce::String fieldOf (const StandInService::Request& request, const juce::String& name)
{
    return request.has (name) ? request.field (name) : juce::String ("(absent)");
}
} // namespace

class UserInfoBoxTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        shared = MySharedData::getInstance();
        me = shared->getUserData();
        me.setProperty ("id", 42, nullptr);
        me.setProperty ("email", "ann@example.com", nullptr);
        API_Adaptor::setUserData (me);
    }

    void TearDown() override
    {
        host.reset();
        service.releaseHangs();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return ! UserInfoSender::getInstance()->isBusy(); }, 60000));
        testsupport::pumpMessages (50);  // a failure's notice reaches this test's record, not the next one's
        if (shared != nullptr)
            for (const auto* key : { "id", "email", "user_name", "userHeadline", "userURL" })
                me.removeProperty (key, nullptr);
        shared.reset();
        WebServiceTest::TearDown();
    }

    /** Ann's own box, so its fields are live; her details lack a headline. */
    UserInfoBox& openOwnBox()
    {
        host = std::make_unique<Host>();
        host->box.setUserInfo (juce::ValueTree ("response", { { "id", 42 }, { "userId", 42 }, { "name", "Ann" } }));
        testsupport::pumpMessages (100);
        return host->box;
    }

    static bool focus (juce::TextEditor& field)
    {
        field.grabKeyboardFocus();
        return testsupport::pumpUntil ([&] { return field.hasKeyboardFocus (false); }, 60000);
    }

    std::shared_ptr<MySharedData> shared;
    juce::ValueTree me;
    std::unique_ptr<Host> host;
};

TEST_F (UserInfoBoxTest, LeavingAFieldKeepsItAtOnceAndSendsItWithoutWaiting)
{
    StandInService::Answer never;
    never.hang = true;
    service.setAnswer ("registration/set_user_info/", never);
    auto& box = openOwnBox();
    EXPECT_TRUE (box.nameEditor.isEnabled());
    EXPECT_EQ (box.headlineEditor.getText(), "");  // a missing value is the field's "-" hint, not its text
    EXPECT_EQ (box.headlineEditor.getTextToShowWhenEmpty(), "-");

    ASSERT_TRUE (focus (box.nameEditor));
    box.nameEditor.setText ("Ann Rivers");
    ASSERT_TRUE (focus (box.headlineEditor));

    // Kept in the user data as the focus left, while the service still has not answered.
    EXPECT_EQ (me["user_name"].toString(), "Ann Rivers");
    EXPECT_TRUE (UserInfoSender::getInstance()->isBusy());
    const auto sent = awaitRequest ("registration/set_user_info/");
    EXPECT_EQ (fieldOf (sent, "name"), "Ann Rivers");
    EXPECT_EQ (fieldOf (sent, "user_email"), "ann@example.com");

    // The service lets the connection go without an answer: the user is told.
    service.releaseHangs();
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return notifications().contains ("connection error"); }, 60000));
}

TEST_F (UserInfoBoxTest, EveryLeaveSendsAndAFieldStillBeingEditedIsSentWhenTheWindowCloses)
{
    auto& box = openOwnBox();
    auto headlinesSent = [this]
    {
        juce::StringArray sent;
        for (const auto& request : service.requestsTo ("registration/set_user_info/"))
            if (request.has ("headline"))
                sent.add (request.field ("headline"));
        return sent;
    };

    // Leaving the empty headline unchanged sends it as empty: the hint never becomes text.
    ASSERT_TRUE (focus (box.headlineEditor));
    ASSERT_TRUE (focus (box.nameEditor));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return headlinesSent().size() == 1; }, 60000));
    EXPECT_EQ (headlinesSent()[0], "");

    // Typed, and the window closed before the field lost the focus.
    ASSERT_TRUE (focus (box.headlineEditor));
    box.headlineEditor.setText ("Glitch maker, Berlin");
    host.reset();
    EXPECT_EQ (me["userHeadline"].toString(), "Glitch maker, Berlin");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return headlinesSent().size() == 2; }, 60000));
    EXPECT_TRUE (headlinesSent().contains ("Glitch maker, Berlin")) << headlinesSent().joinIntoString (" | ");
    EXPECT_TRUE (notifications().isEmpty()) << notifications().joinIntoString (", ");
}
