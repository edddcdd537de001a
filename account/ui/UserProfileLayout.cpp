/*
 * Switches one section between the log-in page and the account view, depending on whether the
 * shared data has a signed-in user. refreshLoginState is the meeting point: construction, log-out,
 * the log-in page's message, service answers and changes of the user data all lead to it, and it
 * ends in resized, which decides what is visible. Good service answers are merged into the shared
 * user data. Edits are written there too, saved, and handed to UserInfoSender. Because the section
 * listens to that tree, its own writes also come back as later refreshes.
 */
#include "account/ui/UserProfileLayout.h"

#include "account/AccountAnswers.h"
#include "account/UserInfoSender.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
// The height equals the default minimumHeight, so the centred page does not start above the
// section's top edge.
constexpr int loginWidth = 400, loginHeight = 200;
} // namespace

UserProfileLayout::UserProfileLayout (const juce::String&)
{
    // Made before this section, so it is deleted after it at shutdown.
    UserInfoSender::getInstance();
    loginPage.addChangeListener (this);
    addAndMakeVisible (loginPage);

    // JUCE registers a listener with this ValueTree object, not with the data it refers to. The
    // handle therefore has to be a member: a local one would take the registration with it.
    userData = shared->getUserData();
    userData.addListener (this);
    // The name read here lasts only until refreshLoginState at the end of the constructor replaces
    // or clears it.
    const juce::String initial[] { userData[ID::name].toString(), userData[ID::headline].toString(), userData[ID::url].toString() };

    const auto email = shared->getUserEmail();
    if (email.isNotEmpty() && email != API_Adaptor::getPlaceholderEmail())
        logButton.setButtonText ("Logout");
    logButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    logButton.addListener (this);
    addAndMakeVisible (logButton);

    addAndMakeVisible (picture);
    picture.setUserId (shared->getUserId());

    const char* hints[] { "Your Name", "Your headline!", "Your Website!" };
    int i = 0;
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        addAndMakeVisible (editor);
        editor->setTextToShowWhenEmpty (hints[i], findColour (StyleSheet::textColourId).withAlpha (0.5f));
        // The index moves on here, after the hint has used it, so hint and text belong to the same
        // field.
        editor->setText (initial[i++], false);
        editor->addListener (this);
    }

    setRepaintsOnMouseActivity (true);
    web.addChangeListener (this);
    web.getUserInfoById (shared->getUserId(), false);
    refreshLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    web.removeChangeListener (this);
    userData.removeListener (this);
    loginPage.removeChangeListener (this);
}

void UserProfileLayout::refreshLoginState()
{
    if (shared->isLoggedIn())
    {
        nameEditor.setEnabled (true);
        // The name this editor writes comes first; what is being typed is never replaced.
        if (! nameEditor.hasKeyboardFocus (true))
            nameEditor.setText (userData.hasProperty (ID::user_name) ? userData[ID::user_name].toString()
                                                                    : shared->getUserName(), false);
        picture.setUserId (shared->getUserId());
        logButton.setButtonText ("Logout");
    }
    else
    {
        nameEditor.clear();
        nameEditor.setEnabled (false);
        logButton.setButtonText ("Login");
        picture.setUserId (-1);
    }
    // Called directly because the size has not changed, while the visibility and places of the
    // children depend on the log-in state.
    resized();
    repaint();
}

juce::Rectangle<int> UserProfileLayout::usernameRow() const
{
    const int d = picture.getRight() + 10;
    return { d, picture.getY(), getWidth() - d - 10, 20 };
}

