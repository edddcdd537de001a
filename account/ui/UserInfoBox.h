#pragma once

#include "account/ui/UserImageBox.h"
#include "ui/ColorShiftingComponent.h"

/*  A user's picture, name, headline and website. For the signed-in user the fields are
    editable; leaving one stores it in the user data and sends it to the service. */
class UserInfoBox : public ColorShiftingComponent,
                    private juce::ChangeListener
{
public:
    /** A field that says at once when it loses the keyboard focus. (A plain editor tells its
        listeners later, by a message that never comes when the field is deleted first, so
        an edit followed at once by closing the window would be lost.) */
    struct Field : juce::TextEditor
    {
        std::function<void()> onFocusLeft;
        void focusLost (FocusChangeType cause) override
        {
            juce::TextEditor::focusLost (cause);
            if (onFocusLeft)
                onFocusLeft();
        }
    };

    explicit UserInfoBox (int userId = -1);
    ~UserInfoBox() override;

    void setUserInfo (const juce::ValueTree& info);
    void updateEditability();
    /** Keeps the field's text in the user data and sends it to the service, off the message
        thread. Runs whenever a field loses the focus, changed or not, and for a field still
        being edited when the box goes. */
    void textEditorFocusLost (juce::TextEditor& editor);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ValueTree info;
    UserImageBox picture;
    Field nameEditor, headlineEditor, urlEditor;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    juce::Colour hintColour; // the fields' hints, as last set
};
