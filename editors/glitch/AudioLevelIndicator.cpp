/*
 * Turns two channels of linear levels into bar heights, held peak marks and a red flush, with a
 * fader laid over them. The sources are read and scaled to 0..1 of the decibel range, and
 * nextFrame() derives the following state from `shown` without storing it. hasVisibleChange() only
 * compares that state in pixels, while areasToRepaint() stores it and names the rows to redraw.
 * paint() then draws `shown`, advancing it itself only when the component has no peer and no frame
 * is waiting.
 */
#include "AudioLevelIndicator.h"

#include "framework/ChannelStrip.h"
#include "framework/MidiParam.h"

#include <cmath>

AudioLevelIndicator::AudioLevelIndicator (ChannelStrip* channelStrip, const juce::String& name) : strip (channelStrip)
{
    setName (name);
    setWantsKeyboardFocus (false);
    // Without a strip both sources stay empty and no fader is made, so the frame methods and
    // paint() return early until sources are set.
    if (strip != nullptr)
    {
        rmsSource = [this] (int channel) { return strip->getRMSLevel (channel); };
        peakSource = [this] (int channel) { return strip->getPeakLevel (channel); };
        setParameter (&strip->volume, true);
    }
}

AudioLevelIndicator::~AudioLevelIndicator() = default;

void AudioLevelIndicator::setParameter (MidiParam* param, bool takeRange)
{
    // The old fader leaves the child list before the assignment below destroys it.
    if (fader != nullptr)
        removeChildComponent (fader.get());
    fader = std::make_unique<ZV_Slider> (param);
    addAndMakeVisible (*fader);

    if (param != nullptr && getName().isEmpty())
        setName (param->getName (10));
    if (fader->getName() != getName())
        fader->setNameIfChanged (getName());
    fader->style = juce::Slider::LinearVertical;

    if (param != nullptr && param->getValueObject() != nullptr)
    {
        const auto& range = param->getMaxRange();
        // The default is the place of 0 dB as a proportion of the range: -60 to 20 dB gives 60 /
        // 80 = 0.75. An empty range is skipped, as it would divide by zero.
        if (range.end > range.start)
            param->setDefaultValue ((0.0f - range.start) / (range.end - range.start), true);
        if (takeRange)
        {
            bottom = range.start;
            top = juce::jmax (range.start, range.end);
        }
    }
    showFader = true;
    // The size may not have changed, so the new fader gets its bounds and visibility here.
    resized();
}

float AudioLevelIndicator::toDecibels (float level)
{
    // Written as a negation so that NaN also ends up at -100; an infinite level is caught by the
    // isfinite test below.
    if (! (level > 0.0f))
        return -100.0f;
    const float db = 20.0f * std::log10 (level);
    return std::isfinite (db) && db > -100.0f ? db : -100.0f;
}

float AudioLevelIndicator::proportionOf (float level, float bottomDb, float topDb)
{
    const float range = topDb - bottomDb;
    if (! (range > 0.0f))
        return 0.0f;
    // With a range of -80 to 0 dB, a level of 0.1 is -20 dB and gives 60 / 80 = 0.75.
    return juce::jlimit (0.0f, 1.0f, (toDecibels (level) - bottomDb) / range);
}

float AudioLevelIndicator::nextHeldPeak (float held, float peak)
{
    // With a silent channel a mark at 1.0 goes to 0.95, then 0.9025: the fall slows as it nears
    // the level.
    return peak > held ? peak : held * 0.95f + peak * 0.05f;
}

float AudioLevelIndicator::flushAlpha (float peak)
{
    if (peak <= 0.975f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (peak - 0.975f) * 0.33f / 0.025f);
}

void AudioLevelIndicator::resized()
{
    const int w = getWidth(), h = getHeight();
    if (fader != nullptr)
    {
        fader->setBounds (getLocalBounds());
        // Below 11 x 31 px the fader is hidden and the bars stand alone.
        fader->setVisible (showFader && w >= 11 && h >= 31);
    }

    const float fh = (float) h;
    // Runs from the bottom (position 0) to the top (1), so a position in the gradient equals a
    // height in the range; paint() relies on this to colour the peak mark.
    gradient = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f, fh,
                                     juce::Colour (0xffff0000), 0.0f, 0.0f, false);
    auto stop = [] (juce::uint32 argb) { return juce::Colour (argb).withBrightness (0.9f).withSaturation (0.9f); };
    gradient.addColour (0.45, stop (0xff008000));
    gradient.addColour (0.75, stop (0xffffff00));
    gradient.addColour (0.95, stop (0xffffa500));
}

AudioLevelIndicator::Levels AudioLevelIndicator::readLevels() const
{
    // Callers check both sources first, since calling an empty std::function throws.
    Levels levels;
    for (int channel = 0; channel < 2; ++channel)
    {
        levels.rms[channel] = proportionOf (rmsSource (channel), bottom, top);
        levels.peak[channel] = proportionOf (peakSource (channel), bottom, top);
    }
    return levels;
}

