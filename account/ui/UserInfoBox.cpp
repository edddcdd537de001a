/*
 * Shows a user record in a picture and three text fields, and sends the signed-in user's edits
 * back. The constructor requests the record; the change callback finds the answer and passes its
 * tree to setUserInfo, which fills the fields, points the picture at the id and settles what may
 * be edited. In the other direction, a field that loses the focus writes its text to the shared
 * user data and hands a small update tree to UserInfoSender.
 */
#include "account/ui/UserInfoBox.h"

#include "account/UserInfoSender.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

UserInfoBox::UserInfoBox (int userId)
{
    // The sender exists before any window around this box: at shutdown it is deleted after
    // them, so a field this box sends as it goes still finds it.
    UserInfoSender::getInstance();
    picture.setUserId (userId);
    addAndMakeVisible (picture);
    nameEditor.setName ("userName");
    headlineEditor.setName ("userHeadline");
    urlEditor.setName ("userURL");
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        addAndMakeVisible (editor);
        editor->setText ({}, false);
        editor->setTextToShowWhenEmpty ("-", juce::Colours::grey); // coloured for the theme when painted
        editor->onFocusLeft = [this, editor] { textEditorFocusLost (*editor); };
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }
    web.addChangeListener (this);
    if (userId > 0)
        web.getUserInfoById (userId, false);
    updateEditability();
}

UserInfoBox::~UserInfoBox()
{
    web.removeChangeListener (this);
    // A field still being edited loses its focus only after this box is gone: keep its text now.
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        if (editor->hasKeyboardFocus (false))
            textEditorFocusLost (*editor);
}

void UserInfoBox::setUserInfo (const juce::ValueTree& newInfo)
{
    info = newInfo;
    // A missing value shows "-" as the empty field's hint, so the hint is never sent back as text.
    auto show = [] (juce::TextEditor& editor, const juce::var& value) { editor.setText (value.toString(), false); };
    // label_name wins over name when the record has both.
    show (nameEditor, info.hasProperty (ID::label_name) ? info[ID::label_name] : info[ID::name]);
    show (headlineEditor, info[ID::headline]);
    show (urlEditor, info[ID::url]);
    // A record without an id gives -1, for which the picture box shows its caption and sends no
    // request.
    picture.setUserId (info.getProperty (ID::id, -1));
    updateEditability();
}

void UserInfoBox::updateEditability()
{
    const int me = shared->getUserId();
    // The test against -1 is needed: with nobody signed in, a record without any id would
    // otherwise compare -1 with -1 and become editable.
    const bool editable = me != -1 && me == (int) info.getProperty (ID::userId, info.getProperty (ID::id, -1));
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setEnabled (editable);
    // Reads the field's text, so setUserInfo must fill the fields before it calls this method.
    // Another user's empty headline is hidden instead of showing "-".
    headlineEditor.setVisible (editable || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible ((editable || urlEditor.getText().isNotEmpty()) && getHeight() < 90);
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    const auto text = editor.getText();
    auto user = shared->getUserData();
    juce::ValueTree update (ID::userInfo);
    // The user data and the update use different keys. Leaving the name field with "Ann" stores
    // user_name = "Ann" and sends a tree holding just name = "Ann", so the other fields are not
    // part of the update.
    if (&editor == &nameEditor)        { user.setProperty (ID::user_name, text, nullptr); update.setProperty (ID::name, text, nullptr); }
    else if (&editor == &headlineEditor) { user.setProperty (ID::userHeadline, text, nullptr); update.setProperty (ID::headline, text, nullptr); }
    else                                 { user.setProperty (ID::userURL, text, nullptr); update.setProperty (ID::url, text, nullptr); }
    shared->saveUserData();
    UserInfoSender::getInstance()->send (update);
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = web.copyResponses();
    // Searches from the end of the list and stops at the first match, so of several answers the
    // last one in the list is shown.
    for (int i = answers.size(); --i >= 0;)
        if (answers[i].url.toString (false) == API_Adaptor::endpoint ("registration/get_user_info/").toString (false))
        {
            setUserInfo (answers[i].tree);
            break;
        }
    repaint();
}

void UserInfoBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // The fields are see-through: their text and hints lie on this plate.
    const auto plate = findColour (StyleSheet::panelColourId);
    // An opaque ARGB value does not fit a signed 32-bit int; 64 bits keep it positive.
    getProperties().set ("captionPlate", (juce::int64) plate.getARGB());
    g.fillAll (plate);
    const auto text = findColour (StyleSheet::textColourId);
    // Setting an unchanged colour does not trigger a repaint, so doing this inside paint does not
    // keep the box repainting.
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setColour (juce::TextEditor::textColourId, StyleSheet::readableOn (textFieldPlate (*editor), text));
    updateHintColours ({ &nameEditor, &headlineEditor, &urlEditor }, text, hintColour);
}

void UserInfoBox::resized()
{
    if (getHeight() >= 90)
    {
        // At 300 x 100 the picture is 92 square and ends at 96; the fields start at x = 100, are
        // 195 wide and lie at y = 4, 29 and 54.
        picture.setBounds (4, 4, getHeight() - 8, getHeight() - 8);
        const int x = picture.getRight() + 4, w = getWidth() - picture.getRight() - 9, y = picture.getY();
        nameEditor.setBounds (x, y, w, 20);
        headlineEditor.setBounds (x, y + 25, w, 20);
        urlEditor.setBounds (x, y + 50, w, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        // The low layout places just the name beside a full-height picture: at 200 x 40 it starts
        // at x = 44 and is 152 wide, which leaves 4 at the right.
        picture.setBounds (0, 0, getHeight(), getHeight());
        nameEditor.setBounds (picture.getRight() + 4, 4, getWidth() - picture.getRight() - 8, getHeight() - 8);
    }
}
