#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

/** One picture of the service, given by its web address. It is fetched into the download
    cache and decoded by the shared picture loader, off the message thread, and shown when it
    arrives; meanwhile the box shows a row of moving dots. A picture that fails to arrive or
    to decode shows as no picture. Message thread only. */
class ImageBox : public ColorShiftingComponent,
                 private juce::Timer
{
public:
    enum DisplayMode { fill = 0, tile = 1, stretch = 3 };

    ImageBox();
    ~ImageBox() override;

    /** An http or https address, or empty (no picture). Anything else (a local path, another
        scheme) is kept as text and shows no picture: what an answer names is never opened as
        a file. The same source twice does nothing, so a repeated address starts one download. */
    void setSource (const juce::String& source);
    juce::String getSource() const { return source; }

    void resized() override;
    void paint (juce::Graphics&) override;

    bool isFetching() const noexcept { return fetching; }
    const juce::Image& getPicture() const noexcept { return picture; }
    /** What the box shows of the picture, made when it is first needed after a change: the
        picture scaled so that its smaller side fills the box's smaller side, cut to the box.
        A picture whose shape is so far from the box's that the box would show less than
        1 / maxTiledStretch of it is fitted whole inside the box instead, centred (letterboxed).
        Never larger than the box, whatever the picture's aspect. */
    const juce::Image& getDisplayImage() const;

    /** How far the scaled picture may reach beyond the box before it is letterboxed. */
    static constexpr int maxTiledStretch = 8;

    /** Where a picture of these bounds is drawn for a box of these bounds: the size of the
        display image and the picture's area in it. */
    struct Layout
    {
        juce::Rectangle<int> imageSize;
        juce::Rectangle<float> pictureArea;
        bool letterboxed = false;
    };
    static Layout layoutFor (juce::Rectangle<int> pictureBounds, juce::Rectangle<int> box);

    /** Pictures larger than this either way arrive scaled down to it. */
    static constexpr int maxPictureSide = 1024;

    int tileOffset = 0;
    bool animateChanges = false;
    bool outline = false, glow = false;
    int displayMode = tile;

private:
    void timerCallback() override;
    void fadeOutOldLook();
    void pictureChanged();
    static bool isWebAddress (const juce::String&);

    void pictureArrived (const juce::String& forSource, juce::Image arrived);

    std::shared_ptr<int> alive = std::make_shared<int> (0);  // the picture loader's answers need it
    bool fetching = false;
    /** None until one arrives: a box shows its panel, and a list of many rows makes no blank
        pictures (megabytes to clear as the rows are made, and to tile when they are painted). */
    juce::Image picture;
    /** Rescaling is dear: a layout of many boxes (a list of rows) only marks it stale, and
        only the boxes that are painted make it. */
    mutable juce::Image displayImage;
    mutable bool displayImageStale = true, displayLetterboxed = false;
    juce::String source;
    juce::ComponentAnimator animator;
    std::unique_ptr<juce::ImageComponent> fadingLook;
    juce::Rectangle<int> lastBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
