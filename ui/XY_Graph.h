#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"

#include <array>

class InternalPlugin;
class MidiParam;

/** The base of the interactive graphs (filter response, LFO wave). Up to two parameters of a
    processor are bound to the x and y axes: a click or drag anywhere sets both. The graph is
    rendered off screen by the subclass (renderGraph, into the back buffer) only while it may
    have changed, and shown by a child canvas paced by the display's refresh; the canvas also
    draws the parameters' handles with their modulation. Message thread. */
class XY_Graph : public ColorShiftingComponent
{
public:
    XY_Graph (InternalPlugin* plugin, int xParamIndex, int yParamIndex);
    ~XY_Graph() override;

    /** Draws the graph into getBackBuffer(), clearing it first. */
    virtual void renderGraph() = 0;
    virtual bool needsRender();
    /** Whether a new frame may differ from the last one; a subclass that can tell saves the
        frames in between (the canvas asks before it repaints). */
    virtual bool hasVisibleChange() { return true; }
    /** The part of the graph the next frame changes (called when a frame is due). */
    virtual juce::Rectangle<int> areaToRepaint() { return getLocalBounds(); }
    virtual void paintOverlay (juce::Graphics&) {}
    /** Drawn over the overlay after the canvas faded its edges and laid its light and shade
        over it: what has to keep its colours as they were chosen (labels on their plates). */
    virtual void paintOverlayUnfaded (juce::Graphics&) {}
    virtual float xFromPixel (float px);
    virtual float yFromPixel (float py);
    virtual float xToPixel (float x);
    virtual float yToPixel (float y);

    /** The buffer renderGraph draws into (the one not shown). */
    juce::Image& getBackBuffer() { return buffers[toggle ? 0 : 1]; }
    /** The buffer the canvas shows. */
    const juce::Image& getShownBuffer() const { return buffers[toggle ? 1 : 0]; }

    /** The child that shows the buffers. */
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;
        void paint (juce::Graphics&) override;
        bool hasVisibleChange() override { return ! owner.hasRendered || owner.hasVisibleChange(); }
        juce::Rectangle<int> areaToRepaint() override { return owner.hasRendered ? owner.areaToRepaint() : getLocalBounds(); }

        /** One frame: renders when due, shows the newest frame, the handles and the overlay. */
        void paintFrame (juce::Graphics&);

        /** Paint even without a window (pictures and tests). */
        bool paintWithoutPeer = false;

    private:
        XY_Graph& owner;
    };

    GraphCanvas& getCanvas() { return *canvas; }
    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }
    /** Binds the axes to parameters directly (either may be null). */
    void setAxisParams (MidiParam* x, MidiParam* y)
    {
        xParam = x;
        yParam = y;
    }

    /** Draws the two parameters' handles, their modulated positions and trail. */
    void drawParameterPoints (juce::Graphics&, int width, int height);

    /** A handle centred on a point of the graph (in its pixels); none on a graph under 10 x 10. */
    static void drawHandle (juce::Graphics&, juce::Point<float> centre, int width, int height, juce::Colour);

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;

    bool drawParameterPointsFlag = true;
    bool overlay = true;
    bool hasRendered = false;

protected:
    juce::WeakReference<InternalPlugin> plugin;

private:
    void setFromMouse (const juce::MouseEvent&);

    double lastOverlayPaint = 0.0;
    float frameRate = 0.0f;
    juce::WeakReference<MidiParam> xParam, yParam;
    std::array<juce::Image, 2> buffers;
    bool toggle = false;
    int newest = -1; // the buffer rendered last
    juce::TextButton overlayButton { "i" };
    std::unique_ptr<GraphCanvas> canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
