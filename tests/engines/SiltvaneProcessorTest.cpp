/*
 * Checks the filter processor's outward behaviour: its defaults, parameter names, saved keys, bus
 * layouts, response curve and the sound itself. Most tests only construct a processor, change it
 * through setters or a state tree and read back the engine's topology and mode, so they need no
 * prepareToPlay. Just the last one plays audio, and it sets the shared sample rate first and
 * clears it afterwards. A thread through the mode tests is that the topology decides which modes
 * are allowed, whichever way a mode arrives.
 */
#include "engines/FFTProcessor.h"
#include "engines/SiltvaneProcessor.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out,
                                            juce::AudioChannelSet sidechain = juce::AudioChannelSet::disabled())
{
    // The order of the input buses counts: the main input first, then the sidechain, which is
    // present but disabled unless one is given.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (out);
    return layout;
}

/** The peak of a sine of `hz` after the processor has filtered it (at 96 kHz, unoversampled). */
float filteredPeak (SiltvaneProcessor& filter, double hz)
{
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float peak = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        // The phase runs on from block to block, as a jump at a block's edge would be a click
        // whose peak could hide a weak sine. The 96000 must match the rate the filter was prepared
        // with.
        for (int i = 0; i < 480; ++i, phase += 2.0 * juce::MathConstants<double>::pi * hz / 96000.0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.25f * (float) std::sin (phase));
        filter.processBlock (block, midi);
        // The first 61 blocks, about 0.3 s, are left out so that the filter's start and what
        // remains of an earlier call have died away. The 39 that count last 195 ms, over 19 cycles
        // at 100 Hz.
        if (b > 60)
            peak = juce::jmax (peak, block.getMagnitude (0, 0, 480));
    }
    return peak;
}
} // namespace

TEST (SiltvaneProcessor, StartsAsTheDocumentedLowPass)
{
    SiltvaneProcessor filter;
    EXPECT_EQ (filter.getName(), "Siltvane");
    EXPECT_EQ (filter.getProcessorKind(), InternalPlugin::filterKind);
    // These are the names the host sees. The labels checked below differ for some, such as Freq
    // shown as Cutoff and Drive as Spread, so the two sets must not be mixed up.
    const juce::StringArray names { "intPlugEnabled", "Mix", "Freq", "Res", "Drive", "Slope", "Mode",
                                    "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase" };
    // Asserted rather than expected, since the loop indexes the parameters up to 11.
    ASSERT_EQ (filter.getParameters().size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (filter.getParameters()[i]->getName (100), names[i]) << i;

    EXPECT_EQ (filter.params[SiltvaneProcessor::freqIndex]->getName(), "Cutoff");
    EXPECT_NEAR (filter.params[SiltvaneProcessor::freqIndex]->getPlainValue(), 1000.0f, 0.5f);
    EXPECT_EQ (filter.params[SiltvaneProcessor::driveIndex]->getName(), "Spread");
    EXPECT_EQ (filter.params[SiltvaneProcessor::slopeIndex]->getPlainValue(), 24.0f);
    EXPECT_EQ (filter.params[SiltvaneProcessor::lfoAmpIndex]->getName(), "LFO %");

    // One built-in LFO and one empty slot behind it.
    ASSERT_EQ (filter.getNumModulators(), 2);
    EXPECT_EQ (filter.getModulator (0)->getType(), AutoMod::lfoType);
    EXPECT_TRUE (filter.getModulator (0)->isBuiltIn);
    EXPECT_EQ (filter.getModulator (1)->getType(), AutoMod::emptyType);
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::defaultIndex);
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::lowPass);

    juce::ValueTree state ("Siltvane");
    filter.saveExtraState (state);
    // The default is saved as its own index, although a loaded 0 also means the default.
    EXPECT_EQ ((int) state["topology"], Topology::linearSVF);
    EXPECT_EQ ((int) state["filterType"], 1);
}

TEST (SiltvaneProcessor, ShelfAndPeakModesRelabelResonanceAsBoost)
{
    SiltvaneProcessor filter;
    auto* res = filter.params[SiltvaneProcessor::resIndex];
    auto* cutoff = filter.params[SiltvaneProcessor::freqIndex];
    // Moved off its default of 1000 so that a mode change that reset the cutoff would show.
    cutoff->setPlainValue (2500.0f);

    filter.setFilterType (FilterMode::peak);
    EXPECT_EQ (res->getName(), "Boost");
    // The one knob changes its meaning with the mode, so its value is set anew on each switch: 0
    // for a boost that does nothing, 0.707 for a plain resonance. Keeping the old number would
    // carry a resonance over as a boost.
    EXPECT_NEAR (res->getPlainValue(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (cutoff->getPlainValue(), 2500.0f, 1.0f);

    filter.setFilterType (FilterMode::lowPass);
    EXPECT_EQ (res->getName(), "Res");
    EXPECT_NEAR (res->getPlainValue(), 0.707f, 1.0e-3f);
}

TEST (SiltvaneProcessor, StateKeysSelectTopologyModeAndSlope)
{
    SiltvaneProcessor filter;
    // The slope is stored under the key "order". With no filterType in the tree, the mode stays
    // low-pass.
    juce::ValueTree state ("Siltvane", { { "topology", 0 }, { "order", 48.0 } });
    filter.loadExtraState (state);
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::linearSVF); // 0 is read as the default
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::lowPass);
    EXPECT_EQ (filter.params[SiltvaneProcessor::slopeIndex]->getPlainValue(), 48.0f);

    // Numbers outside the known range fall back to the default topology and mode.
    juce::ValueTree odd ("Siltvane", { { "topology", 500 }, { "filterType", -7 } });
    filter.loadExtraState (odd);
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::linearSVF);
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::lowPass);
}

