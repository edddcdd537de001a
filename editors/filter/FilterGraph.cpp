#include "FilterGraph.h"

#include "engines/SiltvaneProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/TextPlate.h"

namespace
{
// The graph's own menu order of the offered topologies (the labels are the factory table's).
constexpr Topology::Index topologyItems[] = { Topology::linearSVF, Topology::saturatedSVF, Topology::morph,
                                              Topology::metamorph, Topology::saturatedStageSVF, Topology::sallenKey,
                                              Topology::ladder, Topology::modernLadder, Topology::advancedComb,
                                              Topology::mirrorSVF, Topology::multiPeak, Topology::formant };
struct TypeItem { const char* text; int id; StyleSheet::Icon icon; };
constexpr TypeItem morphTypes[] = { { "LP-BP-HP", 9, StyleSheet::Icon::bandPass },
                                    { "LP-Notch-HP", 10, StyleSheet::Icon::notch },
                                    { "LS-Peak-HS", 11, StyleSheet::Icon::peak } };
constexpr TypeItem plainTypes[] = { { "LP", 1, StyleSheet::Icon::lowPass }, { "HP", 2, StyleSheet::Icon::highPass },
                                    { "BP", 3, StyleSheet::Icon::bandPass }, { "Notch", 4, StyleSheet::Icon::notch },
                                    { "Peak", 7, StyleSheet::Icon::peak }, { "LS", 5, StyleSheet::Icon::lowPass },
                                    { "HS", 6, StyleSheet::Icon::highPass } };
bool isMorphingTopology (int index) { return index == Topology::metamorph || index == Topology::morph; }
} // namespace

FilterGraph::FilterGraph (SiltvaneProcessor* p)
    : XY_Graph (p, 2, 3), processor (p), spectrum (p != nullptr ? p->getSpectrumFeed() : nullptr)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    getCanvas().fps = idleFps;

    auto& options = spectrum.getOptions();
    addChildComponent (options);
    options.onChange = [this] (int type, int colourMode)
    {
        spectrum.differenceMode = type == 2;
        spectrum.setFill (spectrumFill (colourMode, findColour (StyleSheet::textColourId), (float) getWidth()));
    };
    spectrumButton.setClickingTogglesState (true);
    spectrumButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    spectrumButton.onClick = [this]
    {
        auto& panel = spectrum.getOptions();
        panel.setVisible (spectrumButton.getToggleState());
        if (panel.isVisible())
        {
            panel.setBounds (spectrumButton.getRight(), spectrumButton.getY(), 170, 200);
            panel.toFront (false);
        }
    };
    addChildComponent (spectrumButton);
    topologyChooser.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    for (auto index : topologyItems)
        topologyChooser.addItem (topologyTable[(size_t) index].menuLabel, topologyTable[(size_t) index].menuItemId);
    topologyChooser.onChange = [this]
    {
        const int id = topologyChooser.getSelectedId();
        if (id < 1 || processor == nullptr)
            return;
        shownTopology = id - 1;
        processor->setTopology (static_cast<Topology::Index> (shownTopology));
        rebuildTypeChooser();
        refreshFromProcessor();
    };
    addAndMakeVisible (topologyChooser);
    rebuildTypeChooser();
    if (processor != nullptr)
        processor->addChangeListener (this);
}

FilterGraph::~FilterGraph()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

//==============================================================================
FilterGraph::Range FilterGraph::targetRange (const std::vector<float>& levels, std::optional<float> knobLevel)
{
    Range r;
    for (float l : levels)
        if (std::isfinite (l))
        {
            r.top = juce::jmax (r.top, l);
            r.bottom = juce::jmin (r.bottom, l);
        }
    if (knobLevel)
    {
        r.top = juce::jmax (r.top, *knobLevel + 3.0f);
        r.bottom = juce::jmin (r.bottom, *knobLevel - 3.0f);
    }
    r.top += (r.top - r.bottom) * 0.1f;
    if (r.top - r.bottom < 24.0f)
    {
        const float centre = (r.top + r.bottom) * 0.5f;
        r.top = centre + 12.0f;
        r.bottom = centre - 12.0f;
    }
    return r;
}

