/*
 * Binds two parameters to a plane: mouse positions become normalised values, and those values are
 * mapped back to pixels to place the handles. Painting runs through the child canvas, which asks
 * needsRender whether to draw a new frame, has the subclass draw it into the back buffer, shows
 * the front buffer, then flips the two. While frames keep coming, the picture shown is therefore
 * one frame behind the one just rendered; once they stop, the flip is corrected so that the newest
 * stays up. The parameters are held weakly, so each use checks for null first.
 */
#include "XY_Graph.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int maxBufferWidth = 1280, maxBufferHeight = 720;

// Follows the chain of masters to its end and takes that parameter's colour. A parameter that is
// its own master ends the walk, and the limit of 8 steps keeps a longer loop from hanging the
// paint.
juce::Colour rootColour (const MidiParam& param)
{
    const MidiParam* root = &param;
    for (int depth = 0; depth < 8 && root->getMaster() != nullptr && root->getMaster() != root; ++depth)
        root = root->getMaster();
    return root->displayColour;
}

float modulatedValue (const MidiParam& p)
{
    // Clamped because value and modulation can add up past the end of the axis: 0.9 + 0.3 gives
    // 1.0.
    return juce::jlimit (0.0f, 1.0f, p.getValue() + p.getModulationDisplay());
}
} // namespace

XY_Graph::XY_Graph (InternalPlugin* owner, int xIndex, int yIndex) : plugin (owner)
{
    // An index of -1 for either axis leaves both unbound; an index past the end leaves only its
    // own axis null.
    if (owner != nullptr && xIndex != -1 && yIndex != -1)
    {
        if (xIndex >= 0 && xIndex < owner->getNumParams())
            xParam = owner->getParam (xIndex);
        if (yIndex >= 0 && yIndex < owner->getNumParams())
            yParam = owner->getParam (yIndex);
    }

    // The buffers must be valid images before the first resize, since a small graph never gets
    // others from resized().
    for (auto& b : buffers)
        b = juce::Image (juce::Image::ARGB, 500, 500, true);

    // Has to exist before any call of resized(), which uses the pointer unchecked.
    canvas = std::make_unique<GraphCanvas> (*this);
    addAndMakeVisible (*canvas);
    addChildComponent (overlayButton);
    overlayButton.setClickingTogglesState (true);
    // Matches the initial value of overlay; the button itself is added hidden.
    overlayButton.setToggleState (true, juce::dontSendNotification);
    overlayButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    overlayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    overlayButton.onClick = [this]
    {
        overlay = overlayButton.getToggleState();
        repaint();
    };
}

XY_Graph::~XY_Graph() = default;

bool XY_Graph::needsRender()
{
    if (! isEnabled())
        return false;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (! parent->isEnabled())
            return false;
    // A plugin that has gone skips this test instead of stopping the graph.
    if (auto* p = plugin.get())
        if (p->getEnableParam().getPlainValue() == 0.0f)
            return false;
    // With an axis unbound there is no activity to go by, so the graph keeps rendering; with both
    // bound, one inactive parameter is enough to stop it.
    if (xParam == nullptr || yParam == nullptr)
        return true;
    return xParam->isActive() && yParam->isActive();
}

// These four are virtual so that a subclass can give an axis its own scale. Pixels count downwards
// and values upwards, so y is flipped: in a graph 200 high, pixel 50 is 0.75. A graph without size
// yields 0 rather than dividing by zero.
float XY_Graph::xFromPixel (float px) { return getWidth() > 0 ? juce::jlimit (0.0f, 1.0f, px / (float) getWidth()) : 0.0f; }
float XY_Graph::yFromPixel (float py) { return getHeight() > 0 ? juce::jlimit (0.0f, 1.0f, 1.0f - py / (float) getHeight()) : 0.0f; }
float XY_Graph::xToPixel (float x) { return (float) getWidth() * juce::jlimit (0.0f, 1.0f, x); }
float XY_Graph::yToPixel (float y) { return (float) getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, y)); }