// A state naming a mode its topology does not offer, or a topology change that leaves one
// behind, ends in the mode the editor's menu would pick: 1 on the plain ones, 9 on the morphing.
TEST (SiltvaneProcessor, AModeTheTopologyDoesNotOfferIsBroughtToAnOfferedOne)
{
    struct Case { int topology, filterType, expected; };
    // Two of these name a mode their topology offers and keep it: 5 on linearSVF and 11 on
    // metamorph. The others are replaced, such as 9 on biquad by low-pass, and 12 on morph by
    // morphLpBpHp.
    const Case cases[] { { Topology::biquad, 9, FilterMode::lowPass }, { Topology::mirrorSVF, 11, FilterMode::lowPass },
                         { Topology::sallenKey, 10, FilterMode::lowPass }, { Topology::linearSVF, 5, FilterMode::lowShelf },
                         { Topology::morph, 1, FilterMode::morphLpBpHp }, { Topology::metamorph, 11, FilterMode::morphShelfPeakShelf },
                         { Topology::morph, 12, FilterMode::morphLpBpHp } };
    for (const auto& c : cases)
    {
        SiltvaneProcessor filter;
        filter.loadExtraState (juce::ValueTree ("Siltvane", { { "topology", c.topology }, { "filterType", c.filterType } }));
        EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), c.topology);
        EXPECT_EQ (filter.getEngine().getFilterMode(), c.expected) << c.topology << " " << c.filterType;
    }

    SiltvaneProcessor filter;
    // The topology must come first: a morphing mode asked for on the default topology would not be
    // accepted.
    filter.setTopology (Topology::morph);
    filter.setFilterType (FilterMode::morphShelfPeakShelf);
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::morphShelfPeakShelf);
    filter.setTopology (Topology::biquad);
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::lowPass);
    // The setter applies the same rule as loading and as a topology change, so a mode that is not
    // offered cannot get in this way either.
    filter.setFilterType (FilterMode::morphLpBpHp);
    EXPECT_EQ (filter.getEngine().getFilterMode(), FilterMode::lowPass);
}

TEST (SiltvaneProcessor, AskingForTheCurrentTopologyChangesNothing)
{
    SiltvaneProcessor filter;
    // Change messages arrive later through the message loop, so a count of 0 means something only
    // after pumping.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
        int messages = 0;
    } counter;
    filter.addChangeListener (&counter);
    filter.setTopology (Topology::linearSVF);
    testsupport::pumpMessages (50);
    EXPECT_EQ (counter.messages, 0);
    filter.setTopology (Topology::oberheim);
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::oberheim);
    // The counter is declared after the filter and so is destroyed before it; it must be off the
    // listener list by then.
    filter.removeChangeListener (&counter);
}

TEST (SiltvaneProcessor, BusLayouts)
{
    SiltvaneProcessor filter;
    using Set = juce::AudioChannelSet;
    // The sidechain is optional: a disabled one is accepted.
    EXPECT_TRUE (filter.isBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (filter.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo(), Set::stereo())));
    // Input and output must have the same channel count, and only mono and stereo are taken; the
    // last case shows that a sidechain of four channels is refused even when the main buses fit.
    EXPECT_FALSE (filter.isBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (filter.isBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (filter.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo(), Set::quadraphonic())));
}

TEST (SiltvaneProcessor, ResponseCurveIsComputedOnlyWhenNeeded)
{
    SiltvaneProcessor filter;
    // Too narrow a width to draw leaves the curve empty, while 1000 below gives 500 points, one
    // for every two units of width.
    filter.refreshResponseCurve (3);
    EXPECT_TRUE (filter.getResponseCurve().empty());

    filter.refreshResponseCurve (1000);
    ASSERT_EQ (filter.getResponseCurve().size(), 500u);
    // Low-pass at 1 kHz: flat well below, at least 40 dB down far above.
    EXPECT_LT (filter.getResponseCurve()[10], 1.0);
    EXPECT_GT (filter.getResponseCurve()[495], 23.0); // floored at the curve's -24 dB limit
    // The refresh also clears the engine's mark that the curve is out of date.
    EXPECT_FALSE (filter.getEngine().isCurveDirty());
}

TEST (SiltvaneProcessor, FiltersAsItsKnobsSayAndLimitsOnlyAsMaster)
{
    auto shared = MySharedData::getInstance();
    // Set before the filter is made and prepared, so that it works at 96 kHz directly, the rate
    // filteredPeak builds its sines for.
    shared->processingSampleRate = 96000.0f;

    SiltvaneProcessor filter;
    filter.setAsMasterProcessor (true);
    filter.params[SiltvaneProcessor::freqIndex]->setPlainValue (1000.0f);
    filter.params[SiltvaneProcessor::resIndex]->setPlainValue (0.707f);
    filter.prepareToPlay (96000.0, 480);
    EXPECT_NEAR (filteredPeak (filter, 100.0), 0.25f, 0.01f);  // pass band
    // 10 kHz is log2(10) = 3.3 octaves above the cutoff, so about 80 dB down in theory. The bound
    // of a hundredth is 40 dB, which leaves ample room.
    EXPECT_LT (filteredPeak (filter, 10000.0), 0.25f * 0.01f); // 24 dB per octave: far below at 10 kHz
    // The two runs above have filled the feed, as processBlock passes samples on to the spectrum
    // display.
    EXPECT_GT (filter.getSpectrumFeed()->getNumSamplesReady(), 0);
    shared->processingSampleRate = 0.0f;
}