void FilterGraph::ease (Range& s, const Range& target, bool mouseHeld) noexcept
{
    if (mouseHeld || (s.top == target.top && s.bottom == target.bottom))
    {
        s.hold = 10;
        return;
    }
    if (s.hold > 5)
    {
        --s.hold;
        return;
    }
    // Both ends follow once the hold has run out, so a shrinking curve gives its room back.
    auto step = [] (float shown, float wanted)
    {
        const float next = shown * 0.9f + wanted * 0.1f;
        return std::abs (next - wanted) < 0.01f ? wanted : next;
    };
    s.top = step (s.top, target.top);
    s.bottom = step (s.bottom, target.bottom);
}

float FilterGraph::levelToPixel (float db, const Range& r, float height) noexcept
{
    return (1.0f - (db - r.bottom) / r.span()) * height;
}

float FilterGraph::knobFromPixel (float py, const Range& r, float height) noexcept
{
    if (height <= 0.0f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, ((1.0f - py / height) * r.span() + r.bottom + 24.0f) / 48.0f);
}

juce::String FilterGraph::frequencyLabel (int hz)
{
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}

float FilterGraph::yToPixel (float v) { return levelToPixel (v * 48.0f - 24.0f, shown, (float) getHeight()); }
float FilterGraph::yFromPixel (float py) { return knobFromPixel (py, shown, (float) getHeight()); }

float FilterGraph::frequencyToX (float hz)
{
    auto* x = getXParam();
    return xToPixel (x != nullptr ? x->getMaxRange().convertTo0to1 (juce::jlimit (20.0f, 20000.0f, hz))
                                  : std::log (hz / 20.0f) / std::log (1000.0f));
}

//==============================================================================
size_t FilterGraph::frameKey()
{
    CachedLayer::Key key;
    key.add (handlesKey()).add (spectrum.getFrameCount());
    return key.value;
}

size_t FilterGraph::handlesKey()
{
    CachedLayer::Key key;
    for (auto* p : { getXParam(), getYParam() })
        if (p != nullptr)
        {
            key.add (p->getValue()).add (p->getModulationDisplay());
            if (auto* v = p->getValueObject())
                key.add (v->audioRateHistoryIndex.load());
        }
    key.add (getWidth()).add (getHeight()).add ((int) needsRender());
    if (processor != nullptr)
        key.add (processor->getEnableParam().getPlainValue());
    return key.value;
}

juce::Rectangle<int> FilterGraph::areaToRepaint()
{
    // The paint shows the frame rendered last (and renders the next): when that frame and the
    // handles show what the screen shows besides the spectrum, only the spectrum's rows change.
    if (stillChanged || handlesKey() != renderedHandles)
    {
        stillChanged = false;
        coveredTop = lastSpectrumTop;
        return getLocalBounds();
    }
    // A change is due: an area that shows no spectrum rows (the last frames drew none) would
    // paint nothing, and without a paint nothing is rendered that could widen it again.
    const auto spectrumRows = getLocalBounds().withTop (coveredTop);
    return spectrumRows.isEmpty() ? getLocalBounds() : spectrumRows;
}

bool FilterGraph::hasVisibleChange()
{
    // The response is recomputed (cheap when the engine says it is unchanged) and compared, so
    // an engine that stays "dirty" while no audio runs does not keep the graph repainting.
    // Compared with the frame on the screen, not the one rendered last (shown by the next
    // paint): once the graph stops changing, that frame still has to reach the screen.
    if (settling || stillChanged || frameKey() != shownKey || processor == nullptr)
        return true;
    if (! processor->getEngine().isCurveDirty())
        return false;
    processor->refreshResponseCurve (getWidth() / 2);
    return responseKey() != renderedResponse;
}

size_t FilterGraph::responseKey() const
{
    CachedLayer::Key key;
    for (double v : processor->getResponseCurve())
        key.add ((float) v);
    return key.value;
}

