#pragma once

#include "modulation/AutoMod.h"
#include "modulation/WaveGenerator.h"

/*  The LFO (kind 1): one value per sample from a WaveGenerator at a rate in hertz or, in beat
    mode, one cycle per so many measures of the shared transport. With "Sync" on, every block
    starts from the phase the transport position gives, so the LFO stays locked to the song.

    Output: bipolar, wave x amp / 2 (-0.5..0.5 at full depth); unipolar, (wave + 1) / 2 x amp.
    process runs on the audio thread and neither allocates, locks (beyond the display
    try-lock) nor sends change messages; the table is fetched once per block, so a table that
    the service renders later replaces the stand-in sine at the next block. */
class WaveGenMod : public AutoMod
{
public:
    explicit WaveGenMod (std::shared_ptr<WavetableManager> service = WavetableManager::getInstance());
    ~WaveGenMod() override;

    void process (ModState::Ptr state) override;
    bool readsInputLevel() const noexcept override { return false; }
    void advanceSkipped (ModState& state, juce::int64 numSamples) noexcept override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;
    /** The set of its wave type is rendered now rather than in the background. */
    void prepareToPlay() override;

    /** The rate in hertz: "Freq" itself, or in beat mode one cycle per "Freq" measures of the
        shared transport as last published (any thread: a restore on the load-save thread takes
        its tempo and measure from one whole snapshot); a state's block reads its own transport
        with the overload. */
    float getRateHz() const noexcept;
    /** The same at a transport's tempo and measure. */
    float getRateHz (const TransportTerms& transport) const noexcept;

    /** Brings the units of "Freq" back to hertz unless it is in beat mode, and passes the
        phase increment to the generator. Not for the audio thread (it may write the units). */
    void updateRate();

    std::shared_ptr<WaveGenerator> generator;

    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* offsetParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* skewParam = nullptr;

private:
    /** Radians per sample at the shared rate; 0 while there is no rate. */
    double phaseIncrement (float rateHz) const noexcept;
    /** The phase the transport's position gives at this rate, in [0, 2 pi). */
    static double syncedPhase (float rateHz, const TransportTerms& transport) noexcept;
    /** The state's free-running phase, in full precision unless `phase` was set alone. */
    static double runningPhase (const ModState& state) noexcept;


    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
