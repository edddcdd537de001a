/*
 * Keeps a row of slot components in step with a processor's modulators and lays them out between
 * two side panels. Change messages and the periodic check lead to rebuildContainers, which matches
 * slots to modulators by position and then calls resized. That measures the row and hands each
 * slot's rectangle to placeContainer, which animates or sets it. containersLock guards the slot
 * array and may be taken again by nested calls, since juce::CriticalSection is re-entrant on one
 * thread. With a null processor the counts are zero and no slots are built.
 */
#include "ModRow.h"

#include "editors/rack/ModContainer.h"
#include "editors/rack/ModLinking.h"
#include "editors/rack/ModPanels.h"
#include "framework/MySharedData.h"

namespace
{
/** Processors with these kind codes get four macro knobs; the others two. */
bool wantsFourMacros (int kind) { return kind == 33 || kind == 34; }

/** The modulators that get a slot, in order: MIDI modulators have their own panel. Slots pair
    with these both when the rack rebuilds and when it checks itself. */
AutoMod::ModArray shownModulators (const AutoMod::ModArray& all)
{
    // Null entries are dropped too and the order is kept: A, a MIDI modulator, a null and B give A
    // and B, so B pairs with slot 1.
    AutoMod::ModArray shown;
    for (auto& mod : all)
        if (mod != nullptr && mod->getType() != AutoMod::midiType)
            shown.add (mod);
    return shown;
}

} // namespace

ModRow* findParentModRow (juce::Component& c)
{
    return c.findParentComponentOfClass<ModRow>();
}

ModRow::ModRow (ModulatorHost* p)
    : processor (p), sharedData (MySharedData::getInstance())
{
    // Both panels must exist before setSize below, because that calls resized, which uses them
    // without a null test.
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);

    viewport.setScrollBarsShown (false, true);
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    content.addAndMakeVisible (addButton);
    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    // Dark enough under its "+" for light text in every theme.
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff303030));
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addButton.setTooltip ("Add a modulator");
    addButton.onClick = [this] { addEmptySlot(); };

    // Passing true also delivers presses on nested children, so mouseDown hears a click on a
    // control deep inside a slot.
    addMouseListener (this, true);

    // The first build waits for the message loop, after the constructor has returned. The rack may
    // be deleted before then, so the callback tests a weak reference.
    juce::WeakReference<ModRow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* rack = self.get())
            rack->rebuildContainers();
    });

    setSize (430, 210);
    if (processor != nullptr)
        processor->getModulatorsChanged().addChangeListener (this);
    sharedData->addChangeListener (this);
    refreshColours();
}

ModRow::~ModRow()
{
    if (processor != nullptr)
        processor->getModulatorsChanged().removeChangeListener (this);
    sharedData->removeChangeListener (this);
    removeMouseListener (this);
    {
        const juce::ScopedLock sl (containersLock);
        containers.clear();
    }
    masterReference.clear();
}

int ModRow::getNumContainers() const
{
    const juce::ScopedLock sl (containersLock);
    return containers.size();
}

ModRow::ModContainer* ModRow::getContainer (int index) const
{
    const juce::ScopedLock sl (containersLock);
    // OwnedArray gives null for an index out of range, so asking past the last slot is allowed.
    return containers[index];
}

AutoMod::ModArray ModRow::copyModulators() const
{
    return processor != nullptr ? processor->getModulators() : AutoMod::ModArray();
}

int ModRow::countMetaModulators() const
{
    return processor != nullptr ? processor->getNumModulators (ModulatorHost::ListKind::meta) : 0;
}

int ModRow::countMidiModulators() const
{
    return processor != nullptr ? processor->getNumModulators (ModulatorHost::ListKind::midi) : 0;
}

juce::Colour ModRow::modulatorColour (int index) const
{
    if (processor == nullptr)
        return juce::Colours::grey;
    auto mod = processor->getModulator (index);
    return mod != nullptr ? mod->colour : juce::Colours::grey;
}

