#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "web/API_Adaptor.h"

class MySharedData;

/*  A user's profile picture. For the signed-in user a click chooses a new picture, which is
    decoded off the message thread and replaces the shown one only once it has decoded; it is
    then stored as an 80 x 80 JPEG and uploaded by a web client that outlives the box (the
    message thread never waits for it). */
class UserImageBox : public juce::Component,
                     private juce::ChangeListener
{
public:
    explicit UserImageBox (int userId = -1);
    ~UserImageBox() override;

    void setUserId (int newUserId);
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    /** Takes a chosen file: it is decoded in the background, and the shown picture stays until
        the new one is ready. A file that is no picture replaces nothing and sends nothing. */
    void imageFileChosen (const juce::File& file);
    /** True from a choice until its picture is ready or refused. */
    bool isPreparingPicture() const noexcept { return preparedChoices != choicesMade; }

    /** Pictures from the service larger than this either way arrive scaled down to it. */
    static constexpr int maxPictureSide = 512;

    juce::Image image { juce::Image::ARGB, 200, 200, true };
    int userId = -2;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void pictureChosen (const juce::Image& picture);
    API_Adaptor& uploadClient();

    std::shared_ptr<MySharedData> shared;
    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<int> alive = std::make_shared<int> (0);  // the picture loader's answers need it
    int choicesMade = 0, preparedChoices = 0;
};
