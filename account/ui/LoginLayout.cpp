/*
 * Runs the sign-in view: a choice page and a form lie side by side and slide across as currentPage
 * changes. An attempt becomes one web request, remembered by pendingKind and pendingPath, and its
 * answer returns through changeListenerCallback and handleAnswers to finishAttempt or
 * finishGoogle. The Google choice first goes through a PartnerLoginManager, whose change message
 * delivers the code that is then exchanged over the same web client. A successful answer is merged
 * into the shared user data, and a change message tells the owner to look there.
 */
#include "account/ui/LoginLayout.h"

#include "account/AccountAnswers.h"
#include "account/PartnerLoginManager.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PropertyIds.h"
#include "ui/SettingsWindow.h"
#include "ui/SharedPainting.h"

namespace
{
constexpr int slideMs = 400;

/** The maker's mark: three offset shards in the seed colours, drawn here so that no logo
    file has to ship. */
juce::Image ownAccountLogo()
{
    juce::Image logo (juce::Image::ARGB, 96, 96, true);
    juce::Graphics g (logo);
    const juce::Colour shades[] { juce::Colour (0xff9acd32), juce::Colour (0xffe0a030), juce::Colour (0xff5fb7c9) };
    for (int i = 0; i < 3; ++i)
    {
        juce::Path shard;
        const float x = 14.0f + 22.0f * (float) i;
        // Each shard is 30 wide but starts 22 after the last, so neighbours overlap by 8. The
        // third one has its base from 58 to 88 and its tip at (80, 32), still inside the 96 pixel
        // image.
        shard.addTriangle (x, 84.0f, x + 22.0f, 12.0f + 10.0f * (float) i, x + 30.0f, 84.0f);
        g.setColour (shades[i]);
        g.fillPath (shard);
    }
    return logo;
}

/** A plain "G" in a ring: the Google choice, without borrowing anyone's artwork. */
juce::Image googleLogo()
{
    juce::Image logo (juce::Image::ARGB, 96, 96, true);
    juce::Graphics g (logo);
    g.setColour (juce::Colours::white);
    g.fillEllipse (4.0f, 4.0f, 88.0f, 88.0f);
    g.setColour (juce::Colour (0xff4285f4));
    g.drawEllipse (6.0f, 6.0f, 84.0f, 84.0f, 5.0f);
    g.setFont (juce::Font (62.0f, juce::Font::bold));
    g.drawText ("G", juce::Rectangle<int> (0, 0, 96, 96), juce::Justification::centred, false);
    return logo;
}

} // namespace

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
    : ownAccountButton ("Corvath", ownAccountLogo()),
      googleButton ("Google", googleLogo())
{
    addAndMakeVisible (ownAccountButton);
    addAndMakeVisible (googleButton);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    // The title and its rule hang from the buttons' top edge, so they follow if resized moves the
    // row. With the buttons at 42 the text starts at 17 and the line lies at 34.
    const int top = ownAccountButton.getY();
    g.setColour (StyleSheet::readableOn (findColour (StyleSheet::backgroundColourId), findColour (StyleSheet::textColourId).withAlpha (0.7f)));
    g.setFont (kernedFont (15.0f, 0.075f, true));
    g.drawText ("Login", 20, top - 25, getWidth() - 40, 15, juce::Justification::centred, true);
    g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.4f));
    g.drawLine (20.0f, (float) (top - 8), (float) (getWidth() - 20), (float) (top - 8), 1.0f);
}

void LoginLayout::PartnerContainer::resized()
{
    // Three equal columns with margins of 20 and gaps of 10, of which the two buttons take the
    // first two. A width of 360 gives columns of 100, at x 20 and x 130.
    const int w = (getWidth() - 60) / 3;
    ownAccountButton.setBounds (20, 42, w, 40);
    googleButton.setBounds (w + 30, 42, w, 40);
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    // The fields start hidden; the two that logging in needs are shown below, and resized decides
    // about the other two from the mode.
    for (auto* field : std::initializer_list<juce::Label*> { &emailField, &userField, &passwordField, &confirmField })
        addChildComponent (field);
    for (auto* button : { &signUpToggle, &loginToggle, &submitButton, &backButton })
        addAndMakeVisible (button);
    userField.setVisible (true);
    passwordField.setVisible (true);
    loginToggle.setToggleState (true, juce::dontSendNotification);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // Called by hand so that the fields have their plate colour from the start. The colour is
    // copied into each label, so it has to be set again whenever the look and feel changes.
    lookAndFeelChanged();
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    for (auto* field : std::initializer_list<juce::Label*> { &emailField, &userField, &passwordField, &confirmField })
        field->setColour (juce::Label::backgroundColourId, findColour (StyleSheet::shadeColourId));
}

