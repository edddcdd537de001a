#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

class MySharedData;

/** Fades the edges of a component's image to transparent with rounded corners. Install it as
    the component effect (juce::Component::setComponentEffect). The mask is scaled from the
    shared 128 x 128 edge mask (MySharedData::edgeFadeMask) and cached until the size or the
    fade amount changes. Message thread. */
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    explicit EdgeFadeFilter (float fadeAmount = 0.03f);
    ~EdgeFadeFilter() override;

    void applyEffect (juce::Image&, juce::Graphics&, float scaleFactor, float alpha) override;

    /** The same fade without a component effect (which makes a new image every paint): the
        painter draws a w x h view into an image kept between paints, which is faded in place
        and drawn at (0, 0). For views repainted at the display's pace. Only the part of the view
        inside g's clip is painted and faded. */
    void paintFaded (juce::Graphics&, int w, int h, const std::function<void (juce::Graphics&)>& painter);

    /** Fades an ARGB image's edges in place (within an area of it). */
    void fade (juce::Image&);
    void fade (juce::Image&, juce::Rectangle<int> area);

    /** The width of the faded border for an image: the smallest of w x fade, h x fade
        (each truncated) and 40. */
    static int borderFor (int width, int height, float fadeAmount);

    /** The cached mask (single channel), built for the last image's size. */
    const juce::Image& getMask() const noexcept { return mask; }

    float fadeAmount;

private:
    void rebuildMask (int width, int height);

    std::shared_ptr<MySharedData> shared;
    juce::Image mask, scratch;
    int maskWidth = -1, maskHeight = -1;
    float maskFade = -1.0f;
};