void XY_Graph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the old buffers stay, so no empty image is ever created.
    if (w > 40 && h > 10)
    {
        // Each side is capped on its own, and the canvas stretches the image to its bounds: a 1920
        // x 600 graph renders at 1280 x 600. Render code must take its size from the buffer, not
        // from the component.
        const int bw = juce::jmin (w, maxBufferWidth), bh = juce::jmin (h, maxBufferHeight);
        for (auto& b : buffers)
            if (b.getWidth() != bw || b.getHeight() != bh)
            {
                b = juce::Image (juce::Image::ARGB, bw, bh, true);
                juce::Graphics (b).fillAll (findColour (StyleSheet::backgroundColourId));
            }
    }
    canvas->setBounds (getLocalBounds());
    overlayButton.setBounds (0, 0, 20, 20);
}

//==============================================================================
void XY_Graph::setFromMouse (const juce::MouseEvent& e)
{
    // The x axis is required: without it a click sets nothing, even with y bound.
    if (xParam == nullptr)
        return;
    xParam->setNormalisedValue (xFromPixel (e.position.x), true, 0.0);
    if (yParam != nullptr)
        yParam->setNormalisedValue (yFromPixel (e.position.y), true, 0.0);
}

void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    if (xParam != nullptr)
    {
        // Both gestures open before the first value is set, so that the change made by the press
        // already lies inside them.
        xParam->beginGesture();
        if (yParam != nullptr)
            yParam->beginGesture();
        setFromMouse (e);
    }
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    setFromMouse (e);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    for (auto* p : { xParam.get(), yParam.get() })
        if (p != nullptr)
            p->endGesture();
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    // The debug switch first: isShowing asks the window system, a round trip on every frame.
    if (! shared->showDebug.load() || getWidth() < 50 || getHeight() < 50 || ! isShowing())
        return;
    // Timed only while the mouse is elsewhere; under the mouse the last figure stands. Paints 0.02
    // s apart read as 50.
    if (! isMouseOver (true))
    {
        const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        if (now > lastOverlayPaint)
            frameRate = (float) (1.0 / (now - lastOverlayPaint));
        lastOverlayPaint = now;
    }
    if (frameRate > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (kernedFont (30.0f, 0.0f));
        g.drawText ("FPS " + juce::String ((int) frameRate), 10, 35, 100, 30, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void XY_Graph::drawHandle (juce::Graphics& g, juce::Point<float> centre, int w, int h, juce::Colour colour)
{
    if (w < 10 || h < 10)
        return;
    const auto circle = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.fillEllipse (circle);
    g.setColour (colour);
    g.drawEllipse (circle, 1.3f);
}

void XY_Graph::drawParameterPoints (juce::Graphics& g, int w, int h)
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x == nullptr || y == nullptr || x->getValueObject() == nullptr || y->getValueObject() == nullptr)
        return;
    auto& xo = *x->getValueObject();
    auto& yo = *y->getValueObject();

    // Trail: the recent modulation of both axes.
    const int count = juce::jmax (xo.audioRateHistoryIndex.load(), yo.audioRateHistoryIndex.load());
    if (count > 0)
    {
        auto tint = xo.audioRateColour.load().interpolatedWith (yo.audioRateColour, 0.5f);
        tint = tint.withMultipliedBrightness (0.75f).withRotatedHue (0.1f);
        // The index runs on past the array's end, so the modulo finds the slot. At most the last
        // 48 entries are drawn, oldest first: a count of 100 gives entries 52 to 99, and the
        // newest lands on top.
        const int n = juce::jmin (count, 48);
        for (int i = 0; i < n; ++i)
        {
            const int slot = (count - n + i) % ParamModulation::historySize;
            const float ox = xo.audioRateHistory[slot].load(), oy = yo.audioRateHistory[slot].load();
            // Without modulation on either axis the dot would only sit under the handle.
            if (ox == 0.0f && oy == 0.0f)
                continue;
            // The history holds offsets, not positions, so the whole trail moves along when the
            // values are changed.
            const juce::Point<float> centre (xToPixel (juce::jlimit (0.0f, 1.0f, x->getValue() + ox)),
                                             yToPixel (juce::jlimit (0.0f, 1.0f, y->getValue() + oy)));
            const float t = (float) i / (float) n;
            // Older dots are larger and fainter: s falls from 2.9 towards 2.5 while a rises from
            // 0.02 towards 0.1.
            const float s = (1.0f - t) * 0.4f + 2.5f, a = t * 0.08f + 0.02f;
            const float diameters[] = { 16.0f * s, 11.0f * s, 7.0f * s, 4.0f * s };
            const float alphas[] = { 0.3f * a, 0.6f * a, 0.85f * a, a };
            // Four discs from the widest to the narrowest, each more opaque than the last, build a
            // soft-edged dot.
            for (int k = 0; k < 4; ++k)
            {
                g.setColour (tint.withAlpha (alphas[k]));
                g.fillEllipse (juce::Rectangle<float> (diameters[k], diameters[k]).withCentre (centre));
            }
        }
    }

    // The handles sit where the axes' own mappings put the values (a graph with a scale of its
    // own, the filter's decibels, draws its curve through the same ones).
    const juce::Point<float> a (xToPixel (x->getValue()), yToPixel (y->getValue()));
    drawHandle (g, a, w, h, findColour (StyleSheet::complementColourId));

    const juce::Point<float> b (xToPixel (modulatedValue (*x)), yToPixel (modulatedValue (*y)));
    const float d = a.getDistanceFrom (b);
    const auto line = rootColour (*x).interpolatedWith (rootColour (*y), 0.5f);
    // Fades in with distance so that the second handle does not pop up: nothing at 8 pixels, half
    // strength at 12, full from 16.
    const auto lineColour = line.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (d - 8.0f) / 8.0f));
    // The line stops 7 pixels short of both centres, clear of the handles' radius of 5. Below 14
    // its ends would cross over, and the test also keeps the division by d away from zero.
    if (d > 14.0f)
    {
        const auto direction = (b - a) / d;
        g.setColour (lineColour);
        g.drawLine ({ a + direction * 7.0f, b - direction * 7.0f }, 1.0f);
    }
    if (d > 8.0f)
        drawHandle (g, b, w, h, lineColour);
}

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& ownerGraph) : owner (ownerGraph)
{
    // Clicks fall through to the graph, whose mouse methods set the parameters.
    setInterceptsMouseClicks (false, false);
}

