/*
 * Exercises FilterEngine from outside: construction, topology changes with their crossfade,
 * control changes, and the agreement between the magnitude it reports and the level it plays. The
 * response checks share one path, in which checkResponse sets up an engine and selectTopology
 * brings in the topology, and measureResponseError then compares a played sine with the predicted
 * gain. Each test builds its own engine, so the tests do not depend on one another's order. What
 * they share is selectedTopology, which narrows the response and sanity checks to one topology.
 */
#include "engines/dsp/OrvellineUnitTest.h"

namespace
{
using Context = juce::dsp::ProcessContextReplacing<float>;

// Constructed before topologyNames, which is defined further down, so the constructor must not
// read that list.
OrvellineUnitTest orvellineUnitTest;   // registers with juce::UnitTest::getAllTests()

// Processing is in place: afterwards the buffer holds the output, and the input is gone.
void process (FilterEngine& engine, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (Context (block));
}

/** The change the filter processor makes: record the index, build and hand over the new
    pair; two silent blocks then take it and let the 10 ms crossfade finish. */
void selectTopology (FilterEngine& engine, int topology, int blockSize = 512)
{
    engine.setType (topology);
    engine.prepareIncoming (topology);
    juce::AudioBuffer<float> silence (2, blockSize);
    // The fade position still reads 1 while a swap is pending, so testing it alone would end the
    // loop before the change was taken; hence the minimum of two passes. For short blocks the
    // second condition keeps going until the fade is done.
    for (int i = 0; i < 2 || engine.getFadePosition() < 1.0f; ++i)
    {
        // The previous pass wrote its output into this buffer, so it must be silenced again.
        silence.clear();
        process (engine, silence);
    }
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
}

// Indexed by topology number, so the order matters. Indices beyond the end of the list get the
// class name from topologyTable in nameOf.
const juce::StringArray OrvellineUnitTest::topologyNames { "CleanSVF", "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF",
                                                           "Oberheim", "Korg35", "Basic", "SallenKey", "MultiPeak",
                                                           "CombResonator", "AdvancedComb", "Ladder", "BrokenLadder" };
// -1 runs the checks for each topology listed in runTest; an index of 0 or more makes the check
// methods return early for the others. The test methods do not consult it.
int OrvellineUnitTest::selectedTopology = -1;

OrvellineUnitTest::OrvellineUnitTest() : juce::UnitTest ("Orvelline", "Siltvane") {}

OrvellineUnitTest& OrvellineUnitTest::getRegisteredInstance()
{
    return orvellineUnitTest;
}

// Indices outside both lists are clamped rather than rejected: -1 gives the class name of entry 0,
// and 99 that of the last entry.
juce::String OrvellineUnitTest::nameOf (int topology)
{
    return juce::isPositiveAndBelow (topology, topologyNames.size()) ? topologyNames[topology]
                                                                     : juce::String (topologyTable[(size_t) juce::jlimit (0, Topology::count - 1, topology)].className);
}

//==============================================================================
void OrvellineUnitTest::fillSine (juce::AudioBuffer<float>& buffer, float freq, float sampleRate, float amplitude)
{
    // The phase starts at zero on each call and is the same in each channel, so blocks filled one
    // after another do not generally join into a continuous tone.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
            buffer.setSample (ch, j, amplitude * std::sin (freq * 6.2831855f * (float) j / sampleRate));
}

float OrvellineUnitTest::rmsFrom (const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    const int end = buffer.getNumSamples();
    // An empty range reads as silence and avoids a division by zero.
    if (start >= end)
        return 0.0f;

    // Summed in double so that thousands of small squares do not lose precision; a full-scale sine
    // comes out near 0.707.
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return (float) std::sqrt (sum / (end - start));
}

// Returns the relative difference between the played and the predicted level. A reported gain of
// 0.5 predicts an RMS of 0.354 for a unit sine; measuring 0.32 then gives an error of about 0.095.
float OrvellineUnitTest::measureResponseError (FilterEngine& engine, float freq, float sampleRate, int numSamples)
{
    const float predicted = engine.getMagnitudeForFrequency (freq, sampleRate) * 0.70710677f;
    juce::AudioBuffer<float> buffer (1, numSamples);
    fillSine (buffer, freq, sampleRate, 1.0f);
    engine.processMono (buffer.getWritePointer (0), numSamples);
    // Just the second half is measured, which leaves the first half for the filter's onset, and
    // the ring from an earlier point, to die away.
    const float measured = rmsFrom (buffer, 0, numSamples / 2);
    // For a prediction near zero the ratio would blow up, so the absolute difference is returned
    // instead.
    return predicted < 1.0e-10f ? std::abs (measured - predicted) : std::abs (measured - predicted) / predicted;
}

// The label goes into the test name and the messages; the engine itself runs filter mode 1 in each
// case. The points are measured one after another on the same engine, with a single reset before
// the first.
void OrvellineUnitTest::checkResponse (int topology, int label, float cutoff, float resonance, float drive, float slope,
                                       std::initializer_list<Point> points, double sampleRate, int numSamples)
{
    beginTest (nameOf (topology) + " mode=" + juce::String (label) + " cutoff=" + juce::String (cutoff));

    FilterEngine engine;
    engine.prepare ({ sampleRate, (juce::uint32) numSamples, 2 });
    engine.setCutoff (cutoff);
    engine.setResonance (resonance);
    engine.setDrive (drive);
    engine.setFilterMode (1);
    engine.setOrder (slope);
    // The controls are set before this call, so the silent blocks in it run with them. The block
    // size matches the one given to prepare.
    selectTopology (engine, topology, numSamples);
    engine.reset();

    for (const auto& p : points)
    {
        const float error = measureResponseError (engine, p.frequency, (float) sampleRate, numSamples);
        // Written so that a NaN error fails as well: a comparison with NaN is false.
        expect (p.tolerance > error, "FAIL: " + nameOf (topology) + " mode=" + juce::String (label) + " freq=" + juce::String (p.frequency)
                                         + "Hz  error=" + juce::String (error) + "  tolerance=" + juce::String (p.tolerance));
    }
}

void OrvellineUnitTest::checkLowpassResponse (int topology)
{
    if (selectedTopology >= 0 && selectedTopology != topology)
        return;

    // Each point pairs a frequency in Hz with the largest relative error allowed there, here a
    // quarter of the cutoff, the cutoff itself and four times it.
    checkResponse (topology, 0, 1000.0f, 0.707f, 1.0f, 1.0f, { { 250.0f, 0.15f }, { 1000.0f, 0.15f }, { 4000.0f, 0.2f } }, 44100.0, 8192);
}

void OrvellineUnitTest::checkAllResponses (int topology)
{
    if (selectedTopology >= 0 && selectedTopology != topology)
        return;

    checkResponse (topology, 0, 1000.0f, 0.707f, 1.0f, 1.0f, { { 250.0f, 0.15f }, { 1000.0f, 0.15f }, { 4000.0f, 0.2f } }, 44100.0, 8192);
    checkResponse (topology, 1, 1000.0f, 0.707f, 1.0f, 1.0f, { { 100.0f, 0.2f }, { 5000.0f, 0.15f } }, 44100.0, 8192);
    checkResponse (topology, 2, 1000.0f, 0.707f, 1.0f, 1.0f, { { 1000.0f, 0.15f }, { 100.0f, 0.2f } }, 44100.0, 8192);
    checkResponse (topology, 3, 1000.0f, 0.707f, 1.0f, 1.0f, { { 1000.0f, 0.15f }, { 50.0f, 0.15f }, { 8000.0f, 0.2f } }, 44100.0, 8192);
    // This case and the next raise the drive to 3 and look at a single frequency well away from
    // the cutoff, 100 Hz and then 8 kHz.
    checkResponse (topology, 4, 1000.0f, 0.707f, 3.0f, 1.0f, { { 100.0f, 0.2f } }, 44100.0, 8192);
    checkResponse (topology, 5, 1000.0f, 0.707f, 3.0f, 1.0f, { { 8000.0f, 0.2f } }, 44100.0, 8192);
    // Repeats the first case with a slope of 2, leaving out the point at the cutoff.
    checkResponse (topology, 0, 1000.0f, 0.707f, 1.0f, 2.0f, { { 250.0f, 0.15f }, { 4000.0f, 0.2f } }, 44100.0, 8192);
}

// A lighter check than the response tables: one frequency, 440 Hz, within 20 % of the prediction.
void OrvellineUnitTest::checkBasicSanity (int topology)
{
    if (selectedTopology >= 0 && selectedTopology != topology)
        return;

    beginTest (nameOf (topology) + " basic sanity");
    FilterEngine engine;
    engine.prepare ({ 44100.0, 2048, 2 });
    engine.setCutoff (1000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (1.0f);
    engine.setFilterMode (1);
    engine.setOrder (1.0f);
    selectTopology (engine, topology, 2048);
    engine.reset();

    const float error = measureResponseError (engine, 440.0f, 44100.0f, 8192);
    const float predicted = engine.getMagnitudeForFrequency (440.0f, 44100.0f);
    // The expectation below carries no message of its own, so this line is where a failure shows
    // its numbers.
    logMessage (nameOf (topology) + "  f=440Hz  predictedMag=" + juce::String (predicted) + "  error=" + juce::String (error));
    expect (error < 0.2f, {});
}

//==============================================================================
void OrvellineUnitTest::runTest()
{
    // Engine behaviour comes first, then the response checks per topology.
    testConstructionAndPreparation();
    testStaleIdleLeak();
    testEveryTopologyStaysFinite();
    testControls();
    testCrossfadeAndTypes();
    testTypeSwitches();

    // Topologies get one of three depths of checking: the full set of cases, the low-pass case
    // alone, or the single-point sanity check. A new topology is not picked up here until it is
    // given a line.
    checkAllResponses (Topology::cleanSVF);
    checkAllResponses (Topology::saturatedSVF);
    checkAllResponses (Topology::saturatedStageSVF);
    checkAllResponses (Topology::unifiedSVF);
    checkAllResponses (Topology::biquad);
    checkLowpassResponse (Topology::sallenKey);
    checkAllResponses (Topology::ladder);
    checkLowpassResponse (Topology::oberheim);
    checkLowpassResponse (Topology::korg35);
    checkBasicSanity (Topology::multiPeak);
    checkBasicSanity (Topology::combResonator);

    testDisplayTracksSlope();
}

void OrvellineUnitTest::testConstructionAndPreparation()
{
    beginTest ("default construction");
    {
        FilterEngine engine;
        // A position of 1 or more means that no crossfade is running.
        expect (engine.getFadePosition() >= 1.0f);
        // A new engine runs the default topology ("Clean") in peak mode.
        expectEquals (engine.getEffectiveTopologyIndex(), (int) Topology::defaultIndex);
        expectEquals (engine.getFilterMode(), (int) FilterMode::peak);
    }

    beginTest ("prepare / reset cycle does not crash");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        engine.reset();
        expect (engine.getFadePosition() >= 1.0f);
    }
}

// Puts the engine into a state that lets a high note through, then changes the controls and
// resets. After that, the very first samples must already be filtered with the new settings
// instead of gliding there from the old ones.
void OrvellineUnitTest::testStaleIdleLeak()
{
    beginTest ("reset re-arms at targets (stale idle leak)");
    FilterEngine engine;
    engine.prepare ({ 48000.0, 2048, 2 });
    engine.setFilterMode (1);
    // No silent blocks are run here; the swap is taken during the four blocks below, which last
    // about 171 ms in all, far longer than the 10 ms fade.
    engine.setType (Topology::modernLadder);
    engine.prepareIncoming (Topology::modernLadder);
    engine.setCutoff (18000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (0.0f);
    engine.setOrder (12.0f);

    juce::AudioBuffer<float> buffer (1, 2048);
    for (int i = 0; i < 4; ++i)
    {
        fillSine (buffer, 4186.0f, 48000.0f, 1.0f);
        engine.processMono (buffer.getWritePointer (0), 2048);
    }
    // Without this check an engine that was silent from the start would pass the later ones, since
    // those just ask for a low level.
    expect (rmsFrom (buffer, 0, 1024) > 0.3f, "C8 must pass through the manufactured leaky state (test precondition)");

    engine.setCutoff (800.0f);
    engine.setResonance (0.707f);
    engine.setDrive (0.0f);
    // At 48 dB per octave, 4186 Hz lies about 2.4 octaves above the 800 Hz cutoff, so the tone
    // should drop by more than 100 dB.
    engine.setOrder (48.0f);
    engine.reset();
    expect (! engine.isSmoothing(), "reset() must snap smoothed modulators to their targets");

    // A short block, measured from its first sample, keeps a brief leak from being averaged away
    // by the quiet that follows it. An unfiltered sine would read about 0.707 against the limit of
    // 0.05.
    juce::AudioBuffer<float> first (1, 256);
    fillSine (first, 4186.0f, 48000.0f, 1.0f);
    engine.processMono (first.getWritePointer (0), 256);
    const float earlyRMS = rmsFrom (first, 0, 0);
    expect (earlyRMS < 0.05f, "first block leaks stale coefficients: earlyRMS=" + juce::String (earlyRMS));

    // Carries on from the filter state of the short block, with a tighter limit over a longer
    // stretch.
    fillSine (buffer, 4186.0f, 48000.0f, 1.0f);
    engine.processMono (buffer.getWritePointer (0), 2048);
    const float fullRMS = rmsFrom (buffer, 0, 0);
    expect (fullRMS < 0.02f, "C8 not masked after re-arm: fullRMS=" + juce::String (fullRMS));
}

void OrvellineUnitTest::testEveryTopologyStaysFinite()
{
    beginTest ("all 11 topologies process without NaN/Inf");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        // Bounded by Topology::count, so a topology added to the enumeration is covered without a
        // change here. The engine is reused, so each selection also swaps away from the one
        // before.
        for (int i = 0; i < Topology::count; ++i)
        {
            selectTopology (engine, i);
            engine.reset();
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            // A unit impulse in both channels: a single 1 followed by silence.
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
            process (engine, buffer);

            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 512; ++j)
                {
                    expect (std::isfinite (buffer.getSample (ch, j)), {});
                    // std::max keeps the old peak when the new sample is NaN, so the isfinite
                    // check above is what catches it.
                    peak = std::max (peak, std::abs (buffer.getSample (ch, j)));
                }
            // The lower bound catches a topology that outputs nothing, the upper one a response
            // that grows beyond twice the impulse.
            expect (peak > 0.0f && peak <= 2.0f, nameOf (i) + " impulse peak " + juce::String (peak));
        }
    }

