#pragma once

#include "account/ui/UserImageBox.h"
#include "ui/ColorShiftingComponent.h"

/*  A user's picture, name, headline and website. For the signed-in user the fields are
    editable; leaving one stores it in the user data and sends it to the service. */
class UserInfoBox : public ColorShiftingComponent,
                    private juce::TextEditor::Listener,
                    private juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId = -1);
    ~UserInfoBox() override;

    void setUserInfo (const juce::ValueTree& info);
    void updateEditability();
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ValueTree info;
    UserImageBox picture;
    juce::TextEditor nameEditor, headlineEditor, urlEditor;

private:
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    API_Adaptor web;
};
