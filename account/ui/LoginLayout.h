#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "account/ui/LoginImageButton.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"

class MySharedData;
class PartnerLoginManager;

/** A form field that shows a dim hint while it is empty. The hint is drawn, never stored as
    the field's text, so an untouched field reads empty and a layout never replaces what was
    typed. */
template <typename LabelBase>
class HintedField : public LabelBase
{
public:
    HintedField (const juce::String& name, const juce::String& hintText) : LabelBase (name), hint (hintText)
    {
        this->setEditable (true, true, false);
    }

    void setHint (const juce::String& newHint)
    {
        if (hint != newHint) { hint = newHint; this->repaint(); }
    }
    juce::String getHint() const { return hint; }

    void paint (juce::Graphics& g) override
    {
        LabelBase::paint (g);
        if (this->getText().isEmpty() && ! this->isBeingEdited())
        {
            // Dimmer than typed text, still readable on the field's plate.
            const auto plate = panelPlateUnder (*this).withAlpha (1.0f).overlaidWith (this->findColour (juce::Label::backgroundColourId));
            g.setColour (StyleSheet::readableOn (plate, this->findColour (juce::Label::textColourId).withMultipliedAlpha (0.5f)));
            g.setFont (this->getLookAndFeel().getLabelFont (*this));
            g.drawFittedText (hint, this->getLocalBounds().reduced (3), this->getJustificationType(), 1);
        }
    }

private:
    juce::String hint;
};

using FormField = HintedField<juce::Label>;
using SecretField = HintedField<PasswordLabel>;

/** What the account section shows while nobody is signed in: a choice between the maker's
    own account and Google, and the e-mail form that logs in or signs up. The calls go out
    on the page's own web client, so the message thread never waits for the service; each
    completed attempt sends a change message. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void paint (juce::Graphics&) override;
        void resized() override;

        LoginImageButton ownAccountButton, googleButton;
    };

    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void resized() override;
        void lookAndFeelChanged() override;

        bool isSignUpMode() const { return signUpToggle.getToggleState(); }
        void setSignUpMode (bool signUp);
        /** Every field back to empty (its hint shows). */
        void clearFields();

        FormField emailField { {}, "email" };
        FormField userField { {}, "username or email" };
        SecretField passwordField { "password", "password" };
        SecretField confirmField { "password confirm", "password (confirm)" };
        juce::TextButton signUpToggle { "Sign Up" }, loginToggle { "Login" }, submitButton { "Login" }, backButton { "< Back" };
    };

    LoginLayout();
    ~LoginLayout() override;

    /** 0 the choice page, 1 the e-mail form. */
    void showPage (bool animate);
    int getCurrentPage() const noexcept { return currentPage; }

    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override;

    /** True while a log-in, sign-up or Google exchange waits for the service. */
    bool isWaitingForService() const noexcept { return pendingKind != Pending::none; }
    PartnerLoginManager* getSignInListener() const;

    PartnerContainer partners;
    LoginFormContainer form;

private:
    enum class Pending { none, login, signUp, google };

    void submit();
    void startGoogleSignIn();
    void exchangeGoogleCode();
    void handleAnswers();
    void finishAttempt (const API_Adaptor::Response& answer);
    void finishGoogle (const API_Adaptor::Response& answer);

    std::shared_ptr<MySharedData> shared;
    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    int currentPage = 0;
    Pending pendingKind = Pending::none;
    juce::String pendingPath, exchangedCode;
    juce::WeakReference<PartnerLoginManager> signInListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
