/*
 * Plots the generator's wave shapes as the icons of a drop-down and keeps them current. Plots are
 * made either at once on the message thread or on a worker, which leaves its paths under a lock
 * and triggers an async update that takes them over. Both ways end in rebuildItems(), which
 * replaces the entries and keeps the selection. A periodic watch compares the generator's settings
 * with those last plotted and picks one of the two ways.
 */
#include "WaveformComboBox.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

WaveformComboBox::WaveformComboBox (const juce::String& name)
    : ZV_IconComboBox (name), manager (WavetableManager::getInstance())
{
    manager->addChangeListener (this);
}

WaveformComboBox::~WaveformComboBox()
{
    joinWorker(); // nothing of the worker outlives the box
    // The worker may trigger an update as its last act, so cancelling catches everything only
    // after the join.
    cancelPendingUpdate();
    manager->removeChangeListener (this);
    generator = nullptr;
    manager = nullptr;
}

void WaveformComboBox::setWavetable (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;
    generator = std::move (newGenerator);
    requestTables();
    // The next five watch ticks, about a sixth of a second, plot again even if no setting changed.
    settleCountdown = 5;
    refreshIcons (0);
}

void WaveformComboBox::requestTables()
{
    for (int i = 0; i < WavetableManager::numAlgorithmicTypes; ++i)
        manager->requestTable (i);
}

//==============================================================================
void WaveformComboBox::renderWaveIcons (const WaveGenerator* gen, int width, int height, ShapePaths& paths)
{
    // Clearing first means an early return leaves empty paths, not the plots of an earlier
    // generator.
    for (auto& p : paths)
        p.clear();
    if (gen == nullptr || width <= 0 || height <= 0)
        return;

    const int count = pointsFor (width);
    juce::AudioBuffer<float> buffer;
    for (int t = 0; t < numPlottedShapes; ++t)
    {
        gen->renderCycle (buffer, count, t);
        paths[(size_t) t] = plotSamples (buffer.getReadPointer (0), count, width, height);
    }
}

juce::Path WaveformComboBox::plotSamples (const float* s, int count, int width, int height)
{
    juce::Path path;
    path.startNewSubPath (0.0f, 0.0f);
    // The plot starts at (0, 0) in place of the first sample, so the loop begins at 1.
    for (int i = 1; i < count; ++i)
    {
        const float v = std::isfinite (s[i]) ? juce::jlimit (-100.0f, 100.0f, s[i]) : 0.0f;
        // The centre line is y = 0 and up is negative. In a box 20 high a sample of 1 lands at y =
        // -9.
        path.lineTo ((float) i / (float) count * (float) width, -v * 0.45f * (float) height);
    }
    path.lineTo ((float) width, 0.0f);
    // Scaling a path without height to fit a box has no usable factor. For a width of 30 the added
    // points lie at -1.5 and 1.5, giving the bounds a height of 3 around the line.
    if (path.getBounds().getHeight() < 0.1f)
    {
        path.startNewSubPath (0.0f, -0.05f * (float) width);
        path.startNewSubPath (0.0f, 0.05f * (float) width);
    }
    return path;
}

void WaveformComboBox::refreshIcons (int width)
{
    renderWaveIcons (generator.get(), width > 0 ? width : getWidth(), getHeight(), shapePaths);
    rebuildItems();
}

void WaveformComboBox::rebuildItems()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    workerPending = false;
    // The selection is read before clear() empties the list.
    const int previous = getSelectedItem();
    clear();
    for (int i = 0; i < numPlottedShapes; ++i)
    {
        juce::DrawablePath icon;
        icon.setPath (shapePaths[(size_t) i]);
        icon.setFill (juce::Colours::white);
        addItem (icon, i + 1, {});
    }
    juce::DrawablePath noise;
    if (auto* style = StyleSheet::getDefault())
        noise.setPath (style->getIcon (StyleSheet::Icon::random).getPath());
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setFill (juce::Colours::transparentBlack);
    noise.setStrokeThickness (1.5f);
    addItem (noise, numPlottedShapes + 1, {});
    // The entries are new pictures of the same shapes: the selection stays, silently.
    const int keep = previous >= 0 ? previous : (generator != nullptr ? generator->waveType.load() : 0);
    setSelectedItem (juce::jlimit (0, getNumItems() - 1, keep), juce::dontSendNotification);
    repaint();
}

