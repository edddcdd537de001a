#pragma once

#include "modulation/WaveGenerator.h"
#include "ui/PacedDisplayTick.h"
#include "ui/ZV_IconComboBox.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

/** The LFO's wave-shape chooser: five entries plotted from the bound generator as it would play
    them (shape, skew, overtone depth) and a sixth, noise, drawn as an icon. The plots follow
    the generator's settings: changes are re-plotted on a worker the box owns (at most one at a
    time, joined before the box goes) and handed back on the message thread. The box only
    reads the generator; it never changes it. */
class WaveformComboBox : public ZV_IconComboBox,
                         private juce::ChangeListener,
                         private juce::AsyncUpdater
{
public:
    static constexpr int numPlottedShapes = 5;
    using ShapePaths = std::array<juce::Path, numPlottedShapes>;

    explicit WaveformComboBox (const juce::String& name = "wave");
    ~WaveformComboBox() override;

    /** Plots the shapes of this generator from now on. */
    void setWavetable (std::shared_ptr<WaveGenerator> generator);
    std::shared_ptr<WaveGenerator> getWavetable() const { return generator; }

    /** Plots wave types 0..4 of a generator across a w x h box: max(64, 2 w) points, values that
        are not finite at the centre line and others clipped to +-100; a flat plot gets two
        extra points so that fitting it keeps it flat in the middle. Empty paths without a
        generator or a size. Any thread. */
    static void renderWaveIcons (const WaveGenerator* generator, int width, int height, ShapePaths& paths);
    /** One plot of `count` samples across a w x h box, from (0, 0) to (w, 0): values that are
        not finite at the centre line, others clipped to +-100; a flat plot gets two extra
        points so that fitting it keeps it flat in the middle. */
    static juce::Path plotSamples (const float* samples, int count, int width, int height);
    /** The number of points a plot across a width has. */
    static int pointsFor (int width) noexcept { return juce::jmax (64, 2 * width); }

    /** Plots at once on the message thread (width 0: the box's own) and rebuilds the entries. */
    void refreshIcons (int width);
    /** Rebuilds the entries from the plotted paths. */
    void rebuildItems();

    const ShapePaths& getShapePaths() const noexcept { return shapePaths; }
    bool isWorkerPending() const noexcept { return workerPending.load(); }
    /** How many plots a worker has handed back (tests). */
    int getNumWorkerPlots() const noexcept { return workerPlots; }

    /** The settings watch: re-plots when the generator's depth, skew or tone offset changed.
        Thirty times a second on the display's tick while the box shows. */
    void watchSettings();

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void requestTables();
    void startWorker();
    void joinWorker();

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> manager;
    float lastDepth = 50.0f, lastSkew = 0.0f, lastToneOffset = 0.0f;
    ShapePaths shapePaths;
    std::atomic<bool> workerPending { false };
    int settleCountdown = 0;
    int workerPlots = 0;

    std::thread worker;
    std::mutex handOverLock;
    ShapePaths handedOver;   // under handOverLock
    bool hasHandOver = false; // under handOverLock
    PacedDisplayTick settingsWatch { *this, 30.0f, [this] { watchSettings(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