// Makes no component itself: the slot for the new entry comes from rebuildContainers, reached
// through a change message or through the periodic check once the counts differ.
void ModRow::addEmptySlot()
{
    if (processor == nullptr)
        return;
    processor->addModulator (AutoMod::emptyType);
    selectedIndex = processor->getNumModulators() - 1;
    refreshColours();
}

void ModRow::rebuildContainers()
{
    if (processor == nullptr)
        return;

    // One snapshot serves the whole rebuild, so slots, order and colours agree even if the
    // processor's list changes meanwhile.
    const auto shown = shownModulators (copyModulators());

    {
        const juce::ScopedLock sl (containersLock);
        for (int j = 0; j < shown.size(); ++j)
        {
            auto mod = shown[j];
            if (auto* existing = containers[j])
            {
                // Slots are reused by position, not moved. When A, B, C becomes A, C, slot 0 is
                // left alone, slot 1 is given C, and the loop below removes slot 2.
                if (existing->getModulator() != mod.get())
                    existing->setModulator (mod);
            }
            else
            {
                auto* container = containers.add (new ModContainer (mod));
                content.addAndMakeVisible (container);
            }
        }
        while (containers.size() > shown.size())
        {
            content.removeChildComponent (containers.getLast());
            containers.removeLast();
        }
        for (int k = 0; k < containers.size(); ++k)
        {
            auto* container = containers[k];
            // Both arrays have the same length by now, so k is valid in shown as well.
            const auto colour = shown[k]->colour;
            container->setColour (juce::TextButton::buttonColourId, colour);
            container->setColour (StyleSheet::seedColourId, colour);
            container->setModColour (colour);
        }
    }

    // Runs after the slot lock is released, and only for a processor without macros: kind 33 gets
    // four, kind 5 gets two.
    if (countMetaModulators() == 0)
        for (int i = 0; i < (wantsFourMacros (processor->getProcessorKind()) ? 4 : 2); ++i)
            processor->addMetaMod();

    // The panels are rebuilt before the layout, which reads their collapsed state. resized is
    // called by hand because a changed slot count does not change the rack's own size.
    metaPanel->rebuild();
    midiPanel->rebuild();
    resized();
    repaint();
}

void ModRow::refreshColours()
{
    if (! isReadyToPaint())
        return;

    const juce::ScopedLock sl (containersLock);
    addButton.setVisible (true);
    for (int k = 0; k < containers.size(); ++k)
    {
        auto* container = containers[k];
        container->setVisible (true);
        const auto colour = modulatorColour (k);
        if (k == selectedIndex)
            container->setModColour (colour);
        container->setColour (juce::TextButton::buttonColourId, colour);
        container->setColour (StyleSheet::seedColourId, colour);
        container->repaint();
    }
    resized();
    repaint();
}

bool ModRow::needsRebuild()
{
    if (processor == nullptr)
        return false;

    const juce::ScopedLock containersGuard (containersLock);
    if (shownModulators (copyModulators()).size() != containers.size())
        return true;

    // Only tried: when the audio side holds the list this tick skips the deep check.
    AutoMod::ModArray shown;
    processor->tryGetModulators (shown);
    shown = shownModulators (shown);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // If the try failed, shown is empty and this loop does nothing. If the list grew since the
    // count above, containers[k] is null, which counts as a mismatch.
    for (int k = 0; k < shown.size(); ++k)
    {
        auto* container = containers[k];
        if (container == nullptr || container->getModulator() != shown[k].get() || container->getEditor() == nullptr)
            return true;
        if (! container->isOpen())
            continue;
        auto* editor = container->getEditor();
        // An open slot is laid out 250 wide, so less than 240 is a mismatch unless an animation is
        // still widening it from 100.
        if ((container->getWidth() < 240 && ! animator.isAnimating (container))
            || ! editor->isVisible() || editor->getWidth() == 0 || editor->getHeight() == 0 || editor->getAlpha() < 0.1f)
            return true;
    }

    return metaPanel->getNumKnobs() != countMetaModulators();
}

