#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class FFTProcessor;

/** The live spectrum behind the filter curve. A thread ("FFT_Render_Thread") pulls the
    spectrum every 20 ms, holds falling peaks, paints them into a fading, drifting trail at half
    the view's size and publishes the frame; the filter graph draws the newest frame (stretched to
    its size once per frame) and outline with drawInto on the message thread.
    Only the render thread touches the spectrum, peaks and work image: a new view size is a
    request it takes up at the start of its next frame, so nothing is resized while read. The
    lock guards only the published image and outline. The destructor stops and joins the thread. */
class FFTGraphView : private juce::Thread
{
public:
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    /** The spectrum's options: the type ("Out", "In/Out", "Diff"), the colour mode ("Spectrum",
        "Mono", "Highlight") and the analysis length ("S", "M", "L": 50, 100 or 250 ms). In each
        row exactly the button of the current choice is on. A type or colour click calls
        onChange (type, colour mode); a length click sets the feed's analysis length. */
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions (FFTProcessor* processor);

        void paint (juce::Graphics&) override;
        void resized() override;
        void visibilityChanged() override { refreshToggles(); }

        std::function<void (int type, int colourMode)> onChange;
        int getType() const noexcept { return type; }
        int getColourMode() const noexcept { return colourMode; }
        int getLength() const noexcept { return length; }
        juce::Button& getButton (int row, int index) { return *rows[(size_t) row][index]; }

    private:
        void choose (int row, int index);
        void refreshToggles();

        FFTProcessor* processor;
        std::array<juce::OwnedArray<juce::Button>, 3> rows;
        int type = 0, colourMode = 0, length = 0;
    };

    GraphOptions& getOptions() noexcept { return options; }

    void setViewSize (int width, int height);
    void setFill (juce::ColourGradient gradient);
    /** Draws the newest frame; returns its content top (the view's height when nothing was drawn). */
    int drawInto (juce::Graphics&);

    std::atomic<bool> differenceMode { false };

    /** One frame of peak hold: rises at once to a larger value, else falls 0.25 toward 0
        (in difference mode by magnitude, never crossing 0). */
    static float nextPeak (float held, float value, bool difference) noexcept;
    /** The outline's y for a held peak in an image of height h. */
    static float peakY (float peak, bool difference, float h) noexcept;
    /** Stretches src over dst (both ARGB) with bilinear filtering, sampling at pixel centres and
        holding the edge pixels as the toolkit's resampler does, at a fraction of its cost. Rows
        of src above firstSourceRow are taken to be empty (not read). */
    static void upscale (const juce::Image& src, juce::Image& dst, int firstSourceRow = 0);
    /** The render size for a view size: half, within 20..1024. */
    static int renderSizeFor (int viewSize) noexcept { return juce::jlimit (20, 1024, viewSize / 2); }

    /** Runs one render frame now (tests, with a fake feed); false when the frame was skipped. */
    bool renderFrame();
    bool isRendering() const { return isThreadRunning(); }
    float getFadeLevel() const noexcept { return fadeIn; }
    /** Counts the frames published so far: a view repaints only when it moved on. */
    int getFrameCount() const noexcept { return framesPublished.load(); }
    const std::vector<float>& getPeaks() const noexcept { return peaks; }

private:
    void run() override;
    void takeNewSize();
    void buildOutline (const float* spectrum, int width, int height);
    void paintTrail (int width);
    /** The first row of the work image with any coverage (its height when there is none). */
    int firstCoveredRow() const;

    FFTProcessor* processor;
    std::vector<float> peaks;
    juce::Path outline, shownOutline;
    float fadeIn = 0.0f;
    juce::ColourGradient fill, outlineFill;
    GraphOptions options;
    juce::Image workImage, shownImage;
    // The newest frame stretched to the view's size on the message thread, once per frame.
    juce::Image scaledImage;
    int scaledFrame = -1;
    juce::CriticalSection lock;
    std::atomic<int> viewWidth { 300 }, viewHeight { 300 }, sizeRequest { 1 };
    int renderWidth = 0, renderHeight = 0, seenRequest = 0;
    int shownTopRow = 0; // the published frame's first covered row (under the lock)
    // The highest view row the published frame draws on (trail and outline, with a margin for
    // the stretch and the stroke): above it the frame leaves the graph untouched (under the lock).
    int contentTop = 0;
    std::atomic<bool> active { true };
    std::atomic<int> framesPublished { 0 };
    juce::Random random;
    juce::WeakReference<FFTGraphView>::Master masterReference;
    friend class juce::WeakReference<FFTGraphView>;
};