void FilterGraph::paintCurve (juce::Graphics& g, int w, int h)
{
    g.fillAll (findColour (StyleSheet::shadeColourId).withAlpha (0.33f));
    const int n = (int) levels.size();
    if (n <= 1)
        return;
    juce::Path curve;
    for (int i = 0; i < n; ++i)
    {
        const juce::Point<float> p (xToPixel ((float) (i + 1) / (float) n), levelToPixel (levels[(size_t) i], shown, (float) h));
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    drawCurveWithFill (g, *this, curve, levelToPixel (0.0f, shown, (float) h), graphPlate());
}

void FilterGraph::renderGraph()
{
    auto& image = getBackBuffer();
    const int w = getWidth(), h = getHeight();
    if (processor == nullptr || w <= 0 || h <= 0)
        return;
    shownKey = std::exchange (renderedKey, frameKey());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) w, (float) image.getHeight() / (float) h));

    processor->refreshResponseCurve (w / 2);
    const auto& response = processor->getResponseCurve();
    renderedResponse = responseKey();
    levels.resize (response.size());
    for (size_t i = 0; i < response.size(); ++i)
        levels[i] = (float) -response[i];

    std::optional<float> knobLevel;
    if (auto* y = getYParam())
        knobLevel = juce::jlimit (0.0f, 1.0f, y->getValue() + y->getModulationDisplay()) * 48.0f - 24.0f;
    const auto target = targetRange (levels, knobLevel);
    if (rangeShown)
        ease (shown, target, juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && isMouseButtonDown (true));
    else
        shown = target; // the first frame starts at the curve's own range: nothing to ease from
    rangeShown = true;
    settling = shown.top != target.top || shown.bottom != target.bottom;

    CachedLayer::Key key;
    for (float l : levels)
        key.add (l);
    key.add (shown.top).add (shown.bottom).add (xToPixel (1.0f));
    for (int id : { StyleSheet::shadeColourId })
        key.add (findColour (id));
    // The layer has the back buffer's size: copied over it, not blended.
    CachedLayer::copyPixels (curveLayer.update (g.getInternalContext().getPhysicalPixelScaleFactor(), w, h, key,
                                                [this, w, h] (juce::Graphics& lg) { paintCurve (lg, w, h); }),
                             image);
    const int top = spectrum.drawInto (g);

    renderedHandles = handlesKey();
    CachedLayer::Key still;
    still.add (renderedResponse).add (shown.top).add (shown.bottom).add (renderedHandles);
    for (int id : { StyleSheet::shadeColourId, StyleSheet::textColourId, StyleSheet::backgroundColourId,
                    StyleSheet::accentColourId, StyleSheet::complementColourId })
        still.add (findColour (id));
    stillChanged = stillChanged || still.value != renderedStill;
    renderedStill = still.value;
    lastSpectrumTop = top;
    coveredTop = juce::jmin (coveredTop, top);
}

void FilterGraph::paint (juce::Graphics&)
{
    // Before the chooser paints: the theme may have changed since.
    colourTopologyChooser();
}

void FilterGraph::colourTopologyChooser()
{
    // The topology chooser sits on the graph's shaded plate, not on the editor's background.
    // It gets that plate opaque, so its text reads the same over the graph's faded edge and the
    // spectrum, and the text is made readable there, under the box's own shade (setting an
    // unchanged colour does nothing).
    topologyChooser.setColour (StyleSheet::backgroundColourId, graphPlate());
    topologyChooser.setColour (juce::ComboBox::backgroundColourId, graphPlate());
    topologyChooser.setColour (juce::ComboBox::textColourId,
                               StyleSheet::readableOn (comboPlateOver (graphPlate(), findColour (StyleSheet::shadeColourId)),
                                                       findColour (StyleSheet::textColourId).withBrightness (0.8f)));
}

void FilterGraph::paintOverlay (juce::Graphics& g)
{
    if (! gridShown)
        return;
    const int w = getWidth(), h = getHeight();
    CachedLayer::Key key;
    key.add (shown.top).add (shown.bottom).add (findColour (StyleSheet::textColourId)).add (frequencyToX (1000.0f));
    gridLayer.draw (g, w, h, key, [this, w, h] (juce::Graphics& lg) { paintGrid (lg, w, h); });
}

void FilterGraph::paintOverlayUnfaded (juce::Graphics& g)
{
    // The labels lie over the canvas's faded edges and its light and shade: each reads on its
    // own patch as it was worked out.
    if (! gridShown)
        return;
    const int w = getWidth(), h = getHeight();
    CachedLayer::Key key;
    key.add (shown.top).add (shown.bottom).add (gridLabelPlate()).add (gridLabelColour()).add (frequencyToX (1000.0f));
    labelLayer.draw (g, w, h, key, [this, w, h] (juce::Graphics& lg) { paintGridLabels (lg, w, h); });
}

juce::Colour FilterGraph::graphPlate() const
{
    return findColour (StyleSheet::backgroundColourId).overlaidWith (findColour (StyleSheet::shadeColourId).withAlpha (0.33f)).withAlpha (1.0f);
}