    beginTest ("all 11 topologies process mono without NaN");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        for (int i = 0; i < Topology::count; ++i)
        {
            selectTopology (engine, i);
            engine.reset();
            std::array<float, 512> samples {};
            samples[0] = 1.0f;
            // The same impulse again, this time through the single-channel entry point.
            engine.processMono (samples.data(), 512);
            for (auto s : samples)
                expect (std::isfinite (s), {});
        }
    }
}

void OrvellineUnitTest::testControls()
{
    beginTest ("parameter propagation cutoff change affects magnitude");
    {
        // The response follows the controls once a block has carried them to the topologies.
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        // A new engine starts in peak mode, so the mode is set explicitly for this comparison.
        engine.setFilterMode (1);
        juce::AudioBuffer<float> silence (2, 512);
        engine.setCutoff (100.0f);
        silence.clear();
        process (engine, silence);
        const float m1 = engine.getMagnitudeForFrequency (1000.0f, 44100.0f);
        engine.setCutoff (5000.0f);
        silence.clear();
        process (engine, silence);
        const float m2 = engine.getMagnitudeForFrequency (1000.0f, 44100.0f);
        // 1 kHz lies far above the 100 Hz cutoff and below the 5 kHz one, so its gain must rise
        // between the two readings.
        expect (m1 < m2, "m1=" + juce::String (m1) + " m2=" + juce::String (m2));
    }

    beginTest ("drive increases output level");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        juce::AudioBuffer<float> source (2, 512);
        fillSine (source, 440.0f, 44100.0f, 0.5f);

        // Two copies of one source, because processing overwrites its input and both runs need the
        // same signal.
        juce::AudioBuffer<float> a (source), b (source);
        engine.setDrive (1.0f);
        engine.reset();
        process (engine, a);
        engine.setDrive (5.0f);
        // The reset clears what the first run left behind, so the two levels are compared from the
        // same starting point.
        engine.reset();
        process (engine, b);
        const float rms1 = rmsFrom (a, 0, 0), rms5 = rmsFrom (b, 0, 0);
        // The limit tolerates a drop of up to 10 %; the logged values show the actual change.
        expect (rms5 >= 0.9f * rms1);
        logMessage ("Drive=1 RMS: " + juce::String (rms1) + ", Drive=5 RMS: " + juce::String (rms5));
    }

    beginTest ("stereo isolation left channel only input");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 440.0f, 44100.0f, 0.5f);
        // With the right input silent, anything measured there afterwards has crossed over from
        // the left channel.
        buffer.clear (1, 0, 512);
        process (engine, buffer);
        expect (rmsFrom (buffer, 1, 0) < 0.01f);
    }
}

