/*
 * Shows a picture fetched by its address, with moving dots until it comes. For a web address
 * setSource clears the old picture and starts a fetch whose answer enters through pictureArrived;
 * both go through pictureChanged, which marks the scaled copy stale and repaints. paint then asks
 * getDisplayImage, which builds that copy through layoutFor at most once per change of picture or
 * size. A 100 ms timer moves the dots while a fetch is pending.
 */
#include "ui/ImageBox.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "web/PictureLoader.h"

ImageBox::ImageBox()
{
    setInterceptsMouseClicks (false, false);
}

ImageBox::~ImageBox()
{
    if (fadingLook != nullptr)
        animator.cancelAnimation (fadingLook.get(), false);
}

bool ImageBox::isWebAddress (const juce::String& text)
{
    return text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
}

void ImageBox::setSource (const juce::String& newSource)
{
    if (newSource == source)
        return;
    source = newSource;

    if (isWebAddress (source))
    {
        // Must come before the picture is cleared: the snapshot runs paint, and the fill and
        // stretch modes draw straight from picture.
        fadeOutOldLook();
        picture = {};
        fetching = true;
        PictureLoader::fetch (juce::URL (source), maxPictureSide, alive, [this, asked = source] (juce::Image arrived)
        {
            pictureArrived (asked, std::move (arrived));
        });
        startTimer (100);
    }
    else if (source.isEmpty())
    {
        fadeOutOldLook();
        picture = {};
        // An answer still on its way carries the old address and is dropped in pictureArrived; the
        // timer stops itself at its next tick.
        fetching = false;
    }
    else
        return; // only the text is kept

    pictureChanged();
}

void ImageBox::pictureArrived (const juce::String& forSource, juce::Image arrived)
{
    if (forSource != source)
        return;  // the box has moved on to another picture
    picture = std::move (arrived);
    fetching = false;
    pictureChanged();
}

