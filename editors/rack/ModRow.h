#pragma once

#include "framework/ModulatorHost.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"

#include <memory>

class MetaModPanel;
class MidiModPanel;

/** The modulation rack: one slot per modulator of a processor, side by side in a horizontally
    scrolling row with a "+" button after the last, the macro-knob panel ("META") at the left
    and the MIDI panel at the right. Open slots (the modulator being linked, or pinned) are
    250 px wide and show the modulator's editor; closed ones are 100 px and show its recent
    output. A click on a slot makes its modulator the one being linked, which opens it.

    The rack follows the processor's modulator lists through their change messages and a
    consistency check ten times a second while it shows; it takes a list's lock only to copy or fetch, never while it
    builds components. Message thread only. */
class ModRow : public ColorShiftingComponent,
               public juce::ChangeListener
{
public:
    class ModContainer;

    static constexpr int openWidth = 250, closedWidth = 100, gap = 2, addButtonWidth = 20;
    static constexpr int animationMs = 333;

    explicit ModRow (ModulatorHost* processor);
    ~ModRow() override;

    /** Brings the slots in line with the processor's modulator list (and makes the processor's
        macro knobs when it has none). */
    void rebuildContainers();
    /** Re-applies the modulators' colours to the slots. */
    void refreshColours();
    /** The consistency check: true when the slots no longer match the lists. */
    bool needsRebuild();

    ModulatorHost* getProcessor() const noexcept { return processor; }
    int getNumContainers() const;
    ModContainer* getContainer (int index) const;
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getRowContent() noexcept { return content; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() noexcept { return *midiPanel; }

    /** The width a slot of that state takes in the row. */
    static int widthFor (bool open) noexcept { return open ? openWidth : closedWidth; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    AutoMod::ModArray copyModulators() const;
    int countMetaModulators() const;
    int countMidiModulators() const;
    juce::Colour modulatorColour (int index) const;
    void addEmptySlot();
    void placeContainer (ModContainer&, juce::Rectangle<int> target);
    void checkConsistency();

    ModulatorHost* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;
    int selectedIndex = 0;
    juce::OwnedArray<ModContainer> containers;
    juce::CriticalSection containersLock;
    juce::Component content;
    juce::Viewport viewport;
    juce::TextButton addButton { "+" };
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;
    // On the display's tick, and only while the rack shows: a hidden rack checks nothing.
    PacedDisplayTick consistencyCheck { *this, 10.0f, [this] { checkConsistency(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};

/** The rack around a component: the nearest ModRow among its parents, or null. */
ModRow* findParentModRow (juce::Component& c);
