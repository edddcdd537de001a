#pragma once

#include "engines/dsp/FilterEngine.h"

/**
    The filter engine's built-in self-test, registered with JUCE's unit tests as
    "Orvelline" in the category "Siltvane": construction, preparation, smoothing, numerical
    safety, stereo isolation, the topology crossfade, the response curve and the measured
    response against the curve. It builds engines of its own and touches no processor,
    file or setting. Run it through juce::UnitTestRunner (all tests or the category).

    Topologies are selected as the filter processor selects them (setType, then
    prepareIncoming), and the first blocks let the crossfade finish, so every check runs
    on the topology it names.
*/
class OrvellineUnitTest : public juce::UnitTest
{
public:
    OrvellineUnitTest();

    void runTest() override;

    /** The instance created at start-up. Calling this from a binary keeps the linker from
        dropping the registration when the class lives in a static library. */
    static OrvellineUnitTest& getRegisteredInstance();

    /** Names of topology indices 0..12 used in test names and messages. */
    static const juce::StringArray topologyNames;
    /** The response checks run only for this topology (all when negative). */
    static int selectedTopology;

    static void fillSine (juce::AudioBuffer<float>& buffer, float freq, float sampleRate, float amplitude);
    static float rmsFrom (const juce::AudioBuffer<float>& buffer, int channel, int start);
    static float measureResponseError (FilterEngine& engine, float freq, float sampleRate, int numSamples);

private:
    struct Point { float frequency, tolerance; };

    void checkResponse (int topology, int label, float cutoff, float resonance, float drive, float slope,
                        std::initializer_list<Point> points, double sampleRate, int numSamples);
    void checkLowpassResponse (int topology);
    void checkAllResponses (int topology);
    void checkBasicSanity (int topology);

    void testConstructionAndPreparation();
    void testStaleIdleLeak();
    void testEveryTopologyStaysFinite();
    void testControls();
    void testCrossfadeAndTypes();
    void testTypeSwitches();
    void testDisplayTracksSlope();

    static juce::String nameOf (int topology);
};