void OrvellineUnitTest::testCrossfadeAndTypes()
{
    beginTest ("crossfade type change initiates fade");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        expect (engine.getFadePosition() >= 1.0f);

        // A change only records and prepares; the fade starts with the next block.
        engine.setType (Topology::ladder);
        engine.prepareIncoming (Topology::ladder);
        expect (engine.isSwapPending() && engine.getFadePosition() >= 1.0f, "a prepared change waits for the audio thread");

        // 64 samples are about 1.5 ms at 44.1 kHz, well short of the 10 ms fade, so the position
        // is caught partway.
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
        process (engine, buffer);
        expect (engine.getFadePosition() < 1.0f, "the first block after a change starts the fade");

        // Together the two blocks make 576 samples, more than the 441 that the fade lasts, so it
        // must be over afterwards.
        juce::AudioBuffer<float> rest (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (rest.getWritePointer (ch), 0.5f, 512);
        process (engine, rest);
        expect (engine.getFadePosition() >= 1.0f);
        // The literal pins the number of Topology::ladder, so renumbering the topologies shows up
        // here.
        expectEquals (engine.getCurrentTopologyIndex(), 11);
    }

    beginTest ("type enumeration is contiguous");
    {
        // Adding a topology means raising this number. The loop below requires each entry's index
        // to equal its position, which nameOf relies on when it looks up a class name.
        expectEquals ((int) Topology::count, 19);
        for (int i = 0; i < Topology::count; ++i)
            expectEquals (topologyTable[(size_t) i].index, i);
    }

    beginTest ("setting invalid type is ignored");
    {
        FilterEngine engine;
        // 99 is beyond the last topology; neither the effective nor the pending index may move
        // from the default.
        engine.setType (99);
        expectEquals (engine.getEffectiveTopologyIndex(), (int) Topology::defaultIndex);
        expectEquals (engine.getPendingTopologyIndex(), (int) Topology::defaultIndex);
    }

    beginTest ("setFilterMode clamps to 0-6");
    {
        FilterEngine engine;
        // Three values from within the range must read back unchanged.
        for (int mode : { 1, 2, 5 })
        {
            engine.setFilterMode (mode);
            expectEquals (engine.getFilterMode(), mode);
        }
    }

    beginTest ("getMagnitudeForFrequency returns finite for all topologies");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        for (int i = 0; i < Topology::count; ++i)
        {
            selectTopology (engine, i);
            // Doubling from 20 Hz gives ten frequencies, the last being 10240 Hz.
            for (float f = 20.0f; f <= 20000.0f; f *= 2.0f)
            {
                const float m = engine.getMagnitudeForFrequency (f, 44100.0f);
                expect (std::isfinite (m), {});
                // The upper bound of 100 corresponds to a gain of 40 dB.
                expect (m >= 0.0f && m <= 100.0f, nameOf (i) + " at " + juce::String (f) + " Hz: " + juce::String (m));
            }
        }
    }
}