void LoginLayout::LoginFormContainer::setSignUpMode (bool signUp)
{
    // The sign-up toggle is the mode itself, since isSignUpMode reads its state; the login toggle
    // just mirrors it. Both must change before resized, which picks the fields, hints and button
    // text from that state.
    signUpToggle.setToggleState (signUp, juce::dontSendNotification);
    loginToggle.setToggleState (! signUp, juce::dontSendNotification);
    resized();
}

void LoginLayout::LoginFormContainer::clearFields()
{
    for (auto* field : std::initializer_list<juce::Label*> { &emailField, &userField, &passwordField, &confirmField })
        field->setText ({}, juce::dontSendNotification);
}

void LoginLayout::LoginFormContainer::resized()
{
    backButton.setBounds (10, 10, 60, 25);
    // The form is centred and at most 320 wide. At a width of 300, m is 240, a is 30 and b is 120:
    // the sign-up fields are then 115 wide at x 30 and x 155, ending at 270 like the submit
    // button.
    const int m = juce::jmin (getWidth() - 60, 320);
    const int a = (getWidth() - m) / 2;
    const int b = m / 2;
    signUpToggle.setBounds (a, 35, b, 25);
    loginToggle.setBounds (a + b, 35, b, 25);

    const bool signUp = isSignUpMode();
    emailField.setVisible (signUp);
    confirmField.setVisible (signUp);
    if (signUp)
    {
        emailField.setBounds (a, 70, b - 5, 25);
        // Just the hint changes between the modes, so a name already typed survives the switch.
        userField.setHint ("username");
        userField.setBounds (emailField.getRight() + 10, 70, b - 5, 25);
        passwordField.setBounds (a, 105, b - 5, 25);
        confirmField.setBounds (passwordField.getRight() + 10, 105, b - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        userField.setHint ("username or email");
        userField.setBounds (a, 70, m, 25);
        passwordField.setBounds (a, 105, m, 25);
        submitButton.setButtonText ("Login");
    }
    submitButton.setBounds (a, 150, m, 25);
}

//==============================================================================
LoginLayout::LoginLayout()
    : shared (MySharedData::getInstance())
{
    addAndMakeVisible (partners);
    addAndMakeVisible (form);
    // The layout listens to the children's buttons and fields itself; the two containers hold no
    // behaviour beyond their own arrangement.
    for (auto* button : std::initializer_list<juce::Button*> { &partners.ownAccountButton, &partners.googleButton,
                                                              &form.signUpToggle, &form.loginToggle,
                                                              &form.submitButton, &form.backButton })
        button->addListener (this);
    for (auto* field : std::initializer_list<juce::Label*> { &form.emailField, &form.userField,
                                                            &form.passwordField, &form.confirmField })
        field->addListener (this);
    web.addChangeListener (this);
    showPage (false);
}

LoginLayout::~LoginLayout()
{
    // The sign-in manager can outlive this view, so it must not keep a pointer to it. The weak
    // reference reads null if the manager has already gone.
    web.removeChangeListener (this);
    if (auto* listener = signInListener.get())
        listener->removeChangeListener (this);
}

PartnerLoginManager* LoginLayout::getSignInListener() const
{
    return signInListener.get();
}

void LoginLayout::showPage (bool animate)
{
    const auto here = getLocalBounds();
    // The choice page leaves to the left and the form waits at the right. At a width of 600, page
    // 0 puts them at x 0 and 600, page 1 at x -600 and 0.
    const auto partnersTarget = currentPage == 0 ? here : here.translated (-getWidth(), 0);
    const auto formTarget = currentPage == 1 ? here : here.translated (getWidth(), 0);
    const float partnersAlpha = currentPage == 0 ? 1.0f : 0.0f;

    if (animate)
    {
        auto& animator = juce::Desktop::getInstance().getAnimator();
        // Both pages have to be visible during the slide, or the one leaving would vanish at once.
        // It ends up transparent and outside the view, and is hidden by the next call without
        // animation.
        partners.setVisible (true);
        form.setVisible (true);
        animator.animateComponent (&partners, partnersTarget, partnersAlpha, slideMs, false, 1.0, 0.5);
        animator.animateComponent (&form, formTarget, 1.0f - partnersAlpha, slideMs, false, 1.0, 0.5);
        return;
    }

    partners.setBounds (partnersTarget);
    form.setBounds (formTarget);
    partners.setAlpha (partnersAlpha);
    form.setAlpha (1.0f - partnersAlpha);
    partners.setVisible (currentPage == 0);
    form.setVisible (currentPage == 1);
}

void LoginLayout::resized()
{
    // A new size moves the targets of both pages, so they are placed directly rather than
    // animated.
    showPage (false);
}

void LoginLayout::visibilityChanged()
{
    partners.repaint();
    // Old entries are wiped when the view appears for someone signed out, but not while an attempt
    // is under way: if that fails, the typed text should still be there.
    if (isVisible() && ! shared->isLoggedIn() && ! isWaitingForService())
        form.clearFields();
    resized();
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    // A label creates a fresh editor for each edit, so the masking character has to be set each
    // time one opens.
    if (label == &form.passwordField || label == &form.confirmField)
        editor.setPasswordCharacter ((juce::juce_wchar) '*');
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &partners.ownAccountButton || button == &form.backButton)
    {
        currentPage = button == &partners.ownAccountButton ? 1 : 0;
        showPage (true);
    }
    else if (button == &form.signUpToggle || button == &form.loginToggle)
        form.setSignUpMode (button == &form.signUpToggle);
    else if (button == &partners.googleButton)
        startGoogleSignIn();
    else if (button == &form.submitButton)
        submit();
}

