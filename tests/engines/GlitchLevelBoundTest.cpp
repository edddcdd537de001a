#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

/*  The whole product with a full-scale input: a glitch on every step through the filter at
    its loudest corners, Dry and Wet at +6 dB, never comes out above +12 dBFS. */
namespace
{
const float twelveDbfs = std::pow (10.0f, 12.0f / 20.0f);
constexpr int blockSize = 512;
constexpr double bpm = 480.0;   // a bar of 0.5 s: glitches replay soon after the start

struct Corner
{
    bool highCutoff, fullDrive;
};

/** Sets the filter's topology, mode and its four knobs to the ends their ranges reach. */
void setFilter (GlitchProcessor& product, Topology::Index topology, int mode, const Corner& corner)
{
    auto& filter = product.getFilterProcessor();
    filter.setTopology (topology);
    filter.setFilterType (mode);
    const int applied = filter.getEngine().getFilterMode();
    for (int knob = 0; knob < 4; ++knob)
    {
        const auto info = FilterEngine::getParameterInfoFor (knob, topology, applied);
        const bool top = knob == 0 ? corner.highCutoff : knob == 2 ? corner.fullDrive : true;
        filter.params[SiltvaneProcessor::freqIndex + knob]->setPlainValue (top ? info.maxValue : info.minValue);
    }
}

/** The loudest host sample over `seconds` of a full-scale 997 Hz sine (and a 0.9 one on the
    other channel), the shared transport playing. */
float loudestOutput (GlitchProcessor& product, double rate, double seconds, double& ppq, double& phase)
{
    auto shared = MySharedData::getInstance();
    auto& position = shared->playHead.position;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int done = 0; done < (int) (seconds * rate); done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 997.0 / rate)
        {
            block.setSample (0, i, (float) std::sin (phase));
            block.setSample (1, i, 0.9f * (float) std::sin (phase));
        }
        position.setBpm (bpm);
        position.setIsPlaying (true);
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        ppq += blockSize / rate * bpm / 60.0;
        shared->playHead.publish();
        product.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (ch), blockSize);
            loudest = juce::jmax (loudest, std::abs (range.getStart()), std::abs (range.getEnd()));
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    return std::numeric_limits<float>::infinity();
        }
    }
    return loudest;
}
} // namespace

// Every topology in a plain and a shelf (or morph) mode, at both cutoff ends with the
// resonance, boost and slope at their tops, at a rate that is oversampled and one that is not.
TEST (GlitchLevelBound, NoTopologyOrKnobCornerTakesTheProductAboveTwelveDbfs)
{
    auto shared = MySharedData::getInstance();
    for (double rate : { 44100.0, 96000.0 })
    {
        shared->processingSampleRate = (float) rate;
        GlitchProcessor product;
        product.setAsMasterProcessor (true);
        product.prepareToPlay (rate, blockSize);
        for (int i = 0; i < 16; ++i)
            product.getChanceSequence().probabilities.set (i, 1.0f);
        product.params[GlitchProcessor::dryIndex]->setPlainValue (6.0f);
        product.params[GlitchProcessor::wetIndex]->setPlainValue (6.0f);
        product.params[GlitchProcessor::lengthIndex]->setPlainValue (0.25f);
        product.params[GlitchProcessor::filterFirstIndex + 1]->setPlainValue (100.0f);   // fully filtered

        double ppq = 0.0, phase = 0.0;
        loudestOutput (product, rate, 0.6, ppq, phase);   // the first bar is recorded

        for (auto topology : allTopologies())
            for (int mode : { FilterMode::lowPass, FilterMode::lowShelf, FilterMode::morphShelfPeakShelf })
                for (const Corner corner : { Corner { true, true }, Corner { false, true }, Corner { true, false } })
                {
                    setFilter (product, topology, mode, corner);
                    testsupport::pumpMessages (1);
                    const float loudest = loudestOutput (product, rate, 0.25, ppq, phase);
                    ASSERT_LE (loudest, twelveDbfs) << topologyTable[(size_t) topology].className << " mode " << mode << " at "
                                                    << rate << " Hz, cutoff " << (corner.highCutoff ? "top" : "bottom")
                                                    << ", drive " << (corner.fullDrive ? "full" : "none");
                }
    }
    shared->processingSampleRate = 0.0f;
}
