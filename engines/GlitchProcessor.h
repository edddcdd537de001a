#pragma once

#include "engines/SiltvaneProcessor.h"
#include "framework/ChannelStrip.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>
#include <memory>

/** The per-step chances of starting a glitch. The editor keeps a pointer to it and writes a
    probability when the user drags; the audio thread reads them. */
struct ChanceSequence
{
    ChanceSequence();

    static constexpr int numSteps = 16;
    juce::Array<float> probabilities;
    juce::Random chanceRandom;
    std::atomic<int> activeStep { -1 };
};

/** The recording ring: two measures of the input. A new length is built off the audio thread
    and swapped in by it; old rings are freed on the message thread only, so the editor's
    unlocked reads (on the message thread) never meet freed memory. */
struct GlitchRing
{
    explicit GlitchRing (int length) : buffer (2, juce::jmax (1, length)) { buffer.clear(); }
    juce::AudioBuffer<float> buffer;
    int getLength() const noexcept { return buffer.getNumSamples(); }
};

/** The product's processor: records the input into a two-measure ring, starts glitches on 16
    steps per measure by chance, and replays them (reversed, pitched, repeated, decayed, edge-faded)
    through an inner filter processor, an ADSR envelope and a wet strip over the dry signal. */
class GlitchProcessor : public InternalPlugin
{
public:
    GlitchProcessor();
    ~GlitchProcessor() override;

    enum ParamIndex
    {
        enabledIndex = 0, dryIndex, wetIndex, lengthIndex, repeatsIndex, decayIndex, panIndex,
        reverseChanceIndex, pitchChanceIndex, pitchShiftIndex, pitchRampIndex,
        filterFirstIndex = 11, filterLfoFreqIndex = 18, filterLastIndex = 21,
        attackIndex = 22, adsrDecayIndex, sustainIndex, releaseIndex, numParams
    };

    const juce::String getName() const override { return "Shardloom"; }
    double getTailLengthSeconds() const override;
    juce::Component* createUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void saveExtraState (juce::ValueTree state) override;
    void loadExtraState (juce::ValueTree state) override;

    /** Records the block and plays the glitches of this block into the glitch buffer, before
        the filter, envelope and strips shape it. Audio thread. */
    void renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept;
    const juce::AudioBuffer<float>& getGlitchBuffer() const noexcept { return glitchBuffer; }

    /** Runs before every sample: starts or releases a glitch when the write head enters a step. */
    void updateStep();
    /** Where the glitch reads within the measure, 0..1 (for the editor). */
    float getPlayProgress() const;

    /** The ring the editor may draw (message thread only). */
    const GlitchRing* getRingForDisplay() const noexcept { return ring.load(); }

    ChanceSequence& getChanceSequence() noexcept { return chances; }
    SiltvaneProcessor& getFilterProcessor() noexcept { return filterProcessor; }
    ADSRMod& getEnvelope() noexcept { return *envelope; }
    ChannelStrip& getDryStrip() noexcept { return dryStrip; }
    ChannelStrip& getWetStrip() noexcept { return wetStrip; }
    AutoMod::Ptr getFilterLfo() const { return filterLfo; }

    std::atomic<int> segmentStart { 0 }, segmentEnd { 0 };
    int repeatCount = 0;
    std::atomic<float> readPosition { 0.0f };
    int writePosition = 0;
    int lastStep = 0;
    float startSpeed = 1.0f;
    float currentSpeed = 1.0f;
    float repeatGain = 1.0f;

private:
    void buildParameters();
    void applyConstructionRanges();
    int measureLength() const noexcept;
    static int ringLengthFor (int samplesPerMeasure) noexcept { return 2 * juce::jmax (16, samplesPerMeasure); }
    bool takeRingOfLength (int wanted) noexcept;
    void buildRequestedRing();
    void retire (GlitchRing* old) noexcept;
    void freeRetiredRings();
    void record (const juce::AudioBuffer<float>& block, int numSamples, int ringSize) noexcept;
    /** Plays sample i of the running glitch into the glitch buffer; `speed` carries the speed. */
    void renderGlitchSample (int i, int n, int ringSize, float tf, int segmentLength, float& speed) noexcept;
    float edgeFade (float position, int segmentLength, int ringSize) const noexcept;

    SiltvaneProcessor filterProcessor;
    juce::ReferenceCountedObjectPtr<ADSRMod> envelope;
    juce::Random variationRandom;
    ChannelStrip dryStrip { {} };
    ChanceSequence chances;
    juce::AudioBuffer<float> glitchBuffer;
    ChannelStrip wetStrip { {} };
    AutoMod::Ptr filterLfo;

    std::atomic<GlitchRing*> ring { nullptr };
    std::atomic<GlitchRing*> incomingRing { nullptr };
    std::atomic<int> incomingLength { 0 };
    std::atomic<GlitchRing*> retiredRings[4] {};
    std::atomic<int> requestedRingLength { 0 }, leakedRings { 0 };
    DeferredNotifier ringBuilder { [this] { buildRequestedRing(); } };
    int blockMeasure = 0; // the measure length of the block being rendered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
