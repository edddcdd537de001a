#pragma once

#include "account/ui/LoginLayout.h"
#include "account/ui/UserImageBox.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

/** The "MY ACCOUNT" section: the log-in page while nobody is signed in; the user's picture,
    editable name and "Logout" once someone is. Edits go to the user data and, queued on the
    section's own web client, to the service. Sends a change message when the user signs in
    or out. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    explicit UserProfileLayout (const juce::String& pluginName = {});
    ~UserProfileLayout() override;

    void refreshLoginState();
    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    API_Adaptor& getWebClient() noexcept { return web; }

    int minimumHeight = 200;

    LoginLayout loginPage;
    UserImageBox picture;
    juce::TextButton logButton { "Login" };
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

private:
    juce::Colour hintColour; // the fields' hints, as last set
    void takeUserInfoAnswers();
    juce::Rectangle<int> usernameRow() const;

    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    juce::ValueTree userData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