void ImageBox::fadeOutOldLook()
{
    auto* parent = getParentComponent();
    if (! animateChanges || parent == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    if (fadingLook != nullptr)
        animator.cancelAnimation (fadingLook.get(), false);
    // The overlay is a sibling in the parent, not a child, because it grows past the box: a 100 x
    // 50 box swells by 10 and 5 on each side to 120 x 60 while fading out over two seconds.
    fadingLook = std::make_unique<juce::ImageComponent>();
    fadingLook->setImage (createComponentSnapshot (getLocalBounds()));
    fadingLook->setInterceptsMouseClicks (false, false);
    fadingLook->setBounds (getBounds());
    parent->addAndMakeVisible (*fadingLook);
    const auto grown = getBounds().expanded (getWidth() / 10, getHeight() / 10);
    animator.animateComponent (fadingLook.get(), grown, 0.0f, 2000, false, 0.0, 1.0);
}

void ImageBox::pictureChanged()
{
    resized();
    repaint();
}

void ImageBox::timerCallback()
{
    if (! isFetching())
        stopTimer();
    repaint();
}

void ImageBox::resized()
{
    lastBounds = getBounds();
    displayImage = {};
    displayImageStale = true;
}

ImageBox::Layout ImageBox::layoutFor (juce::Rectangle<int> pictureBounds, juce::Rectangle<int> box)
{
    Layout layout;
    // An empty Layout tells getDisplayImage to make no image, and the division below never meets a
    // zero side.
    if (pictureBounds.isEmpty() || box.isEmpty())
        return layout;

    // Tiled at the box's smaller side: the picture's smaller side fills it.
    const auto scale = (double) juce::jmin (box.getWidth(), box.getHeight())
                     / (double) juce::jmin (pictureBounds.getWidth(), pictureBounds.getHeight());
    const auto width = (double) pictureBounds.getWidth() * scale, height = (double) pictureBounds.getHeight() * scale;

    // A 400 x 100 picture in a 200 x 100 box has scale 1 and width 400, under the limit of 1600,
    // so it is cut to 200 x 100. A 1000 x 10 picture in a 100 x 100 box has scale 10 and width
    // 10000, over 800, so it is letterboxed.
    if (width <= maxTiledStretch * box.getWidth() && height <= maxTiledStretch * box.getHeight())
    {
        // Only what the box can show is made: a picture wider than the box would be drawn
        // mostly outside it, at a cost that grows with its aspect.
        const auto tile = juce::Rectangle<int> (juce::jmax (1, juce::roundToInt (width)), juce::jmax (1, juce::roundToInt (height)));
        layout.imageSize = tile.getIntersection (box.withZeroOrigin());
        layout.pictureArea = tile.toFloat();
        return layout;
    }

    // So far from the box's shape that it would show as a smear of a few pixels: the whole
    // picture is fitted inside the box instead, centred, at least a pixel thick.
    auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                      .appliedTo (pictureBounds.toDouble(), box.withZeroOrigin().toDouble())
                      .toNearestInt();
    // A 1000 x 4 picture in a 100 x 100 box fits at 100 x 0.4, which can round to no height at
    // all.
    fitted = fitted.withSizeKeepingCentre (juce::jmax (1, fitted.getWidth()), juce::jmax (1, fitted.getHeight()));
    layout.imageSize = box.withZeroOrigin();
    layout.pictureArea = fitted.getIntersection (box.withZeroOrigin()).toFloat();
    layout.letterboxed = true;
    return layout;
}

const juce::Image& ImageBox::getDisplayImage() const
{
    if (! displayImageStale)
        return displayImage;
    // Cleared before the early returns, so a missing picture or an empty box is not tried again at
    // each paint.
    displayImageStale = false;
    if (! picture.isValid())
        return displayImage;

    const auto layout = layoutFor (picture.getBounds(), getLocalBounds());
    displayLetterboxed = layout.letterboxed;
    if (layout.imageSize.isEmpty())
        return displayImage;

    // The margins of a letterboxed picture must stay transparent for the panel to show through,
    // which a format without alpha cannot do.
    const auto format = layout.letterboxed ? juce::Image::ARGB : picture.getFormat();
    displayImage = juce::Image (format, layout.imageSize.getWidth(), layout.imageSize.getHeight(), true);
    juce::Graphics g (displayImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (picture, layout.pictureArea, juce::RectanglePlacement::stretchToFit);
    return displayImage;
}

void ImageBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
    const auto area = getLocalBounds().toFloat();

    // getDisplayImage runs in every mode, since it also sets displayLetterboxed; fill and stretch
    // otherwise draw the full picture instead of the scaled copy.
    if (const auto& shown = getDisplayImage(); shown.isValid())
    {
        if (displayMode == tile)
        {
            g.setTiledImageFill (shown, tileOffset, 0, 1.0f);
            g.fillAll();
        }
        else if (displayMode == fill && displayLetterboxed)
            g.drawImageAt (shown, 0, 0);  // filling would show a sliver of it, hugely enlarged
        else if (displayMode == fill)
            g.drawImage (picture, area, juce::RectanglePlacement::fillDestination);
        else if (displayMode == stretch)
            g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit);
    }
    else if (isFetching())
    {
        // k is 0, 1 or 2 within each second (999 / 334 = 2), giving two to four dots at about 0.7,
        // 0.77 and 0.83 of the text's brightness.
        const int k = juce::Time::getCurrentTime().getMilliseconds() / 334;
        const auto text = findColour (StyleSheet::textColourId);
        const auto pulse = text.withBrightness (text.getBrightness() * (0.7f + 0.2f * (float) k / 3.0f));
        g.setColour (StyleSheet::readableOn (findColour (StyleSheet::panelColourId), pulse));
        g.setFont (20.0f);
        g.drawText (".." + juce::String::repeatedString (".", k), 0, 0, getWidth(), 2 * getHeight() / 3,
                    juce::Justification::centred, true);
    }

    if (outline && getWidth() >= 8 && getHeight() >= 8)
    {
        float top = 0.5f, bottom = 1.0f;
        // With mouse and focus together top reaches 0.5 x 1.2 x 1.4 = 0.84 and bottom 1.875, hence
        // the cap at 1 below.
        if (isMouseOver()) { top *= 1.2f; bottom *= 1.25f; }
        if (hasKeyboardFocus (false)) { top *= 1.4f; bottom *= 1.5f; }
        const auto a = findColour (StyleSheet::accentColourId);
        const auto p = findColour (StyleSheet::panelColourId).withRotatedHue ((float) getWidth() / 15000.0f);
        g.setGradientFill (juce::ColourGradient (a.withBrightness (juce::jmin (1.0f, a.getBrightness() * top)), 0, 0,
                                                 p.withBrightness (juce::jmin (1.0f, p.getBrightness() * bottom)), 0,
                                                 (float) getHeight(), false));
        g.drawRect (getLocalBounds(), 2);
    }

    if (glow)
    {
        // Drawn over picture and outline: a near-black of the text's opposite hue, a quarter
        // opaque at the centre and densest towards the corners.
        const auto c = findColour (StyleSheet::textColourId).withRotatedHue (0.5f).withBrightness (0.1f);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.25f), area.getCentreX(), area.getCentreY(),
                                                 c, area.getWidth() * 7.0f / 8.0f, area.getHeight() * 7.0f / 8.0f, true));
        g.fillAll();
    }

    paintPositionGlow (g, *this);
}
