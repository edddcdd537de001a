#pragma once

#include "StandInService.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace standinstore
{
/** A PNG of a colour with a lighter disc in the middle. */
inline juce::MemoryBlock pngOf (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    g.setColour (colour.contrasting (0.6f));
    // The inset is a fifth of the width on every side, so a 160 by 160 image gets a disc 96 pixels
    // across.
    g.fillEllipse (image.getBounds().toFloat().reduced ((float) w * 0.2f));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** The store of the browser tests: two packs with artwork, three presets (one with a preview). */
inline void serveTwoPacks (StandInService& service)
{
    service.setJson ("presets/get_presets/", R"({"presets": [
        {"id": 7, "name": "Deep Cut", "pack": "Starter", "tags": "dark,glitch", "producer": "Ann",
         "preview_link": "{base}media/previews/deep_cut.fx"},
        {"id": 8, "name": "Stutter Wash", "pack": "Starter", "tags": "ambient"},
        {"id": 9, "name": "Broken Radio", "pack": "Night Drive", "tags": "lofi,\"tape, warm\""}],
        "pagination": {"page": 1, "pages": 1}})");
    // The counts are independent of the preset list, which holds only two "Starter" presets.
    service.setJson ("presets/search_packs/", R"({"packs": [
        {"id": 5, "name": "Starter", "preset_count": 12, "image_link": "{base}media/art/starter.png"},
        {"id": 6, "name": "Night Drive", "preset_count": 8, "image_link": "{base}media/art/night.png"}],
        "pagination": {"page": 1, "pages": 1}})");
    service.setFile ("media/art/starter.png", pngOf (juce::Colours::darkorange, 160, 160));
    service.setFile ("media/art/night.png", pngOf (juce::Colours::steelblue, 160, 160));
}
} // namespace standinstore
