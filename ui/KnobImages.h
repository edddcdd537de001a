#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The knob's pictures: four SVG documents built into the program (track, body, highlight,
    pointer), the per-slider layer images made from them, and the process-wide cache of the
    body pre-rotated into 128 frames, so that turning a knob never rotates a drawable while
    painting. Message thread. */
namespace KnobImages
{
constexpr int numFrames = 128;
constexpr int frameSize = 80;
constexpr int numLayers = 4;
enum Layer { trackLayer = 0, bodyLayer = 1, highlightLayer = 2, pointerLayer = 3 };

/** The SVG text of a layer (no masks or blend modes: the pointer's glow is drawn in code). */
const char* document (int layer);

/** The knob's angle for a proportion: clockwise from twelve o'clock, 225 degrees at 0,
    sweeping 270 degrees to 135 degrees at 1 (in radians, 5 pi / 4 to 11 pi / 4). */
float angleFor (float proportion);

/** The body frame that shows a proportion: the nearest of 0..127. */
int frameIndexFor (float proportion);

/** Replaces every visible pixel by the tint with the pixel's brightness and alpha. */
void tint (juce::Image& image, juce::Colour tintColour);

/** Adds a soft white glow around a point, channel by channel (additive light). */
void addGlow (juce::Image& image, juce::Point<float> centre, float radius, float strength);

/** A parsed copy of a layer's document (null for an empty document). */
std::unique_ptr<juce::Drawable> parse (int layer);
} // namespace KnobImages

/** One of a slider's four image layers. */
struct KnobLayer
{
    bool dirty = true;
    std::unique_ptr<juce::Drawable> drawable;
    juce::Image image { juce::Image::ARGB, 50, 50, true };
    int frameKey = -1;
    juce::uint32 colourKey = 0;
    juce::Path spare;
};

/** The body of the knob in 128 pre-rotated untinted frames of 80 x 80, shared by every slider
    of the process while one is alive. */
class SharedKnobCache
{
public:
    /** The live cache, or a new empty one. */
    static std::shared_ptr<SharedKnobCache> getInstance();

    /** Fills the frames from an 80 x 80 picture of the body, once. */
    void build (const juce::Image& body);

    bool isBuilt() const noexcept { return built; }
    const juce::Image& getFrame (int index) const { return frames[(size_t) juce::jlimit (0, KnobImages::numFrames - 1, index)]; }

private:
    std::array<juce::Image, KnobImages::numFrames> frames;
    bool built = false;
};
