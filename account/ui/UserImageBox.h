#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "web/API_Adaptor.h"

class MySharedData;

/*  A user's profile picture. For the signed-in user a click chooses a new picture, which
    replaces the shown one only once it has decoded, is stored as an 80 x 80 JPEG and is
    uploaded by a web client that outlives the box (the message thread never waits for it). */
class UserImageBox : public juce::Component,
                     private juce::ChangeListener
{
public:
    explicit UserImageBox (int userId = -1);
    ~UserImageBox() override;

    void setUserId (int newUserId);
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    /** Takes a chosen file: false (nothing replaced, nothing sent) when it is no picture. */
    bool imageFileChosen (const juce::File& file);

    /** Pictures from the service larger than this either way arrive scaled down to it. */
    static constexpr int maxPictureSide = 512;

    juce::Image image { juce::Image::ARGB, 200, 200, true };
    int userId = -2;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    API_Adaptor& uploadClient();

    std::shared_ptr<MySharedData> shared;
    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<int> alive = std::make_shared<int> (0);  // the picture loader's answers need it
};