//==============================================================================
void LoginLayout::submit()
{
    // One attempt at a time: a second would overwrite pendingPath and the first answer would no
    // longer be recognised. The disabled submit button does not cover a Google exchange, which
    // leaves it enabled.
    if (isWaitingForService())
        return;

    const auto user = form.userField.getText().trim();
    // Not trimmed, unlike the name and the e-mail, because spaces can be part of a password.
    const auto password = form.passwordField.getText();
    juce::URL url;
    if (form.isSignUpMode())
    {
        const auto email = form.emailField.getText().trim();
        // The checks return before pendingKind is set, so a rejected form leaves the view idle and
        // ready for another try.
        if (email.isEmpty() || user.isEmpty() || password.isEmpty())
            return showNotification ("Please fill in every field");
        if (password != form.confirmField.getText())
            return showNotification ("Passwords do not match");
        url = API_Adaptor::registerUrl (email, password, user);
        pendingKind = Pending::signUp;
    }
    else
    {
        if (user.isEmpty() || password.isEmpty())
            return showNotification ("Please fill in every field");
        // The answer is merged into the shared user data, so what an earlier user left there is
        // cleared first.
        shared->clearUserData();
        url = API_Adaptor::loginUrl (user, password);
        pendingKind = Pending::login;
    }

    if (url.isEmpty()) // no service configured: the attempt fails the way a lost connection does
        return finishAttempt ({});

    // Stored without the query parameters, the same form handleAnswers compares with. It has to be
    // in place before the request goes out.
    pendingPath = url.toString (false);
    form.submitButton.setEnabled (false);
    web.addRequest (url, API_Adaptor::post, {});
}

void LoginLayout::finishAttempt (const API_Adaptor::Response& answer)
{
    // Back to idle before anything is announced, so a listener that asks isWaitingForService gets
    // false. The change message follows failure as well as success; whoever receives it must check
    // the shared data for the outcome.
    pendingKind = Pending::none;
    form.submitButton.setEnabled (true);
    if (AccountAnswers::signsIn (answer.status, answer.tree))
        shared->mergeUserData (AccountAnswers::profileFields (answer.tree));
    else
        showNotification ("Login Failed"); // what was typed stays in the form
    sendChangeMessage();
}

