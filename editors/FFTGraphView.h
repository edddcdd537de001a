#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class FFTProcessor;

/** The live spectrum behind the filter curve. A thread ("FFT_Render_Thread") pulls the
    spectrum every 20 ms, holds falling peaks, paints them into a fading, drifting trail at half
    the view's size and publishes the frame; the filter graph draws the newest frame and outline
    with drawInto on the message thread.
    Only the render thread touches the spectrum, peaks and work image: a new view size is a
    request it takes up at the start of its next frame, so nothing is resized while read. The
    lock guards only the published image and outline. The destructor stops and joins the thread. */
class FFTGraphView : private juce::Thread
{
public:
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    void setViewSize (int width, int height);
    void setFill (juce::ColourGradient gradient);
    void drawInto (juce::Graphics&);

    std::atomic<bool> differenceMode { false };

    /** One frame of peak hold: rises at once to a larger value, else falls 0.25 toward 0
        (in difference mode by magnitude, never crossing 0). */
    static float nextPeak (float held, float value, bool difference) noexcept;
    /** The outline's y for a held peak in an image of height h. */
    static float peakY (float peak, bool difference, float h) noexcept;
    /** The render size for a view size: half, within 20..1024. */
    static int renderSizeFor (int viewSize) noexcept { return juce::jlimit (20, 1024, viewSize / 2); }

    /** Runs one render frame now (tests, with a fake feed); false when the frame was skipped. */
    bool renderFrame();
    bool isRendering() const { return isThreadRunning(); }
    float getFadeLevel() const noexcept { return fadeIn; }
    const std::vector<float>& getPeaks() const noexcept { return peaks; }

private:
    void run() override;
    void takeNewSize();
    void buildOutline (const float* spectrum, int width, int height);
    void paintTrail (int width);

    FFTProcessor* processor;
    std::vector<float> peaks;
    juce::Path outline, shownOutline;
    float fadeIn = 0.0f;
    juce::ColourGradient fill, outlineFill;
    juce::Image workImage, shownImage;
    juce::CriticalSection lock;
    std::atomic<int> viewWidth { 300 }, viewHeight { 300 }, sizeRequest { 1 };
    int renderWidth = 0, renderHeight = 0, seenRequest = 0;
    std::atomic<bool> active { true };
    juce::Random random;
    juce::WeakReference<FFTGraphView>::Master masterReference;
    friend class juce::WeakReference<FFTGraphView>;
};
