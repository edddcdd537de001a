#pragma once

#include "editors/filter/FFTGraphView.h"

#include <optional>
#include <vector>
#include "ui/CachedLayer.h"
#include "ui/XY_Graph.h"
#include "ui/ZV_ComboBox.h"
#include "ui/ZV_IconComboBox.h"

class SiltvaneProcessor;

/** The filter's response over a decibel grid with the input spectrum behind it. Dragging moves
    the cutoff (x) and the second topology knob (y); the topology and filter-type choosers sit in
    the top-right corner. The shown level range widens at once for a tall curve and eases back
    when it shrinks. Message thread; the response array is read without locks. */
class FilterGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit FilterGraph (SiltvaneProcessor* processor);
    ~FilterGraph() override;

    /** The shown range and its hold before easing. */
    struct Range
    {
        float top = 24.0f, bottom = -24.0f;
        int hold = 10;
        float span() const noexcept { return top - bottom < 1.0f ? 48.0f : top - bottom; }
    };
    /** The range the curve's levels (and the y knob's level, when given) ask for. */
    static Range targetRange (const std::vector<float>& levels, std::optional<float> knobLevel);
    /** One frame of easing toward the target: held while the mouse is down or for five frames
        after a change, then 10 % of the way per frame, snapping within 0.01 (top and bottom). */
    static void ease (Range& shown, const Range& target, bool mouseHeld) noexcept;
    /** Pixel of a level, and the y knob's normalised value (its -24..+24 dB) at a pixel. */
    static float levelToPixel (float db, const Range&, float height) noexcept;
    static float knobFromPixel (float py, const Range&, float height) noexcept;
    /** "15k" for 15000, "500" for 500. */
    static juce::String frequencyLabel (int hz);
    /** The grid's level and frequency labels' colour: readable on their patches. */
    juce::Colour gridLabelColour() const;
    /** The patch each label lays under itself, opaque (what lies under a label, the curve's
        fill, the spectrum, a line, showing through would shade it): the graph's plate, moved
        away from mid-grey just far enough for the labels to read on it as the screen may show
        it a little darker or lighter. */
    juce::Colour gridLabelPlate() const;
    /** What the curve lies on: the editor's background under the graph's shade. */
    juce::Colour graphPlate() const;

    /** A grid label where the graph shows it (in its pixels): its text in its box, on its patch. */
    struct GridLabel
    {
        juce::String text;
        juce::Rectangle<int> box;
        juce::Justification justification;
        juce::Rectangle<int> patch;
    };
    /** The frequency and level labels the grid shows at a size, each clear of its neighbours
        and of the faded border. */
    std::vector<GridLabel> gridLabels (int w, int h);

    /** Frames a second: the spectrum and modulation at a steady pace, a drag at the display's. */
    static constexpr float idleFps = 25.0f, dragFps = 40.0f;

    void refreshFromProcessor();
    void setTypeChooserShown (bool shown);
    bool hoverFade = false;

    void renderGraph() override;
    bool hasVisibleChange() override;
    /** All of the graph when anything but the spectrum changed; else the rows the spectrum has
        drawn on since the last full repaint (the rest of the picture stays as it was). */
    juce::Rectangle<int> areaToRepaint() override;
    void paint (juce::Graphics&) override;
    void paintOverlay (juce::Graphics&) override;
    void paintOverlayUnfaded (juce::Graphics&) override;
    float yFromPixel (float py) override;
    float yToPixel (float v) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshFromProcessor(); }

    /** The curve's levels (dB) as last rendered, from 20 Hz to 20 kHz on the mel scale. */
    const std::vector<float>& getShownLevels() const noexcept { return levels; }
    FFTGraphView& getSpectrum() noexcept { return spectrum; }
    ZV_ComboBox& getTopologyChooser() noexcept { return topologyChooser; }
    ZV_IconComboBox& getTypeChooser() noexcept { return *typeChooser; }
    juce::TextButton& getSpectrumButton() noexcept { return spectrumButton; }

    /** The spectrum's fill for a colour mode across a width: mode 0 a rainbow of the text
        colour fading out at both ends, modes 1 and 2 the text colour fading out at both ends. */
    static juce::ColourGradient spectrumFill (int colourMode, juce::Colour text, float width);

private:
    void rebuildTypeChooser();
    void colourTopologyChooser();
    float frequencyToX (float hz);
    /** What a frame shows besides the curve: the knobs and their modulation, the spectrum's
        frame, the on/off state. */
    size_t frameKey();
    /** The same without the spectrum's frame: what the handles and the size show. */
    size_t handlesKey();
    size_t responseKey() const;
    void paintCurve (juce::Graphics&, int w, int h);
    void paintGrid (juce::Graphics&, int w, int h);
    void paintGridLabels (juce::Graphics&, int w, int h);
    static juce::Font gridLabelFont();
    static constexpr int gridFrequencies[] { 50, 200, 500, 1000, 2000, 5000, 10000, 15000 };

    SiltvaneProcessor* processor;
    FFTGraphView spectrum;
    juce::TextButton spectrumButton { "FFT", "FFT options" };
    std::unique_ptr<ZV_IconComboBox> typeChooser;
    ZV_ComboBox topologyChooser { "topology" };
    int shownTopology = -1;
    bool typeChooserShown = false;
    juce::ComponentAnimator animator;
    bool gridShown = true;
    Range shown;
    std::vector<float> levels;
    // The curve over its background and the grid are redrawn only when they change; a frame
    // is rendered only when the knobs, the spectrum, the response or the easing moved.
    CachedLayer curveLayer, gridLayer, labelLayer;
    size_t renderedKey = 0, renderedResponse = 0;
    // A paint shows the frame the paint before it rendered: the key of the one on the screen.
    size_t shownKey = 0;
    // For repaints of the spectrum's rows alone: what the last frame showed besides the
    // spectrum, whether a frame not yet on screen shows something else, and the highest row
    // any frame's spectrum has reached since the last full repaint.
    size_t renderedStill = 0, renderedHandles = 0;
    bool stillChanged = true;
    int lastSpectrumTop = 0, coveredTop = 0;
    bool settling = true, rangeShown = false;
};