//==============================================================================
void LoginLayout::startGoogleSignIn()
{
    // Made on the first Google attempt and reused by later ones. The weak reference does not own
    // the manager; it reads null again if the manager is deleted, and a new one is then made.
    if (signInListener == nullptr)
    {
        signInListener = new PartnerLoginManager(); // lives until shutdown
        signInListener->addChangeListener (this);
    }

    // The window is hidden below only after the sign-in has started, so a start that fails leaves
    // it in view.
    if (! signInListener->startSignIn())
        return showNotification ("Login Failed");

    // The browser should come to the front: the account window steps aside.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        SettingsWindow::floatOnDesktop (window);
        window->setVisible (false);
    }
}

void LoginLayout::exchangeGoogleCode()
{
    auto* listener = signInListener.get();
    // The manager can send several change messages while it holds the same code, and an
    // authorization code is good for one exchange, so a code already sent is skipped. If another
    // attempt is pending, the code is not marked as used and a later message can still exchange
    // it.
    if (listener == nullptr || pendingKind != Pending::none || listener->getAuthCode() == exchangedCode)
        return;
    exchangedCode = listener->getAuthCode();
    const auto url = API_Adaptor::googleLoginUrl (listener->getAuthCode(), listener->getRedirectUri(),
                                                  listener->getCodeVerifier());
    // With no address to call, the attempt ends through the ordinary failure path, which also
    // informs the manager.
    if (url.isEmpty())
        return finishGoogle ({});
    pendingKind = Pending::google;
    pendingPath = url.toString (false);
    web.addRequest (url, API_Adaptor::post, {});
}

void LoginLayout::finishGoogle (const API_Adaptor::Response& answer)
{
    pendingKind = Pending::none;
    auto* listener = signInListener.get();
    if (AccountAnswers::signsIn (answer.status, answer.tree))
    {
        shared->mergeUserData (AccountAnswers::profileFields (answer.tree));
        const auto token = answer.tree[ID::sso_token].toString();
        // The manager is held weakly and may have gone while the request was out, hence the null
        // checks here and in the failure branch.
        if (listener != nullptr && token.isNotEmpty())
            listener->setSsoToken (token);
    }
    else
    {
        if (listener != nullptr)
            listener->signInFailed();
        showNotification ("Login Failed");
    }
    // Unlike finishAttempt, a failed exchange sends no change message; the notification and the
    // manager's signInFailed report it.
    if (shared->isLoggedIn())
        sendChangeMessage();
}

//==============================================================================
void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &web)
        return handleAnswers();

    if (auto* listener = signInListener.get(); listener != nullptr && source == listener)
    {
        // A code takes precedence over a failure text. A message with neither falls through to the
        // login check below.
        if (listener->getAuthCode().isNotEmpty())
            exchangeGoogleCode();
        else if (const auto failure = listener->getFailure(); failure.isNotEmpty())
        {
            // The window stepped aside for the browser: it comes back to say what happened.
            if (auto* window = findParentComponentOfClass<SettingsWindow>())
                window->setVisible (true);
            // The missing browser is reported in the manager's own words; other failures get the
            // general text.
            showNotification (failure == PartnerLoginManager::noBrowserFailure ? failure : juce::String ("Login Failed"));
        }
    }
    if (shared->isLoggedIn())
        sendChangeMessage();
}

void LoginLayout::handleAnswers()
{
    if (pendingKind == Pending::none)
        return;
    const auto answers = web.copyResponses();
    // Searched from the end of a copy, so removing the entry from the client disturbs neither the
    // loop nor the answer reference. One match settles the attempt, and answers to other addresses
    // are left alone.
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (answer.url.toString (false) != pendingPath)
            continue;
        web.removeResponse (answer); // it carried the password or the code: keep it no longer
        if (pendingKind == Pending::google)
            finishGoogle (answer);
        else
            finishAttempt (answer);
        return;
    }
}