void UserProfileLayout::resized()
{
    // setSize calls resized again with the minimum height, and that inner call does the layout;
    // hence the return.
    if (getHeight() < minimumHeight)
        return setSize (getWidth(), minimumHeight);

    const bool signedIn = shared->isLoggedIn();
    // The log-in page and the other children are never visible together.
    for (auto* child : getChildren())
        child->setVisible (child == &loginPage ? ! signedIn : signedIn);

    if (! signedIn)
    {
        const int w = juce::jmin (loginWidth, getWidth());
        loginPage.setBounds ((getWidth() - w) / 2, (getHeight() - loginHeight) / 2, w, loginHeight);
        return;
    }

    // At a width of 400 the picture is 100 square at (10, 20), and the button is 123 wide at (266,
    // 100). The name row runs from x = 120 to 390, with the editor from 220 to 380 inside it.
    const int q = (int) ((float) getWidth() * 0.25f);
    picture.setBounds (10, 20, q, q);
    const int c = (2 * getWidth()) / 3, w = getWidth() / 3 - 10;
    logButton.setBounds (c, picture.getBottom() - 20, w, 20);
    // The row is derived from the picture's bounds, so the picture must be placed first.
    const auto row = usernameRow();
    nameEditor.setBounds (row.getX() + 100, row.getY(), getWidth() - row.getX() - 120, 20);
    // The loop above makes these two visible as well; empty bounds keep them from showing.
    headlineEditor.setBounds ({});
    urlEditor.setBounds ({});
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // The fields' hints follow the theme (set before the fields paint).
    updateHintColours ({ &nameEditor, &headlineEditor, &urlEditor }, findColour (StyleSheet::textColourId), hintColour);
    // Signed out, the log-in page is the only visible child, so no name row is drawn behind it.
    if (! shared->isLoggedIn())
        return;

    const auto row = usernameRow();
    const auto accent = findColour (StyleSheet::accentColourId).withRotatedHue (0.1f);
    const auto plate = accent.withBrightness (accent.getBrightness() * 0.8f);
    g.setColour (plate);
    g.fillRect (row);
    g.setColour (StyleSheet::readableOn (plate, findColour (StyleSheet::textColourId)));
    g.setFont (15.0f);
    g.drawText ("Username", row.getX() + 10, row.getY(), 100, 20, juce::Justification::centredLeft, true);
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    // The button only logs out; signing in is left to the log-in page.
    if (button != &logButton || ! shared->isLoggedIn())
        return;
    // The data must be cleared before the refresh, which reads the log-in state from it. The
    // change message is delivered later, when both are done.
    shared->clearUserData();
    refreshLoginState();
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loginPage)
    {
        refreshLoginState();
        return;
    }
    if (source == &web)
        takeUserInfoAnswers();
}

void UserProfileLayout::takeUserInfoAnswers()
{
    const auto path = API_Adaptor::endpoint ("registration/get_user_info/").toString (false);
    const auto answers = web.copyResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (answer.url.toString (false) != path)
            continue;
        // Taken out before it is judged, so a refused answer is not looked at again on the next
        // change. The loop runs over a copy, which the removal does not disturb.
        web.removeResponse (answer);
        // Only a good answer about the user still signed in joins the user data.
        const bool aboutThisUser = ! answer.tree.hasProperty (ID::id) || (int) answer.tree[ID::id] == shared->getUserId();
        // An answer about user 7 that arrives after user 9 has signed in is dropped here; one
        // without an id is taken to be about the current user.
        if (answer.status < 200 || answer.status >= 300 || ! shared->isLoggedIn() || ! aboutThisUser)
            continue;
        shared->mergeUserData (AccountAnswers::profileFields (answer.tree));
    }
    if (! headlineEditor.hasKeyboardFocus (true))
        headlineEditor.setText (userData[ID::userHeadline].toString(), false);
    refreshLoginState();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // A change can arrive in the middle of a merge or of storing an edit. Deferring the refresh
    // lets that work finish first, and the safe pointer covers a section deleted in the meantime.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<UserProfileLayout> (this)]
    {
        if (safe != nullptr)
            safe->refreshLoginState();
    });
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    if (! shared->isLoggedIn())
        return; // edits while signed out are neither kept nor sent

    const auto text = editor.getText();
    juce::ValueTree info (ID::userInfo);
    const auto store = [&] (const juce::Identifier& userKey, const juce::Identifier& infoKey)
    {
        // An unchanged text causes no property change and so no refresh, but it is still saved and
        // sent below.
        userData.setProperty (userKey, text, nullptr);
        info.setProperty (infoKey, text, nullptr);
    };
    if (&editor == &nameEditor)           store (ID::user_name, ID::name);
    else if (&editor == &headlineEditor)  store (ID::userHeadline, ID::headline);
    else if (&editor == &urlEditor)       store (ID::userURL, ID::url);
    else return;

    shared->saveUserData();
    UserInfoSender::getInstance()->send (info);  // outlives this window; nothing waits for it
}