juce::Colour FilterGraph::gridLabelPlate() const
{
    return plateForText (graphPlate(), findColour (StyleSheet::textColourId).withAlpha (0.45f));
}

juce::Colour FilterGraph::gridLabelColour() const
{
    return StyleSheet::readableOn (gridLabelPlate(), findColour (StyleSheet::textColourId).withAlpha (0.45f));
}

juce::Font FilterGraph::gridLabelFont()
{
    // Bold: a plain stroke of these small digits covers no pixel whole, and blended into its
    // plate at every pixel it reads fainter than its colour.
    return kernedFont (12.0f, 0.0f).boldened();
}

std::vector<FilterGraph::GridLabel> FilterGraph::gridLabels (int w, int h)
{
    std::vector<GridLabel> labels;
    const auto font = gridLabelFont();
    // Each label lies on a patch of the graph's bare plate: the curve's fill, the spectrum, the
    // frame's darkened edges or a line passing under it do not change what it is read on, and
    // where none of them lies the patch does not show.
    const auto add = [&] (const juce::String& text, juce::Rectangle<int> box, juce::Justification justification)
    {
        const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        const auto patch = justification.appliedToRectangle (juce::Rectangle<int> (textWidth + 4, box.getHeight()), box.expanded (2, 0));
        labels.push_back ({ text, box, justification, patch });
    };
    // The canvas fades its edges into the editor: the labels keep clear of that border, where
    // they would fade with it into a plate of another brightness.
    const int border = EdgeFadeFilter::borderFor (w, h, getCanvas().edgeFade.fadeAmount);
    float lastLabelEnd = -1.0f;
    for (int hz : gridFrequencies)
    {
        const float x = frequencyToX ((float) hz);
        // A label that would run into its neighbour (or off the edge) on a narrow graph is left out.
        const float labelWidth = (float) font.getStringWidth (frequencyLabel (hz)) + 4.0f;
        if (x <= 0.0f || x >= (float) w || x < lastLabelEnd || x + labelWidth > (float) (w - border))
            continue;
        lastLabelEnd = x + labelWidth;
        add (frequencyLabel (hz), { (int) x + 2, h - 12 - juce::jmax (2, border), 40, 12 }, juce::Justification::centredLeft);
    }
    for (float db = -24.0f; db <= shown.top; db += 6.0f)
    {
        const float y = levelToPixel (db, shown, (float) h);
        if (y > 12.0f && y < (float) h)
            add (juce::String ((int) db), { border, (int) y - 14, 18, 12 }, juce::Justification::centredRight);
    }
    return labels;
}

void FilterGraph::paintGrid (juce::Graphics& g, int w, int h)
{
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.1f));
    for (int hz : gridFrequencies)
        if (const float x = frequencyToX ((float) hz); x > 0.0f && x < (float) w)
            g.drawVerticalLine ((int) x, 0.0f, (float) h);
    for (float db = -24.0f; db <= shown.top; db += 6.0f)
        if (const float y = levelToPixel (db, shown, (float) h); y > 12.0f && y < (float) h)
            g.drawHorizontalLine ((int) y, 0.0f, (float) w);
}

void FilterGraph::paintGridLabels (juce::Graphics& g, int w, int h)
{
    g.setFont (gridLabelFont());
    for (const auto& label : gridLabels (w, h))
    {
        g.setColour (gridLabelPlate());
        g.fillRoundedRectangle (label.patch.toFloat(), 3.0f);
        g.setColour (gridLabelColour());
        g.drawText (label.text, label.box, label.justification, false);
    }
}

juce::ColourGradient FilterGraph::spectrumFill (int colourMode, juce::Colour c, float width)
{
    if (colourMode == 0)
    {
        juce::ColourGradient rainbow (c.withAlpha (0.0f), 0.0f, 0.0f, c.withRotatedHue (0.95f).withAlpha (0.0f), width, 0.0f, false);
        for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            rainbow.addColour (stop, c.withRotatedHue (stop));
        return rainbow;
    }
    juce::ColourGradient single (c.withAlpha (0.0f), 0.0f, 0.0f, c.withAlpha (0.0f), width, 0.0f, false);
    single.addColour (0.5, c);
    return single;
}

