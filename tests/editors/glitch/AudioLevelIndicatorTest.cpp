// The glitch editor's level meters: ballistics, their faders and what they repaint.
#include "editors/glitch/AudioLevelIndicator.h"
#include "framework/ChannelStrip.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

TEST (AudioLevelIndicator, LevelsInTheRange)
{
    EXPECT_EQ (AudioLevelIndicator::toDecibels (0.0f), -100.0f);
    EXPECT_EQ (AudioLevelIndicator::toDecibels (1.0e-9f), -100.0f);
    EXPECT_NEAR (AudioLevelIndicator::toDecibels (0.5f), -6.0206f, 1.0e-3f);
    EXPECT_EQ (AudioLevelIndicator::proportionOf (0.0f, -80.0f, 6.0f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::proportionOf (1.0f, -80.0f, 6.0f), 80.0f / 86.0f, 1.0e-6f);
    EXPECT_EQ (AudioLevelIndicator::proportionOf (1.0f, -80.0f, 0.0f), 1.0f);
    EXPECT_EQ (AudioLevelIndicator::flushAlpha (80.0f / 86.0f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::flushAlpha (1.0f), 0.33f, 1.0e-5f);
}

TEST (AudioLevelIndicator, HeldPeakRisesAtOnceAndFallsByFivePercent)
{
    float held = AudioLevelIndicator::nextHeldPeak (0.0f, 1.0f);
    EXPECT_EQ (held, 1.0f);
    for (int i = 1; i <= 3; ++i)
    {
        held = AudioLevelIndicator::nextHeldPeak (held, 0.0f);
        EXPECT_NEAR (held, std::pow (0.95f, (float) i), 1.0e-6f);
    }
}

TEST (AudioLevelIndicator, TheFaderTakesTheStripVolumeAndItsRange)
{
    ChannelStrip strip ("in");
    AudioLevelIndicator meter (&strip, "In");
    EXPECT_EQ (meter.bottom, -80.0f);
    EXPECT_EQ (meter.top, 6.0f);
    ASSERT_NE (meter.getFader(), nullptr);
    EXPECT_EQ (meter.getFader()->getParam(), &strip.volume);
    EXPECT_EQ (meter.getFader()->style, (int) juce::Slider::LinearVertical);
    EXPECT_NEAR (strip.volume.getDefaultValue(), 80.0f / 86.0f, 1.0e-5f);

    meter.setSize (10, 120);
    EXPECT_FALSE (meter.getFader()->isVisible());
    meter.setSize (24, 120);
    EXPECT_TRUE (meter.getFader()->isVisible());
}

namespace
{
/** A 24 x 200 meter that shows the levels the test sets (both channels alike). */
struct FedMeter
{
    FedMeter (float rmsLevel, float peakLevel) : rms (rmsLevel), peak (peakLevel)
    {
        meter.setSize (24, 200);
        meter.rmsSource = [this] (int) { return rms; };
        meter.peakSource = [this] (int) { return peak; };
    }

    ChannelStrip strip { "in" };
    AudioLevelIndicator meter { &strip, "In" };
    float rms, peak;
};
} // namespace

TEST (AudioLevelIndicator, RepaintsOnlyWhileABarOrPeakMarkMoves)
{
    FedMeter fed (0.5f, 0.9f);
    auto& meter = fed.meter;
    auto& rms = fed.rms;
    auto& peak = fed.peak;
    auto paintsUntilStill = [&]
    {
        int paints = 0;
        while (meter.hasVisibleChange() && paints < 1000)
        {
            uitest::render (meter);
            ++paints;
        }
        return paints;
    };
    EXPECT_GE (paintsUntilStill(), 1);
    EXPECT_FALSE (meter.hasVisibleChange()); // steady levels: nothing to repaint
    EXPECT_EQ (paintsUntilStill(), 0);

    peak = rms = 0.0f;                      // silence: the mark falls all the way down, then rests
    EXPECT_TRUE (meter.hasVisibleChange());
    EXPECT_LT (paintsUntilStill(), 1000);
    EXPECT_EQ ((int) (meter.getHeldPeak (0) * 200.0f), 0);
    rms = 0.2f;
    EXPECT_TRUE (meter.hasVisibleChange());
}

TEST (AudioLevelIndicator, RepaintsOnlyTheRowsABarOrMarkCrossesAndLooksAsIfPaintedWhole)
{
    // One meter repaints only the area it asks for each frame, another repaints whole; both
    // read the same levels, so after every frame their pictures must be the same.
    ChannelStrip strip ("in");
    AudioLevelIndicator partial (&strip, "In"), whole (&strip, "In");
    float rms[2] { 0.3f, 0.25f }, peak[2] { 0.5f, 0.45f };
    for (auto* meter : { &partial, &whole })
    {
        meter->setSize (24, 200);
        meter->rmsSource = [&] (int c) { return rms[c]; };
        meter->peakSource = [&] (int c) { return peak[c]; };
    }
    auto picture = uitest::render (partial);
    uitest::render (whole);

    struct Step { const char* what; float rms0, rms1, peak0, peak1; bool wholeMeter; };
    const Step steps[] = {
        { "the bars fall far below their marks", 0.01f, 0.009f, 0.5f, 0.45f, false },
        { "the bars fall a little more", 0.009f, 0.008f, 0.5f, 0.45f, false },
        { "a small rise", 0.31f, 0.26f, 0.5f, 0.45f, false },
        { "a small fall", 0.30f, 0.25f, 0.5f, 0.45f, false },
        { "a peak mark rises", 0.30f, 0.25f, 0.6f, 0.45f, false },
        { "the mark falls back", 0.30f, 0.25f, 0.3f, 0.3f, false },
        { "a flush near the top", 1.5f, 1.5f, 1.9f, 1.9f, true },
        { "the flush goes", 0.5f, 0.5f, 0.6f, 0.6f, true },
        { "silence", 0.0f, 0.0f, 0.0f, 0.0f, false },
    };
    int repainted = 0;
    for (const auto& step : steps)
    {
        rms[0] = step.rms0; rms[1] = step.rms1; peak[0] = step.peak0; peak[1] = step.peak1;
        for (int frame = 0; frame < 3; ++frame)
        {
            if (! partial.hasVisibleChange())
                continue;
            repainted += frame == 0 ? 1 : 0;
            const auto areas = partial.areasToRepaint();
            const auto bounds = areas.getBounds();
            if (step.wholeMeter && frame == 0)
                EXPECT_EQ (bounds, partial.getLocalBounds()) << step.what;
            if (! step.wholeMeter)
                EXPECT_LT (bounds.getHeight(), partial.getHeight()) << step.what;
            if (frame == 0 && step.what == steps[1].what)
            {
                // Between a falling bar and its mark nothing changes: the rows there stay.
                int rows = 0;
                for (const auto& area : areas)
                    rows += area.getHeight();
                EXPECT_LT (rows, bounds.getHeight() / 2) << step.what;
            }
            for (const auto& area : areas)
                picture.clear (area);
            {
                juce::Graphics g (picture);
                g.reduceClipRegion (areas);
                partial.paintEntireComponent (g, true);
            }
            const auto fresh = uitest::render (whole);
            EXPECT_TRUE (uitest::sameImages (picture, fresh)) << step.what << ", frame " << frame;
        }
    }
    EXPECT_EQ (repainted, (int) std::size (steps)) << "every step moves a bar or a mark";
}

TEST (AudioLevelIndicator, OnScreenAPaintNoFrameAskedForDrawsWhatTheLastFrameShowed)
{
    // The window system repaints any part of a meter between its frames (an overlay closes,
    // the window moves): those pixels must match the rows around them that it leaves alone.
    FedMeter fed (0.4f, 0.9f);
    auto& meter = fed.meter;
    meter.addToDesktop (0);
    ASSERT_NE (meter.getPeer(), nullptr);

    meter.areasToRepaint();
    const auto lastFrame = uitest::render (meter);
    fed.peak = fed.rms = 0.0f; // the mark falls from here on, and the bar is gone
    ASSERT_TRUE (meter.hasVisibleChange());
    for (int exposes = 0; exposes < 3; ++exposes)
        EXPECT_TRUE (uitest::sameImages (uitest::render (meter), lastFrame)) << "expose " << exposes;

    meter.areasToRepaint();
    EXPECT_FALSE (uitest::sameImages (uitest::render (meter), lastFrame)) << "the next frame moves on";
    EXPECT_LT (meter.getHeldPeak (0), 0.9f);
    meter.removeFromDesktop();
}

namespace
{
/** Sits in a component's paint path and notes when all of it is asked to repaint. */
struct WholeRepaintNote : juce::CachedComponentImage
{
    explicit WholeRepaintNote (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { return asked = true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::Component& owner;
    bool asked = false;
};
} // namespace

TEST (AudioLevelIndicator, ItsFaderTakesLinkModeAndModulationWholeAtItsTick)
{
    // Link mode and the modulation change without telling the fader. The meter under it paints
    // a few rows at each frame, and the fader's part of those rows with them: they must show
    // what the rest of the fader shows, until the fader's tick takes the change and asks for
    // all of itself. (Rows painted in link mode once stayed tinted after it ended.)
    FedMeter fed (0.3f, 0.5f);
    auto& meter = fed.meter;
    meter.addToDesktop (0);
    meter.setVisible (true);
    ASSERT_NE (meter.getPeer(), nullptr);
    auto* fader = meter.getFader();
    ASSERT_TRUE (fader != nullptr && fader->isVisible());
    auto* note = new WholeRepaintNote (*fader);
    fader->setCachedComponentImage (note); // the fader owns it
    auto shared = MySharedData::getInstance();
    auto& published = fed.strip.volume.getValueObject()->publishedOffset;

    meter.areasToRepaint();
    auto screen = uitest::render (meter);
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "link mode starts", [&] { shared->linkModeActive = true; } },
        { "link mode ends", [&] { shared->linkModeActive = false; } },
        { "the fader is modulated", [&] { published = 0.25f; } },
        { "its modulation ends", [&] { published = 0.0f; } },
    };
    for (const auto& step : steps)
    {
        step.change();
        for (int frame = 0; frame < 2; ++frame)
        {
            fed.peak = frame == 0 ? 0.95f : 0.4f; // a peak mark jumps up and falls back
            const auto rows = meter.areasToRepaint();
            ASSERT_LT (rows.getBounds().getHeight(), meter.getHeight()) << step.what;
            for (const auto& area : rows)
                screen.clear (area);
            {
                juce::Graphics g (screen);
                g.reduceClipRegion (rows);
                meter.paintEntireComponent (g, true);
            }
            EXPECT_TRUE (uitest::sameImages (screen, uitest::render (meter))) << step.what << ", frame " << frame;
        }
        note->asked = false;
        fader->tick();
        EXPECT_TRUE (note->asked) << step.what << ": the tick asks for all of the fader";
        const auto taken = uitest::render (meter);
        EXPECT_FALSE (uitest::sameImages (taken, screen)) << step.what << " shows from the tick on";
        screen = taken;
    }
    meter.removeFromDesktop();
}
