/*
 * Turns a chosen image file into a small square picture and keeps it as a JPEG in the user
 * settings folder. prepare() gives an invalid image on failure, which store() refuses, so the
 * result of one can go straight into the other.
 */
#include "account/ProfilePicture.h"

#include "framework/SharedConstants.h"
#include "web/Pictures.h"

namespace ProfilePicture
{
juce::File localFile()
{
    return userSettingsFolder.getChildFile ("Profile Image.jpeg");
}

juce::Image prepare (const juce::File& chosen)
{
    if (! chosen.hasFileExtension (".jpg;.jpeg;.png"))
        return {};
    const auto decoded = Pictures::load (chosen);
    if (! decoded.isValid())
        return {};

    // A 300 x 200 picture gives a side of 200 and a crop starting at (50, 0).
    const int side = juce::jmin (decoded.getWidth(), decoded.getHeight());
    const auto square = decoded.getClippedImage ({ (decoded.getWidth() - side) / 2, (decoded.getHeight() - side) / 2, side, side });
    return square.rescaled (80, 80, juce::Graphics::mediumResamplingQuality);
}

bool store (const juce::Image& picture)
{
    if (! picture.isValid())
        return false;
    const auto target = localFile();
    target.getParentDirectory().createDirectory();
    // Until the last line moves it over the target, only this temporary file is written.
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk() || ! juce::JPEGImageFormat().writeImageToStream (picture, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace ProfilePicture