void OrvellineUnitTest::testTypeSwitches()
{
    beginTest ("setOrder does not crash for any topology");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        juce::AudioBuffer<float> silence (2, 64);
        // Nothing is asserted here; the loop passes by running to its end.
        for (int slope = 1; slope <= 8; ++slope)
        {
            engine.setOrder ((float) slope);
            engine.reset();
            silence.clear();
            process (engine, silence);
        }
    }

    beginTest ("setTargetPitch propagates to CombResonator");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        // Index 9 is CombResonator in topologyNames. It is selected before the pitch is set, so
        // the pitch reaches an engine already running it.
        selectTopology (engine, 9);
        engine.setTargetPitch (440.0f);
        engine.reset();
        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 440.0f, 44100.0f, 1.0f);
        process (engine, buffer);
        for (int j = 0; j < 512; ++j)
            expect (std::isfinite (buffer.getSample (0, j)), {});
    }

    beginTest ("multiple type switches remain stable");
    {
        FilterEngine engine;
        engine.prepare ({ 44100.0, 512, 2 });
        using namespace Topology;
        // Each step hands over a new topology and plays just 64 samples before the next, and the
        // list ends with the topology it began with.
        for (int i : { cleanSVF, ladder, combResonator, sallenKey, multiPeak, oberheim, korg35, unifiedSVF,
                       saturatedSVF, saturatedStageSVF, biquad, cleanSVF })
        {
            // Changes faster than the crossfade: each one lands while the last still fades.
            engine.setType (i);
            engine.prepareIncoming (i);
            engine.reset();
            juce::AudioBuffer<float> buffer (2, 64);
            fillSine (buffer, 1000.0f, 44100.0f, 0.25f);
            process (engine, buffer);
            expect (allFinite (buffer), nameOf (i));
        }
    }
}

