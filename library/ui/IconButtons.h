/*
 * Builds an icon button from the default style sheet; without one the button comes back with its
 * tooltip but no images.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/StyleSheet.h"

/** A toggle-capable button drawn with one of the look's icons (dimmed when off). */
inline std::unique_ptr<juce::DrawableButton> makeIconButton (const juce::String& name, StyleSheet::Icon icon,
                                                             const juce::String& tooltip)
{
    auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
    if (auto* style = StyleSheet::getDefault())
    {
        /* Copies, so dimming one leaves the style's own icon as it is; setImages then makes the
           button's own copies. */
        auto normal = style->getIcon (icon).createCopy();
        auto on = style->getIcon (icon).createCopy();
        normal->setAlpha (0.7f);
        button->setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    }
    button->setTooltip (tooltip);
    return button;
}
