#pragma once

#include "ui/SyncRepaintComponent.h"
#include "ui/ZV_Slider.h"

#include <array>
#include <functional>
#include <memory>

class ChannelStrip;
class MidiParam;

/** The level of a channel strip as two vertical bars (left, right): RMS bars in a green to red
    gradient, peak marks that fall back slowly, a red flush near full scale, and a vertical
    fader for the strip's "Volume" over the bars. Repaints at the display's pace. Message
    thread; the strip's levels are read as single floats. */
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    AudioLevelIndicator (ChannelStrip* strip, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** Puts a new fader for the parameter over the bars; its default becomes 0 dB. With
        takeRange the bars show the parameter's range in decibels. */
    void setParameter (MidiParam* param, bool takeRange);

    /** Where the levels come from (linear, channel 0 or 1); the strip's RMS and peak by default. */
    std::function<float (int channel)> rmsSource, peakSource;

    /** A linear level in decibels: 20 log10, -100 for silence or anything below. */
    static float toDecibels (float level);

    /** A level's height in the range (0..1). */
    static float proportionOf (float level, float bottomDb, float topDb);

    /** The held peak after one paint: rises at once, else falls back 5 % toward the level. */
    static float nextHeldPeak (float held, float peak);

    /** The red flush's alpha for a peak's height: 0 up to 0.975, 0.33 at full scale. */
    static float flushAlpha (float peak);

    /** The bars' opacity: the fader and its caption above them stay opaque. */
    static constexpr float barOpacity = 0.75f;

    float bottom = -80.0f, top = 0.0f;
    bool showFader = true;

    /** The held peak the meter shows for a channel (0..1 of its height). */
    float getHeldPeak (int channel) const noexcept { return shown.held[channel & 1]; }

    ZV_Slider* getFader() const { return fader.get(); }

    void resized() override;
    /** Draws what the meter shows and changes nothing: a paint the window system asks for
        between frames matches the pixels around it. */
    void paint (juce::Graphics&) override;
    /** Only when a bar, a peak mark or the flush would move by a pixel. */
    bool hasVisibleChange() override;
    /** Takes the next frame's levels and held peaks as what the meter shows, and returns for
        each bar and each peak mark the rows between where it was and where it goes (the whole
        meter when a flush comes or goes): a meter repaints a few rows a frame, not its fader
        and caption, nor the rows between a falling bar and its mark. */
    juce::RectangleList<int> areasToRepaint() override;

private:
    /** Both channels' RMS and peak as heights in the range (0..1). */
    struct Levels
    {
        float rms[2] {}, peak[2] {};
    };
    Levels readLevels() const;
    /** What the meter shows: the levels of a frame and the peak marks held after it. */
    struct Shown
    {
        Levels levels;
        float held[2] {};
    };
    /** The frame after `shown` for the levels now. */
    Shown nextFrame() const;
    /** What one channel shows, in pixels of the height (and the flush's alpha). */
    std::array<int, 3> channelPixels (const Shown&, int channel) const;

    ChannelStrip* strip;
    juce::ColourGradient gradient;
    std::unique_ptr<ZV_Slider> fader;
    // Advanced only by the display's frames (or by a paint off screen, where none come).
    Shown shown;
    bool framePending = false;   // a frame was taken and its paint has not come yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