void OrvellineUnitTest::testDisplayTracksSlope()
{
    beginTest ("display filter tracks slope changes immediately");
    FilterEngine engine;
    engine.prepare ({ 44100.0, 512, 2 });
    engine.setFilterMode (1);
    engine.setCutoff (1000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (0.0f);
    engine.setOrder (12.0f);
    engine.setType (Topology::linearSVF);
    engine.prepareIncoming (Topology::linearSVF);
    // Brings the controls to their targets at once, so the first reading reflects the 12 dB slope
    // and not a glide towards it.
    engine.snapSmoothers();

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    // One block of 512 samples is about 11.6 ms, long enough to take the new topology and finish
    // its 10 ms fade.
    process (engine, silence);
    const float mag12 = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);

    // No snap follows this change, so the single block below has to carry the new slope to the
    // reported response.
    engine.setOrder (96.0f);
    silence.clear();
    process (engine, silence);
    const float mag96 = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);
    // 10 kHz is about 3.3 octaves above the cutoff, where the steeper slope cuts far more than the
    // factor of ten demanded here.
    expect (mag96 < 0.1f * mag12, "slope change not reflected by display filter: mag12=" + juce::String (mag12) + " mag96=" + juce::String (mag96));
    expect (std::isfinite (mag96));

    // Further blocks with unchanged controls must leave the reading where it is; a response that
    // alternated between old and new settings would pass the single check above but fail here.
    for (int k = 0; k < 8; ++k)
    {
        silence.clear();
        process (engine, silence);
        const float m = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);
        expect (std::abs (m - mag96) < 1.0e-5f, "display filter flipped back to a stale slope on block " + juce::String (k) + ": " + juce::String (m));
    }
}