XY_Graph::GraphCanvas::~GraphCanvas() = default;

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    if (getPeer() == nullptr && ! paintWithoutPeer)
        return;
    // The overlay's unfaded part has to come after this call, outside the fade.
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& fg) { paintFrame (fg); });
    if (owner.overlay)
        owner.paintOverlayUnfaded (g);
}

void XY_Graph::GraphCanvas::paintFrame (juce::Graphics& g)
{
    const bool render = owner.needsRender();
    // The first frame is rendered even when needsRender() says no, so that a disabled graph still
    // has a picture.
    if (render || ! owner.hasRendered)
    {
        owner.renderGraph();
        // Records the buffer renderGraph just filled, so it must run before toggle changes.
        owner.newest = owner.toggle ? 0 : 1;
        owner.hasRendered = true;
    }
    if (! render && owner.newest >= 0)
        owner.toggle = owner.newest == 1; // stopped: show the newest frame, not the one before it

    if (owner.hasRendered)
        g.drawImage (owner.getShownBuffer(), getLocalBounds().toFloat());
    // A stopped graph shows its last picture without handles.
    if (render && owner.drawParameterPointsFlag)
    {
        // The handles leave a translucent colour behind, which would fade the images after them.
        const juce::Graphics::ScopedSaveState state (g);
        owner.drawParameterPoints (g, getWidth(), getHeight());
    }
    if (owner.overlay)
        owner.paintOverlay (g);
    // Flipped last, because the overlay and the image above belong to the old state. With toggle
    // false, buffer 1 is rendered while 0 is shown; after the flip, 1 is shown and 0 is drawn
    // into.
    if (render)
        owner.toggle = ! owner.toggle;
    paintPositionGlow (g, *this);
}
