#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

/** One picture, given as a local file or a web address. Web pictures are fetched through
    the box's own web client into the download cache and shown when they arrive; meanwhile
    the box shows a row of moving dots. Message thread only. */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 private juce::Timer
{
public:
    enum DisplayMode { fill = 0, tile = 1, stretch = 3 };

    ImageBox();
    ~ImageBox() override;

    /** A web address, a path of an existing file, or empty (no picture). The same source
        twice does nothing, so a repeated address starts one download. */
    void setSource (const juce::String& source);
    juce::String getSource() const { return source; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    bool isFetching();
    const juce::Image& getPicture() const noexcept { return picture; }
    const juce::Image& getDisplayImage() const noexcept { return displayImage; }
    API_Adaptor& getWebClient() noexcept { return web; }

    int tileOffset = 0;
    bool animateChanges = false;
    bool outline = false, glow = false;
    int displayMode = tile;

private:
    void timerCallback() override;
    void fadeOutOldLook();
    void pictureChanged();
    static bool isWebAddress (const juce::String&);

    API_Adaptor web;
    juce::Image picture { juce::Image::ARGB, 400, 80, true }, displayImage;
    juce::String source;
    juce::ComponentAnimator animator;
    std::unique_ptr<juce::ImageComponent> fadingLook;
    juce::Rectangle<int> lastBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