AudioLevelIndicator::Shown AudioLevelIndicator::nextFrame() const
{
    Shown next;
    next.levels = readLevels();
    for (int channel = 0; channel < 2; ++channel)
        next.held[channel] = nextHeldPeak (shown.held[channel], next.levels.peak[channel]);
    return next;
}

std::array<int, 3> AudioLevelIndicator::channelPixels (const Shown& frame, int channel) const
{
    const float h = (float) getHeight();
    // Heights are truncated to whole pixels and the alpha to hundredths, so smaller movements
    // compare as equal.
    return { (int) (frame.levels.rms[channel] * h), (int) (frame.held[channel] * h),
             (int) (flushAlpha (frame.levels.peak[channel]) * 100.0f) };
}

bool AudioLevelIndicator::hasVisibleChange()
{
    if (rmsSource == nullptr || peakSource == nullptr)
        return false;
    // Computed but not stored: asking must not advance the held peaks.
    const auto next = nextFrame();
    const float h = (float) getHeight();
    for (int channel = 0; channel < 2; ++channel)
    {
        // A peak mark still falling toward the level keeps the meter moving.
        if (channelPixels (next, channel) != channelPixels (shown, channel)
            || (int) (shown.held[channel] * h) != (int) (next.levels.peak[channel] * h))
            return true;
    }
    return false;
}

juce::RectangleList<int> AudioLevelIndicator::areasToRepaint()
{
    if (rmsSource == nullptr || peakSource == nullptr)
        return {};
    const auto was = shown;
    // Stored before any return below, so the paint that follows shows this frame whichever area is
    // returned.
    shown = nextFrame();
    framePending = true;
    const int h = getHeight();
    juce::RectangleList<int> rows;
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto from = channelPixels (was, channel), to = channelPixels (shown, channel);
        // The old frame counts too, so that a flush that has just ended is wiped from the whole
        // bar.
        if (from[2] != 0 || to[2] != 0)
            return getLocalBounds(); // a flush lies over the whole bar
        // Heights count from the bottom; a mark reaches 2 px above its height, and the
        // anti-aliased ends of bars and marks a pixel further each way.
        for (size_t kind : { 0u, 1u }) // the RMS bar's top, the peak mark
        {
            // For a height of 200, a bar falling from 100 to 90 px repaints rows 97 up to 113.
            const int low = juce::jmin (from[kind], to[kind]), high = juce::jmax (from[kind], to[kind]);
            rows.add (juce::Rectangle<int>::leftTopRightBottom (0, juce::jmax (0, h - high - 3), getWidth(), juce::jmin (h, h - low + 3)));
        }
    }
    return rows;
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    if (rmsSource == nullptr || peakSource == nullptr)
        return;
    // Off screen (a picture) no display frame comes, so the paint takes the frame itself.
    if (getPeer() == nullptr && ! framePending)
        shown = nextFrame();
    // Cleared so that the next paint without a peer takes a new frame.
    framePending = false;

    // The bars are drawn three-quarters opaque; the fader and its caption over them are not
    // (a faded caption would not read, and fading the whole meter costs a layer per frame).
    const float w = (float) getWidth(), h = (float) getHeight();
    for (int channel = 0; channel < 2; ++channel)
    {
        // The bars are centred in the left and right halves: a width of 20 puts them at x 5 and
        // 15, each 9 px thick.
        const float x = channel == 0 ? w / 4.0f : 3.0f * w / 4.0f;
        const float r = shown.levels.rms[channel];
        const float p = shown.levels.peak[channel];
        const float held = shown.held[channel];
        const juce::Line<float> bar (x, h, x, (1.0f - r) * h);
        const float thickness = juce::jmax (1.0f, w / 2.0f - 1.0f);

        g.setGradientFill (gradient);
        // Must follow setGradientFill, which replaces the whole fill including its opacity.
        g.setOpacity (barOpacity);
        if (r > 0.0f)
            g.drawLine (bar, thickness);

        const float markY = (1.0f - held) * h;
        const auto markColour = gradient.getColourAtPosition (held);
        g.setColour (markColour.withBrightness (juce::jmin (1.0f, markColour.getBrightness() * 1.25f)).withMultipliedAlpha (barOpacity));
        if (held > 0.0f)
            g.drawLine (x, markY, x, markY + 2.0f, w / 2.0f);

        // Uses the current peak rather than the held one, so the flush ends as soon as the level
        // drops while the mark is still falling.
        if (const float flush = flushAlpha (p); flush > 0.0f && r > 0.0f)
        {
            g.setColour (juce::Colour (0xffff0000).withAlpha (flush * barOpacity));
            g.drawLine (bar, thickness);
        }
    }
}