void FilterGraph::resized()
{
    gridShown = getWidth() >= 150 && getHeight() >= 150 && overlay;
    spectrum.setViewSize (getWidth(), getHeight());
    // The spectrum options' button sits beside the grid's; this layout keeps it hidden.
    spectrumButton.setVisible (false);
    typeChooser->setBounds (getWidth() - 35, 2, 35, 24);
    topologyChooser.setBounds (typeChooser->getX() - 120, 2, 120, 24);
    XY_Graph::resized();
    spectrumButton.setBounds (20, 0, 20, 20); // right of the grid button (0, 0, 20, 20)
    typeChooser->toFront (false);
    topologyChooser.toFront (false);
}

//==============================================================================
void FilterGraph::setTypeChooserShown (bool show)
{
    typeChooserShown = show;
    typeChooser->setVisible (show);
    if (show)
        typeChooser->toFront (false);
}

void FilterGraph::rebuildTypeChooser()
{
    const int remembered = typeChooser != nullptr && typeChooser->getNumItems() > 0
                               ? typeChooser->getItemId (typeChooser->getSelectedItem()) : 0;
    const auto bounds = typeChooser != nullptr ? typeChooser->getBounds() : juce::Rectangle<int>();
    typeChooser = std::make_unique<ZV_IconComboBox> ("type");
    typeChooser->setBounds (bounds);
    addChildComponent (*typeChooser);
    typeChooser->setVisible (typeChooserShown);

    auto* engine = processor != nullptr ? &processor->getEngine() : nullptr;
    const bool morphing = engine != nullptr && isMorphingTopology (engine->getEffectiveTopologyIndex());
    auto* style = StyleSheet::getDefault();
    const int mode = engine != nullptr ? engine->getFilterMode() : 0;
    int select = -1, rememberedIndex = -1;
    const auto add = [&] (const TypeItem& item)
    {
        if (style != nullptr)
            typeChooser->addItem (style->getIcon (item.icon), item.id, item.text);
        else
            typeChooser->addItem (juce::DrawablePath(), item.id, item.text);
        const int index = typeChooser->getNumItems() - 1;
        if (item.id == mode)
            select = index;
        if (item.id == remembered)
            rememberedIndex = index;
    };
    if (morphing)
        for (const auto& item : morphTypes) add (item);
    else
        for (const auto& item : plainTypes) add (item);
    typeChooser->setSelectedItem (select >= 0 ? select : juce::jmax (0, rememberedIndex));
    const int chosen = typeChooser->getItemId (typeChooser->getSelectedItem());
    if (processor != nullptr && chosen >= 1 && chosen != mode)
        processor->setFilterType (chosen);

    typeChooser->onSelectionChange = [this] (int index)
    {
        if (processor != nullptr && processor->getEngine().getEffectiveTopologyIndex() == shownTopology)
            processor->setFilterType (typeChooser->getItemId (index));
        refreshFromProcessor();
    };
    typeChooser->toFront (false);
}

void FilterGraph::refreshFromProcessor()
{
    if (processor == nullptr)
        return;
    auto& engine = processor->getEngine();
    const int topology = engine.getEffectiveTopologyIndex();
    if (topology != shownTopology)
    {
        shownTopology = topology;
        topologyChooser.setSelectedId (topology + 1, juce::dontSendNotification);
        rebuildTypeChooser();
    }
    const int mode = engine.getFilterMode();
    if (typeChooser->getNumItems() > 0 && typeChooser->getItemId (typeChooser->getSelectedItem()) != mode)
        for (int i = 0; i < typeChooser->getNumItems(); ++i)
            if (typeChooser->getItemId (i) == mode)
            {
                typeChooser->setSelectedItem (i);
                typeChooser->repaint();
            }
    if (processor->getEnableParam().getPlainValue() != 0.0f)
        repaint();
}

void FilterGraph::mouseDown (const juce::MouseEvent& e)
{
    getCanvas().fps = dragFps; // the handle follows the mouse closely
    XY_Graph::mouseDown (e);
}

void FilterGraph::mouseUp (const juce::MouseEvent& e)
{
    getCanvas().fps = idleFps;
    XY_Graph::mouseUp (e);
}

void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    if (! hoverFade)
        return;
    animator.fadeIn (&topologyChooser, 250);
    if (typeChooserShown)
        animator.fadeIn (typeChooser.get(), 250);
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    if (! hoverFade || isMouseOver (true))
        return;
    for (juce::Component* c : { (juce::Component*) &topologyChooser, (juce::Component*) typeChooser.get() })
        animator.fadeOut (c, 1000);
}