//==============================================================================
void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == manager.get())
        refreshIcons (0);
}

void WaveformComboBox::watchSettings()
{
    if (generator == nullptr)
        return;
    // While the countdown runs, the settings are not compared, so a change made meanwhile is still
    // found afterwards.
    if (settleCountdown > 0)
    {
        --settleCountdown;
        if (generator->isSilent() || ! workerPending.load())
            refreshIcons (0);
        return;
    }

    const float depth = generator->blepOvertoneDepth.load(), skew = generator->skew.load(), tone = generator->toneOffset.load();
    if (depth == lastDepth && skew == lastSkew && tone == lastToneOffset)
        return;
    if (generator->isSilent())
    {
        lastDepth = depth; lastSkew = skew; lastToneOffset = tone;
        refreshIcons (0);
        return;
    }
    if (workerPending.load())
        return; // the change is seen again at the next tick after the worker's plots arrive
    // The values are noted before the worker starts, so a change made while it plots still differs
    // at a later tick.
    lastDepth = depth; lastSkew = skew; lastToneOffset = tone;
    startWorker();
}

void WaveformComboBox::startWorker()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // Assigning to a std::thread that is still joinable ends the program, so even a finished
    // worker has to be joined first.
    joinWorker(); // the previous one has handed over already
    workerPending = true;
    // The worker gets the size by value, so it never asks the component for it, and its own shared
    // pointer keeps the generator alive if setWavetable() swaps it meanwhile.
    worker = std::thread ([this, gen = generator, w, h]
    {
        ShapePaths plotted;
        renderWaveIcons (gen.get(), w, h, plotted);
        {
            // The lock covers only the handover, not the plotting, so the message thread never
            // waits here for a whole plot.
            const std::lock_guard<std::mutex> sl (handOverLock);
            handedOver = std::move (plotted);
            hasHandOver = true;
        }
        triggerAsyncUpdate();
    });
}

void WaveformComboBox::joinWorker()
{
    if (worker.joinable())
        worker.join();
}

void WaveformComboBox::handleAsyncUpdate()
{
    {
        const std::lock_guard<std::mutex> sl (handOverLock);
        if (! hasHandOver)
            return;
        shapePaths = std::move (handedOver);
        hasHandOver = false;
    }
    ++workerPlots;
    rebuildItems();
    // rebuildItems() returns before clearing this flag when the box has no size; left set, it
    // would make watchSettings() go on waiting for plots that have already arrived.
    workerPending = false;
}

//==============================================================================
void WaveformComboBox::resized()
{
    // The height is limited to half the width: the 30 x 17 the LFO graph asks for becomes 30 x 15.
    if (getHeight() > getWidth() / 2)
    {
        setSize (getWidth(), getWidth() / 2);
        return; // resized again with the new size
    }
    // Entries can't be built without a size, so a box bound to its generator before layout gets
    // them here.
    if (getNumItems() == 0)
    {
        refreshIcons (0);
        requestTables();
    }
    repaint();
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    paintComboBackground (g, *this);
    const int selected = getSelectedItem();
    if (getNumItems() == 0 || w <= 9 || h <= 5 || ! juce::isPositiveAndBelow (selected, getNumItems()))
        return;
    // Index 5, the noise entry, has no plotted path and uses the style sheet's icon. The path is a
    // copy, so the scaling below leaves the stored plots alone.
    juce::Path shape = selected < numPlottedShapes ? shapePaths[(size_t) selected]
                                                   : (StyleSheet::getDefault() != nullptr ? StyleSheet::getDefault()->getIcon (StyleSheet::Icon::random).getPath() : juce::Path());
    if (shape.isEmpty())
        return;
    // Width and height scale separately, so the shape fills the box across with 6 pixels free
    // above and below.
    shape.applyTransform (shape.getTransformToScaleToFit (0.0f, 6.0f, (float) w, (float) (h - 12), false));
    drawCurveWithFill (g, *this, shape, (float) (h / 2));
}