void ModRow::checkConsistency()
{
    if (needsRebuild())
        rebuildContainers();
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (processor != nullptr && source == &processor->getModulatorsChanged())
        rebuildContainers();
    else if (source == sharedData.get())
        rebuildContainers();
}

void ModRow::placeContainer (ModContainer& container, juce::Rectangle<int> target)
{
    if (container.getBounds() == target)
        return;
    // A new slot has empty bounds and is put straight in place; only one that already has a
    // position, in a rack on screen, glides to the target.
    if (! container.getBounds().isEmpty() && isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (&container, target, 1.0f, animationMs, false, 1.0, 0.5);
    else
    {
        container.setBounds (target);
        // setBounds calls resized only when the size changes, so this lays out the slot's children
        // after a mere move too.
        container.resized();
    }
}

// Example: 800 wide, macro panel open, MIDI panel collapsed, three slots with the first open. Then
// m is 120, n is 20 and the viewport is 652 wide from x 124. S is 20 + 252 + 102 + 102 = 476, so
// the row starts at 326 - 238 = 88, with slots at 88, 340 and 442 and the button at 544.
void ModRow::resized()
{
    const int W = getWidth(), H = getHeight();
    int m = 0, n = 0;
    const bool hasMacros = countMetaModulators() > 0;
    metaPanel->setVisible (hasMacros);
    if (hasMacros)
    {
        m = metaPanel->isCollapsed() ? 20 : 120;
        metaPanel->setBounds (0, 0, m, H);
    }
    const bool hasMidi = countMidiModulators() > 0;
    midiPanel->setVisible (hasMidi);
    if (hasMidi)
    {
        n = midiPanel->isCollapsed() ? 20 : 180;
        midiPanel->setBounds (W - n, 0, n, H);
    }

    viewport.setBounds (m + 4, 0, juce::jmax (0, W - n - m - 8), H);
    const int V = viewport.getWidth(), VH = viewport.getHeight();

    const juce::ScopedLock sl (containersLock);
    int S = addButtonWidth;
    for (auto* container : containers)
        S += widthFor (container->isOpen()) + gap;

    content.setSize (juce::jmax (V, S), VH);
    // A row wider than the viewport starts at x 0 and scrolls, so the slots give up the scroll
    // bar's height.
    const int h = S > V ? VH - viewport.getScrollBarThickness() : VH;

    int x = juce::jmax (V, S) / 2 - S / 2;
    for (auto* container : containers)
    {
        const int w = widthFor (container->isOpen());
        placeContainer (*container, { x, 0, w, h });
        x += w + gap;
    }
    addButton.setBounds (x, 0, addButtonWidth, h);
}

void ModRow::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto panel = findColour (StyleSheet::panelColourId);
    g.setGradientFill (juce::ColourGradient::vertical (panel.withAlpha (0.0f), 0.0f, panel, (float) getHeight()));
    g.fillAll();
    // The add button's "+" sits halfway down this plate (the slots and panels name their own).
    getProperties().set ("captionPlate",
                         (juce::int64) findColour (StyleSheet::backgroundColourId).withAlpha (1.0f).overlaidWith (panel.withAlpha (0.5f)).getARGB());
}

void ModRow::mouseDown (const juce::MouseEvent& e)
{
    auto* clicked = e.originalComponent;
    auto* container = dynamic_cast<ModContainer*> (clicked);
    // The press may have landed on the slot itself or on something inside it; a press outside the
    // slots leaves container null and changes nothing.
    if (container == nullptr && clicked != nullptr)
        container = clicked->findParentComponentOfClass<ModContainer>();
    if (container != nullptr && container->getModulator() != nullptr && isParentOf (container))
        sharedData->setLinkingMod (container->getModulator());
}
