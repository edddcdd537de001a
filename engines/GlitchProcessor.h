#pragma once

#include "engines/SiltvaneProcessor.h"
#include "engines/dsp/GlitchDsp.h"
#include "framework/ChannelStrip.h"
#include "framework/HostBypassParameter.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>
#include <memory>

/** The product's processor: records the input into a two-measure ring, starts glitches on 16
    steps per measure by chance, and replays them (reversed, pitched, repeated, decayed, edge-faded)
    through an inner filter processor, an ADSR envelope and a wet strip over the dry signal.

    The glitches themselves come from the headless GlitchDsp: once per block the processor
    copies its parameters and its host's transport into it, then shapes what it played. */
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
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    /** The inner filter's own load counts too: the engine, which runs the filter, stays parked
        until both are done, so the filter never processes during its load. */
    bool isLoading() const override { return InternalPlugin::isLoading() || filterProcessor.isLoading(); }
    juce::Component* createUI() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Switched off, it keeps recording while the transport plays, so glitches after switching
        on replay what was just heard; switching on starts without a stale glitch or filter tail. */
    void processWhileBypassed (juce::AudioBuffer<float>& buffer) override;
    void resumeAfterBypass() override;
    /** While a load runs it keeps recording, so the glitches after the load replay what was
        played meanwhile, whether the load took one block or many. */
    void processWhileParked (juce::AudioBuffer<float>& buffer) override;
    void saveExtraState (juce::ValueTree state) override;
    void loadExtraState (juce::ValueTree state) override;
    void loadExtraParameterValues (juce::ValueTree state, bool fromHost) override;
    void saveDirectWritesOfInnerProcessors (juce::ValueTree state, juce::uint32 stamp) override;

    /** Records the block and plays the glitches of this block into the glitch buffer, before
        the filter, envelope and strips shape it. Audio thread. */
    void renderGlitches (const juce::AudioBuffer<float>& buffer) noexcept;


    /** The recording (written on the audio thread; for display and tests). */
    const GlitchRing& getRing() const noexcept { return glitches.getRing(); }

    /** On by default: work that cannot change the output (filtering and enveloping silence,
        limiting blocks far below the threshold) is skipped, and stretches that need no test per
        sample (playback between a glitch's edges, a held envelope level, the filter's runs between
        control sends) run in one go. Turned
        off only to check that the output is the same either way. */
    void setSkipsInaudibleWork (bool shouldSkip) noexcept;

    ChanceSequence& getChanceSequence() noexcept { return glitches.getChanceSequence(); }
    SiltvaneProcessor& getFilterProcessor() noexcept { return filterProcessor; }
    ADSRMod& getEnvelope() noexcept { return *envelope; }
    ChannelStrip& getDryStrip() noexcept { return dryStrip; }
    ChannelStrip& getWetStrip() noexcept { return wetStrip; }
    AutoMod::Ptr getFilterLfo() const { return filterLfo; }

    /** The parameter values the engine plays this block with. */
    GlitchSettings currentSettings() const noexcept;
    /** This instance's transport as the engine sees it in the current block. Audio thread. */
    GlitchTransport currentTransport() const noexcept;

private:
    GlitchDsp glitches; // first, so the names below refer to a constructed engine

public:
    // The running glitch, as the engine keeps it.
    std::atomic<int>& segmentStart = glitches.segmentStart;
    std::atomic<int>& segmentEnd = glitches.segmentEnd;
    int& repeatCount = glitches.repeatCount;
    std::atomic<float>& readPosition = glitches.readPosition; // the read position as the editor sees it
    /** The step the transport is in, -1 while it is stopped. */
    int& lastStep = glitches.lastStep;
    float& startSpeed = glitches.startSpeed;
    float& currentSpeed = glitches.currentSpeed;
    float& repeatGain = glitches.repeatGain;

    /** The slowest tempo whose two measures (in 4/4) the ring always holds. */
    static constexpr double slowestTempo = GlitchDsp::slowestTempo;
    /** How long an interrupted glitch fades out under the next one. */
    static constexpr double restartFadeSeconds = GlitchDsp::restartFadeSeconds;

private:
    void buildParameters();
    /** Gives the parameters the names the editor shows and groups them under its captions. */
    void nameParametersAsShown();
    void applyConstructionRanges();
    void applyHostDefaults();
    /** The envelope over the glitch buffer, with its note events at their samples. */
    void applyEnvelope (int n);

    SiltvaneProcessor filterProcessor;
    juce::ReferenceCountedObjectPtr<ADSRMod> envelope;
    ChannelStrip dryStrip { {} };
    juce::AudioBuffer<float> glitchBuffer;
    ChannelStrip wetStrip { {} };
    AutoMod::Ptr filterLfo;
    std::vector<float> hostDefaults; // each parameter's normalised value in a new instance
    HostBypassParameter* bypassParameter = nullptr; // owned by the processor's parameter list
    bool skipsInaudibleWork = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
