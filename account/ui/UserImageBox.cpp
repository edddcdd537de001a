/*
 * Shows one user's picture and lets the signed-in user replace it. A new id blanks the image and
 * requests that user's record; the answer comes back as a change message, and its picture link
 * goes to the loader, whose callback swaps the image in. A click goes the other way: file chooser,
 * background preparation, local store, then upload. The choice counters tie each prepared picture
 * to the click that asked for it.
 */
#include "account/ui/UserImageBox.h"

#include "account/ProfilePicture.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "ui/StyleSheet.h"
#include "web/PictureLoader.h"

UserImageBox::UserImageBox (int)
    : shared (MySharedData::getInstance())
{
    web.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The id field starts at -2, so even an id of -1 counts as a change here.
    setUserId (shared->getUserId());
}

UserImageBox::~UserImageBox()
{
    web.removeChangeListener (this);
}

API_Adaptor& UserImageBox::uploadClient()
{
    // The content library's client lives as long as the process, so an upload outlives the
    // window it was chosen in and nothing here waits for it.
    if (auto* library = shared->getLibraryManager())
        return library->apiAdaptor;
    return web;
}

void UserImageBox::setUserId (int newUserId)
{
    // Owners may call this on every refresh: an unchanged id neither blanks the picture nor sends
    // another request.
    if (newUserId == userId)
        return;
    userId = newUserId;
    image.clear (image.getBounds(), juce::Colours::darkgrey);
    if (userId > 0)
        web.getUserInfoById (userId, false);
    repaint();
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Either record of the signed-in id may match; a click on another user's picture does nothing.
    if ((int) shared->getUserData().getProperty (ID::userId, 0) != userId && shared->getUserId() != userId)
        return;
    // Kept in a member because the dialog runs on after this method returns, and deleting the
    // chooser would close it.
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg;*.jpeg;*.png", true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<UserImageBox> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->imageFileChosen (fc.getResult());
                          });
}

void UserImageBox::imageFileChosen (const juce::File& file)
{
    // A cancelled dialog gives an empty file. Returning before the counter moves leaves an earlier
    // choice, still being prepared, as the latest.
    if (file == juce::File())
        return;
    // Decoded and reshaped on the picture loader's threads; the latest choice wins.
    const auto asked = ++choicesMade;
    // With two quick choices choicesMade is 2, so the first result (asked = 1) is dropped
    // whichever finishes first.
    PictureLoader::run ([file] { return ProfilePicture::prepare (file); }, alive, [this, asked] (juce::Image picture)
    {
        if (asked == choicesMade)
            pictureChosen (picture);
    });
}

void UserImageBox::pictureChosen (const juce::Image& picture)
{
    // Set before the checks, so a refused picture also ends isPreparingPicture().
    preparedChoices = choicesMade;
    if (! picture.isValid() || ! ProfilePicture::store (picture))
        return;  // the old picture stays, and nothing empty is uploaded

    image = picture;
    repaint();
    uploadClient().uploadProfileImage (ProfilePicture::localFile().getFullPathName());  // it reports the outcome
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = web.copyResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // toString (false) leaves the URL's parameters out, so only the endpoint is compared.
        if (answer.url.toString (false) != API_Adaptor::endpoint ("registration/get_user_info/").toString (false))
            continue;

        // Taken from the picture cache, or fetched into it, and decoded off the message thread.
        const juce::URL link (answer.tree[ID::profile_image].toString());
        if (link.toString (false).startsWith ("http"))
            PictureLoader::fetch (link, maxPictureSide, alive, [this] (juce::Image arrived)
            {
                if (arrived.isValid())
                    image = std::move (arrived);
                repaint();
            });
    }
    repaint();
}

void UserImageBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
    // The image is valid from the start, so it is the id of -1 that brings up the caption.
    if (userId != -1 && image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (13.0f);
        g.drawText ("add image", getLocalBounds(), juce::Justification::centred, false);
    }
    if (getWidth() >= 8 && getHeight() >= 8)
    {
        const auto& laf = getLookAndFeel();
        float top = 0.5f, bottom = 1.0f;
        // The factors multiply: hovered and pressed, top is 0.5 * 1.2 * 1.4 = 0.84 and bottom
        // 1.875. The resulting brightness is capped at 1 below.
        if (isMouseOver()) { top *= 1.2f; bottom *= 1.25f; }
        if (isMouseButtonDown()) { top *= 1.4f; bottom *= 1.5f; }
        const auto a = laf.findColour (StyleSheet::accentColourId);
        const auto p = laf.findColour (StyleSheet::panelColourId).withRotatedHue ((float) getWidth() / 15000.0f);
        g.setGradientFill (juce::ColourGradient (a.withBrightness (juce::jmin (1.0f, a.getBrightness() * top)), 0, 0,
                                                 p.withBrightness (juce::jmin (1.0f, p.getBrightness() * bottom)), 0, (float) getHeight(), false));
        g.drawRect (getLocalBounds(), 2);
    }
}
