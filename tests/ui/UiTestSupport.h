#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"
#include "PictureDifference.h"

#include <vector>

namespace uitest
{
/** A mouse event on a component at a point, with the given buttons and keys. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, where, now, 1, false);
}

inline juce::MouseEvent rightClickAt (juce::Component& c)
{
    return mouseAt (c, c.getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
}

/** Renders a component (not on screen) into an ARGB image of its size. */
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    return testsupport::samePictures (a, b);
}

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** Makes a StyleSheet the default look for a test's life, then gives the place back to the
    default installed before (an earlier test of the process may have installed one, which
    lives until JUCE shuts down: left in place it must stay the default, not be orphaned). */
struct ScopedDefaultStyle
{
    ScopedDefaultStyle() { juce::LookAndFeel::setDefaultLookAndFeel (&style); }
    ~ScopedDefaultStyle() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }
    StyleSheet* const previous = StyleSheet::getDefault();
    StyleSheet style;
};
/** A section caption of the picture galleries. */
struct Caption : juce::Component
{
    explicit Caption (juce::String t) : text (std::move (t)) {}
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (StyleSheet::blend25ColourId));
        g.setFont (kernedFont (13.0f, 0.075f, true));
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft);
    }
    juce::String text;
};

/** Whether text drawn over a plate stands out by the style's own ratio. */
inline bool reads (juce::Colour plate, juce::Colour text)
{
    plate = plate.withAlpha (1.0f);
    return StyleSheet::contrastRatio (plate, plate.overlaidWith (text)) >= StyleSheet::readableContrast;
}

/** Whether a knob's caption reads on its plate, bare and where the frame's vignette darkens it
    most (the window's corners). */
inline bool captionReads (ZV_Slider& knob)
{
    auto& label = knob.getLabel();
    const auto plate = label.captionPlate().withAlpha (1.0f);
    const auto vignetted = plate.overlaidWith (StyleSheet::vignetteEdge (label.findColour (StyleSheet::backgroundColourId)));
    return reads (plate, label.captionColour()) && reads (vignetted, label.captionColour());
}

/** Every visible, placed knob inside a component, at any depth. */
inline std::vector<ZV_Slider*> visibleKnobsIn (juce::Component& parent)
{
    std::vector<ZV_Slider*> found;
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (auto* knob = dynamic_cast<ZV_Slider*> (child))
            found.push_back (knob);
        const auto inner = visibleKnobsIn (*child);
        found.insert (found.end(), inner.begin(), inner.end());
    }
    return found;
}
} // namespace uitest
